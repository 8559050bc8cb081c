// The support chat client against a loopback HTTPS server that plays the maker's chat.php
// and attach.php: it keeps the posted messages and keys as the real one does, and the test
// seals the supporter's answers and media with a supporter key of its own.

#include "chatrig.h"
#include "core/hashing.h"
#include "core/jsonfile.h"
#include "l10n/l.h"
#include "support/awaitfuture.h"
#include "support/chat/supportchat.h"
#include "support/chat/screens/supportchatscreenstate.h"
#include "support/chat/unreadnotice.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"
#include "support/testca.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

// What the fake chat server holds; the handler runs on the server's thread.
struct ServerState
{
    // Guards every field below; the handlers read and change the state while the test thread also
    // changes it.
    QMutex lock;
    // Kept in insertion order, with the server's snake_case field names; the listing filters them
    // by since.
    QList<QJsonObject> messages;    // as listed to clients
    // A key is added only if it is not already listed, and the pubkey reply lists every key,
    // including the caller's own.
    QStringList devicePubs;         // every device key the customer registered
    // Reset in init to the supporter's key; setting it to JSON null makes the exchange report
    // NoProvider.
    QJsonValue supporterPub;        // what pubkey answers name (null: none)
    // When non-empty, pubkey requests get this text as it stands and register no key.
    QByteArray pubkeyReply;         // set: answered instead of the normal reply
    QByteArray unreadReply = R"({"ok": true, "unread": 2})";
    QByteArray attachReply = R"({"ok": true, "name": "Kabel Nord"})";
    // Listed as "medien" in every pubkey reply.
    QJsonArray media;
    // Sealed media bytes by id; an unknown id is served as an empty body, the default of
    // QHash::value.
    QHash<qint64, QByteArray> mediumBytes;
    // Checked only by the chat.php handler; attach.php answers regardless.
    int failStatus = 0;             // > 0: every request gets this status
    // Shared by posted customer messages and by answer(), so ids rise across both in the order
    // they are stored.
    qint64 nextId = 1;
};

QJsonObject bodyOf(const HttpServerFixture::Request &r)
{
    // Invalid JSON or a non-object body yields an empty object, so field lookups then give
    // undefined values.
    return QJsonDocument::fromJson(r.body).object();
}

// The keys of a JSON object text in the order they were written.
QStringList keyOrder(const QByteArray &json)
{
    QStringList keys;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    QList<QPair<qsizetype, QString>> at;
    // Finds where each key is written as "name": in the raw text. A key written with a space
    // before its colon is not found, gets position -1 and sorts first.
    for (auto it = o.begin(); it != o.end(); ++it)
        at.append({json.indexOf("\"" + it.key().toUtf8() + "\":"), it.key()});
    // Sorting the pairs by position turns the object's alphabetical key order back into the
    // written order, which the tests compare with the order the client sent.
    std::sort(at.begin(), at.end());
    for (const auto &p : at)
        keys << p.second;
    return keys;
}

// Lists the query item names in the order they appear in the URL, so tests can check which
// parameters were sent and in what order.
QStringList queryOrder(const HttpServerFixture::Request &r)
{
    QStringList keys;
    for (const auto &item : r.query.queryItems())
        keys << item.first;
    return keys;
}

// Returns whatever is in id at each call, so a test can change the account tag or the device after
// the chat has been built.
class FixedIdentity : public ChatIdentitySource
{
public:
    ChatIdentity id{QString(), QStringLiteral("tok-1"), QStringLiteral("geraet-a")};
    ChatIdentity chatIdentity() const override { return id; }
};

// One customer device: its own data folder, key storage, crypto and client.
struct Device
{
    // Each device has its own settings folder, in-memory key store and crypto, so two devices hold
    // different key pairs.
    SettingsRig settings;
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    ChatCrypto crypto{keys};
    FixedIdentity identity;
    std::unique_ptr<SupportChat> chat;

    // The line's host, user and password set here are what chatKeyOf hashes into the chat key the
    // tests expect.
    Device(const HttpServerFixture &server, const QString &device)
    {
        settings.load();
        settings.changeLines([](LineSettings &l) {
            l.host = QStringLiteral("http://tv.example:8080");
            l.user = QStringLiteral("anna");
            l.password = QStringLiteral("geheim");
        });
        identity.id.device = device;
        make(server);
    }
    // Builds a new SupportChat over the same folders, crypto and identity; called again later, it
    // stands in for a restart that has to read state back from disk.
    void make(const HttpServerFixture &server)
    {
        SupportChatConfig c;
        c.serverBase = server.url(QStringLiteral("/"));
        c.server.appToken = QStringLiteral("token-for-tests");
        c.server.roots = {TestCa::primary().caCertificate()};
        c.server.serverHost = QStringLiteral("127.0.0.1");
        c.dataFolder = settings.dir.path();
        // Downloaded media are cached below this folder, in cache/haendler.
        c.cacheFolder = settings.dir.file(QStringLiteral("cache"));
        chat = std::make_unique<SupportChat>(c, *settings.store, crypto, identity);
    }
    // Blocks until the crypto yields its public key.
    QString pub() { return *awaitFuture(crypto.publicKey()); }
};

// A fake shell that records ticker texts, opened chats and focus restores. showInTicker only
// succeeds while shown is true, and openChat keeps the close callback so the test can close the
// chat itself.
class FakeTicker : public ChatNoticeShell
{
public:
    bool shown = true;
    bool inFront = false;
    QStringList texts;
    int chatsOpened = 0;
    int focusRestores = 0;
    std::function<void()> closeChat;
    bool tickerShown() const override { return shown; }
    bool showInTicker(const QString &text) override
    {
        texts << text;
        return shown;
    }
    bool shellInFront() const override { return inFront; }
    void openChat(std::function<void()> closed) override
    {
        ++chatsOpened;
        closeChat = std::move(closed);
    }
    void restoreFocus() override { ++focusRestores; }
};

} // namespace

class SupportChatTest : public QObject
{
    Q_OBJECT

    HttpServerFixture m_server;
    // Replaced in init for each test; serve() copies the current pointer into the routes, so the
    // routes have to be rebuilt whenever it changes.
    std::shared_ptr<ServerState> m_state;
    TestSupporter m_supporter;

    // Rebuilds both routes for any method, each capturing the current state by shared_ptr and
    // answering from it under the lock.
    void serve()
    {
        auto state = m_state;
        m_server.clearRoutes();
        m_server.addRoute("*", QStringLiteral("/attach.php"), [state](const HttpServerFixture::Request &) {
            QMutexLocker l(&state->lock);
            return HttpServerFixture::Response::json(state->attachReply);
        });
        // Dispatches on the do query item; any request without a known do value falls through to
        // the message listing below.
        m_server.addRoute("*", QStringLiteral("/chat.php"), [state](const HttpServerFixture::Request &r) {
            QMutexLocker l(&state->lock);
            if (state->failStatus > 0)
                return HttpServerFixture::Response(state->failStatus, "kaputt");
            const QString what = r.query.queryItemValue(QStringLiteral("do"));
            const QJsonObject body = bodyOf(r);
            // Registers the posted key once and answers with the supporter key, every registered
            // customer key and the media list.
            if (what == QLatin1String("pubkey")) {
                if (!state->pubkeyReply.isEmpty())
                    return HttpServerFixture::Response::json(state->pubkeyReply);
                const QString pub = body.value(QLatin1String("pub")).toString();
                if (!state->devicePubs.contains(pub))
                    state->devicePubs << pub;
                QJsonObject reply{{QStringLiteral("ok"), true},
                                  {QStringLiteral("supporterPub"), state->supporterPub},
                                  {QStringLiteral("kundePubs"), QJsonArray::fromStringList(state->devicePubs)},
                                  {QStringLiteral("medien"), state->media}};
                return HttpServerFixture::Response::json(QJsonDocument(reply).toJson());
            }
            if (what == QLatin1String("send")) {
                // Stores a posted message the way the listing serves it: the camelCase fields
                // become snake_case, and kMore is kept as a compact JSON text of an array rather
                // than as an array.
                QJsonObject m{{QStringLiteral("id"), state->nextId++},
                              {QStringLiteral("sender"), QStringLiteral("kunde")},
                              {QStringLiteral("body"), body.value(QLatin1String("body"))},
                              {QStringLiteral("k_cust"), body.value(QLatin1String("kCust"))},
                              {QStringLiteral("k_more"), QString::fromUtf8(QJsonDocument(body.value(QLatin1String("kMore")).toArray()).toJson(QJsonDocument::Compact))},
                              {QStringLiteral("audio"), body.value(QLatin1String("audio"))},
                              {QStringLiteral("k_supp"), body.value(QLatin1String("kSupp"))},
                              {QStringLiteral("at"), 1741161600}};
                state->messages << m;
                return HttpServerFixture::Response::json(R"({"ok": true})");
            }
            if (what == QLatin1String("seen"))
                return HttpServerFixture::Response::json(R"({"ok": true})");
            if (what == QLatin1String("unread"))
                return HttpServerFixture::Response::json(state->unreadReply);
            if (what == QLatin1String("medium")) {
                const qint64 id = r.query.queryItemValue(QStringLiteral("id")).toLongLong();
                return HttpServerFixture::Response(200, state->mediumBytes.value(id), "application/octet-stream");
            }
            // The listing: a missing or non-numeric since reads as 0. For example, with since=3
            // and ids 1 to 5, ids 4 and 5 are listed.
            const qint64 since = r.query.queryItemValue(QStringLiteral("since")).toLongLong();
            QJsonArray list;
            for (const QJsonObject &m : std::as_const(state->messages)) {
                // Messages whose id is not a number pass the filter anyway, so the client also
                // gets a string id or an id-less message and has to skip them itself.
                if (m.value(QLatin1String("id")).toDouble() > double(since) || !m.value(QLatin1String("id")).isDouble())
                    list.append(m);
            }
            return HttpServerFixture::Response::json(QJsonDocument(QJsonObject{{QStringLiteral("messages"), list}}).toJson());
        });
    }

    // A supporter's answer, sealed for the given customer keys, put on the server.
    qint64 answer(const QString &text, const QString &customerKey, const QStringList &more = {},
                  const QByteArray *audio = nullptr)
    {
        // Seals the text, and the audio if given, for the customer key plus any further keys, then
        // stores it as a supporter message with the next shared id. Unlike send, k_more is written
        // as indented JSON text.
        const SealedMessage s = m_supporter.seal(text, customerKey, more, audio);
        QMutexLocker l(&m_state->lock);
        const qint64 id = m_state->nextId++;
        m_state->messages << QJsonObject{{QStringLiteral("id"), id},
                                         {QStringLiteral("sender"), QStringLiteral("supporter")},
                                         {QStringLiteral("body"), s.body},
                                         {QStringLiteral("k_cust"), s.kCust},
                                         {QStringLiteral("k_more"), QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(s.kMore)).toJson())},
                                         {QStringLiteral("audio"), s.audio},
                                         {QStringLiteral("at"), 1741162020}};
        return id;
    }

private slots:
    void initTestCase() { QVERIFY(m_server.startTls(TestCa::primary())); }

    void init()
    {
        // A fresh state for each test, holding the test supporter's key; serve() then rebinds the
        // routes to it, and the request log starts empty.
        m_state = std::make_shared<ServerState>();
        m_state->supporterPub = m_supporter.publicKey;
        serve();
        m_server.clearRequests();
    }

    void chatKeyAndIdentityFields()
    {
        // The chat key is the SHA-256 hex of host, user and password joined by "|"; an empty
        // password still keeps the trailing bar.
        QCOMPARE(SupportChat::chatKeyOf(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")),
                 sha256Hex(QStringLiteral("h|u|p")));
        QCOMPARE(SupportChat::chatKeyOf(QStringLiteral("h"), QStringLiteral("u"), QString()), sha256Hex(QStringLiteral("h|u|")));

        Device a(m_server, QStringLiteral("geraet-a"));
        const QString lineKey = SupportChat::chatKeyOf(QStringLiteral("http://tv.example:8080"), QStringLiteral("anna"),
                                                       QStringLiteral("geheim"));
        QCOMPARE(a.chat->chatKey(), lineKey);
        awaitFuture(a.chat->refreshUnread());
        HttpServerFixture::Request r = m_server.lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        // Without an account key there is no key2 at all.
        QCOMPARE(queryOrder(r), (QStringList{"key", "do", "token"}));
        QCOMPARE(r.query.queryItemValue(QStringLiteral("key")), lineKey);
        QCOMPARE(r.header("X-App-Token"), QByteArray("token-for-tests"));

        // Once an account tag is set, key2 follows key in the query; a key override replaces key,
        // and clearing it brings back the line's key.
        a.identity.id.accountTag = QStringLiteral("konto-tag");
        a.chat->setKeyOverride(QStringLiteral("anderer-schluessel"));
        awaitFuture(a.chat->fetchMessages(0));
        r = m_server.lastRequest();
        QCOMPARE(queryOrder(r), (QStringList{"key", "key2", "since", "token"}));
        QCOMPARE(r.query.queryItemValue(QStringLiteral("key")), QStringLiteral("anderer-schluessel"));
        a.chat->setKeyOverride(QString());
        QCOMPARE(a.chat->chatKey(), lineKey);

        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        r = m_server.lastRequest();
        QCOMPARE(r.target, QByteArray("/chat.php?do=pubkey"));
        // The pubkey exchange posts its fields in this written order.
        QCOMPARE(keyOrder(r.body), (QStringList{"key", "key2", "pub", "device", "name", "token"}));
    }

    void keyExchangeReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("channel");
        // Only a JSON null supporter key gives NoProvider. An "ok" of 1 instead of true, a
        // non-JSON body or a 500 status each give NoNetwork.
        QTest::newRow("supporter key null") << QByteArray(R"({"ok": true, "supporterPub": null})") << 200 << int(SupportChannel::NoProvider);
        QTest::newRow("ok as 1") << QByteArray(R"({"ok": 1, "supporterPub": "x"})") << 200 << int(SupportChannel::NoNetwork);
        QTest::newRow("not json") << QByteArray("<html>") << 200 << int(SupportChannel::NoNetwork);
        QTest::newRow("status 500") << QByteArray() << 500 << int(SupportChannel::NoNetwork);
    }
    void keyExchangeReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, channel);
        Device a(m_server, QStringLiteral("geraet-a"));
        // A good exchange first: a failed one later keeps what it brought.
        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        {
            QMutexLocker l(&m_state->lock);
            m_state->pubkeyReply = reply;
            // Any status other than 200 is used as failStatus, so every chat.php request in the
            // second exchange fails with it.
            m_state->failStatus = status == 200 ? 0 : status;
        }
        QCOMPARE(int(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna")))), channel);
        QCOMPARE(a.chat->supporterKey(), channel == int(SupportChannel::NoProvider) ? QString() : m_supporter.publicKey);
    }

    void twoDevicesTalkWithTheSupporter()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        Device b(m_server, QStringLiteral("geraet-b"));
        const QString pubA = a.pub();
        const QString pubB = b.pub();
        // B registers first, so when A exchanges, the server lists [pubB, pubA], and A keeps only
        // B's key.
        QCOMPARE(awaitFuture(b.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        // The own key is taken out of the server's list of the customer's devices.
        QCOMPARE(a.chat->customerKeys(), QStringList{pubB});

        QSignalSpy activity(a.chat.get(), &SupportChat::chatActivity);
        QVERIFY(awaitFuture(a.chat->sendText(QStringLiteral("Sender 7 hängt seit gestern"), QStringLiteral("Anna"))));
        // A successful send emits chatActivity exactly once.
        QCOMPARE(activity.count(), 1);
        const HttpServerFixture::Request sent = m_server.lastRequest();
        QCOMPARE(sent.target, QByteArray("/chat.php?do=send"));
        QCOMPARE(keyOrder(sent.body), (QStringList{"key", "body", "kCust", "kSupp", "kMore", "name", "token"}));
        // The supporter opens it with the wrap made for its key.
        const QJsonObject posted = bodyOf(sent);
        // The supporter opens the body with the key wrap in kSupp, which the client made for the
        // supporter key.
        QCOMPARE(m_supporter.crypto.decryptText(posted.value(QLatin1String("kSupp")).toString(),
                                                posted.value(QLatin1String("body")).toString()),
                 std::optional<QString>(QStringLiteral("Sender 7 hängt seit gestern")));

        // Sealed for A with B's key in the further keys, so both devices can read it.
        const qint64 answered = answer(QStringLiteral("Bitte einmal neu starten."), pubA, {pubB});
        // A second answer sealed only for an old key of this customer: shown as not readable.
        const TestSupporter oldDevice;
        answer(QStringLiteral("alt"), oldDevice.publicKey);

        // Device B sees its own wrap in kMore of A's message and of the answer.
        const ChatFetch onB = awaitFuture(b.chat->fetchMessages(0));
        QVERIFY(onB.ok);
        // B reads its own message through the kMore wrap made by A, and the answer through its
        // entry in the further keys; the message for the old key stays unreadable.
        QCOMPARE(onB.messages.size(), 3);
        QCOMPARE(onB.messages.at(0).text, QStringLiteral("Sender 7 hängt seit gestern"));
        QVERIFY(!onB.messages.at(0).fromSupporter);
        QCOMPARE(onB.messages.at(1).id, answered);
        QVERIFY(onB.messages.at(1).fromSupporter);
        QCOMPARE(onB.messages.at(1).text, QStringLiteral("Bitte einmal neu starten."));
        QCOMPARE(onB.messages.at(2).text, L::current()->chatNotReadable());
        // lastId is the highest id listed, which here is the unreadable one right after the
        // answer.
        QCOMPARE(onB.lastId, answered + 1);
        // Once a message is opened, the client clears its wrapped keys and sealed audio from the
        // returned message.
        for (const ChatMessage &m : onB.messages)
            QVERIFY(m.kCust.isEmpty() && m.kMore.isEmpty() && m.audio.isEmpty());
        // The server's "at" seconds become a local QDateTime.
        QCOMPARE(onB.messages.at(1).at(), QDateTime::fromSecsSinceEpoch(1741162020).toLocalTime());

        // Only what came after `since`.
        const ChatFetch later = awaitFuture(a.chat->fetchMessages(answered));
        QCOMPARE(later.messages.size(), 1);
    }

    // A voice message of 75 seconds has the body text with the microphone sign and 1:15, that is
    // one minute and fifteen seconds. Its container is sealed into "audio" under the same wrap as
    // the body.
    void voiceMessagesTravelSealed()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        const QString pubA = a.pub();
        const VoiceMessage voice{QStringLiteral("audio/mp4"), 75, QByteArray(4000, '\x21')};
        QVERIFY(awaitFuture(a.chat->sendVoice(voice, QStringLiteral("Anna"))));
        const HttpServerFixture::Request sent = m_server.lastRequest();
        QCOMPARE(keyOrder(sent.body), (QStringList{"key", "body", "audio", "kCust", "kSupp", "kMore", "name", "token"}));
        const QJsonObject posted = bodyOf(sent);
        const QString kSupp = posted.value(QLatin1String("kSupp")).toString();
        QCOMPARE(m_supporter.crypto.decryptText(kSupp, posted.value(QLatin1String("body")).toString()),
                 std::optional<QString>(QStringLiteral("\U0001F3A4 1:15")));
        QCOMPARE(VoiceMessage::parse(*m_supporter.crypto.decryptBytes(kSupp, posted.value(QLatin1String("audio")).toString())),
                 std::optional<VoiceMessage>(voice));

        // The customer's own copy opens with its voice; a supporter's container that does
        // not parse leaves the text alone.
        const QByteArray broken("kein-container");
        // The audio here is not a valid container: the message keeps its text and gets no voice.
        answer(QStringLiteral("Hörst du mich?"), pubA, {}, &broken);
        const ChatFetch fetch = awaitFuture(a.chat->fetchMessages(0));
        QCOMPARE(fetch.messages.size(), 2);
        QCOMPARE(fetch.messages.at(0).voice, std::optional<VoiceMessage>(voice));
        QCOMPARE(fetch.messages.at(0).text, QStringLiteral("\U0001F3A4 1:15"));
        QVERIFY(!fetch.messages.at(1).voice);
        QCOMPARE(fetch.messages.at(1).text, QStringLiteral("Hörst du mich?"));
    }

    void badlyTypedMessagesAreSkipped()
    {
        // Of the stored rows, id 40 has a numeric body, id 41 a text "at", id "42" a string id and
        // one row no id at all, so each of them is skipped; 43.9 is kept and cut to 43.
        Device a(m_server, QStringLiteral("geraet-a"));
        const QString pubA = a.pub();
        const qint64 good = answer(QStringLiteral("gut"), pubA);
        {
            QMutexLocker l(&m_state->lock);
            m_state->messages << QJsonObject{{QStringLiteral("id"), 40}, {QStringLiteral("body"), 5}}
                              << QJsonObject{{QStringLiteral("id"), 41}, {QStringLiteral("at"), QStringLiteral("gestern")}}
                              << QJsonObject{{QStringLiteral("id"), QStringLiteral("42")}, {QStringLiteral("body"), QStringLiteral("x")}}
                              << QJsonObject{{QStringLiteral("body"), QStringLiteral("ohne id")}}
                              << QJsonObject{{QStringLiteral("id"), 43.9}, {QStringLiteral("sender"), QStringLiteral("kunde")},
                                             {QStringLiteral("body"), QString()}, {QStringLiteral("at"), 0}};
        }
        const ChatFetch fetch = awaitFuture(a.chat->fetchMessages(0));
        QVERIFY(fetch.ok);
        QCOMPARE(fetch.messages.size(), 2);
        QCOMPARE(fetch.messages.at(0).id, good);
        // An empty body opens to the not-readable text; "at" 0 is the epoch in local time.
        QCOMPARE(fetch.messages.at(1).id, 43);
        // The kept row with an empty body opens to the not-readable text.
        QCOMPARE(fetch.messages.at(1).text, L::current()->chatNotReadable());
        QCOMPARE(fetch.messages.at(1).at().date(), QDate(1970, 1, 1));
        QCOMPARE(fetch.lastId, 43);

        // parseKeyList reads a JSON text holding an array of strings; an object, or an array with
        // any non-string entry, gives an empty list.
        QCOMPARE(parseKeyList(QJsonValue(QStringLiteral(R"(["k1","k2"])"))), (QStringList{"k1", "k2"}));
        QVERIFY(parseKeyList(QJsonValue(QStringLiteral(R"({"a":"k1"})"))).isEmpty());
        QVERIFY(parseKeyList(QJsonValue(QStringLiteral(R"(["k1",2])"))).isEmpty());

        // A failing fetch reaches the caller as such.
        m_state->failStatus = 503;
        const ChatFetch failed = awaitFuture(a.chat->fetchMessages(0));
        QVERIFY(!failed.ok);
        QCOMPARE(failed.status, 503);
    }

    void supporterKeyIsPinnedAndAChangeHeldBack()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        QVERIFY(!a.chat->supporterKeyChanged());
        QCOMPARE(a.chat->supporterFingerprint(), SupportChat::fingerprintOf(m_supporter.publicKey));
        // The fingerprint of a supporter key is 39 characters long.
        QCOMPARE(a.chat->supporterFingerprint().size(), 39);

        // The server names another key: nothing is sealed to it until the user accepts.
        const TestSupporter stranger;
        // The server now names a different key. The exchange still reports Ready but flags the
        // change, and sending is refused before any request is made.
        m_state->supporterPub = stranger.publicKey;
        QSignalSpy changed(a.chat.get(), &SupportChat::supporterKeyStateChanged);
        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        QVERIFY(a.chat->supporterKeyChanged());
        QVERIFY(changed.count() >= 1);
        const int before = m_server.requestCount();
        QVERIFY(!awaitFuture(a.chat->sendText(QStringLiteral("geheim"), QStringLiteral("Anna"))));
        QCOMPARE(m_server.requestCount(), before);

        // The pin outlives the run: a new client on the same folder still holds the old key.
        waitForPendingFileWrites();
        a.make(m_server);
        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        QVERIFY(a.chat->supporterKeyChanged());
        // Accepting the new key makes the following send seal for it, which the stranger's crypto
        // can open.
        a.chat->acceptSupporterKey();
        QVERIFY(!a.chat->supporterKeyChanged());
        QVERIFY(awaitFuture(a.chat->sendText(QStringLiteral("jetzt"), QStringLiteral("Anna"))));
        QVERIFY(stranger.crypto.loadedPublicKey().has_value());
        const QJsonObject posted = bodyOf(m_server.lastRequest());
        QCOMPARE(stranger.crypto.decryptText(posted.value(QLatin1String("kSupp")).toString(),
                                             posted.value(QLatin1String("body")).toString()),
                 std::optional<QString>(QStringLiteral("jetzt")));
        // No credential-derived value is written in the clear into the pin file.
        waitForPendingFileWrites();
        // The pin file must not contain the chat key as plain text.
        const QByteArray pins = *readFileCapped(a.settings.dir.file(QString::fromLatin1(SupportChat::kPinFile)));
        QVERIFY(!pins.contains(a.chat->chatKey().toLatin1()));
    }

    void sendWithoutSupporterFails()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        // With no supporter key, sendText fails and no do=send request reaches the server.
        m_state->supporterPub = QJsonValue::Null;
        QVERIFY(!awaitFuture(a.chat->sendText(QStringLiteral("Hallo"), QStringLiteral("Anna"))));
        for (const auto &r : m_server.requests())
            QVERIFY(!r.target.contains("do=send"));
        // A refused send is still an answer of the server, so chat activity is noted.
        m_state->supporterPub = m_supporter.publicKey;
        m_state->failStatus = 0;
        QSignalSpy activity(a.chat.get(), &SupportChat::chatActivity);
        // Fixed POST replies for chat.php: one that names the supporter key, so the exchange is
        // Ready, and then one with ok false, so the server refuses the send.
        m_server.addRoute("POST", QStringLiteral("/chat.php"), HttpServerFixture::Response::json(R"({"ok": true, "supporterPub": ")" + m_supporter.publicKey.toLatin1() + R"("})"));
        QVERIFY(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))) == SupportChannel::Ready);
        m_server.addRoute("POST", QStringLiteral("/chat.php"), HttpServerFixture::Response::json(R"({"ok": false})"));
        QVERIFY(!awaitFuture(a.chat->sendText(QStringLiteral("Hallo"), QStringLiteral("Anna"))));
        // The spy counts one chatActivity, coming from the refused send.
        QCOMPARE(activity.count(), 1);
    }

    void unreadCountAndSeenMark_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("notified");
        // "unread" 3.7 is cut to 3, and a missing count reads as 0; both change the counter and
        // emit changed once. A reply that is not ok, or an error, leaves the preset 9 and emits
        // nothing.
        QTest::newRow("number") << QByteArray(R"({"ok": true, "unread": 3.7})") << 200 << 3 << true;
        QTest::newRow("no count") << QByteArray(R"({"ok": true})") << 200 << 0 << true;
        QTest::newRow("not ok") << QByteArray(R"({"ok": false, "unread": 4})") << 200 << 9 << false;
        QTest::newRow("error") << QByteArray() << 500 << 9 << false;
    }
    void unreadCountAndSeenMark()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, count);
        QFETCH(bool, notified);
        Device a(m_server, QStringLiteral("geraet-a"));
        // Preset to 9 so that a reply which changes nothing can be told apart from one that sets a
        // count.
        a.chat->unreadCounter()->set(9);
        QSignalSpy spy(a.chat->unreadCounter(), &UnreadCounter::changed);
        m_state->unreadReply = reply;
        m_state->failStatus = status == 200 ? 0 : status;
        awaitFuture(a.chat->refreshUnread());
        QCOMPARE(a.chat->unreadCounter()->value(), count);
        QCOMPARE(spy.count(), notified ? 1 : 0);

        m_state->failStatus = 0;
        // markSeen posts key and token and sets the counter to 0.
        awaitFuture(a.chat->markSeen());
        QCOMPARE(a.chat->unreadCounter()->value(), 0);
        QCOMPARE(m_server.lastRequest().target, QByteArray("/chat.php?do=seen"));
        QCOMPARE(keyOrder(m_server.lastRequest().body), (QStringList{"key", "token"}));

        // Without a line nothing is asked.
        a.settings.changeLines([](LineSettings &l) { l.clearActiveLine(); });
        const int before = m_server.requestCount();
        awaitFuture(a.chat->refreshUnread());
        QVERIFY(!awaitFuture(a.chat->linkProvider(QStringLiteral("X"))));
        QCOMPARE(m_server.requestCount(), before);
    }

    void keyIsRegisteredOncePerLine()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        awaitFuture(a.chat->registerKeyOnce());
        QCOMPARE(m_server.requestCount(QStringLiteral("/chat.php")), 1);
        // The marker written after a successful registration is the first 12 characters of the
        // chat key, a colon and the device's public key; with it stored, a second call sends
        // nothing.
        const QString marker = a.chat->chatKey().left(12) + QLatin1Char(':') + a.pub();
        QCOMPARE(a.settings.store->device().supportKeyReported, marker);
        awaitFuture(a.chat->registerKeyOnce());
        QCOMPARE(m_server.requestCount(QStringLiteral("/chat.php")), 1);

        // Unanswered: the marker stays, the next start tries again.
        Device b(m_server, QStringLiteral("geraet-b"));
        // When the registration fails with 502, no marker is written, so a later run registers
        // again.
        m_state->failStatus = 502;
        awaitFuture(b.chat->registerKeyOnce());
        QVERIFY(b.settings.store->device().supportKeyReported.isEmpty());
    }

    void linkingAProvider_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("result"); // "null" for none
        // A name in the reply comes back as that name, ok without a name as an empty string, and
        // ok false as no value, which the row writes as "null".
        QTest::newRow("named") << QByteArray(R"({"ok": true, "name": "Kabel Nord"})") << "Kabel Nord";
        QTest::newRow("no name") << QByteArray(R"({"ok": true})") << "";
        QTest::newRow("refused") << QByteArray(R"({"ok": false})") << "null";
    }
    void linkingAProvider()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, result);
        Device a(m_server, QStringLiteral("geraet-a"));
        m_state->attachReply = reply;
        // The code is trimmed of surrounding white space before it is posted, next to the key, as
        // the only other field.
        const std::optional<QString> name = awaitFuture(a.chat->linkProvider(QStringLiteral("  7F3KA9QC \n")));
        QCOMPARE(name.value_or(QStringLiteral("null")), result);
        const HttpServerFixture::Request r = m_server.lastRequest();
        QCOMPARE(r.target, QByteArray("/attach.php"));
        QCOMPARE(keyOrder(r.body), (QStringList{"key", "code"}));
        QCOMPARE(bodyOf(r).value(QLatin1String("code")).toString(), QStringLiteral("7F3KA9QC"));
    }

    void previewText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        // Runs of white space collapse to one space and the ends are trimmed. Up to 160 characters
        // pass unchanged; 200 characters become 159 plus an ellipsis, 160 in all.
        QTest::newRow("white space runs") << QStringLiteral(" Bitte  \n\n warten\t! ") << QStringLiteral("Bitte warten !");
        QTest::newRow("exactly 160") << QString(160, QLatin1Char('a')) << QString(160, QLatin1Char('a'));
        QTest::newRow("200 characters") << QString(200, QLatin1Char('b')) << QString(159, QLatin1Char('b')) + QChar(0x2026);
        // 158 c, a blank and dddd make 163 characters, so the preview is cut back to the blank:
        // 158 c and the ellipsis.
        QTest::newRow("cut before a blank") << QString(158, QLatin1Char('c')) + QStringLiteral(" dddd")
                                            << QString(158, QLatin1Char('c')) + QChar(0x2026);
    }
    void previewText()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(shortenPreview(text), preview);
    }

    void newestSupporterAnswerIsAnnouncedOncePerRun()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        const QString pubA = a.pub();
        FakeTicker ticker;
        auto notice = std::make_unique<ChatUnreadNotice>(*a.chat, *a.settings.store, ticker);
        QSignalSpy checked(notice.get(), &ChatUnreadNotice::checked);

        // Nothing unread: nothing is asked.
        a.chat->unreadCounter()->set(0);
        // A count of 0 starts no check.
        QCOMPARE(m_server.requestCount(), 0);

        // Only the customer's own messages: nothing is announced.
        QVERIFY(awaitFuture(a.chat->sendText(QStringLiteral("Hallo?"), QStringLiteral("Anna"))));
        m_server.clearRequests();
        a.chat->unreadCounter()->set(1);
        QVERIFY(checked.wait(10000));
        QVERIFY(ticker.texts.isEmpty());

        answer(QStringLiteral("Erste   Antwort"), pubA);
        answer(QStringLiteral("Zweite\nAntwort"), pubA);
        // With shown id 1 stored, the check fetches since=1, and the ticker shows the newest
        // answer, id 3, as a one-line preview after the notice text.
        a.settings.changeDevice([](DeviceSettings &d) { d.supportNoticeId = 1; });
        a.chat->unreadCounter()->set(2);
        QVERIFY(checked.wait(10000));
        QCOMPARE(ticker.texts, QStringList{L::current()->supportNewMessage() + QStringLiteral("   Zweite Antwort")});
        QCOMPARE(m_server.lastRequest().query.queryItemValue(QStringLiteral("since")), QStringLiteral("1"));
        // The ticker does not raise the shown id: after a restart it is announced again.
        QCOMPARE(a.settings.store->device().supportNoticeId, 1);

        // Further reports in this run announce nothing new; checks while one runs are skipped.
        a.chat->unreadCounter()->set(2);
        a.chat->unreadCounter()->set(2);
        QVERIFY(checked.wait(10000));
        QCOMPARE(ticker.texts.size(), 1);
        notice = std::make_unique<ChatUnreadNotice>(*a.chat, *a.settings.store, ticker);
        QSignalSpy again(notice.get(), &ChatUnreadNotice::checked);
        a.chat->unreadCounter()->set(2);
        QVERIFY(again.wait(10000));
        QCOMPARE(ticker.texts.size(), 2);

        // Without a ticker bar on screen nothing is fetched.
        ticker.shown = false;
        const int before = m_server.requestCount();
        a.chat->unreadCounter()->set(5);
        QCOMPARE(m_server.requestCount(), before);
        QVERIFY(!notice->running());
    }

    // Without a ticker bar, over the main shell: the newest answer in the dialog, shown for good;
    // a player over the shell holds it back.
    void newestSupporterAnswerInTheDialog()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        const QString pubA = a.pub();
        FakeTicker shell;
        shell.shown = false;
        ChatUnreadNotice notice(*a.chat, *a.settings.store, shell);
        QSignalSpy dialog(&notice, &ChatUnreadNotice::dialogChanged);
        QSignalSpy checked(&notice, &ChatUnreadNotice::checked);
        const auto seenMarks = [this] {
            int n = 0;
            for (const auto &r : m_server.requests())
                n += r.query.queryItemValue(QStringLiteral("do")) == QLatin1String("seen");
            return n;
        };

        answer(QStringLiteral("Erste Antwort"), pubA);
        const qint64 newest = answer(QStringLiteral("Zweite\n\nAntwort mit allem"), pubA);
        // A player covers the shell: nothing is asked and the shown id stays.
        m_server.clearRequests();
        a.chat->unreadCounter()->set(2);
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(a.settings.store->device().supportNoticeId, 0);

        // Over the shell: the newest answer, whole, and its id kept before the dialog shows.
        shell.inFront = true;
        a.chat->unreadCounter()->set(2);
        QVERIFY(dialog.wait(10000));
        // The dialog shows the newest answer unshortened, and its id is stored before the dialog
        // signal arrives.
        QCOMPARE(notice.dialogText(), QStringLiteral("Zweite\n\nAntwort mit allem"));
        QCOMPARE(a.settings.store->device().supportNoticeId, int(newest));
        QVERIFY(shell.texts.isEmpty());
        // While it shows no second check starts.
        const int asked = m_server.requestCount();
        // While the dialog is up, a new count starts no second check.
        a.chat->unreadCounter()->set(3);
        QCOMPARE(m_server.requestCount(), asked);

        // "Support": seen, the chat opens, and the check ends only when the chat is gone.
        notice.answerDialog(true);
        QVERIFY(notice.dialogText().isEmpty());
        QTRY_COMPARE(shell.chatsOpened, 1);
        QCOMPARE(seenMarks(), 1);
        QCOMPARE(a.chat->unreadCounter()->value(), 0);
        QVERIFY(notice.running());
        shell.closeChat();
        QVERIFY(!notice.running());
        QCOMPARE(shell.focusRestores, 1);

        // Nothing newer than the shown id: no second dialog, also after a restart.
        ChatUnreadNotice later(*a.chat, *a.settings.store, shell);
        QSignalSpy laterChecked(&later, &ChatUnreadNotice::checked);
        a.chat->unreadCounter()->set(1);
        QVERIFY(laterChecked.wait(10000));
        QVERIFY(later.dialogText().isEmpty());

        // A newer one closed with "Close" (or Back): seen, no chat.
        answer(QStringLiteral("Dritte"), pubA);
        a.chat->unreadCounter()->set(1);
        QTRY_COMPARE(later.dialogText(), QStringLiteral("Dritte"));
        // Closing without support still marks seen and restores focus, but opens no chat.
        later.answerDialog(false);
        QVERIFY(laterChecked.wait(10000));
        QCOMPARE(shell.chatsOpened, 1);
        QCOMPARE(seenMarks(), 2);
        QCOMPARE(shell.focusRestores, 2);
        Q_UNUSED(checked);
    }

    // The chat screen's state: the first load after the key exchange, the seen mark and the
    // notice id for the active line only, polling on every second tick, and a send shown at once.
    void chatScreenLoadsAndPolls()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        const auto seenMarks = [this] {
            int n = 0;
            for (const auto &r : m_server.requests())
                n += r.query.queryItemValue(QStringLiteral("do")) == QLatin1String("seen");
            return n;
        };
        const qint64 first = answer(QStringLiteral("Willkommen"), a.pub());
        {
            SupportChatScreenState screen;
            screen.setChat(a.chat.get());
            screen.setSettings(a.settings.store.get());
            // loading is true before open and turns false after the first load.
            QVERIFY(screen.loading());
            screen.open();
            QTRY_VERIFY(!screen.loading());
            QCOMPARE(screen.channel(), QStringLiteral("bereit"));
            QCOMPARE(screen.messages().size(), 1);
            QCOMPARE(screen.messages().at(0).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Willkommen"));
            // Opening the active line's chat stores the newest answer's id as the notice id and
            // sends a seen mark.
            QTRY_COMPARE(a.settings.store->device().supportNoticeId, int(first));
            QTRY_VERIFY(seenMarks() >= 1);

            // Nothing new: the list stays, no seen mark; the first tick asks nothing, the second does.
            m_server.clearRequests();
            // Only every second tick polls: the first asks nothing, and the second fetches since
            // the last id, which here is first.
            screen.tick();
            QTest::qWait(50);
            QCOMPARE(m_server.requestCount(), 0);
            screen.tick();
            QTRY_COMPARE(m_server.requestCount(), 1);
            QTRY_VERIFY(m_server.lastRequest().target.contains("since=" + QByteArray::number(first)));
            QTest::qWait(50);
            QCOMPARE(screen.messages().size(), 1);
            // A poll that brings nothing new sends no seen mark.
            QCOMPARE(seenMarks(), 0);

            // A text that went out shows at once, on the customer's side.
            QVERIFY(awaitFuture(a.chat->sendText(QStringLiteral("Danke"), QString())));
            QTRY_COMPARE(screen.messages().size(), 2);
            QCOMPARE(screen.messages().at(1).toMap().value(QStringLiteral("fromSupporter")).toBool(), false);
            screen.close();
            // After close, the chat is back on the line's own key.
            QCOMPARE(a.chat->chatKey(), SupportChat::chatKeyOf(QStringLiteral("http://tv.example:8080"),
                                                               QStringLiteral("anna"), QStringLiteral("geheim")));
        }

        // Another line's chat: its answers never move the notice id.
        answer(QStringLiteral("Noch was"), a.pub());
        SupportChatScreenState other;
        other.setChat(a.chat.get());
        other.setSettings(a.settings.store.get());
        // setChatKey makes the chat use the other key, and answers seen under it leave the notice
        // id unchanged.
        other.setChatKey(QStringLiteral("anderer-schluessel"));
        other.open();
        QTRY_VERIFY(!other.loading());
        QCOMPARE(a.chat->chatKey(), QStringLiteral("anderer-schluessel"));
        QCOMPARE(a.settings.store->device().supportNoticeId, int(first));
    }

    // A message the client skips (a badly typed field) is asked for once: the screen's next
    // poll starts past it, also when it is the newest and nothing else came with it. (The
    // screen's own 5 s timer may add loads; each still has to start past the broken one.)
    void chatScreenPollsPastASkippedMessage()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        // Adds a supporter message with a numeric body, which the client skips, and returns its
        // id.
        const auto badMessage = [this] {
            QMutexLocker l(&m_state->lock);
            const qint64 id = m_state->nextId++;
            m_state->messages << QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("sender"), QStringLiteral("supporter")},
                                             {QStringLiteral("body"), 5}, {QStringLiteral("at"), 1741162020}};
            return id;
        };
        const auto fetchSinces = [this] {
            QList<qint64> sinces;
            for (const auto &r : m_server.requests()) {
                if (r.query.hasQueryItem(QStringLiteral("since")))
                    sinces << r.query.queryItemValue(QStringLiteral("since")).toLongLong();
            }
            return sinces;
        };
        // Two ticks make one poll; inside QTRY_VERIFY the comma expression polls on each retry
        // before testing the condition.
        const auto poll = [](SupportChatScreenState &screen) {
            screen.tick();
            screen.tick();
        };
        const auto allEqual = [](const QList<qint64> &list, qint64 value) {
            return std::all_of(list.begin(), list.end(), [value](qint64 v) { return v == value; });
        };
        answer(QStringLiteral("Willkommen"), a.pub());
        const qint64 brokenWithOthers = badMessage();
        m_server.clearRequests();

        SupportChatScreenState screen;
        screen.setChat(a.chat.get());
        screen.setSettings(a.settings.store.get());
        screen.open();
        QTRY_VERIFY(!screen.loading());
        QCOMPARE(screen.messages().size(), 1);
        QTRY_VERIFY((poll(screen), fetchSinces().size() >= 2));
        // The first load starts at 0. Every later one starts past the skipped message, since the
        // skipped message still counts for the last id.
        QCOMPARE(fetchSinces().first(), 0);
        QVERIFY2(allEqual(fetchSinces().mid(1), brokenWithOthers), qPrintable(QDebug::toString(fetchSinces())));

        // The newest message alone is broken: one load brings it, every later one asks past it.
        const qsizetype before = fetchSinces().size();
        const qint64 brokenAlone = badMessage();
        QTRY_VERIFY((poll(screen), fetchSinces().size() >= before + 2));
        const QList<qint64> after = fetchSinces().mid(before);
        // Here the first later load starts at the older broken id and brings the new broken
        // message; every load after it starts at the new one's id.
        QCOMPARE(after.first(), brokenWithOthers);
        QVERIFY2(allEqual(after.mid(1), brokenAlone), qPrintable(QDebug::toString(after)));

        // What follows still shows.
        answer(QStringLiteral("Noch da?"), a.pub());
        QTRY_VERIFY((poll(screen), screen.messages().size() == 2));
        QCOMPARE(screen.messages().at(1).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Noch da?"));
    }

    void mediaAreFetchedOpenedAndCached()
    {
        Device a(m_server, QStringLiteral("geraet-a"));
        const QString pubA = a.pub();
        // Each medium is sealed under its own key, wrapped for this customer.
        auto seal = [&](qint64 id, const QString &art, const QString &typ, const QByteArray &plain, bool withKey = true) {
            const QByteArray key = secureRandomBytes(32);
            const ChatKeyPair eph = *ChatCrypto::newKeyPair();
            const QByteArray box = QByteArray::fromBase64(ChatCrypto::encryptPayload(plain, key)->toLatin1());
            m_state->mediumBytes.insert(id, box);
            QJsonObject m{{QStringLiteral("id"), id}, {QStringLiteral("art"), art}, {QStringLiteral("typ"), typ},
                          {QStringLiteral("groesse"), box.size()}};
            if (withKey)
                m.insert(QStringLiteral("k"), *ChatCrypto::wrapKey(eph, eph.publicKey, pubA, key));
            m_state->media.append(m);
            return box;
        };
        seal(1, QStringLiteral("whatsapp"), QStringLiteral("bild"), "PNG-wa");
        seal(2, QStringLiteral("ablauf"), QStringLiteral("bild"), "PNG-ablauf");
        seal(0, QStringLiteral("telegram"), QStringLiteral("bild"), "PNG-null");
        seal(3, QStringLiteral("telegram"), QStringLiteral("bild"), "PNG-ohne-k", false);
        seal(4, QString(), QStringLiteral("bild"), "PNG-tg");
        const QByteArray video = seal(5, QStringLiteral("ablauf"), QStringLiteral("video"), QByteArray(3000, 'v'));

        QSignalSpy published(a.chat.get(), &SupportChat::mediaImagesChanged);
        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        QVERIFY(published.wait(10000));
        // Id 0 and the medium without a key are dropped, leaving 4. Only the pictures with ids 1
        // and 4 are published as images; the picture with art "ablauf" and the video are not.
        QCOMPARE(a.chat->media().size(), 4); // id 0 and the one without key are dropped
        QCOMPARE(a.chat->mediaImages(),
                 (QList<ChatMediaImage>{{QStringLiteral("whatsapp"), "PNG-wa"}, {QString(), "PNG-tg"}}));
        // One exchange and two medium fetches, one for each published picture.
        QCOMPARE(m_server.requestCount(QStringLiteral("/chat.php")), 3); // the exchange, two pictures

        // A second exchange serves the pictures from memory.
        QCOMPARE(awaitFuture(a.chat->exchangeKeys(QStringLiteral("Anna"))), SupportChannel::Ready);
        QVERIFY(published.count() >= 2 || published.wait(10000));
        // The second exchange adds only its own request; the pictures come from memory.
        QCOMPARE(m_server.requestCount(QStringLiteral("/chat.php")), 4);

        // A video stays sealed on disk; a cache file one byte short is fetched again.
        const ChatMedium medium = a.chat->media().last();
        QCOMPARE(medium.id, 5);
        // downloadMedium yields the box bytes the server holds for id 5, and the cache file keeps
        // the same sealed bytes; a second call reads the file and sends no request.
        QCOMPARE(awaitFuture(a.chat->downloadMedium(medium)), std::optional<QByteArray>(video));
        const QString file = a.settings.dir.file(QStringLiteral("cache/haendler/m_5.bin"));
        QCOMPARE(*readFileCapped(file), video);
        const int before = m_server.requestCount();
        QCOMPARE(awaitFuture(a.chat->downloadMedium(medium)), std::optional<QByteArray>(video));
        QCOMPARE(m_server.requestCount(), before);
        {
            // Truncating the cache file by one byte makes the next download fetch again and
            // rewrite the file.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(video.left(video.size() - 1));
        }
        QCOMPARE(awaitFuture(a.chat->downloadMedium(medium)), std::optional<QByteArray>(video));
        QCOMPARE(m_server.requestCount(), before + 1);
        QCOMPARE(*readFileCapped(file), video);
        // The medium fetch sends do, id, key and token in this order.
        QCOMPARE(queryOrder(m_server.lastRequest()), (QStringList{"do", "id", "key", "token"}));
    }
};

QTEST_GUILESS_MAIN(SupportChatTest)
#include "tst_supportchat.moc"
