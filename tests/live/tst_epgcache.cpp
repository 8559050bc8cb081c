// The programme cache against a provider on loopback: shared fetches, the four slots, the
// 2 h rule, failures, other kinds of line, the stock before the network, and line changes.
#include "live/epgcache.h"
#include "live/epgstock.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "liverig.h"

#include <QtTest>

using Response = HttpServerFixture::Response;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMinute = 60000;

// A listing of one programme per stream that runs from now for five hours, titled by the
// stream id, so that a test sees which stream an answer belongs to.
QByteArray listingFor(const QString &streamId, qint64 nowMs)
{
    const qint64 s = nowMs / 1000;
    return QStringLiteral(R"({"epg_listings":[{"title":"%1","start_timestamp":"%2","stop_timestamp":%3}]})")
        .arg(QString::fromLatin1(QString(QStringLiteral("Sender ") + streamId).toUtf8().toBase64()))
        .arg(s)
        .arg(s + 5 * 3600)
        .toUtf8();
}

struct CacheRig : GuideRig
{
    HttpServerFixture server;
    TempDataDir dir;
    std::unique_ptr<EpgStock> stock;
    std::unique_ptr<EpgCache> cache;
    QStringList asked; // stream ids in the order the provider got them
    QSet<QString> empty; // streams the provider has no programmes for

    explicit CacheRig(std::chrono::milliseconds delay = 0ms)
    {
        server.start();
        line.line.server = server.baseUrl().toString();
        line.line.hosts = {line.line.server};
        const qint64 now = clock.nowMs();
        server.addRoute("GET", QStringLiteral("/player_api.php"), [this, now, delay](const HttpServerFixture::Request &r) {
            const QString id = r.query.queryItemValue(QStringLiteral("stream_id"));
            QMetaObject::invokeMethod(&server, [this, id] { asked << id; }, Qt::QueuedConnection);
            Response out = Response::json(empty.contains(id) ? QByteArray(R"({"epg_listings":[]})") : listingFor(id, now));
            out.delay = delay;
            return out;
        });
        stock = std::make_unique<EpgStock>(dir.path(), line, &clock);
        cache = std::make_unique<EpgCache>(line, *stock, services());
    }
    EpgAnswer lookup(int id) { return awaitFuture(cache->programmesFor(id), &clock); }
    QString titleOf(const EpgAnswer &a) const { return a.programmes.isEmpty() ? QString() : a.programmes.first().title; }
};

} // namespace

class TestEpgCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sharedFetchAndTwoHours();
    void fourSlotsInOrder();
    void failuresAreNotKept_data();
    void failuresAreNotKept();
    void otherKindsAskNobody();
    void preferredThenOwn();
    void stockBeforeNetwork();
    void settingsChangeEmptiesCache();
    void answerOfThePreviousLineIsDropped();
    void refusedIsNotAnEmptyGuide();
};

void TestEpgCache::sharedFetchAndTwoHours()
{
    CacheRig rig;
    auto first = rig.cache->programmesFor(42);
    auto second = rig.cache->programmesFor(42);
    const EpgAnswer a = awaitFuture(first, &rig.clock);
    const EpgAnswer b = awaitFuture(second, &rig.clock);
    QCOMPARE(rig.server.requestCount(), 1);
    QCOMPARE(rig.titleOf(a), QStringLiteral("Sender 42"));
    QCOMPARE(a.programmes, b.programmes);

    // Fresh for 1 h 59 min, stale at 2 h: then asked again (the stock's entry is left out
    // by taking the stream's programmes from its file away).
    const qint64 fetched = rig.clock.nowMs();
    rig.clock.setWallTimeUs((fetched + 119 * kMinute) * 1000);
    QVERIFY(rig.cache->cached(42));
    QVERIFY(rig.cache->cachedEither(7, 42));
    rig.clock.setWallTimeUs((fetched + 120 * kMinute) * 1000);
    QVERIFY(!rig.cache->cached(42));
    rig.line.key = QStringLiteral("d").repeated(64); // the stock forgets, the cache is asked
    rig.lookup(42);
    QCOMPARE(rig.server.requestCount(), 2);
}

void TestEpgCache::fourSlotsInOrder()
{
    CacheRig rig(400ms);
    QList<QFuture<EpgAnswer>> pending;
    for (int id = 1; id <= 6; ++id)
        pending << rig.cache->programmesFor(id);
    QVERIFY(QTest::qWaitFor([&] { return rig.cache->activeFetches() + rig.cache->waitingFetches() == 6; }));
    QCOMPARE(rig.cache->activeFetches(), 4);
    QCOMPARE(rig.cache->waitingFetches(), 2);
    for (int i = 0; i < pending.size(); ++i)
        QCOMPARE(rig.titleOf(awaitFuture(pending.at(i), &rig.clock)), QStringLiteral("Sender %1").arg(i + 1));
    // Four went out at once (their order on the wire is the connections'), the waiting two
    // only after them.
    QCOMPARE(rig.asked.size(), 6);
    QCOMPARE(QSet<QString>(rig.asked.begin(), rig.asked.begin() + 4), (QSet<QString>{"1", "2", "3", "4"}));
    QCOMPARE(QSet<QString>(rig.asked.begin() + 4, rig.asked.end()), (QSet<QString>{"5", "6"}));
    QCOMPARE(rig.cache->activeFetches(), 0);
}

void TestEpgCache::failuresAreNotKept_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("error status") << 500 << QByteArray("{}");
    QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>");
    QTest::newRow("entry not an object") << 200 << QByteArray(R"({"epg_listings":["x"]})");
}

void TestEpgCache::failuresAreNotKept()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    CacheRig rig;
    rig.server.addRoute("GET", QStringLiteral("/player_api.php"), Response(status, body, "application/json"));
    auto a = rig.cache->programmesFor(3);
    auto b = rig.cache->programmesFor(3);
    QVERIFY(awaitFuture(a, &rig.clock).programmes.isEmpty());
    QVERIFY(awaitFuture(b, &rig.clock).programmes.isEmpty());
    QVERIFY(!awaitFuture(b, &rig.clock).refused);
    QVERIFY(!rig.cache->cached(3));
    rig.lookup(3);
    QCOMPARE(rig.server.requestCount(), 2);
}

void TestEpgCache::otherKindsAskNobody()
{
    CacheRig rig;
    for (SourceKind kind : {SourceKind::m3u, SourceKind::stalker, SourceKind::ard}) {
        rig.line.line.kind = kind;
        QVERIFY(rig.lookup(int(kind) + 10).programmes.isEmpty());
    }
    QCOMPARE(rig.server.requestCount(), 0);
}

void TestEpgCache::preferredThenOwn()
{
    CacheRig rig;
    rig.empty << QStringLiteral("7");
    const EpgAnswer a = awaitFuture(rig.cache->programmesForEither(7, 9), &rig.clock);
    QCOMPARE(rig.titleOf(a), QStringLiteral("Sender 9"));
    QCOMPARE(rig.asked, (QStringList{"7", "9"}));
    // The empty answer of 7 is a result, kept like any other.
    QCOMPARE(rig.cache->cached(7), std::optional<QList<Programme>>(QList<Programme>{}));
    QCOMPARE(rig.titleOf(EpgAnswer{*rig.cache->cachedEither(7, 9)}), QStringLiteral("Sender 9"));
    QVERIFY(awaitFuture(rig.cache->programmesForEither(8, 8), &rig.clock).programmes.size() == 1);
    QCOMPARE(rig.asked, (QStringList{"7", "9", "8"}));
}

void TestEpgCache::stockBeforeNetwork()
{
    CacheRig rig;
    rig.lookup(5);
    QCOMPARE(rig.server.requestCount(), 1);
    awaitFuture(rig.stock->save());
    // The next run: a new stock on the same folder, a new cache.
    EpgStock stock(rig.dir.path(), rig.line, &rig.clock);
    EpgCache cache(rig.line, stock, rig.services());
    QCOMPARE(rig.titleOf(awaitFuture(cache.programmesFor(5), &rig.clock)), QStringLiteral("Sender 5"));
    QCOMPARE(rig.server.requestCount(), 1);
}

void TestEpgCache::settingsChangeEmptiesCache()
{
    SettingsRig settings;
    QVERIFY(settings.load());
    settings.changeLines([](LineSettings &l) {
        l.kind = SourceKind::m3u;
        l.playlistUrl = QStringLiteral("http://127.0.0.1:9/liste.m3u");
    });
    SettingsActiveLine line(*settings.store, *settings.failover);
    TempDataDir dir;
    EpgStock stock(dir.path(), line, &settings.clock);
    ProviderRequestCap cap(QString(), &settings.clock);
    EpgCache cache(line, stock, {&settings.clock, settings.failover.get(), &cap});
    awaitFuture(cache.programmesFor(1), &settings.clock); // a playlist line: an empty result
    QVERIFY(cache.cached(1));
    settings.store->bumpChangeCounter();
    QVERIFY(!cache.cached(1));
}

void TestEpgCache::answerOfThePreviousLineIsDropped()
{
    CacheRig rig(300ms);
    HttpServerFixture second;
    QVERIFY(second.start());
    auto pending = rig.cache->programmesFor(11);
    QVERIFY(rig.server.waitForRequests(1));
    rig.line.switchTo(second.baseUrl().toString(), QStringLiteral("e").repeated(64));
    const EpgAnswer a = awaitFuture(pending, &rig.clock);
    QVERIFY(a.programmes.isEmpty());
    QVERIFY(!rig.cache->cached(11));
    QVERIFY(rig.stock->content().entries.isEmpty());
}

void TestEpgCache::refusedIsNotAnEmptyGuide()
{
    CacheRig rig;
    for (int i = 0; i < ProviderRequestCap::kGuidePerHour; ++i) {
        rig.clock.advance(ProviderRequestCap::kSpacingMs);
        QVERIFY(awaitFuture(rig.cap.acquire(RequestBudget::guide), &rig.clock, 10));
    }
    const EpgAnswer a = rig.lookup(4);
    QVERIFY(a.refused);
    QVERIFY(a.programmes.isEmpty());
    QVERIFY(!rig.cache->cached(4));
    QCOMPARE(rig.server.requestCount(), 0);
    // The catalogue keeps its share of the hour.
    QVERIFY(awaitFuture(rig.cap.acquire(), &rig.clock, 10));
}

QTEST_GUILESS_MAIN(TestEpgCache)
#include "tst_epgcache.moc"
