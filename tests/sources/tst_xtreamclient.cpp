// The Xtream client against a provider of our own on loopback; timed rules on the test clock.
#include "core/jsonfile.h"
#include "core/log.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/logintest.h"
#include "sources/providers/provideraccountstatus.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/movielistcache.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"
#include "support/awaitfuture.h"

#include <QFile>
#include <QtTest>

using Response = HttpServerFixture::Response;
using namespace std::chrono_literals;

namespace {

// One test clock drives the host failover and the request cap. Advancing it moves every timed rule
// at once, and services() passes all three to a source.
struct Rig
{
    TestClock clock;
    HostFailover failover{&clock};
    ProviderRequestCap cap{QString(), &clock};
    CatalogueSources services() { return {&clock, &failover, &cap}; }
};

// The user name has a space, and the password has "&" and "+", so tests can check how the query is
// percent-encoded. hosts defaults to the server alone.
SourceConnection connectionTo(const QString &server, const QStringList &hosts = {})
{
    SourceConnection c;
    c.server = server;
    c.user = QStringLiteral("us er");
    c.password = QStringLiteral("p&w+d");
    c.hosts = hosts.isEmpty() ? QStringList{server} : hosts;
    return c;
}

} // namespace

class TestXtreamClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Takes all buffered log lines, so each test's log checks see only the lines it produced.
    void init() { LogBuffer::takeAll(); }
    void capSpacingAndOrder();
    void capHourlyWindow();
    void capDayFile();
    void capIgnoresWallClockSteps();
    void requestCarriesAccountAndUserAgent();
    void refusedAddressIsRetriedThenFails();
    void failoverMovesToSecondAddress();
    void receiveTimeoutIsNotRetried();
    void capRefusalIsReportedAsRefused();
    void httpErrorsAndTruncatedBodies_data();
    void httpErrorsAndTruncatedBodies();
    void listsLoadInBackgroundAndLog();
    void emptyCategoriesTwiceFail();
    void detailsAndCompleteMovie();
    void otherKindsWithoutSource();
    void accountStatus();
    void loginVerdicts_data();
    void loginVerdicts();
    void loginSilentServerAndBadAddresses();
    void movieListCacheSharesAndReloads();
    void movieListCacheMemoryAndFailure();
};

void TestXtreamClient::capSpacingAndOrder()
{
    TestClock clock;
    ProviderRequestCap cap(QString(), &clock);
    QList<qint64> at;
    QList<int> order;
    const qint64 start = clock.nowMs();
    for (int i = 0; i < 3; ++i)
        cap.acquire().then([&, i](bool ok) { QVERIFY(ok); at << clock.nowMs() - start; order << i; });
    // Each step handles pending events and then moves the clock 25 ms, so the recorded times are
    // accurate to within one step.
    for (int i = 0; i < 20 && at.size() < 3; ++i) {
        QCoreApplication::processEvents();
        clock.advance(25);
    }
    QCOMPARE(order, (QList<int>{0, 1, 2}));
    QCOMPARE(at[0], 0);
    // The spacing between grants: the second comes 250 to under 300 ms after the first, and the
    // third 500 to under 550 ms after.
    QVERIFY(at[1] >= 250 && at[1] < 300);
    QVERIFY(at[2] >= 500 && at[2] < 550);
    clock.advance(1000);
    const qint64 before = clock.nowMs();
    QVERIFY(awaitFuture(cap.acquire()));
    // After a full second of no requests, the next acquire is granted without the clock moving.
    QCOMPARE(clock.nowMs(), before); // a second later: no wait
}

void TestXtreamClient::capHourlyWindow()
{
    TestClock clock;
    ProviderRequestCap cap(QString(), &clock);
    // Spaces kPerHour grants 300 ms apart. The asserts below show the window then holds 900.
    for (int i = 0; i < ProviderRequestCap::kPerHour; ++i) {
        clock.advance(300);
        QVERIFY(awaitFuture(cap.acquire(), &clock, 10));
    }
    clock.advance(300);
    // One more acquire inside the hour is refused with false, and the emergency-stop line is
    // logged.
    QVERIFY(!awaitFuture(cap.acquire(), &clock, 10));
    QVERIFY(logTexts().contains(QStringLiteral("NOTAUS Anbieter: 900 Anfragen in der letzten Stunde — weitere werden abgewiesen.")));
    QCOMPARE(cap.windowSize(), 900); // refusals are not entered
    // Brings the clock just past the point where the first grant, made about 300 ms after start,
    // drops out of the hour window. The next acquire is then granted again.
    clock.advance(ProviderRequestCap::kWindowMs - 900 * 300 + 400);
    QVERIFY(awaitFuture(cap.acquire(), &clock, 10));
}

void TestXtreamClient::capDayFile()
{
    TempDataDir dir;
    TestClock clock; // 2026-03-01 12:00 UTC
    // Seeds the day file with 37 requests already made on the clock's current day.
    dir.write(QStringLiteral("anbieter_tag.json"), R"({"tag":"2026-03-01","anfragen":37})");
    {
        ProviderRequestCap cap(dir.path(), &clock);
        QVERIFY(awaitFuture(cap.acquire(), &clock));
        // The first grant of the day adds one to the stored count: 37 + 1 = 38.
        QCOMPARE(cap.dayCount(), 38);
        for (int i = 0; i < 2; ++i) {
            clock.advance(300);
            QVERIFY(awaitFuture(cap.acquire(), &clock));
        }
        QCOMPARE(cap.dayCount(), 40);
        // The day file is written in the background, so the test waits for pending writes before
        // it reads the file.
        waitForPendingFileWrites();
        QCOMPARE(dir.read(QStringLiteral("anbieter_tag.json")), QByteArray(R"({"tag":"2026-03-01","anfragen":40})"));
        // the first request of the next day reports the day before
        clock.advance(24 * 3600 * 1000LL);
        QVERIFY(awaitFuture(cap.acquire(), &clock));
        QCOMPARE(cap.dayCount(), 1);
        QCOMPARE(cap.dayTag(), QStringLiteral("2026-03-02"));
        QVERIFY(logTexts().contains(QStringLiteral("MESSUNG [anbieter] 2026-03-01: 40 Anfragen an player_api")));
    }
    // A damaged day file is ignored, and counting starts at 1.
    dir.write(QStringLiteral("anbieter_tag.json"), "{broken");
    ProviderRequestCap damaged(dir.path(), &clock);
    QVERIFY(awaitFuture(damaged.acquire(), &clock));
    QCOMPARE(damaged.dayCount(), 1);
}

void TestXtreamClient::capIgnoresWallClockSteps()
{
    // The system clock set back by an hour (or forward) between two requests changes
    // neither the spacing nor the hour window.
    TestClock clock;
    ProviderRequestCap cap(QString(), &clock);
    QVERIFY(awaitFuture(cap.acquire(), &clock));
    clock.advance(300);
    // Sets the wall time back by an hour. The cap's timing must follow monotonicMs, which this
    // call leaves unchanged.
    clock.setWallTimeUs(clock.nowUs() - 3600LL * 1000 * 1000);
    const qint64 mono = clock.monotonicMs();
    // 300 ms have passed on the monotonic clock, which is more than the spacing, so there is no
    // wait despite the step back.
    QVERIFY(awaitFuture(cap.acquire(), &clock, 10));
    QCOMPARE(clock.monotonicMs(), mono); // no wait at all
    clock.setWallTimeUs(clock.nowUs() + 2 * 3600LL * 1000 * 1000);
    // Two hours forward on the wall clock do not push the two grants out of the hour window.
    QCOMPARE(cap.windowSize(), 2); // a wall step forward does not age the window
    QVERIFY(awaitFuture(cap.acquire(), &clock, 10));
    QCOMPARE(cap.windowSize(), 3);
    // This acquire follows the last grant directly, so it must wait at least kSpacingMs on the
    // monotonic clock.
    QVERIFY(clock.monotonicMs() - mono >= ProviderRequestCap::kSpacingMs);
}

void TestXtreamClient::requestCarriesAccountAndUserAgent()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"),
                    Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_vod_categories.json"))));
    Rig rig;
    XtreamSource client(connectionTo(server.baseUrl().toString()), rig.services());
    const auto r = awaitFuture(client.vodCategories(), &rig.clock);
    QVERIFY(r.ok());
    // The shared sample lists 22 vod categories.
    QCOMPARE(r.value.size(), 22);
    const auto req = server.lastRequest();
    QCOMPARE(req.header("User-Agent"), QByteArray("Telvar/1.19.369"));
    // The space, "&" and "+" must arrive as %20, %26 and %2B, so the password cannot break the
    // query apart.
    QVERIFY2(req.target.startsWith("/player_api.php?username=us%20er&password=p%26w%2Bd&action=get_vod_categories"), req.target);
    QCOMPARE(req.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QStringLiteral("p&w+d"));
    // Every request sent to the provider counts toward the day total.
    QCOMPARE(rig.cap.dayCount(), 1);
}

void TestXtreamClient::refusedAddressIsRetriedThenFails()
{
    Rig rig;
    // A port where nothing listens, so every connection attempt is refused.
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(HttpServerFixture::unusedPort());
    rig.failover.configure({dead}, {});
    XtreamSource client(connectionTo(dead), rig.services());
    const qint64 start = rig.clock.nowMs();
    const auto r = awaitFuture(client.liveCategories(), &rig.clock, 20);
    QCOMPARE(r.error.kind, ProviderError::Kind::Http);
    QCOMPARE(r.error.http, HttpError::Refused);
    QVERIFY(rig.clock.nowMs() - start >= 1800); // 0.6 s + 1.2 s between three attempts
    // Each of the three attempts uses one grant from the cap.
    QCOMPARE(rig.cap.dayCount(), 3);
    QVERIFY(!rig.failover.isFailing()); // a single address reports nothing
}

void TestXtreamClient::failoverMovesToSecondAddress()
{
    HttpServerFixture good;
    QVERIFY(good.start());
    good.addRoute("GET", QStringLiteral("/player_api.php"), Response::json(R"([{"category_id":1,"category_name":"A"}])"));
    Rig rig;
    const QString a = QStringLiteral("http://127.0.0.1:%1").arg(HttpServerFixture::unusedPort());
    const QString b = good.baseUrl().toString();
    rig.failover.configure({a, b}, {});
    XtreamSource client(connectionTo(a, {a, b}), rig.services());
    // Address a fails. Failover still stays on a, because a has not been failing for 20 s, so b is
    // not asked yet.
    QVERIFY(!awaitFuture(client.liveCategories(), &rig.clock, 20).ok()); // failing, not yet for 20 s
    QCOMPARE(good.requestCount(), 0);
    // After 21 s of failing, failover moves to b, and the next request reaches the good server.
    rig.clock.advance(21000);
    const auto r = awaitFuture(client.liveCategories(), &rig.clock, 20);
    QVERIFY2(r.ok(), qPrintable(r.error.text));
    QCOMPARE(client.baseAddress(), b);
    QCOMPARE(rig.failover.currentUrl(), b);
    // a client made earlier on A is rewritten onto B
    XtreamSource older(connectionTo(a, {a, b}), rig.services());
    QVERIFY(awaitFuture(older.liveCategories(), &rig.clock).ok());
    QCOMPARE(older.baseAddress(), b);
}

void TestXtreamClient::receiveTimeoutIsNotRetried()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // silence() never answers. The request therefore ends in a receive timeout, and only one
    // request must arrive.
    server.addRoute("GET", QStringLiteral("/player_api.php"), Response::silence());
    Rig rig;
    XtreamSource client(connectionTo(server.baseUrl().toString()), rig.services());
    auto f = client.liveChannels();
    // Waits until the request has actually reached the server before the clock-driven wait starts.
    QVERIFY(server.waitForRequests(1));
    const auto r = awaitFuture(f, &rig.clock, 1000);
    QCOMPARE(r.error.http, HttpError::ReceiveTimeout);
    QCOMPARE(server.requestCount(), 1);
}

void TestXtreamClient::capRefusalIsReportedAsRefused()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"), Response::json("[]"));
    Rig rig;
    // Uses up the whole hour window before the client exists, so the client's first acquire is
    // refused.
    for (int i = 0; i < ProviderRequestCap::kPerHour; ++i) {
        rig.clock.advance(300);
        awaitFuture(rig.cap.acquire(), &rig.clock, 10);
    }
    XtreamSource client(connectionTo(server.baseUrl().toString()), rig.services());
    const auto r = awaitFuture(client.movies(), &rig.clock);
    // The cap's refusal is reported as refused with HttpError::Canceled, and no request is sent.
    QVERIFY(r.error.refused());
    QCOMPARE(r.error.http, HttpError::Canceled);
    QCOMPARE(r.error.text, QStringLiteral("Notaus: zu viele Anfragen an den Anbieter"));
    QCOMPARE(server.requestCount(), 0);
}

void TestXtreamClient::httpErrorsAndTruncatedBodies_data()
{
    // A 401 or 500 gives Http. A 200 with HTML gives BadReply. A 200 whose body is cut off after
    // 20 bytes gives Http, because the dropped connection counts as a network failure and not as a
    // bad reply.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("dropAfter");
    QTest::addColumn<int>("kind");
    QTest::newRow("401") << 401 << QByteArray("{}") << -1 << int(ProviderError::Kind::Http);
    QTest::newRow("500") << 500 << QByteArray("oops") << -1 << int(ProviderError::Kind::Http);
    QTest::newRow("html") << 200 << QByteArray("<html>") << -1 << int(ProviderError::Kind::BadReply);
    QTest::newRow("cut") << 200 << QByteArray(R"([{"category_id":1,"category_name":"A"},{"category_id":2,"category_name":"B"}])") << 20 << int(ProviderError::Kind::Http);
}

void TestXtreamClient::httpErrorsAndTruncatedBodies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, dropAfter);
    QFETCH(int, kind);
    HttpServerFixture server;
    QVERIFY(server.start());
    Response resp = Response::json(body, status);
    if (dropAfter >= 0)
        resp.droppedAfter(dropAfter);
    server.addRoute("GET", QStringLiteral("/player_api.php"), resp);
    Rig rig;
    XtreamSource client(connectionTo(server.baseUrl().toString()), rig.services());
    const auto r = awaitFuture(client.vodCategories(), &rig.clock);
    QCOMPARE(int(r.error.kind), kind);
    // No error text may contain the password from connectionTo.
    QVERIFY(!r.error.text.contains(QLatin1String("p&w+d")));
}

void TestXtreamClient::listsLoadInBackgroundAndLog()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"), [](const HttpServerFixture::Request &req) {
        const QString action = req.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("get_live_streams"))
            return Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json")));
        if (action == QLatin1String("get_series"))
            return Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_series.json")));
        // Every other action, including movies of one category, gets the same two-item list.
        return Response::json(R"J([{"stream_id":1,"name":"Heat (1995)","category_id":"9"},{"stream_id":2,"name":"B","category_id":"8"}])J");
    });
    Rig rig;
    XtreamSource client(connectionTo(server.baseUrl().toString()), rig.services());
    const auto live = awaitFuture(client.liveChannels(), &rig.clock);
    QVERIFY(live.ok());
    QCOMPARE(live.value.size(), 200);
    QCOMPARE(awaitFuture(client.series(), &rig.clock).value.size(), 52);
    const auto one = awaitFuture(client.movies(QStringLiteral("9")), &rig.clock);
    // A single category is asked for with category_id.
    QCOMPARE(server.lastRequest().query.queryItemValue(QStringLiteral("category_id")), QStringLiteral("9"));
    QCOMPARE(one.value.size(), 2);
    const QStringList lines = logTexts();
    // Exactly one load line for the live list. The sample is small enough to show as 0.0 MB.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^LADEN Sender: 200 Eintraege, 0\\.0 MB Text, Netz \\d+ms, Zerlegen \\d+ms$"))).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("LADEN Serien: 52 Eintraege")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("LADEN Filme")).size(), 0); // a single category is not logged
    // 1572864 bytes / 1048576 = 1.5 MB. The last argument is the total time, so parsing takes 100
    // − 40 = 60 ms.
    QCOMPARE(catalogueLoadLine(QStringLiteral("Filme"), 3, 1572864, 40, 100),
             QStringLiteral("LADEN Filme: 3 Eintraege, 1.5 MB Text, Netz 40ms, Zerlegen 60ms"));
}

void TestXtreamClient::emptyCategoriesTwiceFail()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"), Response::json("[]"));
    Rig rig;
    XtreamSource client(connectionTo(server.baseUrl().toString()), rig.services());
    const qint64 start = rig.clock.nowMs();
    // An empty category list is asked for a second time before it fails.
    const auto r = awaitFuture(client.liveCategories(), &rig.clock);
    QCOMPARE(r.error.kind, ProviderError::Kind::NoCategories);
    QCOMPARE(r.error.text, QStringLiteral("Exception: no categories (get_live_categories)"));
    QCOMPARE(server.requestCount(), 2);
    // The two requests for empty categories are at least 1200 ms apart on the test clock.
    QVERIFY(rig.clock.nowMs() - start >= 1200);
}

void TestXtreamClient::detailsAndCompleteMovie()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"), [](const HttpServerFixture::Request &req) {
        if (req.query.queryItemValue(QStringLiteral("action")) == QLatin1String("get_series_info"))
            return Response::json(readSharedSample(QStringLiteral("xtream/cactuvi_get_series_info.json")));
        return Response::json(readSharedSample(QStringLiteral("xtream/cactuvi_get_vod_info.json")));
    });
    QHash<int, QDate> recorded;
    Rig rig;
    CatalogueSources services = rig.services();
    // Records the release date the client reports for each movie id. An absent date is stored as
    // an invalid QDate.
    services.releaseDates = [&](int id, const std::optional<QDateTime> &d) { recorded[id] = d ? d->date() : QDate(); };
    XtreamSource client(connectionTo(server.baseUrl().toString()), services);
    const auto info = awaitFuture(client.seriesInfo(77), &rig.clock);
    QVERIFY(info.ok());
    QCOMPARE(server.lastRequest().query.queryItemValue(QStringLiteral("series_id")), QStringLiteral("77"));
    // Season 1 of the sample series has five episodes.
    QCOMPARE(info.value.seasons.value(1).size(), 5);

    Movie m;
    m.id = 5;
    m.name = QStringLiteral("King Ivory");
    const auto done = awaitFuture(client.completeMovie(m), &rig.clock);
    QVERIFY(done.ok());
    QCOMPARE(server.lastRequest().query.queryItemValue(QStringLiteral("vod_id")), QStringLiteral("5"));
    // completeMovie asks with vod_id and fills the release date, year and external id from the
    // sample. It also passes the date to releaseDates.
    QCOMPARE(done.value.releaseDate->date(), QDate(2025, 5, 8));
    QCOMPARE(done.value.year, 2025);
    QCOMPARE(done.value.tmdbId, 1155324);
    QCOMPARE(recorded.value(5), QDate(2025, 5, 8));
    m.year = 1999;
    // A movie that already has a year keeps it.
    QCOMPARE(awaitFuture(client.completeMovie(m), &rig.clock).value.year, 1999);
}

void TestXtreamClient::otherKindsWithoutSource()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    Rig rig;
    SourceConnection c = connectionTo(server.baseUrl().toString());
    // A stalker line given to the Xtream source: the movie list is NotAvailable, completing a
    // movie and account info succeed, and no request is sent.
    c.kind = SourceKind::stalker;
    XtreamSource client(c, rig.services());
    QCOMPARE(awaitFuture(client.movies(), &rig.clock).error.kind, ProviderError::Kind::NotAvailable);
    Movie m;
    m.id = 3;
    QVERIFY(awaitFuture(client.completeMovie(m), &rig.clock).ok());
    QVERIFY(awaitFuture(client.accountInfo(), &rig.clock).ok());
    QCOMPARE(server.requestCount(), 0);
    QVERIFY(XtreamSource::serverUsable(QString()));
    QVERIFY(!XtreamSource::serverUsable(QStringLiteral("host:8080/x")) || QUrl(QStringLiteral("host:8080/x")).host().isEmpty() == false);
}

void TestXtreamClient::accountStatus()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    Rig rig;
    const qint64 nowS = rig.clock.nowMs() / 1000;
    // exp_date is in seconds: three days and one hour after now, which the status counts as three
    // days left.
    QByteArray reply = QStringLiteral(R"({"user_info":{"status":"Active","exp_date":"%1"}})").arg(nowS + 3 * 86400 + 3600).toUtf8();
    server.addRoute("GET", QStringLiteral("/player_api.php"), [&reply](const HttpServerFixture::Request &) { return Response::json(reply); });
    std::optional<SourceConnection> line = connectionTo(server.baseUrl().toString());
    ProviderAccountStatus status(&rig.clock, [&] { return line; }, rig.services());
    QSignalSpy changed(&status, &ProviderAccountStatus::currentChanged);
    QVERIFY(!status.isExpired());
    awaitFuture(status.refresh(), &rig.clock);
    QCOMPARE(changed.size(), 1);
    // The account request is sent without an action item.
    QVERIFY(!server.lastRequest().query.hasQueryItem(QStringLiteral("action")));
    QCOMPARE(status.daysLeft(), 3);
    QVERIFY(status.expiresSoon());
    QVERIFY(!status.isExpired());

    // Four days later the expiry date is about a day past.
    rig.clock.advance(4 * 86400 * 1000LL); // a day past expiry
    QVERIFY(status.isExpired());
    QVERIFY(status.expiresSoon());
    QVERIFY(*status.daysLeft() <= 0);

    // A status of "Expired" with no date counts as expired, with no days left.
    reply = R"({"user_info":{"status":"Expired"}})";
    awaitFuture(status.refresh(), &rig.clock);
    QVERIFY(status.isExpired());
    QVERIFY(!status.daysLeft());

    // A reply that cannot be read leaves the last status in place.
    reply = "garbage"; // a failed refresh keeps the last value
    awaitFuture(status.refresh(), &rig.clock);
    QCOMPARE(status.current()->status, QStringLiteral("Expired"));

    // An m3u line sends no request and stores empty information. A missing line is also refreshed
    // without a request.
    line->kind = SourceKind::m3u; // no request, the empty information is stored
    const int before = server.requestCount();
    awaitFuture(status.refresh(), &rig.clock);
    QCOMPARE(server.requestCount(), before);
    QVERIFY(!status.current()->status);
    line.reset();
    awaitFuture(status.refresh(), &rig.clock);
    // By the end, currentChanged has been emitted two more times than after the first refresh.
    QCOMPARE(changed.size(), 3);
}

void TestXtreamClient::loginVerdicts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ZugangBefund>("verdict");
    // Only auth 1 or "1" means the login is good. 0, true and a missing user_info mean it was
    // rejected.
    QTest::newRow("auth 1") << 200 << QByteArray(R"({"user_info":{"auth":1}})") << ZugangBefund::gut;
    QTest::newRow("auth \"1\"") << 200 << QByteArray(R"({"user_info":{"auth":"1"}})") << ZugangBefund::gut;
    QTest::newRow("auth 0") << 200 << QByteArray(R"({"user_info":{"auth":0}})") << ZugangBefund::abgelehnt;
    QTest::newRow("auth true") << 200 << QByteArray(R"({"user_info":{"auth":true}})") << ZugangBefund::abgelehnt;
    QTest::newRow("no user_info") << 200 << QByteArray(R"({"error":"x"})") << ZugangBefund::abgelehnt;
    // A body that is not an object, an empty body, or HTML means the server could not be reached.
    QTest::newRow("array") << 200 << QByteArray("[]") << ZugangBefund::nichtErreichbar;
    QTest::newRow("empty") << 200 << QByteArray() << ZugangBefund::nichtErreichbar;
    QTest::newRow("403 html") << 403 << QByteArray("<html>no</html>") << ZugangBefund::nichtErreichbar;
    // The JSON body decides over the status code: a 401 with auth 0 is a rejection, and a 500 with
    // auth 1 is good.
    QTest::newRow("401 json") << 401 << QByteArray(R"({"user_info":{"auth":0}})") << ZugangBefund::abgelehnt;
    QTest::newRow("500 good json") << 500 << QByteArray(R"({"user_info":{"auth":1}})") << ZugangBefund::gut;
}

void TestXtreamClient::loginVerdicts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(ZugangBefund, verdict);
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"), Response::json(body, status));
    // An address without a scheme and with a trailing slash must still reach the server.
    const QString address = QStringLiteral("127.0.0.1:%1/").arg(server.port()); // no scheme, trailing slash
    const XtreamLogin login{.address = address, .user = QStringLiteral(" me"), .password = QStringLiteral(" pw ")};
    QCOMPARE(awaitFuture(testXtreamLogin(login)), verdict);
    const auto req = server.lastRequest();
    // The leading and trailing spaces in the user name and password are sent as they are.
    QCOMPARE(req.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), QStringLiteral(" me"));
    QCOMPARE(req.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QStringLiteral(" pw "));
    QCOMPARE(req.header("User-Agent"), QByteArray("Telvar/1.19.369"));
    // Testing a login writes no log lines.
    QVERIFY(logTexts().isEmpty());
}

void TestXtreamClient::loginSilentServerAndBadAddresses()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"), Response::silence());
    TestClock clock;
    auto f = testXtreamLogin({.address = server.baseUrl().toString(), .user = QStringLiteral("u"),
                              .password = QStringLiteral("p")}, &clock);
    QVERIFY(server.waitForRequests(1));
    // A server that never answers is unreachable once the test clock passes the wait.
    QCOMPARE(awaitFuture(f, &clock, 500), ZugangBefund::nichtErreichbar);
    // The unanswered connection must be closed afterwards.
    QVERIFY(QTest::qWaitFor([&] { return server.openConnectionCount() == 0; }));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(HttpServerFixture::unusedPort());
    QCOMPARE(awaitFuture(testXtreamLogin({.address = closed, .user = {}, .password = {}})), ZugangBefund::nichtErreichbar);
    // An ftp address, an empty address and a blank address are unreadable and send nothing, so the
    // server saw only the one silent request.
    for (const QString &bad : {QStringLiteral("ftp://x.example"), QString(), QStringLiteral("   ")})
        QCOMPARE(awaitFuture(testXtreamLogin({.address = bad, .user = {}, .password = {}})), ZugangBefund::adresseUnlesbar);
    QCOMPARE(server.requestCount(), 1);
}

void TestXtreamClient::movieListCacheSharesAndReloads()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", QStringLiteral("/player_api.php"),
                    Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_vod_streams.json"))).withDelay(50ms));
    Rig rig;
    int counter = 4;
    QList<XtreamSource *> clients;
    // The cache gets three functions: a change counter, the free memory in MB, and a loader. Each
    // load builds a new client and keeps it in clients so the test can delete them.
    MovieListCache cache(&rig.clock, {[&] { return counter; }, [] { return 0; }, [&] {
        auto *c = new XtreamSource(connectionTo(server.baseUrl().toString()), rig.services(), this);
        clients << c;
        return c->movies();
    }});
    auto a = cache.movies();
    // b is asked for while the 50 ms reply to a is still pending, and both share one request.
    auto b = cache.movies();
    QCOMPARE(awaitFuture(a, &rig.clock).value.size(), 1);
    QCOMPARE(awaitFuture(b, &rig.clock).value.size(), 1);
    QCOMPARE(server.requestCount(), 1);
    awaitFuture(cache.movies(), &rig.clock);
    QCOMPARE(server.requestCount(), 1);
    // A new counter value makes the cache load again on the next call.
    ++counter; // a line switch or another change screens must see
    awaitFuture(cache.movies(), &rig.clock);
    QCOMPARE(server.requestCount(), 2);
    // clear drops the cached list, so the next call loads again.
    cache.clear();
    awaitFuture(cache.movies(), &rig.clock);
    QCOMPARE(server.requestCount(), 3);
    qDeleteAll(clients);
}

void TestXtreamClient::movieListCacheMemoryAndFailure()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    std::atomic<int> failNext{0};
    server.addRoute("GET", QStringLiteral("/player_api.php"), [&](const HttpServerFixture::Request &) {
        if (failNext.fetch_sub(1) > 0)
            return Response(500, "no");
        return Response::json(R"([{"stream_id":1,"name":"A"}])");
    });
    Rig rig;
    int availMb = 300;
    // The cache's limits depend on the free-memory figure: 300 MB counts as short, and 800 MB does
    // not.
    MovieListCache cache(&rig.clock, {[] { return 1; }, [&] { return availMb; }, [&] {
        auto *c = new XtreamSource(connectionTo(server.baseUrl().toString()), rig.services(), this);
        return c->movies();
    }});
    QVERIFY(cache.memoryIsShort());
    QVERIFY(awaitFuture(cache.movies(), &rig.clock, 10).ok());
    // With short memory, the loaded list is still cached at 179 s and gone 1.5 s later.
    rig.clock.advance(179000);
    QVERIFY(cache.hasCachedLoad());
    rig.clock.advance(1500);
    QVERIFY(!cache.hasCachedLoad());
    availMb = 800;
    QVERIFY(!cache.memoryIsShort());
    QVERIFY(awaitFuture(cache.movies(), &rig.clock, 10).ok());
    // With enough memory, the list is still cached 400 s later, and only two requests have been
    // sent.
    rig.clock.advance(400000);
    QVERIFY(cache.hasCachedLoad());
    QCOMPARE(server.requestCount(), 2);

    cache.clear();
    // The next request answers 500 once.
    failNext = 1;
    auto x = cache.movies();
    auto y = cache.movies();
    // x and y share the one failing request. The failed load is not kept, and the next call
    // succeeds, which makes four requests in all.
    QVERIFY(!awaitFuture(x, &rig.clock, 10).ok());
    QVERIFY(!awaitFuture(y, &rig.clock, 10).ok());
    QTRY_VERIFY(!cache.hasCachedLoad());
    QVERIFY(awaitFuture(cache.movies(), &rig.clock, 10).ok());
    QCOMPARE(server.requestCount(), 4);
    // A free-memory figure of 0 does not count as short.
    availMb = 0;
    QVERIFY(!cache.memoryIsShort());
}

QTEST_GUILESS_MAIN(TestXtreamClient)
#include "tst_xtreamclient.moc"
