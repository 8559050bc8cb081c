// The settings section's state over a real settings store and profile store: who gets the
// lock card, who the warning card, what an adult PIN opens and what closes it again.

#include "app/autostart.h"
#include "app/settingshub.h"
#include "core/futures.h"
#include "platform/desktop.h"
#include "profiles/pinhash.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "support/awaitfuture.h"
#include "support/profilesync.h"
#include "support/settingsrig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// "Anna" adult, "Ben*" adult with PIN 1234 (the star), "Kid+" a kids profile; the first
// profile of the list is the active one.
QByteArray profilesFile(const QStringList &profiles)
{
    QJsonArray list;
    for (QString entry : profiles) {
        QJsonObject p;
        const bool kids = entry.endsWith(QLatin1Char('+'));
        const bool pin = entry.endsWith(QLatin1Char('*'));
        if (kids || pin)
            entry.chop(1);
        p.insert("id", entry.toLower());
        p.insert("name", entry);
        p.insert("at", 100);
        if (kids)
            p.insert("isKids", true);
        if (pin)
            p.insert("pin", pinhash::hashPin("1234"));
        list.append(p);
    }
    QJsonObject o{{"profiles", list}};
    if (!profiles.isEmpty())
        o.insert("active", list.first().toObject().value("id"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TestSettingsHub : public QObject
{
    Q_OBJECT
private slots:
    void accessDecision_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("warningPage");

        using S = SettingsHubState;
        QTest::newRow("adult without PIN: open, no card")
            << QStringList{"Anna", "Kid+"} << int(S::Open) << "" << "" << "ProfileSettingsPage";
        QTest::newRow("adult with PIN: open, no card")
            << QStringList{"Ben*", "Kid+", "Anna"} << int(S::Open) << "" << "" << "ProfileSettingsPage";
        QTest::newRow("kids, no adult PIN, one adult")
            << QStringList{"Kid+", "Anna"} << int(S::OpenWithNotice) << "open" << "Anna" << "ProfileSettingsPage";
        QTest::newRow("kids, no adult PIN, two adults")
            << QStringList{"Kid+", "Anna", "Carl"} << int(S::OpenWithNotice) << "open" << "Anna, Carl" << "ProfilesPage";
        QTest::newRow("kids, no adult at all")
            << QStringList{"Kid+"} << int(S::OpenWithNotice) << "open" << "" << "ProfilesPage";
        QTest::newRow("kids, some adults with PIN: locked, no card yet")
            << QStringList{"Kid+", "Ben*", "Anna", "Carl"} << int(S::PinOnly) << "" << "Anna, Carl" << "ProfilesPage";
        QTest::newRow("kids, every adult with PIN: locked")
            << QStringList{"Kid+", "Ben*"} << int(S::PinOnly) << "" << "" << "ProfilesPage";
    }
    void accessDecision()
    {
        QFETCH(QStringList, profiles);
        QFETCH(int, mode);
        QFETCH(QString, warning);
        QFETCH(QString, names);
        QFETCH(QString, warningPage);
        SettingsRig rig;
        QVERIFY(rig.load());
        rig.dir.write("profiles.json", profilesFile(profiles));
        CountingProfilesSync storeSync;
        ProfileServices store(rig.dir.path(), &rig.clock, storeSync, rig.store.get());
        store.list().load();
        SettingsHubState hub(*rig.store, store);
        QCOMPARE(hub.accessMode(), mode);
        QCOMPARE(hub.locked(), hub.accessMode() == SettingsHubState::PinOnly);
        QCOMPARE(hub.warning(), warning);
        QCOMPARE(hub.unprotectedNames(), names);
        QCOMPARE(hub.warningPage(), warningPage);
        QCOMPARE(hub.activeProfileName(), profiles.first().remove(QRegularExpression("[*+]$")));
        QCOMPARE(hub.profileCount(), profiles.size());
    }

    // A wrong PIN keeps the lock and says so; the right one opens the list with the warning
    // for the adults without a PIN; leaving the section closes the lock again.
    void unlockAndRelock()
    {
        SettingsRig rig;
        QVERIFY(rig.load());
        rig.dir.write("profiles.json", profilesFile({"Kid+", "Ben*", "Anna"}));
        CountingProfilesSync storeSync;
        ProfileServices store(rig.dir.path(), &rig.clock, storeSync, rig.store.get());
        store.list().load();
        SettingsHubState hub(*rig.store, store);
        QSignalSpy rejected(&hub, &SettingsHubState::pinRejected);
        QSignalSpy relocked(&hub, &SettingsHubState::relocked);
        QVERIFY(hub.locked());

        hub.unlockWithPin("9999");
        QVERIFY(hub.pinChecking());
        QTRY_COMPARE(rejected.size(), 1);
        QCOMPARE(rejected.first().first().toString(), QStringLiteral("Wrong PIN."));
        QVERIFY(hub.locked());
        QCOMPARE(hub.warning(), QString()); // never while locked

        hub.unlockWithPin("1234");
        QTRY_VERIFY(!hub.locked());
        QVERIFY(hub.unlocked());
        QCOMPARE(hub.warning(), QStringLiteral("unprotected"));
        QCOMPARE(hub.unprotectedNames(), QStringLiteral("Anna"));
        QCOMPARE(rejected.size(), 1);

        hub.shownSectionChanged();
        QVERIFY(hub.locked());
        QCOMPARE(relocked.size(), 1);
        hub.shownSectionChanged(); // already closed: nothing more to close
        QCOMPARE(relocked.size(), 1);
    }

    // The extra-content switch stores the radio flag and moves the change counter, which
    // rebuilds the shell (the radio section leaves "More").
    void radioSwitch()
    {
        SettingsRig rig;
        QVERIFY(rig.load());
        CountingProfilesSync storeSync;
        ProfileServices store(rig.dir.path(), &rig.clock, storeSync, rig.store.get());
        store.list().load();
        SettingsHubState hub(*rig.store, store);
        QVERIFY(hub.radio());
        const int counter = rig.store->changeCounter();
        hub.setRadio(false);
        QTRY_COMPARE(rig.file().value("radio"), QJsonValue(false));
        QVERIFY(!hub.radio());
        QCOMPARE(rig.store->changeCounter(), counter + 1);
        QCOMPARE(rig.file().value("radio"), QJsonValue(false));
        rig.renew();
        QVERIFY(rig.load());
        QVERIFY(!rig.store->content().radio);
    }

    // Start after boot is the desktop's start at login: the XDG autostart entry is written
    // after the switch was stored and removed again; waking has no receiver here.
    void autostartEntry()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        SettingsRig rig;
        QVERIFY(rig.load());
        const QString program = QStringLiteral("/opt/Tel var/bin/tel\"var$x");
        AutostartControl autostart(*rig.store, program);
        QSignalSpy pushed(&autostart, &AutostartControl::pushed);
        const QString entry = config.filePath("autostart/telvar.desktop");
        QVERIFY(autostart.bootAvailable());
        QVERIFY(!autostart.wakeAvailable());

        autostart.setOnWake(true);
        QTRY_COMPARE(pushed.size(), 1);
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(rig.file().value("autoStartOnWake"), QJsonValue(true));

        const int counter = rig.store->changeCounter();
        autostart.setOnBoot(true);
        QTRY_COMPARE(pushed.size(), 2);
        QCOMPARE(rig.file().value("autoStartOnBoot"), QJsonValue(true));
        QCOMPARE(rig.file().value("autoStartOnWake"), QJsonValue(true));
        QCOMPARE(rig.store->changeCounter(), counter);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.startsWith("[Desktop Entry]\n"), qPrintable(text));
        // One quoted argument: the quote and the dollar sign cannot end it or expand.
        QVERIFY2(text.contains("\nExec=\"/opt/Tel var/bin/tel\\\\\"var\\\\$x\"\n"), qPrintable(text));
        QVERIFY(text.contains("\nType=Application\n"));

        autostart.setOnBoot(false);
        QTRY_COMPARE(pushed.size(), 3);
        QVERIFY(!QFile::exists(entry));
        // A program path with a line break would add keys of its own: nothing is written.
        QVERIFY(!platform::setStartAtLogin(true, QStringLiteral("/bin/x\nHidden=true")));
        QVERIFY(!QFile::exists(entry));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Only web addresses leave for another program.
    void externalLinksRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("no scheme") << "example.org/list";
        QTest::newRow("other scheme") << "smb://host/share";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("http without host") << "http:///path";
        QTest::newRow("empty") << "";
    }
    void externalLinksRefused()
    {
        QFETCH(QString, address);
        QVERIFY(!platform::openExternalUrl(QUrl(address)));
    }
};

QTEST_GUILESS_MAIN(TestSettingsHub)
#include "tst_settingshub.moc"
