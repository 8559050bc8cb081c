// The players' settings over the real settings store on a temporary folder: buffer length,
// learned picture loads and the 24 h validity of an upper limit, written to settings.json.

#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "playback/playbacksettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestPlaybackSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bufferSeconds_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("learned");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("expected");
        QTest::newRow("auto, nothing learned") << true << 0 << 90 << 30;
        QTest::newRow("auto, learned 2") << true << 2 << 90 << 3;
        QTest::newRow("auto, learned 45") << true << 45 << 90 << 45;
        QTest::newRow("auto, learned 500") << true << 500 << 90 << 120;
        QTest::newRow("chosen 1") << false << 45 << 1 << 3;
        QTest::newRow("chosen 90") << false << 45 << 90 << 90;
        QTest::newRow("chosen 500") << false << 45 << 500 << 120;
    }
    void bufferSeconds()
    {
        QFETCH(bool, automatic);
        QFETCH(int, learned);
        QFETCH(int, chosen);
        QFETCH(int, expected);
        PlaybackSettings v;
        v.bufferAutomatic = automatic;
        v.bufferSeconds = chosen;
        v.learnedBufferLive = learned;
        v.learnedBufferVod = 0;
        QCOMPARE(bufferSecondsFor(v, true), expected);
        if (automatic)
            QCOMPARE(bufferSecondsFor(v, false), 30); // on-demand learned nothing
    }

    void storeBackedAccess()
    {
        SettingsRig rig;
        const TempDataDir &dir = rig.dir;
        TestClock &clock = rig.clock;
        SettingsStore &store = *rig.store;
        QVERIFY(QTest::qWaitFor([f = store.load()] { return f.isFinished(); }, 10000));
        const PlaybackSettingsAccess a = playbackSettingsFrom(&store, &clock);

        QCOMPARE(a.bufferSeconds(true), 30);
        QCOMPARE(a.safeLive(), true);
        QCOMPARE(a.safeFilm(), false);
        QCOMPARE(a.scale(), 0.0);
        rig.changePlayback([](PlaybackSettings &playback) {
            playback.safeMovieDecoder = true;
            playback.videoScale = 0.75;
        });
        QCOMPARE(a.safeFilm(), true);
        QCOMPARE(a.scale(), 0.75);

        a.setLearnedPixelRate("copy", 51840000.0);
        a.setLearnedPixelRate("direct", 0.0); // nothing learned: not stored
        a.setPixelObergrenze("direct", 41472000.0);
        QCOMPARE(a.learnedRate("copy"), 51840000.0);
        QCOMPARE(a.learnedRate("direct"), 0.0);
        QCOMPARE(a.limit("direct"), 41472000.0);
        auto file = [&dir](const char *map, const char *path) {
            return QJsonDocument::fromJson(dir.read("settings.json")).object().value(map).toObject().value(path).toDouble();
        };
        QTRY_COMPARE(file("pixelObergrenzen", "direct"), 41472000.0);
        QCOMPARE(file("learnedPixelRates", "copy"), 51840000.0);
        QVERIFY(file("pixelObergrenzenAm", "direct") > 0);

        // Valid for 24 h after it was set, not a moment longer.
        clock.advance(24LL * 3600 * 1000);
        QCOMPARE(a.limit("direct"), 41472000.0);
        clock.advance(1);
        QCOMPARE(a.limit("direct"), 0.0);

        a.setPixelObergrenze("direct", std::nullopt);
        QVERIFY(!store.playback().pixelLimits.contains("direct"));
        QVERIFY(!store.playback().pixelLimitsSetAt.contains("direct"));
    }

    void limitStamps_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<double>("expected");
        QTest::newRow("23 h old") << 23LL * 3600 * 1000 << 40e6;
        QTest::newRow("25 h old") << 25LL * 3600 * 1000 << 0.0;
        QTest::newRow("set in the future") << -3600LL * 1000 << 40e6;
    }
    void limitStamps()
    {
        QFETCH(qint64, ageMs);
        QFETCH(double, expected);
        const qint64 now = 1700000000000;
        PlaybackSettings v;
        v.pixelLimits.insert("copy", 40e6);
        v.pixelLimitsSetAt.insert("copy", now - ageMs);
        QCOMPARE(pixelLimitFor(v, "copy", now), expected);
        v.pixelLimitsSetAt.clear(); // a limit without its stamp does not count
        QCOMPARE(pixelLimitFor(v, "copy", now), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackSettings)
#include "tst_playbacksettings.moc"
