#pragma once
// What the chat tests share: a secure storage held in memory (with a switch that makes it
// stop answering), and a supporter who seals and opens messages with a key pair of its own.

#include "core/futures.h"
#include "core/secretvault.h"
#include "support/chat/chatcrypto.h"

#include <QHash>
#include <QTest>

class MemoryKeyStore : public SecretKeyStore
{
public:
    QHash<QString, QString> entries;
    bool answering = true;
    int writes = 0;

    QFuture<KeyRead> read(const QString &name) override
    {
        if (!answering)
            return readyFuture(KeyRead{KeyRead::Status::Unavailable, {}, QStringLiteral("gesperrt")});
        if (!entries.contains(name))
            return readyFuture(KeyRead{KeyRead::Status::NoEntry, {}, {}});
        return readyFuture(KeyRead{KeyRead::Status::Found, entries.value(name), {}});
    }
    QFuture<QString> write(const QString &name, const QString &value) override
    {
        if (!answering)
            return readyFuture(QStringLiteral("gesperrt"));
        ++writes;
        entries.insert(name, value);
        return readyFuture(QString());
    }
};

// A supporter's side of the envelopes: its own key pair, opening what was wrapped for it
// and sealing answers the way the supporter's app does.
struct TestSupporter
{
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>();
    ChatCrypto crypto{store};
    QString publicKey;

    TestSupporter()
    {
        QFuture<std::optional<QString>> f = crypto.publicKey();
        if (!QTest::qWaitFor([&] { return f.isFinished(); }, 10000))
            qFatal("no supporter key");
        publicKey = f.result().value_or(QString());
    }

    // A message as chat.php would list it, sealed for the customer key(s).
    SealedMessage seal(const QString &text, const QString &customerKey, const QStringList &more = {},
                       const QByteArray *audio = nullptr) const
    {
        const QByteArray messageKey = secureRandomBytes(32);
        const ChatKeyPair eph = *ChatCrypto::newKeyPair();
        SealedMessage s;
        s.body = *ChatCrypto::encryptPayload(text.toUtf8(), messageKey);
        if (audio)
            s.audio = *ChatCrypto::encryptPayload(*audio, messageKey);
        s.kCust = customerKey.isEmpty() ? QString() : *ChatCrypto::wrapKey(eph, eph.publicKey, customerKey, messageKey);
        s.kSupp = *ChatCrypto::wrapKey(eph, eph.publicKey, publicKey, messageKey);
        s.kMore = ChatCrypto::wrapForOthers(eph, eph.publicKey, more, messageKey, {});
        return s;
    }
};
