/*
 * Tests MemoryWatch and the memory side of PerformanceLevel under a fake clock, with a platform
 * map and an RSS figure that the test sets. Checks cover the emergency RSS limit in TV and desktop
 * mode, spacing between image-cache releases and how a forced release resets it, the delayed
 * SPEICHER release line, reactions to app lifecycle states, the image-cache budget from device
 * class and free memory, weak-device detection, low system memory raising the level, and the
 * memory state line's text. Rig hands the watch a lambda over rss, so a test can change the figure
 * between steps.
 */
#include "diagnosticsrig.h"
#include "core/applifecycle.h"
#include "core/log.h"
#include "diagnostics/memorywatch.h"
#include "diagnostics/performancelevel.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include <QtTest>

namespace {

// The platform map a test hands in (the desktop platforms have none).
class GivenMemory : public PlatformMemory
{
public:
    // The map is returned as set; it is empty by default, so the watch sees no platform figures.
    QVariantMap map;
    QVariantMap memoryMap() override { return map; }
};

// thresholdMb is fixed at 200 and totalMb at 4000; only free memory, class and the app's PSS vary.
QVariantMap mapOf(int availMb, int classMb, int totalPssMb = 100)
{
    return {{"geraeteKlasseMb", classMb}, {"availMb", availMb}, {"totalPssMb", totalPssMb}, {"totalMb", 4000},
            {"thresholdMb", 200}};
}

struct Rig : DiagnosticsBase
{
    GivenMemory platform;
    int rss = 300;
    PerformanceLevel level{*settings.store, &settings.clock, images};
    // The lambda reads rss at each call, so later assignments to rss change what the watch
    // measures.
    MemoryWatch watch{*settings.store, &settings.clock, level, images, platform, [this] { return rss; }};
    ~Rig() { settle(); }

    void fill(int n = 3)
    {
        // Each image is 64×64 ARGB32, 16384 bytes, so three show as 0.0 MB. Keys restart at "0" on
        // each fill.
        for (int i = 0; i < n; ++i)
            images.insert(QString::number(i), QImage(64, 64, QImage::Format_ARGB32));
    }
};

} // namespace

class TestMemoryWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emergencyLimit_data()
    {
        QTest::addColumn<bool>("tvMode");
        QTest::addColumn<int>("rss");
        QTest::addColumn<bool>("released");
        // The emergency limit is 700 MB in TV mode and 1400 MB on desktop, and reaching the limit
        // is enough to release.
        QTest::newRow("TV mode at the limit") << true << 700 << true;
        QTest::newRow("TV mode below") << true << 699 << false;
        QTest::newRow("desktop 1399") << false << 1399 << false;
        QTest::newRow("desktop 1400") << false << 1400 << true;
        // An RSS of -1 means unknown and never releases.
        QTest::newRow("memory unknown") << true << -1 << false;
    }
    void emergencyLimit()
    {
        QFETCH(bool, tvMode);
        QFETCH(int, rss);
        QFETCH(bool, released);
        Rig r;
        r.settings.changeLook([tvMode](LookSettings &l) { l.tvMode = tvMode; });
        r.rss = rss;
        r.fill();
        // Passing nullptr starts the watch without any lifecycle source.
        r.watch.start(nullptr);
        r.settings.clock.advance(MemoryWatch::kCheckIntervalMs);
        QCOMPARE(r.images.count() == 0, released);
        // The release line is written only after kReleaseLineDelayMs.
        r.settings.clock.advance(MemoryWatch::kReleaseLineDelayMs);
        const QStringList lines = r.lines(QStringLiteral("SPEICHER"));
        // The state line comes first and says "nicht verfuegbar" because the platform map is
        // empty.
        QCOMPARE(lines.first(), QStringLiteral("SPEICHER-STAND nicht verfuegbar"));
        if (released)
            QVERIFY(lines.last().startsWith(QStringLiteral("SPEICHER [ueber Notgrenze (%1MB > %2MB)] freigegeben: 3 Bilder")
                                                .arg(rss)
                                                .arg(tvMode ? 700 : 1400)));
        // forced: again at the next check while memory stays there
        r.fill();
        // While RSS stays over the limit, every check releases again, with no spacing.
        r.settings.clock.advance(MemoryWatch::kCheckIntervalMs);
        QCOMPARE(r.images.count() == 0, released);
    }

    void spacingAndForce()
    {
        Rig r;
        r.fill();
        r.watch.releaseImages(QStringLiteral("Bereichswechsel \u2192 live"));
        QCOMPARE(r.images.count(), 0);
        r.fill();
        r.settings.clock.advance(10000);
        r.watch.releaseImages(QStringLiteral("Bereichswechsel \u2192 vod"));
        // A normal release 10 s after the last one is skipped.
        QCOMPARE(r.images.count(), 3);
        r.settings.clock.advance(5000);
        r.watch.releaseImagesOnSystemWarning();
        // A system warning releases even within the spacing.
        QCOMPARE(r.images.count(), 0);
        r.fill();
        r.settings.clock.advance(5000); // 20 s after the first: the spacing is counted from the forced one
        r.watch.releaseImages(QStringLiteral("Kategoriewechsel Live-TV"));
        QCOMPARE(r.images.count(), 3);
    }

    void releaseLine()
    {
        Rig r;
        r.images.insert(QStringLiteral("a"), QImage(1000, 1000, QImage::Format_ARGB32)); // 3.81 MiB
        r.rss = 612;
        r.watch.releaseImagesOnSystemWarning();
        // The line shows the RSS at release (612) and the RSS read when the line is written (540).
        r.rss = 540;
        // The line appears exactly 3000 ms after the release, not at 2999. 4000000 bytes / 1048576
        // shows as 3.8 MB.
        r.settings.clock.advance(2999);
        QVERIFY(r.lines(QStringLiteral("SPEICHER")).isEmpty());
        r.settings.clock.advance(1);
        QCOMPARE(r.lines(QStringLiteral("SPEICHER")),
                 QStringList{QStringLiteral("SPEICHER [Systemwarnung] freigegeben: 1 Bilder / 3.8 MB \u00B7 RSS 612MB \u2192 540MB (hart)")});
    }

    void emptyCacheDoesNotHoldBack()
    {
        Rig r;
        // Releasing an empty cache writes no line and starts no spacing, so the next release right
        // after it still clears.
        r.watch.releaseImages(QStringLiteral("Bereichswechsel \u2192 live"));
        r.settings.clock.advance(5000);
        QVERIFY(r.lines(QStringLiteral("SPEICHER")).isEmpty());
        r.fill();
        r.watch.releaseImages(QStringLiteral("Bereichswechsel \u2192 vod"));
        QCOMPARE(r.images.count(), 0);
    }

    void lifecycle()
    {
        Rig r;
        AppLifecycle app;
        r.watch.start(&app);
        r.fill();
        app.report(LifecycleState::resumed);
        app.report(LifecycleState::hidden); // resumed -> inactive -> hidden
        QCOMPARE(r.images.count(), 0);
        r.fill();
        // Paused right after hidden releases nothing more; only a later pass through hidden does.
        app.report(LifecycleState::paused);
        QCOMPARE(r.images.count(), 3);
        app.report(LifecycleState::resumed);
        app.report(LifecycleState::hidden);
        QCOMPARE(r.images.count(), 0);
    }

    void lifecycleClearsLiveWindowFlag()
    {
        Rig r;
        r.settings.changePlayback([](PlaybackSettings &p) { p.liveWindowRunning = true; });
        AppLifecycle app;
        r.watch.start(&app);
        // Hidden keeps the liveWindowRunning flag set; only paused clears it.
        app.report(LifecycleState::hidden);
        QVERIFY(r.settings.store->playback().liveWindowRunning);
        app.report(LifecycleState::paused);
        QVERIFY(!r.settings.store->playback().liveWindowRunning);
    }

    void budget_data()
    {
        QTest::addColumn<int>("avail");
        QTest::addColumn<int>("cls");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mb");
        QTest::addColumn<int>("entries");
        QTest::newRow("4000/2048/0") << 4000 << 2048 << 0 << 128 << 218;
        // For the same device, level 2 halves the megabytes from 128 to 64 and lowers the entry
        // count from 218 to 170.
        QTest::newRow("4000/2048/2") << 4000 << 2048 << 2 << 64 << 170;
        QTest::newRow("1000/512/0") << 1000 << 512 << 0 << 50 << 133;
        QTest::newRow("600/200/0") << 600 << 200 << 0 << 40 << 106;
    }
    void budget()
    {
        QFETCH(int, avail);
        QFETCH(int, cls);
        QFETCH(int, level);
        QFETCH(int, mb);
        QFETCH(int, entries);
        Rig r;
        r.settings.changePlayback([level](PlaybackSettings &p) { p.performanceLevel = level; });
        r.level.setImageCacheBudget(mapOf(avail, cls));
        QCOMPARE(r.images.maxBytes(), qint64(mb) * 1048576);
        QCOMPARE(r.images.maxEntries(), entries);
        // The device class is also stored in the settings store.
        QCOMPARE(r.settings.store->memoryClassMb, cls);
        QVERIFY(r.lines(QStringLiteral("BILDSPEICHER")).contains(
            QStringLiteral("BILDSPEICHER auf %1MB / %2 Bilder (Geraeteklasse %3MB, System frei %4MB)")
                .arg(mb).arg(entries).arg(cls).arg(avail)));
        // Applying the same figures a second time logs nothing.
        r.level.setImageCacheBudget(mapOf(avail, cls));
        QVERIFY(r.lines(QStringLiteral("BILDSPEICHER")).isEmpty());
    }

    void weakDeviceFromCheck()
    {
        Rig r;
        r.platform.map = mapOf(600, 200);
        // A class of 200 MB marks a weak device, which lifts the level to 1, sets the floor to 1
        // and stores the free memory.
        r.watch.check();
        QCOMPARE(r.settings.store->playback().performanceLevel, 1);
        QCOMPARE(r.level.levelFloor(), 1);
        QCOMPARE(r.settings.store->availableMemoryMb, 600);
    }

    void systemShortOfMemory_data()
    {
        QTest::addColumn<int>("avail");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("low");
        QTest::addColumn<QString>("reason");
        // With 500 MB free, a threshold of 420 raises the level and 416 does not, so the boundary
        // lies between them.
        QTest::newRow("500 of 420") << 500 << 420 << false << "System wird knapp (500 MB frei, Schwelle 420 MB)";
        QTest::newRow("500 of 416") << 500 << 416 << false << "";
        // A flagged low state raises even with plenty free and is the only row that records
        // lastLowMemoryMs.
        QTest::newRow("flagged") << 900 << 100 << true << "System ist knapp (nur noch 900 MB frei)";
    }
    void systemShortOfMemory()
    {
        QFETCH(int, avail);
        QFETCH(int, threshold);
        QFETCH(bool, low);
        QFETCH(QString, reason);
        Rig r;
        r.watch.onLowSystemMemory(avail, threshold, low);
        QCOMPARE(bool(r.level.lastRaiseRequestMs()), !reason.isEmpty());
        QCOMPARE(bool(r.watch.lastLowMemoryMs()), low);
        if (!reason.isEmpty())
            QVERIFY(r.lines(QStringLiteral("AUTOMATIK")).contains(QStringLiteral("AUTOMATIK Leistungsstufe 0 \u2192 1 (%1)").arg(reason)));
    }

    void appOverThreeQuartersOfClass()
    {
        Rig r;
        r.fill();
        // 300 MB of PSS against a 400 MB class is three quarters, which releases the cache.
        r.platform.map = mapOf(4000, 400, 300);
        r.watch.check();
        QCOMPARE(r.images.count(), 0);
        r.settings.clock.advance(3000);
        QVERIFY(r.lines(QStringLiteral("SPEICHER [")).contains(
            QStringLiteral("SPEICHER [App bei 300MB von 400MB] freigegeben: 3 Bilder / 0.0 MB \u00B7 RSS 300MB \u2192 300MB (hart)")));
    }

    void memoryStateLines()
    {
        QCOMPARE(memoryStateLine({}), QStringLiteral("SPEICHER-STAND nicht verfuegbar"));
        QVariantMap m = {{"totalPssMb", 210}, {"nativePssMb", 40}, {"graphicsMb", 60}, {"dalvikPssMb", 30},
                         {"geraeteKlasseMb", 512}, {"availMb", 900}, {"totalMb", 2000}, {"thresholdMb", 200},
                         {"lowMemory", true}};
        // lowMemory true adds "SYSTEM IST KNAPP" inside the brackets, and without screen fields no
        // Schirm part follows.
        QCOMPARE(memoryStateLine(m), QStringLiteral("SPEICHER-STAND App 210MB (nativ 40, Grafik 60, Dalvik 30) "
                                                    "Geraeteklasse 512MB \u00B7 System frei 900/2000MB (Schwelle 200MB, SYSTEM IST KNAPP)"));
        m.insert("lowMemory", false);
        m.insert("screenW", 1920);
        m.insert("screenH", 1080);
        m.insert("density", 2.0);
        m.insert("densityDpi", 320);
        m.insert("videoViews", 1);
        // A density of 2.0 prints as "2", and the screen and video-view parts follow the
        // threshold.
        QVERIFY(memoryStateLine(m).endsWith(QStringLiteral("(Schwelle 200MB) \u00B7 Schirm 1920x1080@2 (320dpi) \u00B7 Videoflaechen 1")));
    }
};

QTEST_MAIN(TestMemoryWatch)
#include "tst_memorywatch.moc"
