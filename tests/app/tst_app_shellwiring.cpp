// The shell on the real services the start-up hands it: the profile store's order, lines
// flag, style, start flag and last tab; the line switch through the line operations; the
// exit that stops every open player before the application closes.
#include "app/shellwiring.h"
#include "core/branding.h"
#include "core/log.h"
#include "core/pauseresume.h"
#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "profiles/activepreferences.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "shell/main/mainshellstate.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/provideraccountstatus.h"
#include "support/playersupport.h"
#include "support/awaitfuture.h"
#include "support/profilesync.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QtTest>


class TestAppShellWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsRig> m_rig; // a fresh folder for each test
    TestClock m_clock;
    SettingsStore *m_settings = nullptr;
    LineOperations *m_lines = nullptr;
    CountingProfilesSync profilesSync;
    std::unique_ptr<ProfileServices> m_profiles;
    std::unique_ptr<PlayerRegistry> m_players;
    QStringList m_closedAfter; // the log lines written when the application was told to close
    ProviderAccountStatus m_account;
    AppLifecycle m_lifecycle;
    PauseResume m_pause{&m_clock};
    Branding m_branding{QString()};
    std::unique_ptr<QObject> m_portsOwner = std::make_unique<QObject>();
    ShellPorts *m_ports = nullptr;

    std::unique_ptr<MainShellState> makeShell()
    {
        ShellWiring w;
        w.profiles = m_profiles.get();
        w.lines = m_lines;
        w.players = m_players.get();
        // The shell's logic over every section, as if each had its page.
        for (int n = 0; n < 12; ++n)
            w.sectionPages.insert(n, QUrl(QStringLiteral("qrc:/page/%1.qml").arg(n)));
        w.closeApplication = [this] {
            for (const LogEntry &e : LogBuffer::takeAll())
                m_closedAfter << e.text;
            m_closedAfter << "closed";
        };
        w.account = &m_account;
        w.settings = m_settings;
        w.lifecycle = &m_lifecycle;
        w.pauseResume = &m_pause;
        w.branding = &m_branding;
        w.clock = &m_clock;
        m_ports = makeShellPorts(w, m_portsOwner.get());
        return std::make_unique<MainShellState>(*m_ports);
    }

private Q_SLOTS:
    void init()
    {
        m_closedAfter.clear();
        m_rig = std::make_unique<SettingsRig>();
        m_settings = m_rig->store.get();
        m_lines = m_rig->ops.get();
        QVERIFY(m_rig->load());
        for (int i = 0; i < 3; ++i) {
            LineMap line;
            line.set("id", QStringLiteral("line%1").arg(i));
            line.set("name", QStringLiteral("Line %1").arg(i));
            line.set("kind", "m3u");
            line.set("url", QStringLiteral("http://127.0.0.1:9/%1.m3u").arg(i));
            m_rig->changeLines([&](LineSettings &lines) { lines.all.append(line); });
        }
        m_lines->activateLineMap(m_settings->lines().all.at(0));
        m_profiles = std::make_unique<ProfileServices>(m_rig->dir.path(), &m_clock, profilesSync, m_settings);
        m_profiles->list().load();
        m_players = std::make_unique<PlayerRegistry>();
        LogBuffer::takeAll();
    }
    void cleanup()
    {
        m_players.reset();
        m_profiles.reset();
        m_rig.reset();
    }

    void profileOrderAndChanges()
    {
        m_profiles->preferences().setSectionsBar({1, 8, 2});
        auto shell = makeShell();
        QCOMPARE(shell->sectionOrder(), (QList<int>{1, 8, 2, 9, 7}));
        QCOMPARE(shell->railEntries(), (QList<int>{100, 1, 2, 101, 102, 8, 9, 7}));
        shell->selectSection(8);
        // The profile moves search under More: the shell follows at once with More shown.
        m_profiles->preferences().setSectionsBar({1, 2, 3});
        QCOMPARE(shell->sectionOrder(), (QList<int>{1, 2, 3, 9, 7}));
        QCOMPARE(shell->currentSection(), 9);
        QVERIFY(shell->isVisited(9));
        // Lines off in this profile: the rail has no line entries.
        m_profiles->preferences().setLinesInBar(false);
        QCOMPARE(shell->railEntries(), (QList<int>{1, 2, 3, 9, 7}));
        // The last tab goes into the profile's preferences.
        shell->selectSection(2);
        QCOMPARE(m_profiles->preferences().prefs().lastTab, 2);
    }

    void lineSwitchFromRail()
    {
        auto shell = makeShell();
        shell->selectSection(8);
        shell->switchLineFromRail(102);
        QTRY_COMPARE(m_settings->lines().activeId, QStringLiteral("line2"));
        QTRY_COMPARE(shell->currentSection(), 1);
        QCOMPARE(shell->activeLineIndex(), 2);
    }

    void exitStopsPlayersFirst()
    {
        FixedPlaybackSettings playback;
        UnchangedAddresses addresses;
        PlayerEnvironment env(*m_players, playback, addresses);
        env.clock = &m_clock;
        env.videoOutput = QStringLiteral("null");
        PlayerController player({}, env);
        player.init();
        QCOMPARE(m_players->openPlayerCount(), 1);
        LogBuffer::takeAll();

        auto shell = makeShell();
        shell->confirmExit();
        QVERIFY(m_closedAfter.isEmpty());
        m_clock.advance(1000);
        shell->confirmExit();
        // The players were stopped before the application was told to close.
        QVERIFY(m_closedAfter.contains("PLAYER STOPP (App beenden): 1 offen"));
        QCOMPARE(m_closedAfter.last(), QStringLiteral("closed"));
    }
};

QTEST_MAIN(TestAppShellWiring)
#include "tst_app_shellwiring.moc"
