// The chat's shared pieces in an offscreen window: the message input by keys against a send
// port the test answers, the bubble's side and time label, the contact strip with real
// pictures and without any, the unread badge over a real counter, and the chat screen's
// supporter key fingerprint against a loopback chat server.

#include "chatrig.h"
#include "core/futures.h"
#include "support/chat/screens/voicecontrols.h"
#include "support/chat/voice/voiceplayer.h"
#include "support/chat/voice/voicerecorder.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"
#include "support/testca.h"
#include "voicefixtures.h"
#include "l10n/l.h"
#include "l10n/uitexts.h"
#include "shell/focus/focusenvironment.h"
#include "support/chat/chatmessage.h"
#include "support/chat/screens/chatinputstate.h"
#include "support/chat/supportchat.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// The QML modules are linked into the test statically, so their plugins are imported here for the
// import lines that load() prepends to resolve.
Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_SupportPlugin)

namespace {

// Depth-first search by objectName returning the first visible match; QQuickItem::isVisible also
// turns false when a parent is hidden, so hidden items count as absent and the tests use null to
// mean "not shown".
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *c : item->childItems())
        if (QQuickItem *found = findItem(c, name))
            return found;
    return nullptr;
}

// Holds each send open until the test answers it.
class HeldSendPort : public ChatSendPort
{
public:
    QStringList texts;
    std::shared_ptr<QPromise<bool>> pending;
    QFuture<bool> sendText(const QString &text) override
    {
        texts << text;
        pending = startedPromise<bool>();
        return pending->future();
    }
    void answer(bool ok) { fulfil(pending, ok); }
};

// A 20 × 20 PNG of one colour as a data URL, so an Image can load it from memory with no file or
// network.
QString pngSource(const QColor &colour)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The voice controls over a real chat client that is never asked: what is sent is kept.
struct VoiceRig
{
    SettingsRig settings;
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    ChatCrypto crypto{keys};
    class : public ChatIdentitySource
    {
    public:
        ChatIdentity chatIdentity() const override { return {}; }
    } identity;
    std::unique_ptr<SupportChat> chat;
    // The test feeds PCM through capture's sink and can switch its works flag off to act as a
    // device without a microphone.
    RecordedPcm capture;
    std::unique_ptr<VoicePlayer> player;

    class Controls : public VoiceControls
    {
    public:
        using VoiceControls::VoiceControls;
        QList<VoiceMessage> sent;
        // Records each voice message and reports success at once, so nothing reaches the chat
        // client.
        QFuture<bool> send(const VoiceMessage &voice) override
        {
            sent << voice;
            return readyFuture(true);
        }
    };
    std::unique_ptr<Controls> controls;

    VoiceRig()
    {
        // Loaded first, because chat, player and controls are handed its store, clock and folder.
        settings.load();
        chat = std::make_unique<SupportChat>(SupportChatConfig{}, *settings.store, crypto, identity);
        player = std::make_unique<VoicePlayer>(settings.clock, settings.dir.path(), QStringLiteral("null"));
        controls = std::make_unique<Controls>(*chat, *settings.store, settings.clock, settings.dir.path(), capture, *player);
    }
};

} // namespace

class ChatWidgetsTest : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    QQuickWindow m_window;
    // Owns the current test's item; declared after the engine and the window, so it is destroyed
    // before them, and each load() resets it so only one component sits in the window at a time.
    std::unique_ptr<QQuickItem> m_root;

    // Prepends the imports, sets the initial properties at creation, and returns null after
    // printing the error when the QML does not compile or does not create an item, so the caller's
    // QVERIFY fails.
    QQuickItem *load(const QByteArray &qml, const QVariantMap &initial)
    {
        m_root.reset();
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Telvar.Support\n" + qml, QUrl());
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(initial)));
        if (!m_root) {
            qWarning() << component.errorString();
            return nullptr;
        }
        m_root->setParentItem(m_window.contentItem());
        m_root->setWidth(800);
        return m_root.get();
    }
    QQuickItem *item(const QString &name) const { return findItem(m_root.get(), name); }
    QString focused() const { return m_window.activeFocusItem() ? m_window.activeFocusItem()->objectName() : QString(); }
    void type(const QString &s)
    {
        // Each character goes through toLatin1, so only Latin-1 text types correctly; the tests
        // type plain ASCII.
        for (QChar ch : s)
            QTest::keyClick(&m_window, ch.toLatin1());
    }

private slots:
    void initTestCase()
    {
        // The texts singleton is registered before any component is compiled, and the window is
        // shown and exposed before any focus or key test runs.
        UiTexts::registerQmlSingleton();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window.resize(800, 600);
        FocusEnvironment::instance()->setWindow(&m_window);
        FocusEnvironment::instance()->setTvMode(false);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }
    void cleanupTestCase()
    {
        // The loaded item goes first, then the focus environment lets go of the window.
        m_root.reset();
        FocusEnvironment::instance()->setWindow(nullptr);
    }

    void inputSendsByKeys()
    {
        HeldSendPort port;
        QQuickItem *input = load("ChatInput { y: 300 }", {{QStringLiteral("port"), QVariant::fromValue<ChatSendPort *>(&port)}});
        QVERIFY(input);
        input->forceActiveFocus();
        QTRY_COMPARE(focused(), QStringLiteral("chatInputField"));

        // Blanks only: nothing is sent and the blanks stay.
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_COMPARE(focused(), QStringLiteral("tv-field-edit"));
        type(QStringLiteral("   "));
        QTest::keyClick(&m_window, Qt::Key_Return);
        // Three blanks trim to nothing, so no send starts and the field keeps its blanks.
        QVERIFY(port.texts.isEmpty());
        QCOMPARE(input->property("text").toString(), QStringLiteral("   "));

        // A failed send keeps the text and says so; meanwhile a second send is not started.
        input->setProperty("text", QString());
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_COMPARE(focused(), QStringLiteral("tv-field-edit"));
        type(QStringLiteral(" Hallo Support "));
        QTest::keyClick(&m_window, Qt::Key_Return);
        // The port receives the trimmed text, while the field keeps the spaces, as checked after
        // the failure below.
        QCOMPARE(port.texts, QStringList{QStringLiteral("Hallo Support")});
        QVERIFY(item(QStringLiteral("chatSendSpinner")));
        // The send button is disabled meanwhile, and the state starts no second send.
        QVERIFY(!item(QStringLiteral("chatSendButton"))->isEnabled());
        // While a send is pending, submit refuses a second one and returns false; the port still
        // holds one text.
        QVERIFY(!input->findChild<ChatInputState *>()->submit(QStringLiteral("noch eins")));
        QCOMPARE(port.texts.size(), 1);
        // A failed answer shows the snack with the failure text, keeps the field as typed and
        // removes the spinner.
        port.answer(false);
        QTRY_VERIFY(item(QStringLiteral("chatInputSnack")));
        QCOMPARE(item(QStringLiteral("chatInputSnackText"))->property("text").toString(), L::current()->chatSendFailed());
        QCOMPARE(input->property("text").toString(), QStringLiteral(" Hallo Support "));
        QVERIFY(!item(QStringLiteral("chatSendSpinner")));

        // From the send button, a send that goes through empties the field.
        item(QStringLiteral("chatSendButton"))->forceActiveFocus();
        QTRY_COMPARE(focused(), QStringLiteral("chatSendButton"));
        // Return on the send button sends the kept text again, making two sends; answering true
        // then clears the field.
        QTest::keyClick(&m_window, Qt::Key_Return);
        QCOMPARE(port.texts.size(), 2);
        port.answer(true);
        QTRY_COMPARE(input->property("text").toString(), QString());
    }

    void voiceButtonRecordsAndSends()
    {
        HeldSendPort port;
        VoiceRig rig;
        QQuickItem *input = load("ChatInput { y: 300 }", {{QStringLiteral("port"), QVariant::fromValue<ChatSendPort *>(&port)},
                                                          {QStringLiteral("voice"), QVariant::fromValue<VoiceControls *>(rig.controls.get())}});
        QVERIFY(input);
        QTRY_VERIFY(item(QStringLiteral("voiceRecordButton")));
        item(QStringLiteral("voiceRecordButton"))->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("voiceStopButton")));
        QCOMPARE(item(QStringLiteral("voiceElapsed"))->property("text").toString(), QStringLiteral("0:00"));
        // 1.5 s of tone is fed and the clock moved 1500 ms; the elapsed label shows whole seconds,
        // so 1500 ms reads 0:01 and the sent message counts 1 second.
        rig.capture.sink->takePcm(tonePcm(1.5, 300));
        rig.settings.clock.advance(1500);
        QTRY_COMPARE(item(QStringLiteral("voiceElapsed"))->property("text").toString(), QStringLiteral("0:01"));
        item(QStringLiteral("voiceStopButton"))->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_COMPARE(rig.controls->sent.size(), 1);
        QCOMPARE(rig.controls->sent.first().seconds, 1);
        QCOMPARE(rig.controls->sent.first().mime, QStringLiteral("audio/mp4"));
        QTRY_VERIFY(item(QStringLiteral("voiceRecordButton")) && item(QStringLiteral("voiceRecordButton"))->isEnabled());

        // The 60 s limit stops and sends by itself.
        item(QStringLiteral("voiceRecordButton"))->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("voiceStopButton")));
        rig.capture.sink->takePcm(tonePcm(1.0, 300));
        // 60400 ms is past the 60 s limit, so the recording stops and sends by itself, and the
        // message reports 60 seconds, not 60.4.
        rig.settings.clock.advance(60400);
        QTRY_COMPARE(rig.controls->sent.size(), 2);
        QCOMPARE(rig.controls->sent.last().seconds, 60);
        QTRY_VERIFY(item(QStringLiteral("voiceRecordButton")) && item(QStringLiteral("voiceRecordButton"))->isEnabled());

        // Shorter than a second: nothing is sent and the input says why.
        item(QStringLiteral("voiceRecordButton"))->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("voiceStopButton")));
        // Only 400 ms and no samples: under one second, so nothing is sent and the snack gives the
        // reason.
        rig.settings.clock.advance(400);
        item(QStringLiteral("voiceStopButton"))->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("chatInputSnack")));
        QCOMPARE(item(QStringLiteral("chatInputSnackText"))->property("text").toString(), L::current()->voiceTooShort());
        QCOMPARE(rig.controls->sent.size(), 2);

        // No microphone: said in the snack bar, no recording look.
        rig.capture.works = false;
        item(QStringLiteral("voiceRecordButton"))->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_COMPARE(item(QStringLiteral("chatInputSnackText"))->property("text").toString(), L::current()->voiceNoMicrophone());
        QVERIFY(item(QStringLiteral("voiceRecordButton")));

        // Closing the input while recording discards the recording.
        rig.capture.works = true;
        // Return reaches the record button, which kept focus from the failed attempt.
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("voiceStopButton")));
        // Destroying the input mid-recording releases the capture sink and removes the sprache_
        // files from the data folder, and no third message is sent.
        m_root.reset();
        QVERIFY(!rig.capture.sink);
        QTRY_VERIFY(QDir(rig.settings.dir.path()).entryList({QStringLiteral("sprache_*")}).isEmpty());
        QCOMPARE(rig.controls->sent.size(), 2);
    }

    // A voice message of 75 seconds shows the play row instead of the text and reads 1:15; Return
    // on the play button toggles the player between id 12 and -1 and switches the symbol with it.
    void voiceBubbleShowsThePlayRow()
    {
        VoiceRig rig;
        ChatMessage m;
        m.id = 12;
        m.text = voiceLabel(75);
        m.voice = VoiceMessage{QStringLiteral("audio/mp4"), 75, aacFile(rig.settings.dir.path(), 3)};
        QQuickItem *bubble = load("ChatBubble {}", {{QStringLiteral("message"), m.toView()},
                                                    {QStringLiteral("voice"), QVariant::fromValue<VoiceControls *>(rig.controls.get())}});
        QVERIFY(bubble);
        QTRY_VERIFY(item(QStringLiteral("voicePlay-12")));
        QVERIFY(!item(QStringLiteral("chatBubbleText")));
        QCOMPARE(item(QStringLiteral("voiceDuration"))->property("text").toString(), QStringLiteral("1:15"));
        QCOMPARE(item(QStringLiteral("voiceSymbol-12"))->property("text").toString(), QStringLiteral("▶"));
        item(QStringLiteral("voicePlay-12"))->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Return);
        QCOMPARE(rig.player->playingId(), 12);
        QCOMPARE(item(QStringLiteral("voiceSymbol-12"))->property("text").toString(), QStringLiteral("■"));
        QTest::keyClick(&m_window, Qt::Key_Return);
        QCOMPARE(rig.player->playingId(), -1);
        QCOMPARE(item(QStringLiteral("voiceSymbol-12"))->property("text").toString(), QStringLiteral("▶"));
        m_root.reset();
    }

    void bubbleSidesAndTime_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::newRow("mine, on the right") << true;
        QTest::newRow("the supporter's, on the left") << false;
    }
    // The time label is built from the message's millisecond time as day.month. hour:minute with
    // leading zeros; the box is at most 420 wide, flush with the right edge for the user's own
    // messages and at x 0 for the supporter's.
    void bubbleSidesAndTime()
    {
        QFETCH(bool, mine);
        ChatMessage m;
        m.id = 7;
        m.text = QStringLiteral("Der Sender läuft wieder.");
        m.atMs = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toMSecsSinceEpoch();
        QQuickItem *bubble = load("ChatBubble {}", {{QStringLiteral("message"), m.toView()}, {QStringLiteral("mine"), mine}});
        QVERIFY(bubble);
        QCOMPARE(item(QStringLiteral("chatBubbleTime"))->property("text").toString(), QStringLiteral("05.03. 09:07"));
        QCOMPARE(item(QStringLiteral("chatBubbleText"))->property("text").toString(), m.text);
        QQuickItem *box = item(QStringLiteral("chatBubbleBox"));
        QVERIFY(box->width() <= 420);
        if (mine)
            QCOMPARE(box->x() + box->width(), bubble->width());
        else
            QCOMPARE(box->x(), 0.0);
    }

    void contactStrip()
    {
        // With no images the strip takes no height inside the Column, so the item below starts at
        // y 0.
        QQuickItem *strip = load("Column { ProviderContactStrip { objectName: \"strip\"; images: [] } Item { objectName: \"below\"; width: 10; height: 10 } }", {});
        QVERIFY(strip);
        QQuickItem *below = item(QStringLiteral("below"));
        QCOMPARE(below->y(), 0.0); // no pictures: no gap

        const QVariantList images{QVariantMap{{QStringLiteral("art"), QStringLiteral("whatsapp")}, {QStringLiteral("source"), pngSource(Qt::green)}},
                                  QVariantMap{{QStringLiteral("art"), QString()}, {QStringLiteral("source"), pngSource(Qt::blue)}},
                                  QVariantMap{{QStringLiteral("art"), QStringLiteral("WhatsApp")}, {QStringLiteral("source"), pngSource(Qt::red)}}};
        QQuickItem *shown = findItem(strip, QStringLiteral("strip"));
        // The strip is named "strip" but is not found, because findItem skips it while it is
        // hidden with no images.
        QVERIFY(!shown);
        // The Column's first child is the strip; it is reached this way because findItem cannot
        // see it while hidden.
        strip->childItems().first()->setProperty("images", images);
        QTRY_VERIFY(below->y() > 110);
        // Only the exact lower-case art value gets its own label: the empty art and the same word
        // capitalised both get the other label, so the match is case-sensitive.
        QCOMPARE(item(QStringLiteral("contactLabel-0"))->property("text").toString(), L::current()->chatContactWhatsApp());
        QCOMPARE(item(QStringLiteral("contactLabel-1"))->property("text").toString(), L::current()->chatContactTelegram());
        QCOMPARE(item(QStringLiteral("contactLabel-2"))->property("text").toString(), L::current()->chatContactTelegram());
        QTRY_COMPARE(item(QStringLiteral("contactPicture-0"))->property("status").toInt(), 1); // Image.Ready
    }

    void unreadBadgeFollowsTheCounter()
    {
        UnreadCounter counter;
        // The badge stays hidden while the counter is 0 and shows the count once it is above 0.
        QQuickItem *badge = load("ChatUnreadBadge { Text { text: \"✉\" } }", {{QStringLiteral("counter"), QVariant::fromValue<QObject *>(&counter)}});
        QVERIFY(badge);
        QVERIFY(!item(QStringLiteral("unreadBadge")));
        counter.set(3);
        QTRY_VERIFY(item(QStringLiteral("unreadBadge")));
        QCOMPARE(item(QStringLiteral("unreadBadgeText"))->property("text").toString(), QStringLiteral("3"));
        counter.set(0);
        QTRY_VERIFY(!item(QStringLiteral("unreadBadge")));
    }

    // The pinned supporter key's fingerprint shows under the title from the first exchange
    // on; a changed key hides it while the card asks to compare the new one, and once that
    // is accepted the line shows the new key's.
    void chatScreenShowsTheSupporterFingerprint()
    {
        HttpServerFixture server;
        QVERIFY(server.startTls(TestCa::primary()));
        const TestSupporter first;
        const TestSupporter second;
        // Swaps the routes so the next key exchange over POST returns the given supporter key,
        // while GET always lists no messages.
        const auto supporterIs = [&server](const QString &key) {
            server.clearRoutes();
            server.addRoute("POST", QStringLiteral("/chat.php"),
                            HttpServerFixture::Response::json(
                                QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("supporterPub"), key}})
                                    .toJson()));
            server.addRoute("GET", QStringLiteral("/chat.php"), HttpServerFixture::Response::json(R"({"messages": []})"));
        };
        supporterIs(first.publicKey);

        SettingsRig settings;
        settings.load();
        std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
        ChatCrypto crypto{keys};
        class : public ChatIdentitySource
        {
        public:
            ChatIdentity chatIdentity() const override { return {}; }
        } identity;
        SupportChatConfig config;
        config.serverBase = server.url(QStringLiteral("/"));
        config.server.roots = {TestCa::primary().caCertificate()};
        config.server.serverHost = QStringLiteral("127.0.0.1");
        config.dataFolder = settings.dir.path();
        SupportChat chat(config, *settings.store, crypto, identity);
        HeldSendPort port;
        // The screen takes its chat, settings and send port from this map; voice is null, so no
        // voice controls are offered.
        QQmlPropertyMap wiring;
        wiring.insert(QStringLiteral("chat"), QVariant::fromValue<QObject *>(&chat));
        wiring.insert(QStringLiteral("settings"), QVariant::fromValue<QObject *>(settings.store.get()));
        wiring.insert(QStringLiteral("sendPort"), QVariant::fromValue<QObject *>(&port));
        wiring.insert(QStringLiteral("voice"), QVariant::fromValue<QObject *>(nullptr));

        QQuickItem *screen = load("SupportChatScreen { height: 600 }", {{QStringLiteral("wiring"), QVariant::fromValue<QObject *>(&wiring)}});
        QVERIFY(screen);
        // No exchange has finished yet, so the fingerprint line is absent until the screen's first
        // exchange completes.
        QVERIFY(!item(QStringLiteral("supporterFingerprintLine")));
        const QString firstPrint = SupportChat::fingerprintOf(first.publicKey);
        QTRY_VERIFY(item(QStringLiteral("supporterFingerprintValue")));
        QCOMPARE(item(QStringLiteral("supporterFingerprintValue"))->property("text").toString(), firstPrint);
        QVERIFY(!item(QStringLiteral("supporterKeyCard")));

        supporterIs(second.publicKey);
        // The exchange after the key change still reports Ready; the new key waits for acceptance,
        // so the card appears and the fingerprint line is hidden meanwhile.
        QCOMPARE(awaitFuture(chat.exchangeKeys(QString())), SupportChannel::Ready);
        QTRY_VERIFY(item(QStringLiteral("supporterKeyCard")));
        QVERIFY(!item(QStringLiteral("supporterFingerprintLine")));
        const QString secondPrint = SupportChat::fingerprintOf(second.publicKey);
        QVERIFY(secondPrint != firstPrint);
        QCOMPARE(item(QStringLiteral("supporterFingerprint"))->property("text").toString(), secondPrint);

        // Accepting pins the new key: the card goes and the line returns with the second key's
        // fingerprint.
        chat.acceptSupporterKey();
        QTRY_VERIFY(item(QStringLiteral("supporterFingerprintLine")));
        QVERIFY(!item(QStringLiteral("supporterKeyCard")));
        QCOMPARE(item(QStringLiteral("supporterFingerprintValue"))->property("text").toString(), secondPrint);
        // The screen is destroyed while the chat, settings, port and server it reaches through the
        // wiring map are still alive.
        m_root.reset();
    }
};

// A full GUI application is needed here because the tests show a QQuickWindow and send key events
// to it.
QTEST_MAIN(ChatWidgetsTest)
#include "tst_chatwidgets.moc"
