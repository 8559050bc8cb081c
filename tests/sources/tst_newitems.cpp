// First-seen marks: baselines, the 500 cap, removals under hidden categories, account
// switches, the file form and a damaged file.
#include "core/settingsstore.h"
#include "sources/store/newitemsstore.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {
// JSON written with single quotes, to keep the test texts readable.
QByteArray q(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}
QSet<int> range(int from, int to)
{
    QSet<int> out;
    for (int i = from; i <= to; ++i)
        out.insert(i);
    return out;
}

struct Fixture
{
    TempDataDir dir;
    TestClock clock;
    QSet<QString> hidden;
    NewItemsStore store{dir.path(), &clock, [this](const QString &s) { return !hidden.contains(s); }};

    void run(QFuture<void> f)
    {
        QDeadlineTimer deadline(10000);
        while (!f.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        store.waitForWrites();
    }
};
} // namespace

class TestNewItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void liveBaselineAndNewChannels();
    void liveCapAndHiddenCategories();
    void moviesNeedACompleteList();
    void seriesChangeTexts();
    void accountsAreLines();
    void fileFormAndDamagedFile();
};

void TestNewItems::liveBaselineAndNewChannels()
{
    Fixture f;
    QSignalSpy changes(&f.store, &NewItemsStore::changeCountChanged);
    f.run(f.store.updateLive(range(1, 10), "line-a"));
    QVERIFY(f.store.liveBase());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(f.store.countRecentLive(), 0);
    QCOMPARE(f.store.live().value(4), 0);

    f.clock.advance(60000);
    f.run(f.store.updateLive(range(1, 13), "line-a"));
    QCOMPARE(f.store.live().value(12), f.clock.nowMs());
    QCOMPARE(f.store.countRecentLive(), 3);
    // The same list again records nothing: no save, no notification.
    f.run(f.store.updateLive(range(1, 13), "line-a"));
    QCOMPARE(changes.count(), 2);
    f.clock.setWallTimeUs(f.clock.nowUs() + NewItemsStore::kRecentLiveMs * 1000);
    QCOMPARE(f.store.countRecentLive(), 3);
    f.clock.setWallTimeUs(f.clock.nowUs() + 1000);
    QCOMPARE(f.store.countRecentLive(), 0);
}

void TestNewItems::liveCapAndHiddenCategories()
{
    Fixture f;
    f.run(f.store.updateLive(range(1, 5), "a"));
    f.run(f.store.updateLive(range(1, 506), "a")); // 501 new: all baseline
    QCOMPARE(f.store.countRecentLive(), 0);
    QCOMPARE(f.store.live().size(), 506);
    f.hidden.insert("live");
    f.run(f.store.updateLive(range(1, 3) + QSet<int>{1000}, "a"));
    QVERIFY(f.store.live().contains(400)); // not removed while a category is hidden
    QVERIFY(f.store.live().value(1000) > 0);
    f.hidden.clear();
    f.run(f.store.updateLive(range(1, 3), "a"));
    QCOMPARE(f.store.live().size(), 3);
}

void TestNewItems::moviesNeedACompleteList()
{
    Fixture f;
    const QDateTime yearAgo = f.clock.now().addYears(-1);
    f.run(f.store.updateVod({{1, std::nullopt}}, "a", false));
    QVERIFY(!f.store.vodBase());
    QVERIFY(f.store.vod().isEmpty());
    QCOMPARE(f.store.changeCount(), 0);
    f.run(f.store.updateVod({{1, std::nullopt}, {2, yearAgo}}, "a", true));
    QVERIFY(f.store.vodBase());
    QCOMPARE(f.store.movieFirstSeen(1), 0);
    f.run(f.store.updateVod({{1, std::nullopt}, {2, yearAgo}, {3, yearAgo}}, "a", false));
    // Seen today, but dated by the provider's added date.
    QCOMPARE(f.store.vod().value(3), f.clock.nowMs());
    QCOMPARE(f.store.movieFirstSeen(3), yearAgo.toMSecsSinceEpoch());
    f.run(f.store.updateVod({{1, std::nullopt}}, "a", true));
    QCOMPARE(f.store.vod().keys(), QList<int>{1});
}

void TestNewItems::seriesChangeTexts()
{
    Fixture f;
    f.hidden.insert("series");
    f.run(f.store.noteSeries({{1, "100"}}, "a", true));
    QVERIFY(!f.store.seriesBase()); // no baseline while a series category is hidden
    f.hidden.clear();
    f.run(f.store.noteSeries({{1, "100"}, {2, ""}}, "a", true));
    QCOMPARE(f.store.firstSeen(1), 0);
    f.clock.advance(5000);
    f.run(f.store.noteSeries({{1, "200"}, {2, ""}}, "a"));
    QCOMPARE(f.store.firstSeen(1), f.clock.nowMs());
    const qint64 before = f.store.firstSeen(1);
    f.clock.advance(5000);
    f.run(f.store.noteSeries({{1, ""}}, "a")); // an empty text is never a change
    QCOMPARE(f.store.firstSeen(1), before);
    QVERIFY(f.store.series().contains(2)); // not complete: nothing removed
}

void TestNewItems::accountsAreLines()
{
    // One provider's two lines under one user name: one source key, but each line its own
    // marks; a line whose password changes keeps its marks.
    SettingsRig rig;
    SettingsStore &settings = *rig.store;
    QStringList keys;
    for (const char *id : {"a1", "b2", "a1"}) {
        const bool first = keys.isEmpty();
        settings.activateLineMap(LineMap::normalised(QJsonObject{
            {"id", id}, {"host", "http://tv.example"}, {"user", "anna"}, {"pass", first ? "one" : "two"}}));
        keys << settings.activeLineKey();
    }
    QCOMPARE(keys[0], keys[2]);
    QVERIFY(keys[0] != keys[1]);

    Fixture f;
    f.run(f.store.updateLive(range(1, 3), "key-of-line-1"));
    f.run(f.store.updateLive(range(1, 5), "key-of-line-2"));
    QCOMPARE(f.store.countRecentLive(), 0); // a new baseline for the other line
    f.run(f.store.updateLive(range(1, 3), "key-of-line-1"));
    QCOMPARE(f.store.countRecentLive(), 0);
    QCOMPARE(f.store.account(), QStringLiteral("key-of-line-1"));
}

void TestNewItems::fileFormAndDamagedFile()
{
    {
        Fixture f;
        f.run(f.store.updateLive(range(1, 2), "a"));
        f.run(f.store.noteSeries({{9, "m"}}, "a", true));
        QCOMPARE(f.dir.read("new_items.json"),
                 q("{'account':'a','vodBase':false,'seriesBase':true,'liveBase':true,'vod':{},"
                   "'live':{'1':0,'2':0},'series':{'9':{'seen':0,'mod':'m'}}}"));
        NewItemsStore again(f.dir.path(), &f.clock, [](const QString &) { return true; });
        again.load();
        QTRY_VERIFY(again.liveBase());
        QCOMPARE(again.series().value(9).mod, QStringLiteral("m"));
        QCOMPARE(again.live().size(), 2);
    }
    Fixture f;
    f.dir.write("new_items.json", q("{'account':'a','liveBase':true,'live':{'1':5,'x':2,'3':'no'}"));
    f.run(f.store.load());
    QVERIFY(!f.store.liveBase()); // a torn file is read as empty: a new baseline at worst
    f.dir.write("new_items.json", "");
    Fixture g;
    g.dir.write("new_items.json", q("{'account':'a','liveBase':true,'live':{'1':5,'x':2,'3':'no'}}"));
    g.run(g.store.load());
    QCOMPARE(g.store.live().keys(), QList<int>{1});
}

QTEST_GUILESS_MAIN(TestNewItems)
#include "tst_newitems.moc"
