// What the live player keeps about quality variants: the measurement store and its write
// rule, the choice and good-variant stores, their files in a temporary data folder, the text
// forms of a measurement, and the variants of the channel on screen ranked by measurements.

#include "support/awaitfuture.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include "core/jsonfile.h"
#include "playback/livevariants.h"
#include "playback/variantstores.h"
#include "sources/providers/qualityvariants.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Builds a measurement in which zero width, kbps or fps and a null interlaced flag stand for
// unknown; atMs keeps its default.
StreamMeasurement measured(int height, int kbps = 0, double fps = 0, std::optional<bool> interlaced = std::nullopt,
                           int width = 0)
{
    StreamMeasurement m;
    m.width = width;
    m.height = height;
    m.kbps = kbps;
    m.fps = fps;
    m.interlaced = interlaced;
    return m;
}

// Waits for the stores' pending background writes before reading, otherwise the file could still
// hold older content. Text that is not a JSON object gives an empty QJsonObject.
QJsonObject fileOf(const TempDataDir &dir, const QString &name)
{
    waitForPendingFileWrites();
    return QJsonDocument::fromJson(dir.read(name)).object();
}

// The name decides which variant group a channel joins; the URL differs only by id.
Channel channel(int id, const QString &name)
{
    Channel c;
    c.id = id;
    c.name = name;
    c.url = QStringLiteral("http://127.0.0.1/live/u/p/%1.ts").arg(id);
    return c;
}

QList<int> idsOf(const QList<Channel> &channels)
{
    QList<int> out;
    for (const Channel &c : channels)
        out << c.id;
    return out;
}

} // namespace

class TestVariantStores : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Zero kbps or fps leaves that part out, and zero height leaves the resolution out. Unknown
    // interlacing reads as p.
    void textForms_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("interlaced"); // -1 unknown
        QTest::addColumn<QString>("label");
        // 8450 kbps is 8.45 Mbit/s and rounds up to 8.5; an interlaced value of 1 gives the i.
        QTest::newRow("all known") << 1080 << 8450 << 25.0 << 1 << QString::fromUtf8("1080i · 25 fps · 8.5 Mbit/s");
        QTest::newRow("height only") << 720 << 0 << 0.0 << -1 << "720p";
        QTest::newRow("29.97 rounds up, whole megabits keep a decimal")
            << 720 << 12000 << 29.97 << 0 << QString::fromUtf8("720p · 30 fps · 12.0 Mbit/s");
        QTest::newRow("half a frame rounds away from zero") << 576 << 0 << 24.5 << -1 << QString::fromUtf8("576p · 25 fps");
        QTest::newRow("no height") << 0 << 5000 << 50.0 << 0 << QString::fromUtf8("50 fps · 5.0 Mbit/s");
        // 8449 kbps is 8.449 Mbit/s, below the half, so it reads 8.4.
        QTest::newRow("a twentieth rounds up") << 1080 << 8449 << 0.0 << 0 << QString::fromUtf8("1080p · 8.4 Mbit/s");
    }
    void textForms()
    {
        QFETCH(int, height);
        QFETCH(int, kbps);
        QFETCH(double, fps);
        QFETCH(int, interlaced);
        QFETCH(QString, label);
        // -1 maps to an unknown flag, 1 to interlaced and 0 to progressive.
        const auto m = measured(height, kbps, fps, interlaced < 0 ? std::nullopt : std::optional<bool>(interlaced == 1));
        QCOMPARE(m.label(), label);
    }

    // version() counts stored writes; each one rewrites stream_quality.json, keyed by channel id.
    void recordWritesOnlyWhatChanged()
    {
        TempDataDir dir;
        TestClock clock;
        StreamQualityStore store(dir.path(), &clock);
        QVERIFY(finishes(store.load()));
        QVERIFY(finishes(store.record(4711, measured(1080, 8250, 50.4, false, 1920))));
        QCOMPARE(store.version(), 1);
        const QJsonObject first = fileOf(dir, "stream_quality.json").value("4711").toObject();
        // A full measurement has six fields: w, h, kbps, fps, int and at.
        QCOMPARE(first.keys().size(), 6);
        QCOMPARE(first.value("kbps").toInt(), 8250);
        // toBool(true) would return true for a missing key, so this passes only if int is stored
        // as false.
        QCOMPARE(first.value("int").toBool(true), false);
        // Pins the order of the fields in the written bytes, not just their values.
        QVERIFY(dir.read("stream_quality.json").startsWith("{\"4711\":{\"w\":1920,\"h\":1080,\"kbps\":8250,\"fps\":50.4,"));

        // Within 300 kbit/s and 1 fps: nothing happens.
        QVERIFY(finishes(store.record(4711, measured(1080, 8000, 50.0, false, 1920))));
        // 8000 is 250 below 8250 and 50.0 is 0.4 from 50.4, both inside the limits, so neither the
        // version nor the stored kbps changes.
        QCOMPARE(store.version(), 1);
        QCOMPARE(store.measurementOf(4711)->kbps, 8250);
        // 300 above: stored.
        QVERIFY(finishes(store.record(4711, measured(1080, 8550, 50.0, false, 1920))));
        // 8550 is exactly 300 above 8250, so reaching the limit already counts as a change.
        QCOMPARE(store.version(), 2);
        QCOMPARE(fileOf(dir, "stream_quality.json").value("4711").toObject().value("kbps").toInt(), 8550);

        // Same height with unknown figures: the stored ones stay, width and time are new.
        clock.advance(1000);
        // Same 1080 height with unknown kbps, fps and interlacing, but a new width and a time one
        // second later.
        auto unknown = measured(1080, 0, 0, std::nullopt, 1440);
        unknown.atMs = clock.nowMs();
        QVERIFY(finishes(store.record(4711, unknown)));
        const StreamMeasurement merged = *store.measurementOf(4711);
        QCOMPARE(merged.kbps, 8550);
        QCOMPARE(merged.fps, 50.0);
        QCOMPARE(merged.interlaced, std::optional<bool>(false));
        QCOMPARE(merged.width, 1440);
        // This merge is also a stored write: the version reaches 3, as the final check of 4 shows.
        QCOMPARE(merged.atMs, clock.nowMs());

        // Another height replaces the entry wholly, unknown figures included.
        QVERIFY(finishes(store.record(4711, measured(720))));
        // The whole entry now equals the new measurement, so the old kbps, fps, flag and width are
        // gone, and unknown fields are not written.
        QCOMPARE(*store.measurementOf(4711), measured(720));
        const QJsonObject last = fileOf(dir, "stream_quality.json").value("4711").toObject();
        QVERIFY(!last.contains("fps") && !last.contains("int"));
        QCOMPARE(store.version(), 4);
    }

    // Only entry 1 survives, because it is exactly kKeepMs old while 2 is one millisecond older.
    // Entry 3 has height 0, 4 has no height, x is not a numeric key and 5 is not an object.
    void loadKeepsThirtyDays()
    {
        TempDataDir dir;
        TestClock clock;
        const qint64 now = clock.nowMs();
        const qint64 keep = StreamQualityStore::kKeepMs;
        dir.write("stream_quality.json",
                  QStringLiteral("{\"1\":{\"w\":1280,\"h\":720,\"kbps\":3000,\"at\":%1},"
                                 "\"2\":{\"h\":1080,\"at\":%2},"
                                 "\"3\":{\"w\":1,\"h\":0,\"at\":%1},\"4\":{\"w\":1,\"at\":%1},\"x\":{\"h\":720,\"at\":%1},"
                                 "\"5\":7}")
                      .arg(now - keep)
                      .arg(now - keep - 1)
                      .toUtf8());
        StreamQualityStore store(dir.path(), &clock);
        QVERIFY(finishes(store.load()));
        QCOMPARE(store.size(), 1);
        QCOMPARE(store.measurementOf(1)->height, 720);
        // A load does not count as a write.
        QCOMPARE(store.version(), 0);
        // The next write leaves the dropped entries out.
        QVERIFY(finishes(store.record(9, measured(480))));
        // The dropped entries are not carried into the rewritten file, which holds only 1 and the
        // new 9.
        QCOMPARE(fileOf(dir, "stream_quality.json").keys(), (QStringList{"1", "9"}));
        // A load is never repeated in a run.
        dir.write("stream_quality.json", "{}");
        QVERIFY(finishes(store.load()));
        // Still two entries in memory, because the second load left the store as it was.
        QCOMPARE(store.size(), 2);
    }

    // The third row shows that one wrongly typed field discards every entry of the file, not only
    // its own.
    void badFilesGiveAnEmptyStore_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("entries");
        QTest::newRow("not json") << QByteArray("{\"1\":{\"h\":7") << 0;
        QTest::newRow("a list") << QByteArray("[1,2]") << 0;
        QTest::newRow("text under a number key ends the load") << QByteArray("{\"1\":{\"h\":\"720\"}}") << 0;
    }
    void badFilesGiveAnEmptyStore()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, entries);
        TempDataDir dir;
        TestClock clock;
        dir.write("stream_quality.json", bytes);
        StreamQualityStore store(dir.path(), &clock);
        QVERIFY(finishes(store.load()));
        QCOMPARE(store.size(), entries);
        // After a bad file the store still writes, and the file then holds only the new entry.
        QVERIFY(finishes(store.record(3, measured(576))));
        QCOMPARE(fileOf(dir, "stream_quality.json").keys(), QStringList{"3"});
    }

    // Every id counts as included until it is switched off. Per group key, switched-off ids are
    // written under aus in switching order and a manual choice under wahl.
    void choicesOfAGroup()
    {
        TempDataDir dir;
        const QString key = QStringLiteral("de news 24");
        {
            VariantChoiceStore store(dir.path());
            QVERIFY(finishes(store.load()));
            QVERIFY(store.isIncluded(key, 4711));
            QVERIFY(finishes(store.setIncluded(key, 4711, true))); // already included: no file
            QVERIFY(!dir.exists("variant_auswahl.json"));
            for (int id : {4712, 4713, 4711})
                store.setIncluded(key, id, false);
            store.setManualChoice(key, 4711);
            store.setManualChoice(QStringLiteral("other"), 5);
            store.setIncluded(QString(), 1, false); // no key, nothing stored
            store.setManualChoice(QString(), 1);
            QCOMPARE(fileOf(dir, "variant_auswahl.json"),
                     QJsonDocument::fromJson(R"({"de news 24":{"aus":[4712,4713,4711],"wahl":4711},"other":{"wahl":5}})")
                         .object());
            // Re-including 4713 takes it off the aus list and leaves 4712 off.
            store.setIncluded(key, 4713, true);
            QVERIFY(store.isIncluded(key, 4713));
            QVERIFY(!store.isIncluded(key, 4712));
            // Flushes the last write so the next store reads the final state.
            waitForPendingFileWrites();
        }
        {
            VariantChoiceStore again(dir.path());
            QVERIFY(finishes(again.load()));
            // A new store on the same folder reads back the exclusions and the choice.
            QVERIFY(!again.isIncluded(key, 4711));
            QVERIFY(again.isIncluded(key, 4713));
            QCOMPARE(again.manualChoiceOf(key), 4711);
            // Ticking all back removes the group's list, the choice stays.
            again.setIncluded(key, 4711, true);
            again.setIncluded(key, 4712, true);
            QCOMPARE(fileOf(dir, "variant_auswahl.json").value(key).toObject(), QJsonObject({{"wahl", 4711}}));
        }
        // In these malformed groups, an empty aus list still loads its choice and n, which is not
        // an object, gives no choice. In m's mixed list the 7 still counts as off.
        dir.write("variant_auswahl.json", R"({"k":{"aus":[],"wahl":5},"n":3,"m":{"aus":[7,"x",7.9]}})");
        VariantChoiceStore third(dir.path());
        QVERIFY(finishes(third.load()));
        QCOMPARE(third.manualChoiceOf("k"), 5);
        QVERIFY(third.isIncluded("k", 5));
        QVERIFY(!third.isIncluded("m", 7));
        QCOMPARE(third.manualChoiceOf("n"), 0);
    }

    // An empty key is not remembered, forget drops a group and forgetting an unknown one changes
    // nothing; an unknown key reads 0.
    void goodVariants()
    {
        TempDataDir dir;
        GoodVariantStore store(dir.path());
        QVERIFY(finishes(store.load()));
        store.remember("de news 24", 4712);
        store.remember("", 1);
        store.remember("sport 1", 9);
        store.forget("sport 1");
        store.forget("never there");
        QCOMPARE(fileOf(dir, "good_variants.json"), QJsonObject({{"de news 24", 4712}}));
        GoodVariantStore again(dir.path());
        QVERIFY(finishes(again.load()));
        QCOMPARE(again.goodVariantOf("de news 24"), 4712);
        QCOMPARE(again.goodVariantOf("sport 1"), 0);
    }

    // Ticks faster than the disk: the file ends with the newest content, written atomically.
    void quickChangesEndWithTheNewest()
    {
        TempDataDir dir;
        VariantChoiceStore store(dir.path());
        QVERIFY(finishes(store.load()));
        // Odd ids are switched off and even ones on, giving 100 odd ids from 1 to 199.
        for (int id = 1; id <= 200; ++id)
            store.setIncluded("g", id, id % 2 == 0 ? true : false);
        store.setIncluded("g", 199, true);
        const QJsonObject file = fileOf(dir, "variant_auswahl.json");
        // 199 was included again, so 99 of the 100 odd ids remain.
        QCOMPARE(file.value("g").toObject().value("aus").toArray().size(), 99);
        // No temporary file is left behind, and a .bak file exists next to the written one.
        QVERIFY(!dir.exists("variant_auswahl.json.tmp"));
        QVERIFY(dir.exists("variant_auswahl.json.bak"));
    }

    // Channels 1, 2, 4 and 5 share one group key from their names, while Sport 1 stands alone.
    void measuredHeightsRankVariants()
    {
        TempDataDir dir;
        TestClock clock;
        StreamQualityStore quality(dir.path(), &clock);
        VariantChoiceStore choices(dir.path());
        QVERIFY(finishes(quality.load()));
        const QList<Channel> list{channel(1, "News 24 RAW"), channel(2, "News 24 HD"), channel(3, "Sport 1"),
                                  channel(4, "News 24 FHD"), channel(5, "News 24 HD")};
        LiveVariants live(quality, choices);
        live.setLookupList(list);
        const Channel onScreen = list.at(1);
        // Unmeasured, they order FHD, HD, RAW, and the unmeasured RAW channel has rank -1.
        QCOMPARE(idsOf(live.variants(onScreen)), (QList<int>{4, 2, 1})); // the second unmeasured HD is a copy
        QCOMPARE(QualityVariants::qualityRank(list.at(0), &quality), -1);

        // Measured at 1080, the RAW copy ranks with FHD and, earlier in the list, comes first.
        QVERIFY(finishes(quality.record(1, measured(1080))));
        QCOMPARE(QualityVariants::qualityRank(list.at(0), &quality), 1080);
        // Channel 1 now ties with FHD channel 4 at 1080 and comes first because it sits at index 0
        // and channel 4 at index 3.
        QCOMPARE(idsOf(live.variants(onScreen)), (QList<int>{1, 4, 2}));
        // An HD copy measured at 720 is a duplicate of the unmeasured one; at 1080 it is not.
        QVERIFY(finishes(quality.record(5, measured(720))));
        QCOMPARE(idsOf(live.variants(onScreen)), (QList<int>{1, 4, 2}));
        QVERIFY(finishes(quality.record(5, measured(1080))));
        // At 1080, channel 5 follows channels 1 and 4 by list position and comes ahead of channel
        // 2.
        QCOMPARE(idsOf(live.variants(onScreen)), (QList<int>{1, 4, 5, 2}));

        // The bundled rows of the live TV screen group the same way.
        const QualityVariants::Groups groups = QualityVariants::groupVariants(list, &quality);
        QCOMPARE(groups.size(), 2);
        // members holds list indices: 0, 3, 4 and 1 are channels 1, 4, 5 and 2, the same order as
        // variants().
        QCOMPARE(groups.members.mid(0, groups.count(0)), (QList<int>{0, 3, 4, 1}));

        // Switched-off variants leave the automation's list.
        QVERIFY(!live.isAutomationOff(onScreen));
        choices.setIncluded(QualityVariants::keyOf(onScreen), 2, false);
        // Switching off channel 2 removes it from the allowed variants.
        QCOMPARE(idsOf(live.allowedVariants(onScreen)), (QList<int>{1, 4, 5}));
        QVERIFY(live.isAutomationOff(onScreen)); // the channel on screen itself is off
        // Channel 4 is still allowed, so the automation stays on for it.
        QVERIFY(!live.isAutomationOff(list.at(3)));
        for (int id : {1, 4, 5})
            choices.setIncluded(QualityVariants::keyOf(onScreen), id, false);
        // With every variant off nothing is allowed, and the automation is off for channel 4 as
        // well.
        QVERIFY(live.allowedVariants(list.at(3)).isEmpty());
        QVERIFY(live.isAutomationOff(list.at(3)));

        // A list without the channel's key gives no variants, and the automation is off.
        live.setLookupList({channel(3, "Sport 1")});
        QVERIFY(live.variants(onScreen).isEmpty());
        QVERIFY(live.isAutomationOff(onScreen));
    }
};

QTEST_GUILESS_MAIN(TestVariantStores)
#include "tst_variantstores.moc"
