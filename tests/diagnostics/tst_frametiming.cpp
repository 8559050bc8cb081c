/*
 * Feeds FrameTimingWatch synthetic frame timings under a fake clock. It checks how single frames
 * are classed as sluggish or stutter against the display refresh, the per-interval MESSUNG log
 * line, and how PerformanceLevel raises, refuses, lowers, clamps and floors the stored level. Rig
 * wires a settable display, a player registry, a LiveTextureJudge and a PerformanceLevel into one
 * started watch; minute() feeds a minute of frames and advances the clock by the watch interval,
 * so the level is evaluated from that interval. PreloadBudget smoothing and real frames from a
 * QQuickWindow through QuickFrameSource are covered as well.
 */
#include "diagnosticsrig.h"
#include "core/log.h"
#include "diagnostics/frametimingwatch.h"
#include "diagnostics/livetexturejudge.h"
#include "diagnostics/performancelevel.h"
#include "diagnostics/quickframesource.h"
#include "playback/playerregistry.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// A display whose refresh rate a test can set; it never reports frames waiting.
class FixedDisplay : public DisplayFrames
{
public:
    double hz = 60;
    double refreshRateHz() const override { return hz; }
    int framesWaiting() const override { return 0; }
};

// A frame of `totalMs`, a third of it build and a third raster.
FrameTiming frameOf(qint64 startUs, qint64 totalMs)
{
    FrameTiming t;
    t.vsyncStartUs = startUs;
    t.buildStartUs = startUs;
    // Integer microseconds: a 26 ms frame builds from 0 to 26000/3 = 8666 µs and rasters from 8666
    // to 26000 µs.
    t.buildEndUs = startUs + totalMs * 1000 / 3;
    t.rasterStartUs = t.buildEndUs;
    t.rasterEndUs = startUs + totalMs * 1000;
    return t;
}

// Members initialise in declaration order, so the watch comes last, after the display, players,
// judge and level it takes references to.
struct Rig : DiagnosticsBase
{
    FixedDisplay display;
    PlayerRegistry players;
    LiveTextureJudge judge{*settings.store};
    PerformanceLevel level{*settings.store, &settings.clock, images};
    FrameTimingWatch watch{&settings.clock, level, images, display, players, judge};

    Rig() { watch.start(); }
    ~Rig() { settle(); }
    void frames(int count, qint64 totalMs)
    {
        // Each frame starts 20 ms after the previous one, and every call restarts the starts at 0.
        for (int i = 0; i < count; ++i)
            watch.onFrame(frameOf(i * 20000, totalMs));
    }
    // A minute of `total` frames, `sluggish` of them at 26 ms, the rest at 10 ms.
    void minute(int total, int sluggish)
    {
        frames(sluggish, 26);
        frames(total - sluggish, 10);
        // Advancing by one full interval closes it, so the watch evaluates the frames fed so far.
        settings.clock.advance(FrameTimingWatch::kIntervalMs);
        QCoreApplication::processEvents(); // the save's continuation
    }
    // This reads the level from the settings store, which is where PerformanceLevel's changes
    // land.
    int level_() const { return settings.store->playback().performanceLevel; }
    void setStored(int lvl)
    {
        settings.changePlayback([lvl](PlaybackSettings &p) { p.performanceLevel = lvl; });
    }
};

} // namespace

class TestFrameTiming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frameCounters_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<qint64>("totalMs");
        QTest::addColumn<bool>("sluggish");
        QTest::addColumn<bool>("stutter");
        // At 60 Hz the sluggish boundary lies between 25 and 26 ms, and the stutter boundary lies
        // between 41 and 42 ms.
        QTest::newRow("60 Hz 25 ms") << 60.0 << qint64(25) << false << false;
        QTest::newRow("60 Hz 26 ms") << 60.0 << qint64(26) << true << false;
        QTest::newRow("60 Hz 41 ms") << 60.0 << qint64(41) << true << false;
        QTest::newRow("60 Hz 42 ms") << 60.0 << qint64(42) << true << true;
        // A rate of 0 is treated as 60 Hz, so 26 ms is still sluggish.
        QTest::newRow("no display, 60 Hz budget") << 0.0 << qint64(26) << true << false;
        // At 120 Hz the shorter frame period makes 13 ms already sluggish.
        QTest::newRow("120 Hz 13 ms") << 120.0 << qint64(13) << true << false;
    }
    void frameCounters()
    {
        QFETCH(double, hz);
        QFETCH(qint64, totalMs);
        QFETCH(bool, sluggish);
        QFETCH(bool, stutter);
        Rig r;
        r.display.hz = hz;
        // A fresh watch is started after hz is set, so its counters hold only this one frame.
        FrameTimingWatch watch(&r.settings.clock, r.level, r.images, r.display, r.players, r.judge);
        watch.start();
        FrameTiming t = frameOf(0, totalMs);
        // Adding 999 µs makes the 25 ms row 25.999 ms, yet worstMs stays 25 and the frame stays
        // not sluggish.
        t.rasterEndUs += 999; // microseconds are cut, not rounded
        watch.onFrame(t);
        const auto c = watch.counters();
        QCOMPARE(c.frames, 1);
        QCOMPARE(c.sluggishFrames, sluggish ? 1 : 0);
        QCOMPARE(c.stutterFrames, stutter ? 1 : 0);
        QCOMPARE(c.worstMs, totalMs);
    }

    void measurementLine()
    {
        Rig r;
        r.watch.setSituationLabel(QStringLiteral("live"));
        // One 100×100 ARGB32 image is 40000 bytes, which shows as 1 entry and 0.0 MB in the line.
        r.images.insert(QStringLiteral("a"), QImage(100, 100, QImage::Format_ARGB32));
        r.frames(4, 30);
        r.settings.clock.advance(FrameTimingWatch::kIntervalMs);
        // Every 30 ms frame is over the 26 ms sluggish line and under the 42 ms stutter line,
        // giving zaeh=100% and stockt=0%. bau and zeichnen are the sums over the four frames: 4×10
        // and 4×20.
        const QStringList lines = r.lines(QStringLiteral("MESSUNG"));
        QCOMPARE(lines.size(), 1);
        // 4 frames of 30 ms: build 10, raster 20 (from 10 to 30 ms) each
        QCOMPARE(lines.first(),
                 QStringLiteral("MESSUNG [live] Bilder=4 zaeh=100% stockt=0% schlimmstes=30ms bau=40ms zeichnen=80ms "
                                "dazwischen=0ms Player=0 Animationen=0 Bilder-Speicher=1/400 (0.0/120 MB, lebend=0)"));
        // Writing the line resets the counters for the next interval.
        QCOMPARE(r.watch.counters().frames, 0);
        // an idle interval writes nothing and keeps its start
        r.settings.clock.advance(FrameTimingWatch::kIntervalMs);
        QVERIFY(r.lines(QStringLiteral("MESSUNG")).isEmpty());
    }

    void playerSummary()
    {
        QCOMPARE(FrameTimingWatch::playerViewsSummary({}), QStringLiteral("0"));
        // The count of all views comes first, followed by the count per name.
        QCOMPARE(FrameTimingWatch::playerViewsSummary({"A", "B", "A"}), QStringLiteral("3 (Ax2, Bx1)"));
    }

    void raiseOnSluggishMinute()
    {
        Rig r;
        // 700 of 3600 is 19.4 %, logged as 19%, and it raises the level from 0 to 1.
        r.minute(3600, 700); // 19 %
        QCOMPARE(r.level_(), 1);
        QVERIFY(r.lines(QStringLiteral("AUTOMATIK")).contains(
            QStringLiteral("AUTOMATIK Leistungsstufe 0 \u2192 1 (19% zaehe Bilder in start)")));
        // The file write may land after the in-memory change, so this polls.
        QTRY_COMPARE(r.settings.file().value("leistungsStufe").toInt(), 1);
    }

    void playerOpenRecordsNoRaise()
    {
        Rig r;
        // With the fourth argument true, the same 19 % neither raises the level nor records a
        // raise request.
        r.level.evaluate(60000, 3600, QStringLiteral("live"), true, 19, 1000.0 / 60);
        QCOMPARE(r.level_(), 0);
        QVERIFY(!r.level.lastRaiseRequestMs());
    }

    void idleIntervalAndThirdOfFrames_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("acts");
        // At a 60 Hz budget, 5 s is 5000 / (1000/60) = 300 frame periods. Action needs at least a
        // third of them (100), so 99 frames does nothing.
        QTest::newRow("5 s, 100 of 300") << qint64(5000) << 100 << true;
        QTest::newRow("5 s, 99 of 300") << qint64(5000) << 99 << false;
        // Two minutes is 7200 periods, so the line sits at 2400.
        QTest::newRow("two minutes, 2399 of 7200") << qint64(120000) << 2399 << false;
        QTest::newRow("two minutes, 2400 of 7200") << qint64(120000) << 2400 << true;
        // With no elapsed time there is nothing to measure against, so nothing acts.
        QTest::newRow("no time") << qint64(0) << 100 << false;
    }
    void idleIntervalAndThirdOfFrames()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, frames);
        QFETCH(bool, acts);
        Rig r;
        r.level.evaluate(elapsedMs, frames, QStringLiteral("start"), false, 50, 1000.0 / 60);
        QCOMPARE(bool(r.level.lastRaiseRequestMs()), acts);
    }

    void refusedRaiseWithin120s()
    {
        Rig r;
        r.minute(3600, 700);
        QCOMPARE(r.level_(), 1);
        // 1620 of 3600 is 45 %, but the raise is refused because it comes only 60 s after the last
        // change; the request time is still stored.
        r.minute(3600, 1620); // 45 %, but the change was 60 s ago
        QCOMPARE(r.level_(), 1);
        QCOMPARE(*r.level.lastRaiseRequestMs(), r.settings.clock.nowMs());
        // At t=180 s the raise is 120 s after the change, so the level goes to 2.
        r.minute(3600, 1620); // 120 s after the change
        QCOMPARE(r.level_(), 2);
    }

    void calmLowering()
    {
        Rig r;
        r.minute(3600, 700); // raise to 1 at t=60 s
        const qint64 changedAt = r.settings.clock.nowMs();
        int minutes = 0;
        while (r.level_() == 1 && minutes < 30) {
            r.minute(3600, 0);
            ++minutes;
        }
        QCOMPARE(r.level_(), 0);
        // Exactly a quarter hour of calm minutes after the raise lowers the level by one step.
        QCOMPARE(r.settings.clock.nowMs() - changedAt, qint64(15 * 60000));
    }

    void levelThreeKeepsDelayingCalm()
    {
        Rig r;
        r.setStored(3);
        // The level stays at 3 after this sluggish minute, but the minute still counts as a
        // request, and the calm count starts from it.
        r.minute(3600, 2000);
        QCOMPARE(r.level_(), 3);
        // 14 calm minutes after that request: not yet
        for (int i = 0; i < 14; ++i)
            r.minute(3600, 0);
        QCOMPARE(r.level_(), 3);
        r.minute(3600, 0);
        // The 15th calm minute after the request lowers the level by one.
        QCOMPARE(r.level_(), 2);
    }

    void storedLevelFiveClamps()
    {
        Rig r;
        r.setStored(5);
        // A stored 5 is logged as is at start, above the normal range.
        r.level.logStartLevel();
        QVERIFY(r.lines(QStringLiteral("AUTOMATIK")).contains(QStringLiteral("AUTOMATIK startet auf Leistungsstufe 5")));
        // Raising leaves an out-of-range 5 unchanged.
        r.level.raise(QStringLiteral("x"));
        QCOMPARE(r.level_(), 5);
        r.settings.clock.advance(900000);
        r.level.lowerWhenCalm();
        // After a calm quarter hour, lowering from 5 lands on 3, not 4.
        QCOMPARE(r.level_(), 3);
        QVERIFY(r.lines(QStringLiteral("AUTOMATIK")).contains(
            QStringLiteral("AUTOMATIK Leistungsstufe 5 \u2192 3 (seit einer Viertelstunde ruhig)")));
    }

    void weakDeviceFloor()
    {
        Rig r;
        r.setStored(2);
        // A device class of 200 MB sets a floor of 1, so lowering from 2 stops at 1 and then stays
        // there.
        r.level.markWeakDevice(200);
        QCOMPARE(r.level.levelFloor(), 1);
        r.settings.clock.advance(900000);
        r.level.lowerWhenCalm();
        QCOMPARE(r.level_(), 1);
        r.settings.clock.advance(900000);
        r.level.lowerWhenCalm();
        QCOMPARE(r.level_(), 1);
        Rig fresh;
        // A class of 257 MB sets no floor. A class of 100 MB then sets one and lifts level 0 to 1
        // at once, with its own log reason.
        fresh.level.markWeakDevice(257);
        QCOMPARE(fresh.level.levelFloor(), 0);
        fresh.level.markWeakDevice(100);
        QCOMPARE(fresh.level_(), 1);
        QVERIFY(fresh.lines(QStringLiteral("AUTOMATIK")).contains(
            QStringLiteral("AUTOMATIK Leistungsstufe 0 \u2192 1 (Geraeteklasse 100MB \u2014 schwache Box)")));
    }

    void levelTwoClearsImageCache()
    {
        Rig r;
        r.images.insert(QStringLiteral("a"), QImage(10, 10, QImage::Format_ARGB32));
        // setLevel returns a future that is awaited on the fake clock. Level 1 keeps the image
        // cache; level 2 empties it.
        awaitFuture(r.level.setLevel(1, QStringLiteral("t")), &r.settings.clock);
        QCOMPARE(r.images.count(), 1);
        awaitFuture(r.level.setLevel(2, QStringLiteral("t")), &r.settings.clock);
        QCOMPARE(r.images.count(), 0);
    }

    void preloadBudget()
    {
        LogBuffer::takeAll();
        PreloadBudget b;
        b.update(3600, 3600);
        QCOMPARE(b.value(), 28);
        // The first update moves the budget from 14 straight to 28 and logs the count and duration
        // it used.
        QVERIFY(logTexts().contains(QStringLiteral("VORLADEN 14 \u2192 28 (3600 in 3600ms)")));
        b.update(100, 5000); // target 10: (28 + 10) / 2 = 19, a move of 9
        QCOMPARE(b.value(), 19);
        b.update(100, 2500); // target 20: 19, unchanged
        QCOMPARE(b.value(), 19);
        // An update with a zero count or a zero duration leaves the value at 19.
        b.update(0, 100);
        b.update(100, 0);
        QCOMPARE(b.value(), 19);
    }

    void preloadSmallMoveIsSilent()
    {
        PreloadBudget b;
        b.update(3600, 3600);
        logTexts();
        b.update(200, 1000); // target 100 -> (28+100)/2 = 64 -> 28, unchanged
        b.update(40, 1000);  // target 20 -> 24, a move of 4
        QCOMPARE(b.value(), 24);
        // The move of 4 writes nothing, unlike the move of 9 above, and the target of 100 does not
        // lift the value above 28.
        QVERIFY(logTexts().isEmpty());
    }

    void realFramesFromWindow()
    {
        Rig r;
        QuickFrameSource source;
        source.addSink(&r.watch);
        QQuickWindow window;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nRectangle { width: 100; height: 100; color: \"red\"\n"
                          "RotationAnimation on rotation { loops: Animation.Infinite; from: 0; to: 360; duration: 500 } }",
                          QUrl());
        // root is declared after the window and the engine, so it is destroyed before them.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
        window.resize(200, 100);
        // The source is attached before show, so the first frames reach the watch. The infinite
        // rotation keeps frames coming until at least three are counted.
        source.attach(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(r.watch.counters().frames >= 3);
        const auto c = r.watch.counters();
        QVERIFY(c.totalMs >= c.buildMs);
    }
};

QTEST_MAIN(TestFrameTiming)
#include "tst_frametiming.moc"
