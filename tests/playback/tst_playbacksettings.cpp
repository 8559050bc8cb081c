// The players' settings over the real settings store on a temporary folder: buffer length,
// learned picture loads and the 24 h validity of an upper limit, written to settings.json.

#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "playback/playbacksettings.h"
#include "playback/playbacksettingspages.h"

#include <QDir>
#include <QSignalSpy>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Tests the playback settings at three levels: the pure helpers bufferSecondsFor, pixelLimitFor
// and bufferVerdict driven by data rows; StorePlaybackSettings reading and writing through a
// SettingsStore; and PlaybackSettingsPages turning stored JSON into page texts and messages. Each
// store-backed test builds a SettingsRig over a temporary folder and waits for the store's load()
// future before touching anything. Writes reach settings.json asynchronously, so checks on the
// file use QTRY_* to wait. A TestClock replaces wall time, so the 24 h validity of a limit can be
// stepped to the millisecond.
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
        // Rows pin the clamping: automatic with nothing learned falls back to 30, and learned
        // values are held to 3..120 (2 gives 3, 500 gives 120). Chosen values are clamped the same
        // way (1 gives 3, 500 gives 120). When not automatic, the learned 45 is ignored and the
        // chosen 90 wins.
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
        // The on-demand figure is zero, so the extra check below must fall back to the starting
        // value of 30.
        v.learnedBufferVod = 0;
        // Passing true selects the live figure: learnedBufferLive is the value the automatic rows
        // expect back here.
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
        // load() returns a future; the accessor is only built once it has finished, with a 10 s
        // limit on the wait.
        QVERIFY(QTest::qWaitFor([f = store.load()] { return f.isFinished(); }, 10000));
        // The accessor reads through the store on each call, so the change made via changePlayback
        // below shows without rebuilding it.
        StorePlaybackSettings a(store, &clock);

        // Defaults on an empty folder: 30 s buffer, safe live decoder on, safe film decoder off,
        // and scale 0, which the pages show as Automatic.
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

        // A zero rate is not stored, yet reading it back still yields 0.0, the same as an entry
        // that was never written.
        a.setLearnedRate("copy", 51840000.0);
        a.setLearnedRate("direct", 0.0); // nothing learned: not stored
        a.setLimit("direct", 41472000.0);
        QCOMPARE(a.learnedRate("copy"), 51840000.0);
        QCOMPARE(a.learnedRate("direct"), 0.0);
        QCOMPARE(a.limit("direct"), 41472000.0);
        // Parses settings.json afresh on each call and returns map[path] as a double, 0 when
        // either key is missing.
        auto file = [&dir](const char *map, const char *path) {
            return QJsonDocument::fromJson(dir.read("settings.json")).object().value(map).toObject().value(path).toDouble();
        };
        // Waits for the asynchronous write; the next two checks rely on that same write having
        // landed. pixelObergrenzenAm holds the stamp that limit() measures the 24 h against.
        QTRY_COMPARE(file("pixelObergrenzen", "direct"), 41472000.0);
        QCOMPARE(file("learnedPixelRates", "copy"), 51840000.0);
        QVERIFY(file("pixelObergrenzenAm", "direct") > 0);

        // Valid for 24 h after it was set, not a moment longer.
        clock.advance(24LL * 3600 * 1000);
        QCOMPARE(a.limit("direct"), 41472000.0);
        clock.advance(1);
        QCOMPARE(a.limit("direct"), 0.0);

        // Clearing with nullopt removes both the limit and its stamp, not just the value.
        a.setLimit("direct", std::nullopt);
        QVERIFY(!store.playback().pixelLimits.contains("direct"));
        QVERIFY(!store.playback().pixelLimitsSetAt.contains("direct"));
    }

    void limitStamps_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<double>("expected");
        // 23 h keeps 40e6 and 25 h drops to 0; a stamp an hour ahead of now (negative age) still
        // counts as valid.
        QTest::newRow("23 h old") << 23LL * 3600 * 1000 << 40e6;
        QTest::newRow("25 h old") << 25LL * 3600 * 1000 << 0.0;
        QTest::newRow("set in the future") << -3600LL * 1000 << 40e6;
    }
    void limitStamps()
    {
        QFETCH(qint64, ageMs);
        QFETCH(double, expected);
        // Fixed milliseconds, so each stamp is exactly now minus the row's age.
        const qint64 now = 1700000000000;
        PlaybackSettings v;
        v.pixelLimits.insert("copy", 40e6);
        v.pixelLimitsSetAt.insert("copy", now - ageMs);
        QCOMPARE(pixelLimitFor(v, "copy", now), expected);
        v.pixelLimitsSetAt.clear(); // a limit without its stamp does not count
        QCOMPARE(pixelLimitFor(v, "copy", now), 0.0);
    }

    // What the group page's tiles and the picture-size page say for stored values, including
    // values the pages never offer but a settings file can hold.
    void pageTexts_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected");
        QTest::newRow("multiview 3") << QJsonObject{{"multiviewManuell", 3}} << "multiviewSummary" << "3 pictures";
        // A manual count of 7 is capped at 4 pictures in the summary.
        QTest::newRow("multiview 7 held to 4") << QJsonObject{{"multiviewManuell", 7}} << "multiviewSummary" << "4 pictures";
        QTest::newRow("multiview automatic, test found one")
            << QJsonObject{{"multiviewManuell", 0}, {"multiviewGemessen", 1}} << "multiviewSummary"
            << "According to the performance test, this device shows only one picture smoothly. With several pictures it may stutter.";
        // With automatic multiview, a measured 1 gives the stutter warning, while a measured 4
        // gives 2 pictures.
        QTest::newRow("multiview automatic, test found four")
            << QJsonObject{{"multiviewManuell", 0}, {"multiviewGemessen", 4}} << "multiviewSummary"
            << "Automatic: 2 pictures, one connection per picture";
        QTest::newRow("buffer fixed 45") << QJsonObject{{"bufferAuto", false}, {"bufferSecs", 45}} << "bufferSummary"
                                         << "45 seconds fixed";
        QTest::newRow("buffer automatic") << QJsonObject{} << "bufferSummary"
                                          << "Automatic — the app learns what this line needs";
        QTest::newRow("size 0.6 reads as 50 %") << QJsonObject{{"videoScale", 0.6}} << "videoScaleLabel" << "50 %";
        QTest::newRow("size automatic") << QJsonObject{} << "videoScaleLabel" << "Automatic";
        // The learned 51840000 pixels per second shows as 52 Mpixel/s in the text.
        QTest::newRow("learned copy figure")
            << QJsonObject{{"learnedPixelRates", QJsonObject{{"copy", 51840000.0}}}} << "measuredText"
            << "Safe picture path (live TV): demonstrably at least 52 Mpixel/s — 1080p at about 25 frames.\n"
               "The measurement shows what this device handled without stuttering. The picture is only scaled down when "
               "frames are really missing. The values belong to the picture path, not to the device — films and live TV "
               "take different routes.";
        QTest::newRow("no figure learned") << QJsonObject{} << "measuredText" << "";
        // Any chosen size, even 1.0, empties the measured text although a figure is stored.
        QTest::newRow("a size chosen hides the figures")
            << QJsonObject{{"videoScale", 1.0}, {"learnedPixelRates", QJsonObject{{"copy", 51840000.0}}}} << "measuredText" << "";
        QTest::newRow("intro off") << QJsonObject{{"introAus", true}} << "introSummary" << "Off — the app starts directly";
        QTest::newRow("start on wake") << QJsonObject{{"autoStartOnWake", true}} << "startSummary" << "Starts by itself";
        QTest::newRow("nothing learned: the starting value")
            << QJsonObject{{"bufferLearnedVod", 0}} << "learnedVodText" << "30 s (starting value)";
        QTest::newRow("learned live 48") << QJsonObject{{"bufferLearnedLive", 48}} << "learnedLiveText" << "48 s";
    }
    void pageTexts()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        SettingsRig rig;
        // Written before load(), so the store starts from exactly this JSON; keys left out take
        // their defaults.
        rig.dir.write("settings.json", QJsonDocument(stored).toJson());
        QVERIFY(QTest::qWaitFor([f = rig.store->load()] { return f.isFinished(); }, 10000));
        PlaybackSettingsPages pages(*rig.store);
        // The property is looked up by name through the meta-object system; property() takes a
        // const char*, hence toLatin1.
        QCOMPARE(pages.property(property.toLatin1()).toString(), expected);
    }

    void bufferVerdicts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        // Rows sit on both sides of each edge: 6/7 and 15/16, then 35 and 90 in the higher bands.
        QTest::newRow("6") << 6 << "Very tight — fast switching, sensitive to glitches.";
        QTest::newRow("7") << 7 << "Balanced for a stable network.";
        QTest::newRow("15") << 15 << "Balanced for a stable network.";
        QTest::newRow("16") << 16 << "Calm picture even with channels that deliver in bursts.";
        QTest::newRow("35") << 35 << "Calm picture even with channels that deliver in bursts.";
        QTest::newRow("90") << 90 << "Very large reserve — switching takes noticeably longer.";
    }
    void bufferVerdicts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(bufferVerdict(seconds), expected);
    }

    // Each setter stores its value in the file and says when it applies; a failed write says
    // so instead, and the value holds in memory so the page stays usable.
    void settersSaveAndTell()
    {
        SettingsRig rig;
        QVERIFY(QTest::qWaitFor([f = rig.store->load()] { return f.isFinished(); }, 10000));
        PlaybackSettingsPages pages(*rig.store);
        // Each signal carries the text and a duration in milliseconds (3000 here).
        QSignalSpy messages(&pages, &PlaybackSettingsPages::messageRequested);
        auto stored = [&rig](const char *key) { return QJsonDocument::fromJson(rig.dir.read("settings.json")).object().value(key); };

        pages.setSafeLive(false);
        // The message follows the write, so it is waited for, and after it the file already holds
        // the new value.
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Applies from the next channel you open."));
        QCOMPARE(messages.last().at(1).toInt(), 3000);
        QCOMPARE(stored("safeLiveDecoder"), QJsonValue(false));
        // introOn maps to the stored introAus inverted, so false stores true.
        pages.setIntroOn(false); // the switch shows the negation of the stored value
        QTRY_COMPARE(messages.size(), 2);
        QCOMPARE(stored("introAus"), QJsonValue(true));
        pages.chooseVideoScale(0.75);
        QTRY_COMPARE(messages.size(), 3);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Applies from the next picture you open."));
        QCOMPARE(stored("videoScale").toDouble(), 0.75);
        // 0.1 is raised to 0.4, as the check on videoScale below shows.
        pages.chooseVideoScale(0.1); // held to the smallest size
        // 500 seconds is held to 120 on save.
        pages.setBuffer(false, 500);
        pages.setMultiviewManual(3);
        // The three saves are waited on through the last file value; the message count is checked
        // only afterwards.
        QTRY_COMPARE(stored("bufferSecs").toInt(), 120);
        QCOMPARE(stored("bufferAuto"), QJsonValue(false));
        QCOMPARE(stored("videoScale").toDouble(), 0.4);
        QCOMPARE(stored("multiviewManuell").toInt(), 3);
        QTRY_COMPARE(messages.size(), 4); // the buffer and multiview saves say nothing when written

        // The write's temporary file cannot be made: the failure is told, not the promise.
        QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("settings.json.tmp")));
        pages.setSafeFilm(true);
        QTRY_COMPARE(messages.size(), 5);
        QCOMPARE(messages.last().at(0).toString(),
                 QStringLiteral("The change could not be saved. It applies only until Telvar closes."));
        QVERIFY(pages.safeFilm());
        // Resetting the learned buffers also sends a message, the sixth.
        pages.resetLearnedBuffers();
        QTRY_COMPARE(messages.size(), 6);
    }
};

// Runs without a GUI application, since these tests create no windows.
QTEST_GUILESS_MAIN(TestPlaybackSettings)
#include "tst_playbacksettings.moc"
