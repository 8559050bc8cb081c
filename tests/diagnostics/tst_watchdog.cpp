/*
 * Checks the watchdog in two layers. WatchdogMonitor gets heartbeat messages from the main thread
 * and periodic ticks carrying an RSS in MB, and returns log lines for a stalled main thread, a
 * missing picture, a sleeping machine and each recovery. Watchdog wraps it with a playback counter
 * and activity labels, and runs a real thread that writes to crash.log. The helpers beat and run
 * send a heartbeat every 2 s and a tick 1 s after each, so the gaps in the expected lines can be
 * counted from t0. The Rig builds the FrameTimingWatch and MemoryWatch that the Watchdog
 * constructor takes, on fakes that report no memory map and no waiting frames.
 */
#include "diagnosticsrig.h"
#include "core/applifecycle.h"
#include "core/log.h"
#include "diagnostics/crashlog.h"
#include "diagnostics/frametimingwatch.h"
#include "diagnostics/livetexturejudge.h"
#include "diagnostics/memorywatch.h"
#include "diagnostics/performancelevel.h"
#include "diagnostics/watchdog.h"
#include "playback/playerregistry.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include <QtTest>

namespace {

class NoPlatformMemory : public PlatformMemory
{
public:
    QVariantMap memoryMap() override { return {}; }
};

class QuietDisplay : public DisplayFrames
{
public:
    // A fixed 60 Hz display with nothing queued.
    double refreshRateHz() const override { return 60; }
    int framesWaiting() const override { return 0; }
};

// A fixed start instant for every monitor, so the expected gaps are plain differences from it.
const qint64 t0 = 1772366400000;

QVariantList beat(qint64 t, const QString &label, int frames, bool due = true)
{
    // Builds the message list with the fourth field fixed to 300. `due` is passed as the fifth
    // field, which malformedMessages shows can be left out.
    return heartbeatMessage(t, label, frames, 300, due);
}

// Heartbeats every 2 s and ticks in between from `from` to `to`.
QStringList run(WatchdogMonitor &m, qint64 from, qint64 to, const QString &label, int frames, bool due = true)
{
    // Runs from `from` to `to` inclusive. Each round sends a heartbeat at t and a tick at t + 1000
    // with RSS 310, and all returned lines are collected.
    QStringList lines;
    for (qint64 t = from; t <= to; t += 2000) {
        lines += m.onMessage(beat(t, label, frames, due));
        lines += m.tick(t + 1000, 310);
    }
    return lines;
}

struct Rig : DiagnosticsBase
{
    QuietDisplay display;
    PlayerRegistry players;
    NoPlatformMemory platform;
    LiveTextureJudge judge{*settings.store};
    PerformanceLevel level{*settings.store, &settings.clock, images};
    FrameTimingWatch frames{&settings.clock, level, images, display, players, judge};
    MemoryWatch memory{*settings.store, &settings.clock, level, images, platform, [] { return 300; }};
    ~Rig() { settle(); }
};

} // namespace

class TestWatchdog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standbyIsNoHang()
    {
        // The last tick of run() is at t0+11000.
        WatchdogMonitor m(t0);
        run(m, t0, t0 + 10000, QStringLiteral("Menue/start"), 3);
        // the machine sleeps 60 s: the first tick after waking
        const QStringList lines = m.tick(t0 + 71000, 300);
        QCOMPARE(lines, QStringList{QStringLiteral("WACHHUND SCHLIEF 60s (Prozess stand \u2014 Standby, kein Haenger) \u00B7 Menue/start")});
        QVERIFY(m.tick(t0 + 73000, 300).isEmpty());
    }

    void blockedMainThread()
    {
        // The last heartbeat is at t0+4000 and ticks follow at t0+7000, 9000 and so on. The gaps
        // of 3, 5 and 7 s pass silently. The tick at t0+13000 (9 s) gives the only STILL line,
        // carrying RSS 512 from the tick, and later ticks do not repeat it.
        WatchdogMonitor m(t0);
        run(m, t0, t0 + 4000, QStringLiteral("Menue/live"), 2);
        QStringList lines;
        for (qint64 t = t0 + 5000 + 2000; t <= t0 + 24000; t += 2000)
            lines += m.tick(t, 512);
        QCOMPARE(lines, QStringList{QStringLiteral("WACHHUND STILL Hauptthread antwortet seit 9s nicht \u00B7 zuletzt: Menue/live \u00B7 RSS 512MB")});
        // A heartbeat at t0+24000 ends the stall, 20 s after the last one.
        QCOMPARE(m.onMessage(beat(t0 + 24000, QStringLiteral("Menue/live"), 1)),
                 QStringList{QStringLiteral("WACHHUND WIEDER DA nach 20s \u00B7 Menue/live")});
    }

    void hiddenStopsVerdicts()
    {
        // After the sleep message, 33 s without heartbeats and the heartbeats that follow give no
        // line at all, not even a recovery.
        WatchdogMonitor m(t0);
        run(m, t0, t0 + 4000, QStringLiteral("Menue/start"), 2);
        QVERIFY(m.onMessage(sleepMessage()).isEmpty());
        QStringList lines;
        for (qint64 t = t0 + 7000; t <= t0 + 40000; t += 2000)
            lines += m.tick(t, 300);
        lines += run(m, t0 + 41000, t0 + 51000, QStringLiteral("Menue/start"), 1);
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    }

    // A missing picture is only reported when a frame is due and the label is outside playback.
    void noPicture_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("due");
        QTest::addColumn<bool>("reported");
        QTest::newRow("frame due, menu") << "Menue/start" << true << true;
        QTest::newRow("nothing due") << "Menue/start" << false << false;
        QTest::newRow("during playback") << "Wiedergabe(1)/live" << true << false;
    }
    void noPicture()
    {
        QFETCH(QString, label);
        QFETCH(bool, due);
        QFETCH(bool, reported);
        WatchdogMonitor m(t0);
        // The last heartbeat with a frame is at t0+2000, and frames are 0 from t0+4000 on. The
        // tick at t0+13000 is 11 s later and gives "seit 11s".
        run(m, t0, t0 + 2000, label, 1);
        QStringList lines = run(m, t0 + 4000, t0 + 16000, label, 0, due);
        if (!reported) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines, QStringList{QStringLiteral("WACHHUND OHNE BILD seit 11s, Hauptthread laeuft \u00B7 zuletzt: %1 \u00B7 RSS 310MB").arg(label)});
        // Recovery at t0+18000 is 16 s after the last frame at t0+2000.
        QCOMPARE(m.onMessage(beat(t0 + 18000, label, 1)),
                 QStringList{QStringLiteral("WACHHUND BILD WIEDER DA nach 16s \u00B7 %1").arg(label)});
    }

    void malformedMessages()
    {
        // The empty message and the three-item message give no line. The four-item messages count
        // as heartbeats with a frame due.
        WatchdogMonitor m(t0);
        QVERIFY(m.onMessage({}).isEmpty());
        QVERIFY(m.onMessage({t0, QStringLiteral("x"), 1}).isEmpty());
        // four items: the fifth counts as true
        m.onMessage({t0 + 2000, QStringLiteral("Menue/start"), 0, 300});
        QStringList lines;
        for (qint64 t = t0 + 3000; t < t0 + 14000; t += 2000) {
            m.onMessage({t + 1000, QStringLiteral("Menue/start"), 0, 300});
            lines += m.tick(t, 300);
        }
        // Ticks from t0+3000 to t0+13000 with no frames give exactly one OHNE BILD line.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("WACHHUND OHNE BILD seit 11s")));
    }

    void playbackLabel()
    {
        Rig r;
        // Runs on the test clock, with an RSS source that always returns 300.
        Watchdog w(&r.settings.clock, r.display, r.frames, r.memory, *r.settings.store, [] { return 300; });
        r.images.insert(QStringLiteral("a"), QImage(8, 8, QImage::Format_ARGB32));
        QCOMPARE(w.heartbeatLabel(), QStringLiteral("Menue/start"));
        w.notePlaybackStarted();
        // The first playback empties the image cache.
        QCOMPARE(r.images.count(), 0); // the first playback releases the images
        QCOMPARE(w.heartbeatLabel(), QStringLiteral("Wiedergabe(1)/start"));
        r.images.insert(QStringLiteral("a"), QImage(8, 8, QImage::Format_ARGB32));
        // A second playback 30 s later leaves the new image in place.
        r.settings.clock.advance(30000);
        w.notePlaybackStarted();
        QCOMPARE(r.images.count(), 1);
        QCOMPARE(w.activityLabel(), QStringLiteral("Wiedergabe(2)"));
        w.notePlaybackEnded();
        QCOMPARE(w.activityLabel(), QStringLiteral("Wiedergabe(1)"));
        // Ending more often than started keeps the count at 0, and the label goes back to Menue.
        w.notePlaybackEnded();
        w.notePlaybackEnded();
        QCOMPARE(w.runningPlaybacks(), 0);
        QCOMPARE(w.activityLabel(), QStringLiteral("Menue"));
    }

    // The real thread on a real crash.log: the UI thread blocked for longer than the limit.
    void realThreadSeesBlockedMainThread()
    {
        // Quick timings: a 1200 ms block is far beyond stillMs of 400. It is short of sleptGapMs
        // of 5000, so it is not taken for sleep, and noPictureMs of 5000 keeps no-picture lines
        // out.
        Rig r;
        WatchdogTimings quick;
        quick.heartbeatMs = 50;
        quick.tickMs = 50;
        quick.sleptGapMs = 5000;
        quick.stillMs = 400;
        quick.noPictureMs = 5000;
        const QString path = r.settings.dir.file(QStringLiteral("crash.log"));
        Watchdog w(Clock::system(), r.display, r.frames, r.memory, *r.settings.store, [] { return 300; }, quick);
        w.start(path, nullptr);
        // Exactly two lines in the file also show that the second start added no second thread.
        w.start(path, nullptr); // a second start does nothing
        // Lets a few heartbeats arrive first, so the monitor has a recent one before the block.
        QTest::qWait(300);
        // Blocking the test thread stops its heartbeats while the watchdog thread keeps ticking.
        QThread::msleep(1200); // the UI thread does not answer
        QTRY_VERIFY_WITH_TIMEOUT(QFile(path).size() > 0, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(r.settings.dir.read(QStringLiteral("crash.log"))).contains(QStringLiteral("WACHHUND WIEDER DA")), 3000);
        const QStringList lines = QString::fromUtf8(r.settings.dir.read(QStringLiteral("crash.log"))).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The seconds and the RSS are matched loosely because the real clock varies from run to
        // run.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT[\d:.]+\] WACHHUND STILL Hauptthread antwortet seit \ds nicht \x{00B7} zuletzt: Menue/start \x{00B7} RSS \d+MB$)"))
                    .match(lines.at(0)).hasMatch());
        QVERIFY(lines.at(1).contains(QStringLiteral("] WACHHUND WIEDER DA nach 1s \u00B7 Menue/start")));
    }
};

QTEST_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
