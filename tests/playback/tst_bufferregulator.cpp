// The buffer regulator as a state machine on the test clock: a real settings store on a
// temporary folder, a controller on a scripted engine, and timelines of stream starts,
// stutters and quiet spells. Then once on the real libmpv engine, on a loopback stream
// that stops sending.

#include "fakeengine.h"
#include "testmedia.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/playersupport.h"
#include "support/settingsrig.h"
#include "support/testclock.h"

#include "core/log.h"
#include "playback/bufferregulator.h"
#include "playback/playbacksettings.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Rig
{
    SettingsRig settings;
    PlayerRegistry registry;
    StorePlaybackSettings playback{*settings.store, &settings.clock};
    UnchangedAddresses addresses;
    FakeEngineState state;
    PlayerEnvironment env{registry, playback, addresses};
    std::unique_ptr<PlayerController> player;
    std::unique_ptr<BufferRegulator> regulator;

    explicit Rig(bool automatic = true, int learnedLive = 0)
    {
        settings.load();
        settings.changePlayback([&](PlaybackSettings &p) {
            p.bufferAutomatic = automatic;
            p.learnedBufferLive = learnedLive;
        });
        env.clock = &settings.clock;
        env.videoOutput = QStringLiteral("null");
        env.engineFactory = [this] { return std::make_unique<FakeEngine>(&state); };
        PlayerOptions o;
        o.isLive = true;
        player = std::make_unique<PlayerController>(o, env);
        player->init();
        regulator = std::make_unique<BufferRegulator>(*player, *settings.store, true, &settings.clock);
        LogBuffer::takeAll();
    }
    TestClock &clock() { return settings.clock; }
    int learned() const { return settings.store->playback().learnedBufferLive; }
    QString engineCacheSecs() const { return state.lastWrite(QStringLiteral("cache-secs")).toString(); }
};

QStringList bufferLines()
{
    QStringList out;
    for (const QString &t : logTexts())
        if (t.startsWith(QLatin1String("Puffer")) || t.startsWith(QLatin1String("PUFFER")))
            out << t;
    return out;
}

// "r0 s8000 …": at each time in ms after the start, r restarts a regulated stream, u a
// stream whose stutters do not reach the regulator, s reports a stutter, l and L a buffering
// report of the live player with one or several variants, t only lets the time pass.
void play(Rig &rig, const QString &timeline)
{
    qint64 at = 0;
    for (const QString &step : timeline.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qint64 ms = step.mid(1).toLongLong();
        rig.clock().advance(ms - at);
        at = ms;
        switch (step.at(0).toLatin1()) {
        case 'r': rig.regulator->restart(); break;
        case 'u': rig.regulator->restart(BufferRegulator::Feed::singleVariant); break;
        case 's': rig.regulator->onStutter(); break;
        case 'l': rig.regulator->onLiveBuffering(false); break;
        case 'L': rig.regulator->onLiveBuffering(true); break;
        default: break;
        }
    }
}

} // namespace

class TestBufferRegulator : public QObject
{
    Q_OBJECT

    TestMedia m_media;

private Q_SLOTS:
    void timelines_data()
    {
        QTest::addColumn<int>("learned");
        QTest::addColumn<QString>("timeline");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("stored"); // the learned value afterwards

        QTest::newRow("start grace") << 0 << "r0 s7900 s8000" << QStringList{"Puffer live: 48 s (Aussetzer #1)"} << 48 << 48;
        QTest::newRow("stutter before any stream") << 0 << "s9000 r10000" << QStringList{} << 30 << 0;
        QTest::newRow("spacing counts from the last counted")
            << 0 << "r0 s10000 s14000 s15000"
            << QStringList{"Puffer live: 48 s (Aussetzer #1)", "Puffer live: 60 s (Aussetzer #2)"} << 60 << 60;
        QTest::newRow("third within a minute only counts, a minute later raises")
            << 4 << "r0 s10000 s20000 s30000 s79000 s85000"
            << QStringList{"Puffer live: 6 s (Aussetzer #1)", "Puffer live: 10 s (Aussetzer #2)",
                           "Puffer live: 16 s (Aussetzer #5)"}
            << 16 << 16;
        QTest::newRow("at the top nothing is logged") << 0 << "r0 s10000 s20000 s90000"
            << QStringList{"Puffer live: 48 s (Aussetzer #1)", "Puffer live: 60 s (Aussetzer #2)"} << 60 << 60;
        QTest::newRow("a learned 90 starts there, one stutter clamps to 60")
            << 90 << "r0 s9000" << QStringList{"Puffer live: 60 s (Aussetzer #1)"} << 60 << 60;
        QTest::newRow("calm lowers every 12 minutes")
            << 0 << "r0 t2160000"
            << QStringList{"Puffer live: 26 s (ruhig seit 12 min)", "Puffer live: 23 s (ruhig seit 12 min)",
                           "Puffer live: 20 s (ruhig seit 12 min)"}
            << 20 << 20;
        QTest::newRow("calm counts from the last stutter")
            << 0 << "r0 s10000 t1440000"
            << QStringList{"Puffer live: 48 s (Aussetzer #1)", "Puffer live: 42 s (ruhig seit 12 min)"} << 42 << 42;
        QTest::newRow("calm stops at 4") << 5 << "r0 t3000000" << QStringList{"Puffer live: 4 s (ruhig seit 12 min)"} << 4 << 4;
        QTest::newRow("a restart keeps the value, counts anew")
            << 0 << "r0 s10000 s20000 r30000 s40000"
            << QStringList{"Puffer live: 48 s (Aussetzer #1)", "Puffer live: 60 s (Aussetzer #2)"} << 60 << 60;
        // The stutters of a channel without variants never reach the regulator: no quiet
        // timer may lower its buffer meanwhile.
        QTest::newRow("single variant: no quiet timer") << 0 << "r0 u60000 t3000000" << QStringList{} << 30 << 0;
        QTest::newRow("single variant: one step per channel start, not learned")
            << 4 << "u0 l1000 l20000 u30000 l31000"
            << QStringList{"PUFFER einmalig auf 8s (eine Stufe, keine weitere Regelung)",
                           "PUFFER einmalig auf 8s (eine Stufe, keine weitere Regelung)"}
            << 4 << 4;
        QTest::newRow("several variants go to the regulator")
            << 0 << "r0 L9000" << QStringList{"Puffer live: 48 s (Aussetzer #1)"} << 48 << 48;
    }
    void timelines()
    {
        QFETCH(int, learned);
        QFETCH(QString, timeline);
        QFETCH(QStringList, lines);
        QFETCH(int, seconds);
        QFETCH(int, stored);
        Rig rig(true, learned);
        play(rig, timeline);
        QCOMPARE(bufferLines(), lines);
        QCOMPARE(rig.regulator->seconds(), seconds);
        QCOMPARE(rig.learned(), stored);
        QCOMPARE(rig.regulator->canGrow(), seconds < 60);
    }

    void changesReachTheEngineAndTheFile()
    {
        Rig rig;
        play(rig, "r0 s9000");
        QCOMPARE(rig.engineCacheSecs(), QStringLiteral("48"));
        QCOMPARE(rig.state.lastWrite("demuxer-readahead-secs").toString(), QStringLiteral("48"));
        QTRY_COMPARE(rig.settings.file().value("bufferLearnedLive").toInt(), 48);
        // The next player of the kind starts where this one ended.
        QCOMPARE(bufferSecondsFor(rig.settings.store->playback(), true), 48);
        QCOMPARE(bufferSecondsFor(rig.settings.store->playback(), false), 30);
    }

    void singleVariantStepStartsFromTheControllersValue()
    {
        Rig rig(true, 20);
        play(rig, "u0 l1000");
        QCOMPARE(bufferLines(), QStringList{"PUFFER einmalig auf 20s (eine Stufe, keine weitere Regelung)"});
        QCOMPARE(rig.engineCacheSecs(), QStringLiteral("20"));
    }

    void offAutomaticDoesNothing()
    {
        Rig rig(false);
        play(rig, "r0 s9000 t3000000");
        QCOMPARE(bufferLines(), QStringList{});
        QCOMPARE(rig.regulator->seconds(), 30);
        QVERIFY(!rig.regulator->quietTimerActive()); // ended at its firing, comes back with a restart
        rig.settings.changePlayback([](PlaybackSettings &p) { p.bufferAutomatic = true; });
        rig.regulator->restart();
        QVERIFY(rig.regulator->quietTimerActive());
    }

    void disposedAndFailedApply()
    {
        Rig rig;
        play(rig, "r0");
        rig.regulator->dispose();
        QVERIFY(!rig.regulator->quietTimerActive());
        play(rig, "s10000");
        QCOMPARE(rig.regulator->seconds(), 30);

        // A player without engine refuses: the value stays in force here, nothing is learned.
        Rig failing;
        play(failing, "r0");
        failing.player->dispose();
        play(failing, "s9000");
        QCOMPARE(bufferLines(), QStringList{"Puffer live: 48 s (Aussetzer #1)"});
        QCOMPARE(failing.regulator->seconds(), 48);
        QCOMPARE(failing.learned(), 0);
    }

    // The real engine on a stream that sends three seconds and then nothing: the player
    // reports buffering, the regulator raises the engine's cache.
    void stallingStreamRaisesTheCache()
    {
        QVERIFY(m_media.isValid());
        const QString file = m_media.h264Ts(3);
        QVERIFY(!file.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray ts = f.readAll();
        HttpServerFixture server;
        QVERIFY(server.start());
        // The second copy would follow a minute later: the player runs dry first.
        server.addRoute("GET", "/live/u/p/7.ts",
                        HttpServerFixture::Response(200, ts + ts, "video/mp2t").inSlices(ts.size(), std::chrono::seconds(60)));

        SettingsRig settings;
        QVERIFY(settings.load());
        PlayerRegistry registry;
        StorePlaybackSettings playback(*settings.store, &settings.clock);
        UnchangedAddresses addresses;
        PlayerEnvironment env(registry, playback, addresses);
        env.videoOutput = QStringLiteral("null");
        env.audioOutput = QStringLiteral("null");
        PlayerOptions o;
        o.isLive = true;
        PlayerController player(o, env);
        player.init();
        BufferRegulator regulator(player, *settings.store, true, &settings.clock);
        QObject::connect(&player, &PlayerController::bufferingChanged, &regulator, [&regulator](bool buffering) {
            if (buffering)
                regulator.onLiveBuffering(true);
        });
        QSignalSpy first(player.firstFrameWatch(), &FirstFrameWatch::firstFrame);
        player.open(server.url("/live/u/p/7.ts").toString()).waitForFinished();
        regulator.restart();
        settings.clock.advance(9000); // past the start grace on the regulator's clock
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(regulator.seconds() == 48, 20000);
        QCOMPARE(player.readProperty(QStringLiteral("cache-secs")), std::optional<QString>(QStringLiteral("48.000000")));
        QCOMPARE(settings.store->playback().learnedBufferLive, 48);
        player.dispose();
    }
};

QTEST_GUILESS_MAIN(TestBufferRegulator)
#include "tst_bufferregulator.moc"
