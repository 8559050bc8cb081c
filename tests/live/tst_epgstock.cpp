// The programme stock: its file, the 12 h and 30 min rules, the line it belongs to and the
// debounced save, on the test clock.
#include "core/jsonfile.h"
#include "live/epgstock.h"
#include "support/awaitfuture.h"
#include "support/tempdatadir.h"
#include "liverig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Times are in milliseconds, the unit of the stock and the test clock: kMinute is 60,000 and kHour
// is 3,600,000.
constexpr qint64 kMinute = 60000;
constexpr qint64 kHour = 60 * kMinute;

// Programmes back to back from `fromMs`, the last one ending at `lastEndMs`.
QList<Programme> listEndingAt(qint64 fromMs, qint64 lastEndMs, int count = 3)
{
    QList<Programme> out;
    // Integer division leaves the remainder to the last programme, which always ends at lastEndMs.
    // For example, 0 to 100 with three programmes gives 0–33, 33–66 and 66–100.
    const qint64 step = (lastEndMs - fromMs) / count;
    for (int i = 0; i < count; ++i) {
        Programme p;
        p.title = QStringLiteral("Sendung %1").arg(i);
        p.startMs = fromMs + i * step;
        p.endMs = i + 1 == count ? lastEndMs : fromMs + (i + 1) * step;
        // Only the first programme gets a description, and it holds a line break. A saved file
        // therefore shows a present and an absent description, and whether the break survives.
        if (i == 0)
            p.description = QStringLiteral("Erste Zeile\nZweite Zeile");
        out.append(p);
    }
    return out;
}

// Members are built in declaration order, so the directory, clock and line exist before stock is
// constructed from them, and stock is destroyed before them.
struct StockRig
{
    TempDataDir dir;
    TestClock clock;
    HandLine line;
    EpgStock stock{dir.path(), line, &clock};

    // Tests may write the file after the rig is built but before load(), and they expect the
    // loaded content to come from that file.
    void load() { awaitFuture(stock.ready()); }
    QJsonObject file()
    {
        // Waits first for the stock's own save, then for the writes it handed to the file layer.
        // If no file exists, the parse yields an empty object.
        stock.pendingSave().waitForFinished();
        waitForPendingFileWrites();
        return QJsonDocument::fromJson(dir.read(QString::fromLatin1(EpgStock::kFileName))).object();
    }
};

} // namespace

class TestEpgStock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshness_data();
    void freshness();
    void roundTripAndFileForm();
    void readingRules_data();
    void readingRules();
    void fileOfAnotherLine();
    void lineSwitchEmptiesLazily();
    void burstOfPutsWritesOnce();
    void failedWriteKeepsContent();
};

void TestEpgStock::freshness_data()
{
    // The value -1 makes the stored fetch time zero rather than a time in the past.
    QTest::addColumn<qint64>("fetchedAgo"); // -1: no time recorded
    QTest::addColumn<qint64>("lastEndsIn");
    QTest::addColumn<bool>("used");
    // An entry is used only while its fetch is at most 12 h old and its last programme ends at
    // least 30 min from now, both boundaries included. A fetch time of zero skips the age rule.
    QTest::newRow("11:59 ago, ends in 31 min") << 11 * kHour + 59 * kMinute << 31 * kMinute << true;
    QTest::newRow("exactly 12 h ago") << 12 * kHour << 31 * kMinute << true;
    QTest::newRow("12 h 1 s ago") << 12 * kHour + 1000 << 31 * kMinute << false;
    QTest::newRow("ends in 29 min") << kHour << 29 * kMinute << false;
    QTest::newRow("ends in exactly 30 min") << kHour << 30 * kMinute << true;
    QTest::newRow("no fetch time, days old") << qint64(-1) << 31 * kMinute << true;
}

void TestEpgStock::freshness()
{
    QFETCH(qint64, fetchedAgo);
    QFETCH(qint64, lastEndsIn);
    QFETCH(bool, used);
    StockRig rig;
    const qint64 now = rig.clock.nowMs();
    // Written as a file, as an earlier run left it.
    EpgStockContent c;
    c.accessKey = rig.line.key;
    // Id 7 gets programmes from an hour ago to now + lastEndsIn, stamped with now - fetchedAgo, or
    // with zero for -1.
    c.entries.insert(7, {listEndingAt(now - kHour, now + lastEndsIn), fetchedAgo < 0 ? 0 : now - fetchedAgo});
    rig.dir.write(QString::fromLatin1(EpgStock::kFileName), encodeEpgStock(c, now));
    rig.load();
    QCOMPARE(rig.stock.entryIfFresh(7).has_value(), used);
    // An id that was never stored yields no entry in any row.
    QVERIFY(!rig.stock.entryIfFresh(8));
}

void TestEpgStock::roundTripAndFileForm()
{
    StockRig rig;
    rig.load();
    const qint64 now = rig.clock.nowMs();
    const QList<Programme> list = listEndingAt(now - kHour, now + 3 * kHour);
    rig.stock.put(42, list);
    // 10 minutes is under the 30 min rule, so 43 is saved but refused by entryIfFresh after the
    // reload.
    rig.stock.put(43, listEndingAt(now - kHour, now + 10 * kMinute)); // kept in the file, not used
    // An empty list is not stored, so the file gets no key 44.
    rig.stock.put(44, {});                                             // ignored
    // The save waits kSaveDelayMs on the test clock, so advancing exactly that far lets it run.
    rig.clock.advance(EpgStock::kSaveDelayMs);
    const QJsonObject file = rig.file();
    QCOMPARE(file.value(QLatin1String("zugang")).toString(), rig.line.key);
    const QJsonObject sender = file.value(QLatin1String("sender")).toObject();
    QCOMPARE(sender.keys(), (QStringList{QStringLiteral("42"), QStringLiteral("43")}));
    const QJsonObject entry = sender.value(QLatin1String("42")).toObject();
    // put stamps the entry with the clock's time at the moment of the put.
    QCOMPARE(entry.value(QLatin1String("geholt")).toInteger(), now);
    const QJsonArray items = entry.value(QLatin1String("eintraege")).toArray();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0).toObject().value(QLatin1String("d")).toString(), QStringLiteral("Erste Zeile\nZweite Zeile"));
    // A programme without a description is written without the "d" key.
    QVERIFY(!items.at(1).toObject().contains(QLatin1String("d")));
    // Keys in their fixed order.
    const QByteArray raw = rig.dir.read(QString::fromLatin1(EpgStock::kFileName));
    // The raw bytes show the fixed key order and no whitespace between keys and values.
    QVERIFY(raw.startsWith("{\"zugang\":"));
    QVERIFY(raw.contains("{\"geholt\":"));
    QVERIFY(raw.contains("{\"t\":\"Sendung 0\",\"s\":"));

    // The next run reads the same programmes back.
    EpgStock next(rig.dir.path(), rig.line, &rig.clock);
    awaitFuture(next.ready());
    QCOMPARE(next.entryIfFresh(42), std::optional<QList<Programme>>(list));
    QVERIFY(!next.entryIfFresh(43));
    // Content just read from the file counts as saved.
    QVERIFY(!next.isDirty());
}

void TestEpgStock::readingRules_data()
{
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QList<int>>("loaded");
    // Fetched at 1 ms, this entry is far older than 12 h, yet it loads. The age rule applies at
    // lookup, not at load.
    const QByteArray good = R"({"geholt":1,"eintraege":[{"t":"a","s":1,"e":99999999999999}]})";
    // A member whose name is not a number is skipped, while the numeric one stays.
    QTest::newRow("member not a number") << QByteArray("{\"abc\":" + good + ",\"5\":" + good + "}") << QList<int>{5};
    // A wrongly typed start or description rejects the whole file, not just its own entry.
    QTest::newRow("start as text empties all")
        << QByteArray("{\"5\":" + good + R"(,"6":{"eintraege":[{"t":"a","s":"1","e":99999999999999}]}})") << QList<int>{};
    QTest::newRow("description a number empties all")
        << QByteArray("{\"5\":" + good + R"(,"6":{"eintraege":[{"t":"a","d":3,"e":99999999999999}]}})") << QList<int>{};
    QTest::newRow("title a number is its text")
        << QByteArray(R"({"6":{"eintraege":[{"t":12,"s":1,"e":99999999999999}]}})") << QList<int>{6};
    // As the row name says, a list whose last programme has already ended is dropped at load.
    QTest::newRow("ended an hour ago")
        << QByteArray(R"({"6":{"eintraege":[{"t":"a","s":1,"e":1772362800000}]}})") << QList<int>{};
    // Elements that are not objects are skipped. An "eintraege" that is an object instead of an
    // array drops its entry, 7.
    QTest::newRow("elements not objects skipped")
        << QByteArray(R"({"6":{"eintraege":[1,{"t":"a","s":1,"e":99999999999999}]},"7":{"eintraege":{}}})")
        << QList<int>{6};
    QTest::newRow("not json") << QByteArray("{\"6\":") << QList<int>{};
}

void TestEpgStock::readingRules()
{
    QFETCH(QByteArray, sender);
    QFETCH(QList<int>, loaded);
    StockRig rig;
    rig.dir.write(QString::fromLatin1(EpgStock::kFileName),
                  "{\"zugang\":\"" + rig.line.key.toLatin1() + "\",\"sender\":" + sender + "}");
    rig.load();
    QList<int> ids = rig.stock.content().entries.keys();
    // Sorted so the comparison does not depend on the order in which entries.keys() returns ids.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, loaded);
    if (QByteArray(QTest::currentDataTag()) == "title a number is its text")
        QCOMPARE(rig.stock.content().entries.value(6).programmes.first().title, QStringLiteral("12"));
}

void TestEpgStock::fileOfAnotherLine()
{
    StockRig rig;
    const qint64 now = rig.clock.nowMs();
    EpgStockContent other;
    // A key of 64 'b' characters differs from the rig's line key, so load discards the whole file.
    other.accessKey = QStringLiteral("b").repeated(64);
    other.entries.insert(1, {listEndingAt(now, now + 5 * kHour), now});
    rig.dir.write(QString::fromLatin1(EpgStock::kFileName), encodeEpgStock(other, now));
    rig.load();
    QVERIFY(rig.stock.content().entries.isEmpty());
    QVERIFY(!rig.stock.entryIfFresh(1));
    rig.stock.put(2, listEndingAt(now, now + 5 * kHour));
    rig.clock.advance(EpgStock::kSaveDelayMs);
    const QJsonObject file = rig.file();
    QCOMPARE(file.value(QLatin1String("zugang")).toString(), rig.line.key);
    // The save writes the current line's key and only the entry put afterwards; entry 1 of the
    // other line is gone.
    QCOMPARE(file.value(QLatin1String("sender")).toObject().keys(), QStringList{QStringLiteral("2")});
}

void TestEpgStock::lineSwitchEmptiesLazily()
{
    StockRig rig;
    rig.load();
    const qint64 now = rig.clock.nowMs();
    rig.stock.put(1, listEndingAt(now, now + 5 * kHour));
    QVERIFY(rig.stock.entryIfFresh(1));
    // Changing the line's key directly has no effect on the stock until it is next asked.
    rig.line.key = QStringLiteral("c").repeated(64);
    QCOMPARE(rig.stock.content().entries.size(), 1); // nothing happens until the next lookup
    // This lookup sees the new key, refuses the entry and empties the content, key included.
    QVERIFY(!rig.stock.entryIfFresh(1));
    QVERIFY(rig.stock.content().entries.isEmpty());
    QVERIFY(rig.stock.content().accessKey.isEmpty());
}

void TestEpgStock::burstOfPutsWritesOnce()
{
    StockRig rig;
    rig.load();
    const qint64 now = rig.clock.nowMs();
    const QString name = QString::fromLatin1(EpgStock::kFileName);
    for (int i = 0; i < 10; ++i) {
        rig.stock.put(i, listEndingAt(now, now + 5 * kHour));
        // Puts land at 0, 300, …, 2,700 ms, and the clock ends at 3,000.
        rig.clock.advance(300); // ten puts within 3 seconds
    }
    // The clock now stands 1 ms short of kSaveDelayMs after the last put at 2,700. A delay counted
    // from the first put would already have written.
    rig.clock.advance(EpgStock::kSaveDelayMs - 301);
    rig.stock.pendingSave().waitForFinished();
    waitForPendingFileWrites();
    QVERIFY(!rig.dir.exists(name));
    // Exactly kSaveDelayMs after the last put, the single save of all ten entries runs.
    rig.clock.advance(1);
    QCOMPARE(rig.file().value(QLatin1String("sender")).toObject().size(), 10);
    QVERIFY(!rig.stock.isDirty());
    // Nothing changed: a save at quit writes nothing.
    rig.dir.write(name, "{}");
    awaitFuture(rig.stock.save());
    waitForPendingFileWrites();
    QCOMPARE(rig.dir.read(name), QByteArray("{}"));
}

void TestEpgStock::failedWriteKeepsContent()
{
    StockRig rig;
    rig.load();
    const qint64 now = rig.clock.nowMs();
    // The hook fails every write at the temp-file step, so the debounced save fails.
    setWriteFaultHook([](WriteStep step, const QString &) { return step == WriteStep::Temp; });
    rig.stock.put(1, listEndingAt(now, now + 5 * kHour));
    rig.clock.advance(EpgStock::kSaveDelayMs);
    rig.stock.pendingSave().waitForFinished();
    waitForPendingFileWrites();
    setWriteFaultHook({});
    // The failed save leaves the entry in memory.
    QVERIFY(rig.stock.entryIfFresh(1));
    rig.stock.put(2, listEndingAt(now, now + 5 * kHour));
    rig.stock.flush(); // at quit, without waiting for the timer
    // Both entries are written, so entry 1, whose save failed, was kept for the next write.
    QCOMPARE(rig.file().value(QLatin1String("sender")).toObject().size(), 2);
}

QTEST_GUILESS_MAIN(TestEpgStock)
#include "tst_epgstock.moc"
