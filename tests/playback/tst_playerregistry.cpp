// The registry's pause, stop and idle rules with controllers on a scripted engine.

#include "fakeengine.h"
#include "support/playersupport.h"
#include "support/logtexts.h"
#include "support/testclock.h"

#include "core/log.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// One opened player: the scripted engine's recorded state, the engine pointer the factory stores
// when the controller asks for an engine, and the controller itself.
struct Player
{
    FakeEngineState state;
    FakeEngine *engine = nullptr;
    std::unique_ptr<PlayerController> controller;
};

} // namespace

class TestPlayerRegistry : public QObject
{
    Q_OBJECT

    TestClock m_clock;
    PlayerRegistry *m_registry = nullptr;
    FixedPlaybackSettings m_playback;
    UnchangedAddresses m_addresses;
    QStringList m_idle;
    // A std::list, so the Player that each factory lambda captures by reference keeps its address
    // when later players are appended.
    std::list<Player> m_players;

    // Appends a Player slot and gives the controller the test clock and a factory that builds a
    // FakeEngine on that slot's state and records it. It then runs init and returns a controller
    // that m_players keeps owning.
    PlayerController *open(bool live)
    {
        Player &p = m_players.emplace_back();
        PlayerEnvironment env(*m_registry, m_playback, m_addresses);
        env.clock = &m_clock;
        env.engineFactory = [&p] {
            auto e = std::make_unique<FakeEngine>(&p.state);
            p.engine = e.get();
            return e;
        };
        PlayerOptions o;
        o.isLive = live;
        p.controller = std::make_unique<PlayerController>(o, env);
        p.controller->init();
        return p.controller.get();
    }
    // Counts in opening order; i must be below the number of opened players.
    Player &player(int i) { return *std::next(m_players.begin(), i); }
    // Starting playback first reports a loaded file, then pause as false; stopping only reports
    // pause as true.
    void setPlaying(int i, bool on)
    {
        if (on)
            player(i).engine->file("file-loaded");
        player(i).engine->report("pause", !on);
    }

private Q_SLOTS:
    // Players are cleared before the old registry is deleted, because each controller was built
    // with a reference to it. The allIdle reasons are collected into m_idle in arrival order.
    void init()
    {
        m_players.clear();
        delete m_registry;
        m_registry = new PlayerRegistry;
        m_idle.clear();
        connect(m_registry, &PlayerRegistry::allIdle, this, [this](const QString &r) { m_idle << r; });
        // Drains log lines left by earlier tests, so this test's logTexts checks start empty.
        LogBuffer::takeAll();
    }
    void cleanup()
    {
        m_players.clear();
        delete m_registry;
        m_registry = nullptr;
    }

    void pauseAllWithoutPlayersLogsNothing()
    {
        m_registry->pauseAll("paused");
        m_registry->stopAll("App beenden");
        QVERIFY(logTexts().isEmpty());
    }

    // pauseAll stops the live player but only writes pause=yes to the on-demand one. The later
    // check shows only the stop line, so logTexts gives just what was logged since its previous
    // call.
    void pauseAllStopsLiveAndPausesOnDemand()
    {
        open(true);
        open(false);
        m_registry->pauseAll("paused");
        QCOMPARE(logTexts(), QStringList{"PLAYER ANHALTEN (paused): 2 offen"});
        QCOMPARE(player(0).state.commands.last(), QStringList{"stop"});
        QCOMPARE(player(1).state.lastWrite("pause").toString(), QStringLiteral("yes"));
        QVERIFY(player(1).state.commands.isEmpty() || player(1).state.commands.last() != QStringList{"stop"});

        // stopAll also stops the on-demand player; both log lines count the two open players.
        m_registry->stopAll("Panik");
        QCOMPARE(logTexts(), QStringList{"PLAYER STOPP (Panik): 2 offen"});
        QCOMPARE(player(1).state.commands.last(), QStringList{"stop"});
    }

    // allIdle fires with pausiert only when the last watched on-demand player stops. Disposing a
    // player while none plays reports geschlossen (pausiert), and disposing the last playing one
    // reports geschlossen.
    void idleRules()
    {
        open(true);
        setPlaying(0, true);
        QVERIFY(m_registry->playingPlayers().isEmpty()); // live players are not watched
        player(0).controller->dispose();
        QVERIFY(m_idle.isEmpty());

        open(false);
        open(false);
        setPlaying(1, true);
        setPlaying(2, true);
        QCOMPARE(m_registry->playingPlayers().size(), 2);
        setPlaying(1, false);
        QVERIFY(m_idle.isEmpty());
        setPlaying(2, false);
        QCOMPARE(m_idle, QStringList{"pausiert"});

        player(1).controller->dispose();
        QCOMPARE(m_idle, (QStringList{"pausiert", "geschlossen (pausiert)"}));
        setPlaying(2, true);
        player(2).controller->dispose();
        QCOMPARE(m_idle, (QStringList{"pausiert", "geschlossen (pausiert)", "geschlossen"}));
    }

    void registeredInBackgroundIsSilenced()
    {
        m_registry->setAppInBackground(true);
        open(false);
        QCOMPARE(logTexts(), QStringList{"PLAYER im Hintergrund angemeldet — sofort still"});
        // QTRY_COMPARE keeps the event loop running until the single command arrives, so the stop
        // may come after open returns.
        QTRY_COMPARE(player(0).state.commands.size(), 1);
        QCOMPARE(player(0).state.commands.last(), QStringList{"stop"});
    }

    void openPlayerCount()
    {
        QSignalSpy changes(m_registry, &PlayerRegistry::openPlayerCountChanged);
        QCOMPARE(m_registry->openPlayerCount(), 0);
        open(false);
        QCOMPARE(m_registry->openPlayerCount(), 1);
        player(0).controller->dispose();
        QCOMPARE(m_registry->openPlayerCount(), 0);
        // One signal for the open and one for the dispose.
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPlayerRegistry)
#include "tst_playerregistry.moc"
