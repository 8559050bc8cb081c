// The VPN settings page in an offscreen window over a real store and service (no engine, as
// on the desktop), driven by keys only: the switches and the mode, adding a configuration
// with an imported .ovpn file, the fixed choice, the limit of three, deleting, refused and
// unreadable imports, and the editor of a configuration whose password does not open here.
#include "core/futures.h"
#include "core/secretvault.h"
#include "l10n/uitexts.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/quickitems.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"
#include "platform/vpnengine.h"
#include "vpn/vpnpage.h"
#include "vpn/vpnservice.h"
#include "vpn/vpnstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Registers both statically linked QML modules, so the module import in the inline component that
// open() builds resolves without loading plugins from disk.
Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_VpnPlugin)

namespace {

// Stands in for the page's platform side: it records what the page asks of the file picker, the
// message bar and closing, and answers the picker with whatever path the test set beforehand.
class TestPort : public VpnPagePort
{
public:
    // editorRules points this at a path that may not exist, so that loading fails.
    QString nextFile; // what the picker answers
    QStringList askedExtensions;
    QString askedTitle;
    QStringList messages;
    // switchesAndMode expects exactly one close after Escape.
    int closes = 0;
    // Stores the arguments before answering, so a test can compare the extensions and the dialog
    // title once the picker has returned.
    QFuture<QString> chooseFile(const QStringList &extensions, const QString &title) override
    {
        askedExtensions = extensions;
        askedTitle = title;
        return readyFuture(nextFile);
    }
    void showMessage(const QString &text, int) override { messages << text; }
    void closePage() override { ++closes; }
};

// Reports -1 for every host, so no card on the page shows a measured latency, and the subtitles
// rest only on the remote line and the fixed choice.
class NoProbe : public LatencyProbe
{
public:
    QFuture<int> measure(const QString &, int) override { return readyFuture(-1); }
};

// One page over a fresh temp directory. Members are built in declaration order and each uses those
// above it: the vault uses dir and clock, the store uses dir, vault and clock, the screens use
// store, service and port. They are destroyed in reverse.
struct Page
{
    TempDataDir dir;
    TestClock clock;
    SecretVault vault{std::make_shared<KeyFileStore>(dir.path()), &clock};
    VpnStore store{dir.path(), vault, clock};
    NoProbe probe;
    // Created in open() only after the vault is opened and the store is loaded.
    std::unique_ptr<VpnService> service;
    TestPort port;
    std::unique_ptr<VpnScreens> screens;
    QQmlEngine engine;
    QQuickWindow window;
    // Owned here and reset first in the destructor, while the window and engine it lives in still
    // exist.
    std::unique_ptr<QQuickItem> page;

    // A non-empty `file` is written as vpn.json before loading, so a test can start from a
    // prepared store. Returns false if the component cannot be created or the window is never
    // exposed.
    bool open(const QByteArray &file = {})
    {
        if (!file.isEmpty())
            dir.write("vpn.json", file);
        awaitFuture(vault.open());
        awaitFuture(store.load());
        VpnServiceConfig config;
        // Nothing listens on this loopback port, so the address check fails quickly and the page
        // shows the address as not measured.
        config.addressUrl = QUrl(QStringLiteral("https://127.0.0.1:%1/meineip.php").arg(HttpServerFixture::unusedPort()));
        // Passes no engine, as on the desktop, so any connect stops at the engine step.
        service = std::make_unique<VpnService>(store, nullptr, probe, config, &clock);
        service->startEngine();
        screens = std::make_unique<VpnScreens>(store, *service, port, clock);
        // The focus environment and registry are process-wide. Each page sets the clock and window
        // here, and the destructor clears them again, so focus state from an earlier test's page
        // does not carry over.
        auto *env = FocusEnvironment::instance();
        env->setClock(&clock);
        env->setTvMode(false);
        env->setWindow(&window);
        FocusRegistry::instance()->clear();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1280, 900);
        QQmlComponent component(&engine);
        // An inline component with an empty URL. The page gets its model only through the initial
        // "vpn" property, which is set before the component completes.
        component.setData("import QtQuick\nimport Telvar.Vpn\nVpnPage {}", QUrl());
        QVariantMap initial{{QStringLiteral("vpn"), QVariant::fromValue(screens.get())}};
        page.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(initial)));
        if (!page) {
            qWarning() << component.errorString();
            return false;
        }
        page->setParentItem(window.contentItem());
        // Gives the page the full window size, so the layout places every card and dialog.
        page->setSize(window.size());
        window.show();
        window.requestActivate();
        // Key clicks reach the window and items have geometry only once the window is exposed.
        return QTest::qWaitForWindowExposed(&window);
    }
    // The page item is destroyed before the singletons lose their clock and window. The registry
    // is cleared afterwards, so no entries for destroyed items remain.
    ~Page()
    {
        page.reset();
        auto *env = FocusEnvironment::instance();
        env->setClock(nullptr);
        env->setWindow(nullptr);
        FocusRegistry::instance()->clear();
    }
    // The page's internal state object, read through its "st" property; null if the property is
    // missing.
    VpnPageState *state() const { return page->property("st").value<VpnPageState *>(); }
    // Only visible items are found, so a closed dialog or a hidden button reads as null, which the
    // tests use to assert absence.
    QQuickItem *item(const QString &name) const { return findItem(page.get(), name, ItemVisibility::VisibleOnly); }
    // A missing item yields a "(no name)" marker instead of an empty string. A failing QCOMPARE
    // then names the absent item, and a missing item cannot pass a comparison with empty text.
    QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("(no %1)").arg(name);
    }
    // Empty when no item has focus; otherwise the object name the tests compare against.
    QString focused() const { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); }
    void press(int key) { QTest::keyClick(&window, Qt::Key(key)); }
    void type(const QString &s)
    {
        // Each character becomes a Latin-1 key click, so only Latin-1 text can be typed; the tests
        // type plain ASCII such as "nutzer" and "pw 1".
        for (QChar ch : s)
            QTest::keyClick(&window, ch.toLatin1());
    }
    // Presses `key` until the focus is on `name` (at most a dozen times).
    // The cards are made anew after every store change and are placed by the next polish; an
    // arrow pressed before that sees them at their old place, so each press waits for it.
    bool moveTo(const QString &name, int key = Qt::Key_Down)
    {
        // First waits up to 2 s for the target, which may appear only after a store change or when
        // a dialog opens. The result is ignored; the loop below reports any failure.
        QTest::qWaitFor([&] { return item(name) != nullptr; }, 2000);
        QStringList trail;
        for (int i = 0; i < 12; ++i) {
            if (focused() == name)
                return true;
            QQuickTest::qWaitForPolish(&window, 1000);
            // Records each stop of the focus, so a failure can print the path it took.
            trail << focused();
            press(key);
        }
        // After the twelfth press the last move may still be settling, so one more second is
        // allowed before giving up.
        if (QTest::qWaitFor([&] { return focused() == name; }, 1000))
            return true;
        qWarning() << "focus went" << trail;
        return false;
    }
    // Waits for the page's latest write to the store, so the checks that follow see it in the
    // store and in vpn.json.
    void settle() { awaitFuture(state()->lastStoreOperation()); }
    // Returns an empty object if vpn.json is missing or is not a JSON object.
    QJsonObject file() const { return QJsonDocument::fromJson(dir.read("vpn.json")).object(); }
};

} // namespace

class TestVpnPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Registered once, before any page component is created, because the page's texts come from
    // this singleton.
    void initTestCase() { UiTexts::registerQmlSingleton(); }

    // The ".ovpn" ending is dropped regardless of case, backslash separators split the path as
    // well, other endings stay, and only the final ".ovpn" goes.
    void nameFromPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("ending in capitals") << "/home/u/Berlin.OVPN" << "Berlin";
        QTest::newRow("Windows path") << "C:\\Users\\u\\de-01.ovpn" << "de-01";
        QTest::newRow(".conf kept") << "/x/nord.conf" << "nord.conf";
        QTest::newRow(".txt kept") << "/x/nord.txt" << "nord.txt";
        QTest::newRow("only the final ending") << "/x/a.ovpn.ovpn" << "a.ovpn";
    }
    void nameFromPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(configNameFromPath(path), name);
    }

    // The top of the page: notice, address, switches and mode, all by keys.
    void switchesAndMode()
    {
        Page p;
        QVERIFY(p.open());
        QCOMPARE(p.text("pageTitle"), QStringLiteral("VPN"));
        QCOMPARE(p.text("vpnDesktopNotice"),
                 QStringLiteral("VPN is only available on Android / the TV box. On a PC, please use the system VPN."));
        // The check starts with the page; the closed port leaves the address unmeasured.
        QTRY_VERIFY(!p.service->checkBusy());
        QCOMPARE(p.text("vpnOutgoingAddress"), QStringLiteral("Outgoing address: not measured yet"));
        QVERIFY(p.item("vpnMeasureAgain"));
        // The count covers only live configurations, out of a limit of three.
        QCOMPARE(p.text("vpnAccountsHeading"), QStringLiteral("VPN accounts (0/3)"));

        // QTRY because focus reaches the first switch only some time after the window is shown.
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnUse-body"));
        p.press(Qt::Key_Return);
        p.settle();
        QVERIFY(p.store.enabled());
        // The file is checked, not only the store, to show that each toggle is written to disk.
        QCOMPARE(p.file().value("enabled"), QJsonValue(true));
        QCOMPARE(p.service->state(), VpnService::State::disconnected); // the page connects nothing
        QVERIFY(p.moveTo("vpnAutoConnect-body"));
        p.press(Qt::Key_Return);
        p.settle();
        QCOMPARE(p.file().value("autoConnect"), QJsonValue(true));
        QVERIFY(p.moveTo("vpnMode-fixed-body"));
        p.press(Qt::Key_Return);
        p.settle();
        QCOMPARE(p.file().value("mode").toString(), QStringLiteral("fixed"));
        // Priority lies above fixed in key order, so moving up from fixed reaches it.
        QVERIFY(p.moveTo("vpnMode-priority-body", Qt::Key_Up));
        p.press(Qt::Key_Return);
        p.settle();
        QCOMPARE(p.store.mode(), VpnMode::priority);
        QVERIFY(p.moveTo("vpnUse-body", Qt::Key_Up));
        p.press(Qt::Key_Return);
        p.settle();
        QCOMPARE(p.file().value("enabled"), QJsonValue(false));
        // Escape leaves through the port's closePage, which is counted there.
        p.press(Qt::Key_Escape);
        QCOMPARE(p.port.closes, 1);
    }

    // Add a configuration by keys with an imported file, choose it as the fixed one, fill up
    // to three, delete one.
    void addImportFixDelete()
    {
        Page p;
        QVERIFY(p.open());
        // The upper-case ending and the trailing newline after "</ca>" exercise name derivation
        // and trimming, checked further down.
        p.dir.write("Berlin.OVPN", "client\nremote berlin.example 443 udp\n<ca>\nM-----END-----</ca>\n");
        p.port.nextFile = p.dir.file("Berlin.OVPN");
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnUse-body"));
        QVERIFY(p.moveTo("vpnAdd-button"));
        p.press(Qt::Key_Return);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorName"));
        QCOMPARE(p.text("vpnEditorTitle"), QStringLiteral("Add VPN"));
        QVERIFY(!p.item("vpnPasswordUnreadable"));
        QVERIFY(p.moveTo("vpnLoadFile-button"));
        p.press(Qt::Key_Return);
        // The picker is limited to exactly these three endings, in this order.
        QCOMPARE(p.port.askedExtensions, (QStringList{"ovpn", "conf", "txt"}));
        QCOMPARE(p.port.askedTitle, QStringLiteral("Choose .ovpn file"));
        // QTRY because the name is filled in only after the file has been read.
        QTRY_COMPARE(p.state()->editorName(), QStringLiteral("Berlin"));
        QVERIFY(p.text("vpnEditorText").contains("remote berlin.example 443"));
        QVERIFY(p.moveTo("vpnEditorUser"));
        // Return enters the field for typing, and Down then leaves it for the next field.
        p.press(Qt::Key_Return);
        p.type("nutzer");
        p.press(Qt::Key_Down);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorPassword"));
        p.press(Qt::Key_Return);
        p.type("pw 1");
        p.press(Qt::Key_Down);
        // Cancel comes first in key order; Right from it reaches Save.
        QVERIFY(p.moveTo("vpnEditorCancel-button"));
        QVERIFY(p.moveTo("vpnEditorSave-button", Qt::Key_Right));
        p.press(Qt::Key_Return);
        p.settle();
        // A successful save closes the dialog.
        QVERIFY(!p.item("vpnConfigEditor"));
        const QList<VpnConfig> live = p.store.liveConfigs();
        QCOMPARE(live.size(), 1);
        QCOMPARE(live[0].name, QStringLiteral("Berlin"));
        QCOMPARE(live[0].username, QStringLiteral("nutzer"));
        QCOMPARE(live[0].password, QStringLiteral("pw 1"));
        QVERIFY(live[0].ovpn.endsWith("</ca>")); // trimmed, as loaded
        // The new id is the clock's current time in microseconds written in base 36, which the
        // test clock makes predictable.
        QCOMPARE(live[0].id, QString::number(p.clock.nowUs(), 36));
        // In vpn.json the password is kept only sealed by the vault, never as plain text.
        QVERIFY(!p.dir.read("vpn.json").contains("pw 1"));
        QTRY_COMPARE(p.text("vpnConfigName-0"), QStringLiteral("Berlin"));
        // The subtitle is host:port from the remote line; the protocol ("udp") is not shown.
        QCOMPARE(p.text("vpnConfigSubtitle-0"), QStringLiteral("berlin.example:443"));
        QCOMPARE(p.text("vpnAccountsHeading"), QStringLiteral("VPN accounts (1/3)"));

        // Fixed: the lock becomes a radio, none filled until chosen.
        QVERIFY(p.moveTo("vpnMode-fixed-body", Qt::Key_Up));
        p.press(Qt::Key_Return);
        p.settle();
        // In fixed mode each card gets a fixed choice, which starts unselected.
        QVERIFY(p.item("vpnFixed-0"));
        QCOMPARE(p.item("vpnFixed-0")->property("icon").toString(), QStringLiteral("○"));
        // Focus first moves into the card row at the edit button; the fixed choice sits to its
        // left.
        QVERIFY(p.moveTo("vpnEdit-0-button"));
        QVERIFY(p.moveTo("vpnFixed-0-button", Qt::Key_Left));
        p.press(Qt::Key_Return);
        p.settle();
        // The store keeps the id of the chosen configuration as fixedId.
        QCOMPARE(p.store.fixedId(), std::optional<QString>(live[0].id));
        QTRY_COMPARE(p.text("vpnConfigSubtitle-0"), QStringLiteral("berlin.example:443 · selected as active"));

        // Three: the add button goes; a deletion brings it back.
        for (const char *id : {"b", "c"}) {
            VpnConfig c;
            c.id = id;
            c.name = id;
            c.ovpn = "client";
            awaitFuture(p.store.put(c));
        }
        QTRY_COMPARE(p.text("vpnAccountsHeading"), QStringLiteral("VPN accounts (3/3)"));
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnFixed-0-button")); // kept over the new list
        // At three the whole add element is hidden, not only its button.
        QVERIFY(!p.item("vpnAdd"));
        // No remote, no latency, not fixed: an empty subtitle, not shown.
        QCOMPARE(p.state()->configs().at(1).toMap().value("subtitle").toString(), QString());
        QVERIFY(!p.item("vpnConfigSubtitle-1"));
        // On the third card, delete lies to the right of the fixed choice.
        QVERIFY(p.moveTo("vpnFixed-2-button"));
        QVERIFY(p.moveTo("vpnDelete-2-button", Qt::Key_Right));
        p.press(Qt::Key_Return);
        p.settle();
        QCOMPARE(p.text("vpnAccountsHeading"), QStringLiteral("VPN accounts (2/3)"));
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnDelete-1-button")); // the nearest card left
        QVERIFY(p.item("vpnAdd"));
        // A deleted entry stays in the file at index 2, marked "del": true. The heading counts
        // only the entries without that mark.
        QCOMPARE(p.file().value("profiles").toArray().at(2).toObject().value("del"), QJsonValue(true));
    }

    void editorRules_data()
    {
        QTest::addColumn<QByteArray>("fileText"); // empty: the picker answers a missing file
        QTest::addColumn<QString>("message");     // on the message bar
        QTest::addColumn<QString>("error");       // in the dialog
        // With an empty text x.conf is never written, so the picker answers a path that does not
        // exist.
        QTest::newRow("not readable") << QByteArray() << "File not readable." << "";
        // Bytes that are not valid UTF-8 are reported like an unreadable file, on the message bar.
        QTest::newRow("not UTF-8") << QByteArray("remote a 1\n\xff\xfe") << "File not readable." << "";
        // Refused directives are reported in the dialog, not on the message bar, and each one
        // found is named.
        QTest::newRow("refused directives")
            << QByteArray("remote a 1\nscript-security 2\nup /tmp/x.sh\n") << ""
            << "This configuration is not accepted: it contains directives that could start programs or read files on "
               "this device (script-security, up).";
    }
    // A file that cannot be used leaves the fields as they were.
    void editorRules()
    {
        QFETCH(QByteArray, fileText);
        QFETCH(QString, message);
        QFETCH(QString, error);
        Page p;
        QVERIFY(p.open());
        if (!fileText.isEmpty())
            p.dir.write("x.conf", fileText);
        p.port.nextFile = p.dir.file("x.conf");
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnUse-body"));
        QVERIFY(p.moveTo("vpnAdd-button"));
        p.press(Qt::Key_Return);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorName"));
        // A name is typed first, so the test can show that a failed load leaves it in place.
        p.press(Qt::Key_Return);
        p.type("Mein");
        p.press(Qt::Key_Down);
        QVERIFY(p.moveTo("vpnLoadFile-button"));
        p.press(Qt::Key_Return);
        // Each failure puts at most one message on the bar; the refused case puts none.
        QCOMPARE(p.port.messages, message.isEmpty() ? QStringList() : QStringList{message});
        // A missing error item counts as empty error text.
        QCOMPARE(p.item("vpnEditorError") ? p.text("vpnEditorError") : QString(), error);
        QCOMPARE(p.state()->editorText(), QString());
        QCOMPARE(p.state()->editorName(), QStringLiteral("Mein"));
        // A name typed stays also after a good file; a .conf keeps its ending otherwise.
        p.dir.write("x.conf", "remote a 1\n");
        // Focus is still on the load-file button, so Return loads the file again, which is now
        // readable.
        p.press(Qt::Key_Return);
        // The typed name is not replaced; without one, a .conf file would give "x.conf".
        QCOMPARE(p.state()->editorName(), QStringLiteral("Mein"));
        QCOMPARE(p.state()->editorText(), QStringLiteral("remote a 1\n"));
        // A successful load removes the earlier error.
        QVERIFY(!p.item("vpnEditorError"));
    }

    // A pasted text that is refused keeps the dialog open; only blanks store nothing; a blank
    // name stores "VPN".
    void savingRules()
    {
        Page p;
        QVERIFY(p.open());
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnUse-body"));
        QVERIFY(p.moveTo("vpnAdd-button"));
        p.press(Qt::Key_Return);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorName"));
        QVERIFY(p.moveTo("vpnEditorText"));
        // Text made only of blanks: saving closes the dialog and stores nothing.
        p.type("   ");
        QVERIFY(p.moveTo("vpnEditorCancel-button"));
        QVERIFY(p.moveTo("vpnEditorSave-button", Qt::Key_Right));
        p.press(Qt::Key_Return);
        QTRY_VERIFY(!p.item("vpnConfigEditor"));
        QVERIFY(p.store.profiles().isEmpty());

        // QTRY because the add button returns only once the dialog has closed.
        QTRY_VERIFY(p.moveTo("vpnAdd-button"));
        p.press(Qt::Key_Return);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorName"));
        QVERIFY(p.moveTo("vpnEditorText"));
        p.type("remote a 1");
        // Return inside the text field inserts a line break, so the text becomes two lines.
        p.press(Qt::Key_Return);
        p.type("plugin evil.so");
        QVERIFY(p.moveTo("vpnEditorCancel-button"));
        QVERIFY(p.moveTo("vpnEditorSave-button", Qt::Key_Right));
        p.press(Qt::Key_Return);
        // A refused text keeps the dialog open, shows the directive in parentheses, and stores
        // nothing.
        QVERIFY(p.item("vpnConfigEditor"));
        QVERIFY(p.text("vpnEditorError").contains("(plugin)"));
        QVERIFY(p.store.profiles().isEmpty());
        QVERIFY(p.moveTo("vpnEditorText", Qt::Key_Up));
        p.press(Qt::Key_Backspace);
        // "plugin evil.so" is 14 characters; together with the line break that makes 15
        // backspaces, which leave "remote a 1".
        for (int i = 0; i < 14; ++i)
            p.press(Qt::Key_Backspace);
        QCOMPARE(p.state()->editorText(), QStringLiteral("remote a 1"));
        QVERIFY(p.moveTo("vpnEditorCancel-button"));
        QVERIFY(p.moveTo("vpnEditorSave-button", Qt::Key_Right));
        p.press(Qt::Key_Return);
        p.settle();
        QCOMPARE(p.store.liveConfigs().size(), 1);
        // A blank name field is saved as "VPN".
        QCOMPARE(p.store.liveConfigs()[0].name, QStringLiteral("VPN"));
    }

    // A configuration from another device: the editor explains the password; saving with the
    // field empty keeps the sealed value on disk.
    void unreadablePassword()
    {
        // A second vault with its own key store in another directory seals the password, so this
        // page's vault cannot open it.
        TempDataDir other;
        TestClock clock;
        SecretVault otherVault(std::make_shared<KeyFileStore>(other.path()), &clock);
        awaitFuture(otherVault.open());
        const QString sealed = otherVault.seal("fremd").value();
        Page p;
        // The prepared file holds that sealed string as the stored password.
        QVERIFY(p.open(R"({"profiles":[{"id":"x","name":"Fremd","ovpn":"remote f.example 1194","username":"u","password":")"
                       + sealed.toUtf8() + R"(","at":77}],"mode":"fastest"})"));
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnUse-body"));
        QVERIFY(p.moveTo("vpnEdit-0-button"));
        p.press(Qt::Key_Return);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorName"));
        QCOMPARE(p.text("vpnEditorTitle"), QStringLiteral("Edit VPN"));
        QVERIFY(p.item("vpnPasswordUnreadable"));
        QCOMPARE(p.text("vpnPasswordUnreadable"),
                 QStringLiteral("The saved password can't be opened on this device right now. Leave the field empty to "
                                "keep it. If you enter one, the new one applies."));
        // Focus is on the name field. Return and typing append " 2" to "Fremd", so typing adds to
        // the existing text.
        p.press(Qt::Key_Return);
        p.type(" 2");
        p.press(Qt::Key_Down);
        QVERIFY(p.moveTo("vpnEditorCancel-button"));
        QVERIFY(p.moveTo("vpnEditorSave-button", Qt::Key_Right));
        p.press(Qt::Key_Return);
        p.settle();
        const QJsonObject e = p.file().value("profiles").toArray().at(0).toObject();
        QCOMPARE(e.value("name").toString(), QStringLiteral("Fremd 2"));
        // Saving with the password field left empty keeps the exact sealed string, which the other
        // vault still opens.
        QCOMPARE(e.value("password").toString(), sealed);
        QCOMPARE(otherVault.unseal(e.value("password").toString()).value, QStringLiteral("fremd"));

        // With a new password it applies, and the explanation is gone.
        QVERIFY(p.moveTo("vpnEdit-0-button", Qt::Key_Up));
        p.press(Qt::Key_Return);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorName"));
        QVERIFY(p.moveTo("vpnEditorPassword"));
        p.press(Qt::Key_Return);
        p.type("neu");
        p.press(Qt::Key_Down);
        QVERIFY(p.moveTo("vpnEditorCancel-button"));
        QVERIFY(p.moveTo("vpnEditorSave-button", Qt::Key_Right));
        p.press(Qt::Key_Return);
        p.settle();
        // Entering a new password clears the unreadable mark for "x" and seals the new value with
        // this page's vault.
        QVERIFY(!p.store.isUnreadable("x"));
        QCOMPARE(p.vault.unseal(p.file().value("profiles").toArray().at(0).toObject().value("password").toString()).value,
                 QStringLiteral("neu"));
        QVERIFY(p.moveTo("vpnEdit-0-button", Qt::Key_Up));
        p.press(Qt::Key_Return);
        QTRY_COMPARE(p.focused(), QStringLiteral("vpnEditorName"));
        QVERIFY(!p.item("vpnPasswordUnreadable"));
    }
};

// Needs a GUI application because the page is shown in a real window.
QTEST_MAIN(TestVpnPage)
#include "tst_vpnpage.moc"
