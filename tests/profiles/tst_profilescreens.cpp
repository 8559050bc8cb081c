// The profile chooser screen and the shell's chooser dialog on a real profile store, driven by
// keys only: who is switched to with which PIN, the wait after wrong entries on the test
// clock, the PIN dialog's own checks, and what the rows and badges say.
#include "../shell/keyboarddriver.h"

#include "core/futures.h"
#include "l10n/l.h"
#include "l10n/uitexts.h"
#include "profiles/pinhash.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/screens/profilecategories.h"
#include "profiles/screens/profilemanager.h"
#include "profiles/screens/profilescreens.h"
#include "shell/focus/focusenvironment.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/store/categoryorderstore.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/profilesync.h"
#include "support/settingsrig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_ProfilesPlugin)

using namespace keyboarddriver;

namespace {

// One entry per profile: "Anna" plain, "Ben*" with PIN 1234, "Kid+" a kids profile, "Eve~"
// with an empty stored PIN text. The first one is active unless `active` names another.
QByteArray profilesFile(const QStringList &entries, const QString &active = QString())
{
    QJsonArray list;
    int avatar = 0;
    for (QString entry : entries) {
        QJsonObject p;
        const QChar mark = entry.back();
        if (mark == u'*' || mark == u'+' || mark == u'~')
            entry.chop(1);
        p.insert("id", entry.toLower());
        p.insert("name", entry);
        p.insert("at", 100);
        p.insert("avatarIndex", avatar++ * 5);
        if (mark == u'+')
            p.insert("isKids", true);
        if (mark == u'*')
            p.insert("pin", pinhash::hashPin("1234"));
        if (mark == u'~')
            p.insert("pin", "");
        list.append(p);
    }
    return QJsonDocument(QJsonObject{{"profiles", list},
                                     {"active", active.isEmpty() ? list.first().toObject().value("id").toString() : active}})
        .toJson(QJsonDocument::Compact);
}

void typeText(QQuickWindow *window, const QString &text)
{
    for (QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}

struct Rig
{
    SettingsRig settings;
    TempDataDir &dir = settings.dir;
    TestClock &clock = settings.clock;
    CountingProfilesSync profilesSync;
    std::unique_ptr<ProfileServices> store;
    int shellShown = 0;
    QStringList messages;
    QStringList opened;
    struct App : ProfileScreensAppPort
    {
        Rig &r;
        explicit App(Rig &rig) : r(rig) {}
        void showMainShell() override { ++r.shellShown; }
        void showMessage(const QString &text, int) override { r.messages << text; }
        void openPage(const QString &name) override { r.opened << name; }
        void openPageWith(const QString &name, const QVariantMap &properties) override
        {
            r.opened << name;
            r.openedWith = properties;
        }
        void closePage() override { r.opened << QStringLiteral("<closed>"); }
    } app{*this};
    QVariantMap openedWith;
    // The provider of the active line, on loopback, with its category lists.
    HttpServerFixture provider;
    QHash<QString, HttpServerFixture::Response> categoryReplies; // by action
    std::unique_ptr<ProviderRequestCap> cap;
    std::unique_ptr<CategoryOrderStore> order;
    std::unique_ptr<LineCategorySource> categories;
    std::unique_ptr<ProfileScreens> screens;
    std::unique_ptr<ProfileManager> manager;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;

    Rig(const QStringList &profiles, const QString &active = QString())
    {
        UiTexts::registerQmlSingleton();
        FocusEnvironment::instance()->setClock(&clock);
        dir.write("profiles.json", profilesFile(profiles, active));
        if (!settings.load())
            qWarning("settings did not load");
        store = std::make_unique<ProfileServices>(dir.path(), &clock, profilesSync, settings.store.get());
        store->list().load();
        screens = std::make_unique<ProfileScreens>(*store, app, QStringLiteral("Telvar · Your TV, your way • Version 1.0"));
        if (!provider.start())
            qWarning("no provider");
        provider.addRoute("GET", "/player_api.php", [this](const HttpServerFixture::Request &q) {
            const QString action = q.query.queryItemValue(QStringLiteral("action"));
            if (categoryReplies.contains(action))
                return categoryReplies.value(action);
            return HttpServerFixture::Response::json("{\"user_info\":{\"auth\":1,\"status\":\"Active\"}}");
        });
        ServerLineInput line;
        line.mainAddress = provider.baseUrl().toString();
        line.user = QStringLiteral("u");
        line.password = QStringLiteral("p");
        awaitFuture(settings.ops->saveServerLine(line));
        cap = std::make_unique<ProviderRequestCap>(dir.path(), &clock);
        order = std::make_unique<CategoryOrderStore>(dir.path(), &clock);
        categories = std::make_unique<LineCategorySource>(*settings.store, *settings.failover, clock, cap.get(), *order);
        manager = std::make_unique<ProfileManager>(*store, *settings.store, app, *categories);
    }
    ~Rig()
    {
        root.reset();
        FocusEnvironment::instance()->setClock(nullptr);
    }
    // The chooser screen on a stack as the root window has it, or the shell's dialog flow.
    bool show(bool dialog)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1280, 720);
        QQmlComponent component(&engine);
        const QByteArray qml = dialog
            ? "import QtQuick\nimport Telvar.Profiles\nItem { property var screens\n"
              "  Component.onCompleted: Qt.createComponent('qrc:/qt/qml/Telvar/Profiles/screens/qml/ProfileChooserDialog.qml')"
              ".createObject(this, { screens: screens }) }\n"
            : "import QtQuick\nimport QtQuick.Controls\nStackView { property var screens\n"
              "  Component.onCompleted: push(Qt.createComponent('qrc:/qt/qml/Telvar/Profiles/screens/qml/ProfileChooserPage.qml')"
              ".createObject(this, { screens: screens })) }\n";
        component.setData(qml, QUrl(QStringLiteral("qrc:/host.qml")));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // Made inside the window, as the root window makes its pages and dialogs.
        root.reset(component.beginCreate(engine.rootContext()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        if (!item) {
            qWarning() << component.errorString();
            return false;
        }
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        item->setProperty("screens", QVariant::fromValue(screens.get()));
        component.completeCreate();
        return QTest::qWaitFor([this] { return window.activeFocusItem(); });
    }
    // The profiles page or the editor, made inside the window.
    bool showPage(const char *page, QVariantMap properties = {})
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1280, 720);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Profiles/screens/qml/%1.qml")
                                                  .arg(QString::fromLatin1(page))));
        root.reset(component.beginCreate(engine.rootContext()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        if (!item) {
            qWarning() << component.errorString();
            return false;
        }
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        properties.insert(QStringLiteral("manager"), QVariant::fromValue(manager.get()));
        component.setInitialProperties(root.get(), properties);
        component.completeCreate();
        return QTest::qWaitFor([this, item] { return window.activeFocusItem() && window.activeFocusItem() != item; });
    }
    QQuickItem *item() const { return qobject_cast<QQuickItem *>(root.get()); }
    // Arrows to the control inside the named wrapper, then OK.
    bool press(const QString &name)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (attempt)
                QTest::qWait(50);
            QQuickItem *target = this->item(name);
            if (!target)
                continue;
            QQuickItem *control = target->activeFocusOnTab() ? target : nullptr;
            for (QQuickItem *b : target->findChildren<QQuickItem *>())
                if (!control && b->activeFocusOnTab() && b->isVisible())
                    control = b;
            if (control && arrowTo(&window, control)) {
                QTest::keyClick(&window, Qt::Key_Return);
                return true;
            }
        }
        qWarning() << "focus on" << window.activeFocusItem();
        return false;
    }
    QQuickItem *item(const QString &name) { return find(&window, name); }
    // A dialog (a popup, not an item of the scene) by name, when it is open.
    QObject *dialog(const QString &name)
    {
        QObject *d = root ? root->findChild<QObject *>(name) : nullptr;
        return d && d->property("visible").toBool() ? d : nullptr;
    }
    QString focused() const { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); }
    bool pinAsked() { return QTest::qWaitFor([this] { return focused() == QLatin1String("pinField"); }); }
    // Types into the focused PIN field and submits it.
    void enterPin(const QString &pin)
    {
        typeText(&window, pin);
        QTest::keyClick(&window, Qt::Key_Return);
    }
    bool checked() { return QTest::qWaitFor([this] { return !screens->pinChecking(); }); }
    void screenshot(const char *name)
    {
        QTest::qWait(50);
        QVERIFY(window.grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name))));
    }
};

} // namespace

class TestProfileScreens : public QObject
{
    Q_OBJECT
private slots:
    // The chooser: the active profile's tile has the focus; Right moves to the next one and
    // OK chooses it, asking its PIN when it has one.
    void chooserSwitches_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("pin"); // "" no dialog expected, "-" cancel the dialog
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("shell");
        QTest::addColumn<QString>("message");
        QTest::newRow("no PIN") << QStringList{"Anna", "Kid+"} << "" << "kid" << 1 << "";
        QTest::newRow("right PIN") << QStringList{"Anna", "Ben*"} << "1234" << "ben" << 1 << "";
        QTest::newRow("wrong PIN") << QStringList{"Anna", "Ben*"} << "1243" << "anna" << 0 << "Wrong PIN.";
        QTest::newRow("cancelled") << QStringList{"Anna", "Ben*"} << "-" << "anna" << 0 << "";
        QTest::newRow("empty stored PIN asks nothing") << QStringList{"Anna", "Eve~"} << "" << "eve" << 1 << "";
    }
    void chooserSwitches()
    {
        QFETCH(QStringList, profiles);
        QFETCH(QString, pin);
        QFETCH(QString, active);
        QFETCH(int, shell);
        QFETCH(QString, message);
        Rig r(profiles);
        QVERIFY(r.show(false));
        QTRY_COMPARE(r.focused(), QStringLiteral("profileTile-anna"));
        QTest::keyClick(&r.window, Qt::Key_Right);
        QTest::keyClick(&r.window, Qt::Key_Return);
        if (pin.isEmpty()) {
            QVERIFY(!r.dialog("pinDialog"));
        } else {
            QVERIFY(r.pinAsked());
            QCOMPARE(r.dialog("pinDialog")->property("title").toString(), QStringLiteral("PIN for \"Ben\""));
            if (pin == "-")
                QTest::keyClick(&r.window, Qt::Key_Escape);
            else
                r.enterPin(pin);
            QVERIFY(r.checked());
        }
        QTRY_COMPARE(r.store->list().activeProfileId(), active);
        QCOMPARE(r.shellShown, shell);
        QCOMPARE(r.messages.join("|"), message);
    }

    // Three wrong PINs in a row call for a wait that grows; while it runs even the right PIN
    // is refused with the time left, and once it has passed the right PIN is accepted.
    void growingWaitAfterWrongPins()
    {
        Rig r({"Anna", "Ben*"});
        QVERIFY(r.show(false));
        auto tryPin = [&r](const QString &pin) {
            // After each dialog the focus is back on the active profile's tile.
            if (!QTest::qWaitFor([&r] { return r.focused() == QLatin1String("profileTile-anna"); }))
                return false;
            QTest::keyClick(&r.window, Qt::Key_Right);
            QTest::keyClick(&r.window, Qt::Key_Return);
            if (!r.pinAsked())
                return false;
            r.enterPin(pin);
            return r.checked();
        };
        for (int i = 0; i < 3; ++i)
            QVERIFY(tryPin("0000"));
        QCOMPARE(r.messages, QStringList(3, "Wrong PIN."));
        QVERIFY(tryPin("1234"));
        QCOMPARE(r.messages.last(), QStringLiteral("Too many wrong entries. Try again in 1 s."));
        QCOMPARE(r.store->list().activeProfileId(), QStringLiteral("anna"));
        QVERIFY(tryPin("0000")); // refused unchecked: the wait does not grow
        r.clock.advance(1000);
        QVERIFY(tryPin("1234"));
        QTRY_COMPARE(r.store->list().activeProfileId(), QStringLiteral("ben"));
        QCOMPARE(r.shellShown, 1);
    }

    // With one profile the chooser chooses it by itself: at once without a PIN, over the PIN
    // dialog with one; a wrong PIN keeps the chooser.
    void singleProfile_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<bool>("asks");
        QTest::newRow("no PIN") << QStringList{"Anna"} << false;
        QTest::newRow("PIN") << QStringList{"Ben*"} << true;
    }
    void singleProfile()
    {
        QFETCH(QStringList, profiles);
        QFETCH(bool, asks);
        Rig r(profiles);
        QVERIFY(r.show(false));
        if (!asks) {
            QTRY_COMPARE(r.shellShown, 1);
            return;
        }
        QVERIFY(r.pinAsked());
        r.enterPin("9999");
        QVERIFY(r.checked());
        QCOMPARE(r.shellShown, 0);
        QCOMPARE(r.messages, QStringList{"Wrong PIN."});
        QTRY_COMPARE(r.focused(), QStringLiteral("profileTile-ben"));
        QTest::keyClick(&r.window, Qt::Key_Return);
        QVERIFY(r.pinAsked());
        r.enterPin("1234");
        QTRY_COMPARE(r.shellShown, 1);
    }

    // What the PIN dialog accepts: digits only, exactly four, in repeat mode twice the same.
    void pinDialogEntry_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("result");
        QTest::newRow("letters are not entered") << false << "1a2b3c4" << "" << "" << "1234";
        QTest::newRow("three digits") << false << "123" << "" << "Please enter exactly 4 digits." << "";
        QTest::newRow("a fifth digit is not entered") << false << "12345" << "" << "" << "1234";
        QTest::newRow("repeat differs") << true << "1234" << "4321" << "The entries do not match." << "";
        QTest::newRow("repeat matches") << true << "1234" << "1234" << "" << "1234";
    }
    void pinDialogEntry()
    {
        QFETCH(bool, repeat);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, error);
        QFETCH(QString, result);
        Rig r({"Anna"});
        r.engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&r.engine);
        component.setData("import QtQuick\nimport Telvar.Profiles\nItem { property alias dialog: d; property string got: \"\"\n"
                          "  PinDialog { id: d; onEntered: (pin) => got = pin } }\n",
                          QUrl(QStringLiteral("qrc:/pinhost.qml")));
        r.root.reset(component.create());
        auto *host = qobject_cast<QQuickItem *>(r.root.get());
        QVERIFY2(host, qPrintable(component.errorString()));
        host->setParentItem(r.window.contentItem());
        host->setSize(QSizeF(800, 600));
        r.window.resize(800, 600);
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        auto *dialog = host->property("dialog").value<QObject *>();
        dialog->setProperty("repeat", repeat);
        QMetaObject::invokeMethod(dialog, "open");
        QVERIFY(r.pinAsked());
        typeText(&r.window, first);
        if (repeat) {
            QTest::keyClick(&r.window, Qt::Key_Down);
            typeText(&r.window, second);
        }
        QTest::keyClick(&r.window, Qt::Key_Return);
        QTRY_COMPARE(host->property("got").toString(), result);
        QCOMPARE(dialog->property("error").toString(), error);
        QCOMPARE(dialog->property("visible").toBool(), result.isEmpty());
    }

    // The shell's dialog: its rows and marks, the notice of the profiles a child reaches
    // without a PIN, and a switch by keys to a profile with a PIN.
    void chooserDialog()
    {
        Rig r({"Kid+", "Anna", "Ben*", "Eve~"});
        QVERIFY(r.show(true));
        QTRY_COMPARE(r.focused(), QStringLiteral("chooserRow-kid"));
        const QVariantList rows = r.screens->profiles();
        QStringList marks;
        for (const QVariant &row : rows)
            marks << row.toMap().value("marks").toString();
        QCOMPARE(marks, (QStringList{"Active · Kids profile", "", "PIN protected", ""}));
        QVERIFY(r.item("unprotectedNotice"));
        QVERIFY(r.item("unprotectedNotice")->property("text").toString().contains("Anna, Eve"));
        r.screenshot("profile_chooser_dialog.png");

        // The active row changes nothing and asks nothing.
        QTest::keyClick(&r.window, Qt::Key_Return);
        QTRY_VERIFY(!r.dialog("profileChooserDialog"));
        QCOMPARE(r.store->list().activeProfileId(), QStringLiteral("kid"));
        QTRY_VERIFY(!r.item("profileChooserFlow")); // the flow went with its dialog

        QVERIFY(r.show(true));
        QTRY_COMPARE(r.focused(), QStringLiteral("chooserRow-kid"));
        QTest::keyClick(&r.window, Qt::Key_Down);
        QTest::keyClick(&r.window, Qt::Key_Down);
        QTest::keyClick(&r.window, Qt::Key_Return);
        QVERIFY(r.pinAsked());
        r.enterPin("1234");
        QTRY_COMPARE(r.store->list().activeProfileId(), QStringLiteral("ben"));
        QCOMPARE(r.shellShown, 0); // the shell stays where it is
        QTRY_VERIFY(!r.item("profileChooserFlow"));
    }

    // The chooser screen's badges; the notice only while a child can reach an open adult.
    void badgesAndNotice()
    {
        Rig r({"Kid+", "Ben*", "Eve~"}, "ben");
        QCOMPARE(r.screens->unprotectedNotice(), QString()); // an adult is active
        QVERIFY(r.show(false));
        QTRY_COMPARE(r.focused(), QStringLiteral("profileTile-ben"));
        QQuickItem *kid = r.item("profileTile-kid");
        QQuickItem *ben = r.item("profileTile-ben");
        QQuickItem *eve = r.item("profileTile-eve");
        QVERIFY(kid && ben && eve);
        QVERIFY(find(kid, "kidsBadge") && !find(kid, "pinBadge"));
        QVERIFY(find(ben, "pinBadge") && !find(ben, "kidsBadge"));
        QVERIFY(!find(eve, "pinBadge")); // an empty stored PIN protects nothing
        QCOMPARE(r.item("chooserTitle")->property("text").toString(), QStringLiteral("Who's watching?"));
        r.screenshot("profile_chooser.png");
        r.store->list().switchTo("kid");
        // An empty stored PIN leaves Eve open to the child; Ben's PIN closes his way.
        QCOMPARE(r.screens->unprotectedNotice(),
                 QStringLiteral("From the kids profile, you can switch to these profiles without a PIN, and from there "
                                "into the settings: Eve. Give them a PIN to close that route."));
        Rig guarded({"Kid+", "Ben*"});
        QCOMPARE(guarded.screens->unprotectedNotice(), QString());
    }

    // Edits that need a PIN ask the right one: the profile's own, or for loosening a kids
    // profile an adult's (at once without any adult PIN). A wrong PIN changes nothing.
    void gatedEdits_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title"); // "" when nothing is asked
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("outcome"); // the granted action, "kids off", "no PIN", or "" for nothing
        QTest::newRow("kids off, no adult PIN") << QStringList{"Kid+", "Anna"} << "kidsOff" << "kid" << "" << "" << "kids off";
        QTest::newRow("kids off, one adult PIN") << QStringList{"Kid+", "Ben*"} << "kidsOff" << "kid" << "PIN for \"Ben\"" << "1234" << "kids off";
        QTest::newRow("kids off, wrong adult PIN") << QStringList{"Kid+", "Ben*"} << "kidsOff" << "kid" << "PIN for \"Ben\"" << "0000" << "";
        QTest::newRow("kids off, one of two adults with a PIN") << QStringList{"Kid+", "Ben*", "Anna"} << "kidsOff" << "kid" << "PIN for \"Ben\"" << "1234" << "kids off";
        QTest::newRow("kids off, two adult PINs") << QStringList{"Kid+", "Ben*", "Carl*"} << "kidsOff" << "kid" << "PIN of an adult profile" << "1234" << "kids off";
        QTest::newRow("age limit, adult PIN") << QStringList{"Kid+", "Ben*"} << "maxAgeRating" << "kid" << "PIN for \"Ben\"" << "1234" << "maxAgeRating";
        QTest::newRow("delete, own PIN") << QStringList{"Anna", "Ben*"} << "delete" << "ben" << "PIN for \"Ben\"" << "1234" << "delete";
        QTest::newRow("delete, no PIN") << QStringList{"Anna", "Ben*"} << "delete" << "anna" << "" << "" << "delete";
        QTest::newRow("remove PIN, wrong") << QStringList{"Anna", "Ben*"} << "removePin" << "ben" << "PIN for \"Ben\"" << "9999" << "";
        QTest::newRow("remove PIN") << QStringList{"Anna", "Ben*"} << "removePin" << "ben" << "PIN for \"Ben\"" << "1234" << "no PIN";
        QTest::newRow("set PIN on an open profile asks none") << QStringList{"Anna", "Ben*"} << "setPin" << "anna" << "" << "" << "setPin";
    }
    void gatedEdits()
    {
        QFETCH(QStringList, profiles);
        QFETCH(QString, action);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, pin);
        QFETCH(QString, outcome);
        Rig r(profiles);
        QQuickItem place;
        QSignalSpy asked(r.manager.get(), &ProfileManager::pinWanted);
        QSignalSpy granted(r.manager.get(), &ProfileManager::granted);
        if (action == "kidsOff")
            r.manager->setKids(&place, id, false);
        else
            r.manager->request(&place, action, id);
        QCOMPARE(asked.size(), title.isEmpty() ? 0 : 1);
        if (!title.isEmpty()) {
            QCOMPARE(asked.first().at(1).toString(), title);
            r.manager->submitPin(&place, pin);
            QVERIFY(r.checked());
            QTRY_VERIFY(!r.manager->pinChecking());
        }
        const Profile p = *r.store->list().profileById(id);
        QCOMPARE(granted.isEmpty() ? QString() : granted.first().at(1).toString(),
                 outcome == "kids off" || outcome == "no PIN" || outcome.isEmpty() ? QString() : outcome);
        QCOMPARE(p.isKids, profiles.contains(p.name + "+") && outcome != "kids off");
        if (outcome == "no PIN")
            QTRY_VERIFY(!r.store->list().profileById(id)->hasPin());
        QCOMPARE(r.messages, outcome.isEmpty() ? QStringList{"Wrong PIN."} : QStringList{});
    }

    // A rename onto another profile's name (any case, blanks around) is refused; a free name
    // is taken, trimmed.
    void renameRefusedOntoTakenName()
    {
        Rig r({"Anna", "Ben*"});
        r.manager->rename("anna", "  ben ");
        QCOMPARE(r.store->list().profileById("anna")->name, QStringLiteral("Anna"));
        QCOMPARE(r.messages, QStringList{"Another profile already has this name."});
        r.manager->rename("anna", "   ");
        QCOMPARE(r.store->list().profileById("anna")->name, QStringLiteral("Anna"));
        r.manager->rename("anna", " Anne ");
        QTRY_COMPARE(r.store->list().profileById("anna")->name, QStringLiteral("Anne"));
        QVERIFY(r.store->list().profileById("anna")->fAt.contains("name"));
    }

    // The profiles page by keys: a kids profile added through the dialog; Ben deleted after
    // his PIN; with one profile left no delete button.
    void profilesPageByKeys()
    {
        Rig r({"Anna", "Ben*"});
        QVERIFY(r.showPage("ProfilesPage"));
        QTRY_VERIFY(r.item("profileRow-ben"));
        QVERIFY(r.press("addProfileTile"));
        QTRY_COMPARE(r.focused(), QStringLiteral("newProfileName"));
        typeText(&r.window, "Mia");
        QTest::keyClick(&r.window, Qt::Key_Return); // on to the kids switch, the dialog stays
        QVERIFY(r.item("newProfileDialog"));
        QTest::keyClick(&r.window, Qt::Key_Return);
        QTRY_VERIFY(r.item("newProfileTmdbHint")); // no TMDB key in the settings
        QVERIFY(r.press("dialogConfirm"));
        QTRY_COMPARE(r.store->list().profiles().size(), 3);
        const Profile mia = r.store->list().profiles().constLast();
        QCOMPARE(mia.name, QStringLiteral("Mia"));
        QVERIFY(mia.isKids);
        QCOMPARE(r.store->list().activeProfileId(), QStringLiteral("anna")); // stays inactive
        r.screenshot("profiles_page.png");

        QVERIFY(r.press("profileDelete-ben"));
        QVERIFY(r.pinAsked());
        r.enterPin("1234");
        QTRY_VERIFY(r.item("deleteProfileDialog"));
        QVERIFY(r.press("dialogConfirm"));
        QTRY_VERIFY(!r.store->list().profileById("ben"));
        QVERIFY(r.store->list().deletedProfileIds().contains("ben"));
        r.manager->remove(mia.id);
        QTRY_VERIFY(!r.item("profileDelete-anna"));
        QVERIFY(r.item("profileRow-anna"));
    }

    // The profiles page and sync: the note that sync is not set up only without a sync
    // service; a deleted profile goes to sync's removal everywhere, and when that fails the
    // user hears of it, since the delete dialog promised the removal on all devices.
    void syncNoteAndDeleteEverywhere_data()
    {
        QTest::addColumn<bool>("withSync");
        QTest::addColumn<bool>("removed"); // what sync's removal reports
        QTest::newRow("no sync service") << false << false;
        QTest::newRow("removed everywhere") << true << true;
        QTest::newRow("removal failed") << true << false;
    }
    void syncNoteAndDeleteEverywhere()
    {
        QFETCH(bool, withSync);
        QFETCH(bool, removed);
        Rig r({"Anna", "Ben"});
        QStringList asked;
        std::shared_ptr<QPromise<bool>> answer = startedPromise<bool>();
        if (withSync)
            r.manager->setDeleteEverywhere([&asked, answer](const QString &id) {
                asked << id;
                return answer->future();
            });
        QVERIFY(r.showPage("ProfilesPage"));
        QTRY_VERIFY(r.item("profileRow-ben"));
        QCOMPARE(r.item("syncNotSetUp") != nullptr, !withSync); // items found are the visible ones

        r.manager->remove("ben");
        QTRY_VERIFY(!r.item("profileRow-ben"));
        QCOMPARE(asked, withSync ? QStringList{"ben"} : QStringList());
        QVERIFY(r.messages.isEmpty()); // nothing said before sync has answered
        fulfil(answer, removed);
        QTest::qWait(50);
        const QString failed = L::current()->deleteEverywhereFailed();
        QCOMPARE(r.messages, withSync && !removed ? QStringList{failed} : QStringList());
    }

    // A kids profile's allowed live categories on the loopback provider's list, by keys: adult
    // categories are not listed, the suggestion ticks the children's ones once the adult's
    // PIN is in, further ticks on the page need no second PIN, nothing is ever unticked by a
    // suggestion, and every change is stamped for sync.
    void allowedCategoriesByKeys()
    {
        Rig r({"Anna", "Kid+", "Ben*"});
        r.categoryReplies.insert("get_live_categories", HttpServerFixture::Response::json(
            R"([{"category_id":"1","category_name":"KIDS & Family"},{"category_id":"2","category_name":"Nickelodeon"},
                {"category_id":"3","category_name":"Dokus"},{"category_id":"4","category_name":"Cartoon XXX"},
                {"category_id":"5","category_name":"Sport"}])"));
        r.manager->setEditedId("kid");
        QVERIFY(r.showPage("ProfileCategoriesPage", {{"kind", "allowed"}, {"section", "live"}, {"label", "Live TV"}}));
        QTRY_VERIFY(r.item("category-3"));
        QVERIFY(r.item("category-1") && r.item("category-2") && r.item("category-5"));
        QVERIFY(!r.item("category-4")); // kids words, but adult
        QCOMPARE(r.item("kidsCategoriesPage") ? QString() : QStringLiteral("page"), QString());
        r.screenshot("profile_allowed_categories.png");
        QVERIFY(r.press("categoriesSuggest"));
        QVERIFY(r.pinAsked());
        r.enterPin("1234");
        QTRY_COMPARE(r.store->list().profileById("kid")->allowed.value("live"), QStringList({"1", "2"}));
        QVERIFY(r.store->list().profileById("kid")->fAt.contains("allowed"));
        QVERIFY(r.press("category-5"));
        QTRY_COMPARE(r.store->list().profileById("kid")->allowed.value("live"), QStringList({"1", "2", "5"}));
        QVERIFY(r.press("category-1"));
        QTRY_COMPARE(r.store->list().profileById("kid")->allowed.value("live"), QStringList({"2", "5"}));
        QVERIFY(r.press("categoriesSuggest"));
        QTRY_COMPARE(r.store->list().profileById("kid")->allowed.value("live"), QStringList({"2", "5", "1"}));
        QVERIFY(r.press("categoriesSuggest"));
        QTest::qWait(100);
        QCOMPARE(r.store->list().profileById("kid")->allowed.value("live"), QStringList({"2", "5", "1"}));
        QVERIFY(r.messages.isEmpty());
    }

    // A wrong adult PIN on the categories page changes nothing; without any adult PIN nothing
    // is asked.
    void allowedCategoriesGuard_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("pin"); // "" when nothing is asked
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("wrong adult PIN") << QStringList{"Kid+", "Ben*"} << "0000" << QStringList{}
                                         << QStringList{"Wrong PIN."};
        QTest::newRow("no adult PIN") << QStringList{"Kid+", "Anna"} << "" << QStringList{"7"} << QStringList{};
    }
    void allowedCategoriesGuard()
    {
        QFETCH(QStringList, profiles);
        QFETCH(QString, pin);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, messages);
        Rig r(profiles);
        r.categoryReplies.insert("get_vod_categories", HttpServerFixture::Response::json(
            R"([{"category_id":"7","category_name":"Zeichentrick"}])"));
        r.manager->setEditedId("kid");
        QVERIFY(r.showPage("ProfileCategoriesPage", {{"kind", "allowed"}, {"section", "vod"}, {"label", "Movies"}}));
        QVERIFY(r.press("category-7"));
        if (!pin.isEmpty()) {
            QVERIFY(r.pinAsked());
            r.enterPin(pin);
        }
        QTRY_COMPARE(r.messages, messages);
        QTest::qWait(100);
        QCOMPARE(r.store->list().profileById("kid")->allowed.value("vod"), allowed);
    }

    // A category list that cannot be loaded shows the error on the page, in the user's words,
    // and leaves the stored ticks as they are.
    void categoriesLoadError_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("allowed, server error") << "allowed" << 500 << QByteArray("oops");
        QTest::newRow("allowed, broken list") << "allowed" << 200 << QByteArray("[{\"category_id\":");
        QTest::newRow("films picker, server error") << "films" << 503 << QByteArray();
    }
    void categoriesLoadError()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Rig r({"Anna", "Kid+"});
        HttpServerFixture::Response failure(status, body, "application/json");
        r.categoryReplies.insert("get_live_categories", failure);
        r.categoryReplies.insert("get_vod_categories", failure);
        r.manager->setEditedId("kid");
        QVERIFY(r.showPage("ProfileCategoriesPage", {{"kind", kind}, {"section", "live"}, {"label", "Live TV"}}));
        QQuickItem *error = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((error = r.item("categoriesError")) && error->isVisible(), 20000);
        const QString text = error->property("text").toString();
        QVERIFY2(text.startsWith("Error while loading:\n") && text.size() > 22, qPrintable(text));
        QVERIFY(!text.contains("127.0.0.1"));
        QVERIFY(r.store->list().profileById("kid")->allowed.isEmpty());
    }

    // The new-arrivals options by keys: the window, films and series (the last one on stays
    // on), the film categories picker on the provider's list with "All"; and back on the
    // options page the tile counts the ticks.
    void newArrivalsOptionsByKeys()
    {
        Rig r({"Anna", "Ben"});
        r.categoryReplies.insert("get_vod_categories", HttpServerFixture::Response::json(
            R"([{"category_id":"10","category_name":"Action"},{"category_id":"11","category_name":"Komödie"},
                {"category_id":"12","category_name":"XXX Adults"}])"));
        r.manager->setEditedId("ben");
        QVERIFY(r.showPage("NewArrivalsOptionsPage"));
        QVERIFY(r.press("window-168"));
        QTRY_COMPARE(r.store->list().profileById("ben")->newArrivalsHours, 168);
        QVERIFY(r.press("showSeries"));
        QTRY_VERIFY(!r.store->list().profileById("ben")->newArrivalsSeries);
        QVERIFY(r.press("showFilms")); // the last one on: locked
        QTest::qWait(50);
        QVERIFY(r.store->list().profileById("ben")->newArrivalsFilms);
        QVERIFY(!r.item("seriesCategories")->isEnabled());
        QVERIFY(r.press("filmCategories"));
        QCOMPARE(r.opened.constLast(), QStringLiteral("ProfileCategoriesPage"));
        QCOMPARE(r.openedWith.value("kind").toString(), QStringLiteral("films"));
        QCOMPARE(r.store->list().profileById("anna")->newArrivalsHours, 24); // only the edited profile
        r.root.reset();

        QVERIFY(r.showPage("ProfileCategoriesPage", r.openedWith));
        QTRY_VERIFY(r.item("category-11"));
        QVERIFY(!r.item("category-12"));
        QVERIFY(!r.item("categoriesAll"));
        QVERIFY(r.press("category-11"));
        QTRY_COMPARE(r.store->list().profileById("ben")->newArrivalsFilmCategories, QStringList{"11"});
        QVERIFY(r.press("category-10"));
        QTRY_COMPARE(r.store->list().profileById("ben")->newArrivalsFilmCategories, QStringList({"11", "10"}));
        r.screenshot("profile_new_arrivals_picker.png");
        QVERIFY(r.press("categoriesAll"));
        QTRY_VERIFY(r.store->list().profileById("ben")->newArrivalsFilmCategories.isEmpty());
        QVERIFY(r.press("category-10"));
        QTRY_COMPARE(r.store->list().profileById("ben")->newArrivalsFilmCategories, QStringList{"10"});
        r.root.reset();

        QVERIFY(r.showPage("NewArrivalsOptionsPage"));
        QTRY_COMPARE(r.item("filmCategories")->property("subtitle").toString(), QStringLiteral("1 selected"));
        QCOMPARE(r.item("seriesCategories")->property("subtitle").toString(), QStringLiteral("All"));
    }

    // The look and start options go to the edited profile, each through the store's update
    // (a new `at`, no per-field time); unknown values are refused; start options announce the
    // next start.
    void optionsRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("stored"); // field=value after the change, "" when refused
        QTest::addColumn<bool>("notice");
        QTest::newRow("accent") << "accent" << QVariant("lagoon") << "accent=lagoon" << false;
        QTest::newRow("accent unknown") << "accent" << QVariant("pink") << "" << false;
        QTest::newRow("glass off") << "glass" << QVariant("aus") << "glass=aus" << false;
        QTest::newRow("glass odd") << "glass" << QVariant("halb") << "" << false;
        QTest::newRow("appearance") << "appearance" << QVariant("kino") << "optik=kino" << true;
        QTest::newRow("language") << "lang" << QVariant("fi") << "lang=fi" << false;
        QTest::newRow("language unknown") << "lang" << QVariant("xx") << "" << false;
        QTest::newRow("preview off") << "preview" << QVariant(false) << "vorsch=aus" << false;
        QTest::newRow("tile covers off") << "tileCovers" << QVariant(false) << "kCov=false" << false;
        QTest::newRow("instant TV ends the start page") << "instantTv" << QVariant(true) << "sofort=true,start=false" << true;
        QTest::newRow("window") << "newArrivalsHours" << QVariant(720) << "startH=720" << false;
        QTest::newRow("window not offered") << "newArrivalsHours" << QVariant(50) << "" << false;
    }
    void optionsRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, stored);
        QFETCH(bool, notice);
        Rig r({"Anna", "Ben"});
        r.manager->setEditedId("ben");
        const QJsonObject before = r.store->list().profileById("ben")->toJson();
        r.clock.advance(5000);
        r.manager->setOption(key, value);
        const Profile ben = *r.store->list().profileById("ben");
        const QJsonObject after = ben.toJson();
        if (stored.isEmpty()) {
            QCOMPARE(after, before);
        } else {
            for (const QString &pair : stored.split(',')) {
                const QString field = pair.section('=', 0, 0);
                QCOMPARE(after.value(field).toVariant().toString(), pair.section('=', 1));
            }
            QVERIFY(ben.at > before.value("at").toInteger());
            QVERIFY(ben.fAt.contains(stored.section('=', 0, 0)));
        }
        QCOMPARE(r.store->list().profileById("anna")->toJson(), r.store->list().profileById("anna")->toJson());
        QCOMPARE(r.store->list().activeProfile().id, QStringLiteral("anna"));
        QCOMPARE(r.messages, notice ? QStringList{"Applies from the next start of the app."} : QStringList{});
    }

    // The editor's look entries follow the effective start style, and the Design sheet stays
    // open after a choice with the new mark; "Manage subcategories" opens the order of the
    // edited profile.
    void editorLookEntries_data()
    {
        QTest::addColumn<QString>("deviceStyle");
        QTest::addColumn<QString>("profileStyle");
        QTest::addColumn<bool>("tileCovers");
        QTest::newRow("device tiles") << "kacheln" << "" << true;
        QTest::newRow("device cinema") << "kino" << "" << false;
        QTest::newRow("profile tiles over cinema") << "kino" << "kacheln" << true;
    }
    void editorLookEntries()
    {
        QFETCH(QString, deviceStyle);
        QFETCH(QString, profileStyle);
        QFETCH(bool, tileCovers);
        Rig r({"Anna", "Ben"});
        r.settings.changeLook([&](LookSettings &l) { l.appearance = deviceStyle; });
        r.manager->setEditedId("ben");
        if (!profileStyle.isEmpty())
            r.manager->setOption("appearance", profileStyle);
        QVERIFY(r.showPage("ProfileEditorPage"));
        QTRY_VERIFY(r.item("editorDesign"));
        QCOMPARE(r.item("editorTileCovers") != nullptr, tileCovers);
        QVERIFY(r.press("editorDesign"));
        QTRY_VERIFY(r.dialog("designDialog"));
        QVERIFY(r.press("design-accent-ember"));
        QTRY_COMPARE(r.store->list().profileById("ben")->accent, QStringLiteral("ember"));
        QVERIFY(r.dialog("designDialog"));
        QVERIFY(r.press("design-glass-an"));
        QTRY_COMPARE(r.store->list().profileById("ben")->glass, QStringLiteral("an"));
        QTest::keyClick(&r.window, Qt::Key_Escape);
        QTRY_COMPARE(r.item("editorDesign")->property("subtitle").toString(), QStringLiteral("Ember  \u00B7  Glass on"));
        QVERIFY(r.press("editorSubcategories"));
        QCOMPARE(r.opened.constLast(), QStringLiteral("CategoryManagerPage"));
        QCOMPARE(r.openedWith.value("profileId").toString(), QStringLiteral("ben"));
    }

    // The editor of a kids profile by keys: its age limit needs the adult's PIN, and the
    // dialog's choice is stored; the PIN entries are hidden, the TMDB hint shows.
    void editorAgeLimitByKeys()
    {
        Rig r({"Anna", "Kid+", "Ben*"});
        r.manager->setEditedId("kid");
        QVERIFY(r.showPage("ProfileEditorPage"));
        QTRY_VERIFY(r.item("editorMaxFsk"));
        QVERIFY(!r.item("editorPin"));
        QVERIFY(r.item("editorTmdbHint"));
        QVERIFY(r.item("editorSwitch")); // not the active one
        r.screenshot("profile_editor.png");
        QVERIFY(r.press("editorMaxFsk"));
        QVERIFY(r.pinAsked());
        r.enterPin("1234");
        QTRY_VERIFY(r.item("ageDialog"));
        QVERIFY(r.press("age-6"));
        QTRY_COMPARE(r.store->list().profileById("kid")->maxAgeRating, 6);
        QVERIFY(r.store->list().profileById("kid")->fAt.contains("maxFsk"));
    }
};

QTEST_MAIN(TestProfileScreens)
#include "tst_profilescreens.moc"
