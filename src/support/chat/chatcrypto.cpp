/*
 * Keeps the user's X25519 chat key pair and seals and opens chat messages with it. publicKey()
 * loads the seed from the secret store, or makes and stores a new one, and caches the pair;
 * unwrapKey() and everything that decrypts need that pair to be loaded. Sealing encrypts the text
 * and any attachment with one random message key using AES-GCM. That key is then wrapped for each
 * recipient: an ephemeral pair and the recipient's public key give an X25519 secret, HKDF turns it
 * into a wrap key, and the wrap is the ephemeral public key followed by the encrypted message key,
 * in base64. Opening reverses this with the user's own private seed.
 */
#include "support/chat/chatcrypto.h"

#include "core/futures.h"
#include "core/keyagreement.h"
#include "core/log.h"
#include "core/secretvault.h"

#include <QDebug>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace {

std::optional<QByteArray> decodeBase64(const QString &text)
{
    // Decoding is strict, so any character outside base64 makes the whole text fail.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<ChatKeyPair> pairFromSeed(const QByteArray &seed, QString *error)
{
    // The seed is the private key; only the public half is derived here.
    const std::optional<QByteArray> pub = x25519PublicKey(seed, error);
    if (!pub)
        return std::nullopt;
    return ChatKeyPair{seed, *pub};
}

} // namespace

ChatCrypto::ChatCrypto(std::shared_ptr<SecretKeyStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
}

ChatCrypto::~ChatCrypto() = default;

std::optional<QString> ChatCrypto::loadedPublicKey() const
{
    return m_publicText;
}

QFuture<std::optional<QString>> ChatCrypto::publicKey()
{
    // Once loaded, the key comes back at once. While a load runs, every caller gets the same
    // pending future.
    if (m_publicText)
        return readyFuture(m_publicText);
    if (m_loading)
        return *m_loading;
    auto promise = startedPromise<std::optional<QString>>();
    m_loading = promise->future();
    const QString name = QString::fromLatin1(kEntryName);
    auto fail = [this, promise](const QString &why) {
        appendLog(QStringLiteral("CHATCRYPTO: kein Schluessel (%1)").arg(why));
        // The pending load is dropped before fulfilling, so a later call starts a fresh attempt
        // instead of reusing the failure.
        m_loading.reset();
        fulfil(promise, std::optional<QString>());
    };
    auto done = [this, promise](const ChatKeyPair &pair) {
        m_pair = pair;
        m_publicText = QString::fromLatin1(pair.publicKey.toBase64());
        m_loading.reset();
        fulfil(promise, m_publicText);
    };
    whenFinished(m_store->read(name), this, [this, name, fail, done](const KeyRead &r) {
        // Without a secure store no key is made, since a new one could not be kept.
        if (r.status == KeyRead::Status::Unavailable || r.status == KeyRead::Status::NoService) {
            fail(r.error.isEmpty() ? QStringLiteral("kein sicherer Speicher") : r.error);
            return;
        }
        if (r.status == KeyRead::Status::Found && !r.value.isEmpty()) {
            const std::optional<QByteArray> seed = decodeBase64(r.value);
            if (!seed) {
                // Not ours to overwrite blindly: a text that is no base64 at all is left for
                // whoever looks at the storage, and the chat stays without a key.
                fail(QStringLiteral("gespeicherter Schluessel ist kein Base64"));
                return;
            }
            // A decoded seed of any other length falls through and is replaced by a new identity.
            if (seed->size() == kKeyBytes) {
                QString error;
                const std::optional<ChatKeyPair> pair = pairFromSeed(*seed, &error);
                if (!pair) {
                    fail(error);
                    return;
                }
                done(*pair);
                return;
            }
        }
        // No seed, an empty one or one of the wrong length: a new identity.
        const QByteArray seed = secureRandomBytes(kKeyBytes);
        // A short result from the random source counts as no randomness.
        if (seed.size() != kKeyBytes) {
            fail(QStringLiteral("kein Zufall verfuegbar"));
            return;
        }
        QString error;
        const std::optional<ChatKeyPair> pair = pairFromSeed(seed, &error);
        if (!pair) {
            fail(error);
            return;
        }
        // The new pair is taken into use only after the write succeeds, so the key in use is
        // always the stored one.
        whenFinished(m_store->write(name, QString::fromLatin1(seed.toBase64())), this,
                     [pair = *pair, fail, done](const QString &writeError) {
                         if (!writeError.isEmpty())
                             fail(writeError);
                         else
                             done(pair);
                     });
    });
    return promise->future();
}

std::optional<ChatKeyPair> ChatCrypto::newKeyPair(QString *error)
{
    const QByteArray seed = secureRandomBytes(kKeyBytes);
    // A short random result is reported as a failure, never as a partial key.
    if (seed.size() != kKeyBytes) {
        if (error)
            *error = QStringLiteral("kein Zufall verfuegbar");
        return std::nullopt;
    }
    return pairFromSeed(seed, error);
}

std::optional<QByteArray> ChatCrypto::publicKeyFromBase64(const QString &text, QString *error)
{
    const std::optional<QByteArray> key = decodeBase64(text);
    // Only a key of exactly kKeyBytes is accepted; the same error text covers bad base64 and a
    // wrong length.
    if (!key || key->size() != kKeyBytes) {
        if (error)
            *error = QStringLiteral("unerwartetes Schluesselformat");
        return std::nullopt;
    }
    return key;
}

std::optional<QByteArray> ChatCrypto::deriveWrapKey(const ChatKeyPair &pair, const QByteArray &peerPublic,
                                                    QString *error)
{
    // X25519 gives the same secret for the sender's ephemeral seed with the recipient's public key
    // as for the recipient's seed with the ephemeral public key. This lets unwrapKey() rebuild the
    // wrap key.
    const std::optional<QByteArray> secret = x25519SharedSecret(pair.seed, peerPublic, error);
    if (!secret)
        return std::nullopt;
    // HKDF runs with an empty salt and kWrapInfo as context, and yields a key of kKeyBytes.
    const std::optional<QByteArray> key = hkdfSha256(*secret, {}, QByteArray(kWrapInfo), kKeyBytes);
    if (!key && error)
        *error = QStringLiteral("HKDF fehlgeschlagen");
    return key;
}

std::optional<QString> ChatCrypto::wrapKey(const ChatKeyPair &ephemeral, const QByteArray &ephemeralPublic,
                                           const QString &recipient, const QByteArray &messageKey, QString *error)
{
    const std::optional<QByteArray> peer = publicKeyFromBase64(recipient, error);
    if (!peer)
        return std::nullopt;
    const std::optional<QByteArray> wrapKey = deriveWrapKey(ephemeral, *peer, error);
    if (!wrapKey)
        return std::nullopt;
    const std::optional<QByteArray> box = aesGcmEncrypt(messageKey, *wrapKey, error);
    if (!box)
        return std::nullopt;
    // The layout is the ephemeral public key (kKeyBytes) and then the box, which unwrapKey()
    // splits at kKeyBytes.
    return QString::fromLatin1((ephemeralPublic + *box).toBase64());
}

std::optional<QString> ChatCrypto::encryptPayload(const QByteArray &plain, const QByteArray &messageKey)
{
    const std::optional<QByteArray> box = aesGcmEncrypt(plain, messageKey);
    if (!box)
        return std::nullopt;
    return QString::fromLatin1(box->toBase64());
}

QStringList ChatCrypto::wrapForOthers(const ChatKeyPair &ephemeral, const QByteArray &ephemeralPublic,
                                      const QStringList &candidates, const QByteArray &messageKey,
                                      const QStringList &leaveOut)
{
    QStringList wraps;
    for (const QString &candidate : candidates) {
        // Keys in leaveOut already have their own wrap; an empty candidate or one that fails to
        // wrap is dropped without error, so the list can be shorter than the candidates.
        if (candidate.isEmpty() || leaveOut.contains(candidate))
            continue;
        if (const std::optional<QString> w = wrapKey(ephemeral, ephemeralPublic, candidate, messageKey))
            wraps << *w;
    }
    return wraps;
}

std::optional<QByteArray> ChatCrypto::unwrapKey(const QString &wrapped) const
{
    // Nothing unwraps until publicKey() has loaded the pair.
    if (!m_pair)
        return std::nullopt;
    const std::optional<QByteArray> bytes = decodeBase64(wrapped);
    if (!bytes || bytes->size() < kMinWrappedBytes)
        return std::nullopt;
    const std::optional<QByteArray> wrapKey = deriveWrapKey(*m_pair, bytes->left(kKeyBytes));
    if (!wrapKey)
        return std::nullopt;
    std::optional<QByteArray> key = aesGcmDecrypt(bytes->mid(kKeyBytes), *wrapKey);
    // A decrypted message key of another length is refused.
    if (!key || key->size() != kKeyBytes)
        return std::nullopt;
    return key;
}

std::optional<QByteArray> ChatCrypto::decryptBytes(const QString &wrapped, const QString &payload) const
{
    if (wrapped.isEmpty() || payload.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> key = unwrapKey(wrapped);
    if (!key)
        return std::nullopt;
    const std::optional<QByteArray> box = decodeBase64(payload);
    if (!box || box->size() < kMinBoxBytes)
        return std::nullopt;
    return aesGcmDecrypt(*box, *key);
}

std::optional<QString> ChatCrypto::decryptText(const QString &wrapped, const QString &payload) const
{
    const std::optional<QByteArray> plain = decryptBytes(wrapped, payload);
    if (!plain)
        return std::nullopt;
    // Plain text that is not valid UTF-8 gives no result, not a damaged string.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*plain);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QFuture<std::optional<QByteArray>> ChatCrypto::decryptMedium(const QString &wrapped, const QByteArray &box) const
{
    if (wrapped.isEmpty() || box.size() < kMinBoxBytes)
        return readyFuture(std::optional<QByteArray>());
    // The key is unwrapped on the calling thread; only the AES-GCM pass on the box runs in the
    // pool.
    const std::optional<QByteArray> key = unwrapKey(wrapped);
    if (!key)
        return readyFuture(std::optional<QByteArray>());
    // Large media are opened off the interface thread; the box is shared, not copied.
    return QtConcurrent::run([box, key = *key]() { return aesGcmDecrypt(box, key); });
}

std::optional<QString> ChatCrypto::pickLoadedKey(const QStringList &candidates) const
{
    for (const QString &candidate : candidates) {
        // Returns the first wrapped text, not the key, that the loaded pair can open.
        if (!candidate.isEmpty() && unwrapKey(candidate))
            return candidate;
    }
    return std::nullopt;
}

QFuture<std::optional<QString>> ChatCrypto::pickKey(const QStringList &candidates)
{
    if (m_pair)
        return readyFuture(pickLoadedKey(candidates));
    auto promise = startedPromise<std::optional<QString>>();
    // When the key cannot be loaded, no candidate is picked.
    whenFinished(publicKey(), this, [this, promise, candidates](const std::optional<QString> &own) {
        fulfil(promise, own ? pickLoadedKey(candidates) : std::optional<QString>());
    });
    return promise->future();
}

std::optional<SealedMessage> ChatCrypto::seal(const QString &ownKey, const QString &text,
                                              const QByteArray *attachment, const QString &supporterKey,
                                              const QStringList &otherKeys) const
{
    const char *what = attachment ? "verschluesselnMitAnhang" : "verschluesseln";
    auto failed = [what](const QString &why) {
        qDebug().noquote() << QStringLiteral("ChatCrypto: %1 fehlgeschlagen (%2)").arg(QLatin1String(what), why);
        return std::optional<SealedMessage>();
    };
    // One message key serves both the text and the attachment, and a single ephemeral pair serves
    // all wraps of this message.
    const QByteArray messageKey = secureRandomBytes(kKeyBytes);
    if (messageKey.size() != kKeyBytes)
        return failed(QStringLiteral("kein Zufall verfuegbar"));
    SealedMessage sealed;
    const std::optional<QString> body = encryptPayload(text.toUtf8(), messageKey);
    if (!body)
        return failed(QStringLiteral("Nutzlast"));
    sealed.body = *body;
    if (attachment) {
        const std::optional<QString> audio = encryptPayload(*attachment, messageKey);
        if (!audio)
            return failed(QStringLiteral("Anhang"));
        sealed.audio = *audio;
    }
    QString error;
    const std::optional<ChatKeyPair> ephemeral = newKeyPair(&error);
    if (!ephemeral)
        return failed(error);
    // Failing to wrap for the user or for the supporter fails the whole message; wraps for other
    // keys are best-effort.
    const std::optional<QString> kCust = wrapKey(*ephemeral, ephemeral->publicKey, ownKey, messageKey, &error);
    if (!kCust)
        return failed(error);
    const std::optional<QString> kSupp = wrapKey(*ephemeral, ephemeral->publicKey, supporterKey, messageKey, &error);
    if (!kSupp)
        return failed(error);
    sealed.kCust = *kCust;
    sealed.kSupp = *kSupp;
    sealed.kMore = wrapForOthers(*ephemeral, ephemeral->publicKey, otherKeys, messageKey, {ownKey, supporterKey});
    return sealed;
}

QFuture<std::optional<SealedMessage>> ChatCrypto::encryptMessage(const QString &text, const QString &supporterKey,
                                                                 const QStringList &otherKeys)
{
    auto promise = startedPromise<std::optional<SealedMessage>>();
    whenFinished(publicKey(), this, [this, promise, text, supporterKey, otherKeys](const std::optional<QString> &own) {
        // Without the user's own key or a supporter key, no message is sealed.
        fulfil(promise, !own || supporterKey.isEmpty() ? std::optional<SealedMessage>()
                                                       : seal(*own, text, nullptr, supporterKey, otherKeys));
    });
    return promise->future();
}

QFuture<std::optional<SealedMessage>> ChatCrypto::encryptWithAttachment(const QString &text,
                                                                        const QByteArray &attachment,
                                                                        const QString &supporterKey,
                                                                        const QStringList &otherKeys)
{
    auto promise = startedPromise<std::optional<SealedMessage>>();
    whenFinished(publicKey(), this,
                 [this, promise, text, attachment, supporterKey, otherKeys](const std::optional<QString> &own) {
                     // The attachment pointer refers to the lambda's own captured copy, which
                     // lives until seal() returns.
                     fulfil(promise, !own || supporterKey.isEmpty()
                                         ? std::optional<SealedMessage>()
                                         : seal(*own, text, &attachment, supporterKey, otherKeys));
                 });
    return promise->future();
}
