// Loading the profile's remembered series and movies through their cache files, with the
// provider's whole lists served on loopback.
#include "core/futures.h"
#include "core/jsonfile.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/channelstore.h"
#include "sources/store/rememberedlists.h"
#include "support/httpserver.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"
#include "support/awaitfuture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QtTest>

using Response = HttpServerFixture::Response;

namespace {

// Collects the ids in list order, so a test can check both which series came back and in what
// sequence without comparing every field.
QList<qint64> idsOf(const QList<Series> &list)
{
    QList<qint64> out;
    for (const Series &s : list)
        out << s.id;
    return out;
}

// Members are built in declaration order: clock comes before failover, cap and store, which take
// its address. The store and lists read line, profile and password through lambdas capturing this,
// so a test that changes those fields is seen on the next call.
struct Rig
{
    TempDataDir dir;
    TestClock clock;
    HostFailover failover{&clock};
    ProviderRequestCap cap{QString(), &clock};
    HttpServerFixture server;
    // The handler keeps its own copy of this shared pointer, so storing another code through
    // r.status after the route is installed changes every later reply.
    std::shared_ptr<std::atomic<int>> status = std::make_shared<std::atomic<int>>(200);
    ChannelStore::LineIdentity line{SourceKind::xtream, QStringLiteral("http://tv.example"), QStringLiteral("anna")};
    QString profile = QStringLiteral("p1");
    QString password = QStringLiteral("pw");
    QList<qint64> seriesRemembered{13, 15};  // in progress, then watch list
    QList<qint64> moviesRemembered;
    ChannelStore store{dir.path(), &clock, ChannelStore::Sources{[this] { return line; }, [] { return QStringList(); }}};
    std::unique_ptr<RememberedLists> lists;

    Rig()
    {
        if (!server.start())
            qFatal("no loopback server");
        // Any code other than 200 answers every request with that code and the body "kaputt".
        // Otherwise the action query item picks the sample, and unknown actions get 404.
        server.addRoute("GET", QStringLiteral("/player_api.php"), [s = status](const HttpServerFixture::Request &req) {
            if (*s != 200)
                return Response(*s, "kaputt");
            const QString action = req.query.queryItemValue(QStringLiteral("action"));
            if (action == QLatin1String("get_series"))
                return Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_series.json")));
            if (action == QLatin1String("get_vod_streams"))
                return Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_vod_streams.json")));
            return Response(404);
        });
        // Each source is a lambda read at call time. For example, setting profile to "p2" makes
        // the next load use another cache file.
        RememberedLists::Sources sources;
        sources.profileId = [this] { return profile; };
        sources.seriesRemembered = [this] { return seriesRemembered; };
        sources.moviesRemembered = [this] { return moviesRemembered; };
        sources.connection = [this] { return connection(); };
        // Each call starts a fresh request to the loopback server, so requestCount tells how often
        // the whole list was fetched.
        sources.allSeries = [this] { return fetch<Series>(&XtreamSource::series); };
        sources.allMovies = [this] { return fetch<Movie>(&XtreamSource::movies); };
        lists = std::make_unique<RememberedLists>(&store, sources);
    }
    // Builds the address from the server's base URL with that single address as the only host. The
    // password is read on each call, so a changed password reaches the next movie URL.
    SourceConnection connection() const
    {
        SourceConnection c;
        c.server = server.baseUrl().toString();
        c.user = QStringLiteral("anna");
        c.password = password;
        c.hosts = {c.server};
        return c;
    }
    template <typename T>
    QFuture<ProviderResult<QList<T>>> fetch(QFuture<ProviderResult<QList<T>>> (XtreamSource::*call)(const std::optional<QString> &))
    {
        // A new client per fetch; it stays alive until the future finishes, then the callback
        // schedules its deletion with deleteLater.
        auto *client = new XtreamSource(connection(), {&clock, &failover, &cap});
        // The member is called with std::nullopt for its optional argument.
        QFuture<ProviderResult<QList<T>>> f = (client->*call)(std::nullopt);
        whenFinished(f, client, [client](const ProviderResult<QList<T>> &) { client->deleteLater(); });
        return f;
    }
    // Dereferences the optional path from remembered::cacheFile for the current profile, so the
    // result changes when profile changes.
    QString file(const QString &kind) { return *remembered::cacheFile(store, kind, profile); }
    QJsonObject fileJson(const QString &kind)
    {
        QFile f(file(kind));
        f.open(QIODevice::ReadOnly);
        // If the file cannot be read or parsed, this yields an empty object, and fileIds then
        // returns an empty list.
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QList<qint64> fileIds(const QString &kind)
    {
        QList<qint64> out;
        for (const QJsonValue &v : fileJson(kind).value(QStringLiteral("ids")).toArray())
            out << qint64(v.toDouble());
        return out;
    }
};

} // namespace

class TestRememberedLists : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void seriesHitsAndMisses();
    void unusableFilesAreRebuilt_data();
    void unusableFilesAreRebuilt();
    void failedFetchWritesNothing();
    void openedTitlesAreAppended();
    void movieRowsFollowTheLine();
};

void TestRememberedLists::seriesHitsAndMisses()
{
    Rig r;
    // No file and nothing wanted: the whole list once, the file holds the remembered series.
    auto none = awaitFuture(r.lists->loadRememberedSeries({}), &r.clock);
    QVERIFY(none.ok());
    QVERIFY(none.value.isEmpty());
    // One request means the single get_series fetch, even though no ids were wanted.
    QCOMPARE(r.server.requestCount(), 1);
    waitForPendingFileWrites();
    QCOMPARE(r.fileIds(remembered::kSeries), (QList<qint64>{13, 15}));
    // Two rows under "z", one for each stored id, 13 and 15.
    QCOMPARE(r.fileJson(remembered::kSeries).value(QStringLiteral("z")).toArray().size(), 2);

    // Wanted ids inside the stored set: answered from the file in its order, no request.
    auto hit = awaitFuture(r.lists->loadRememberedSeries({15, 13}), &r.clock);
    // Asked for {15, 13}, the rows still come back in the file's order {13, 15}.
    QCOMPARE(idsOf(hit.value), (QList<qint64>{13, 15}));
    QCOMPARE(hit.value.first().name, QStringLiteral("12 Monkeys"));
    QCOMPARE(hit.value.first().lastModified, QStringLiteral("1524650618"));
    QCOMPARE(r.server.requestCount(), 1);
    // With a file present, an empty wanted list is answered without a request.
    QVERIFY(awaitFuture(r.lists->loadRememberedSeries({}), &r.clock).value.isEmpty());
    QCOMPARE(r.server.requestCount(), 1);

    // A wanted id outside the set: fetched again; the wanted ids come first in the new set,
    // and one the catalogue lacks (999) still goes in.
    auto miss = awaitFuture(r.lists->loadRememberedSeries({3, 999}), &r.clock);
    QCOMPARE(r.server.requestCount(), 2);
    QCOMPARE(idsOf(miss.value), (QList<qint64>{3}));
    waitForPendingFileWrites();
    // The new set puts the wanted 3 and 999 first, then the earlier 13 and 15.
    QCOMPARE(r.fileIds(remembered::kSeries), (QList<qint64>{3, 999, 13, 15}));
    auto again = awaitFuture(r.lists->loadRememberedSeries({3, 999}), &r.clock);
    // A hit although 999 has no row: the id is in the stored set, so no second fetch happens and
    // only 3 is returned.
    QCOMPARE(idsOf(again.value), (QList<qint64>{3}));
    QCOMPARE(r.server.requestCount(), 2);

    // Another profile has its own file.
    r.profile = QStringLiteral("p2");
    awaitFuture(r.lists->loadRememberedSeries({3}), &r.clock);
    // p2 has no file yet, so this is the third fetch.
    QCOMPARE(r.server.requestCount(), 3);
}

void TestRememberedLists::unusableFilesAreRebuilt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("ageMs");
    const QByteArray good = R"({"v":1,"ids":[13],"z":[[13,"12 Monkeys",null,null,null,null,null,null,null,""]]})";
    QTest::newRow("version 2") << QByteArray(R"({"v":2,"ids":[13],"z":[]})") << qint64(0);
    QTest::newRow("id as text") << QByteArray(R"({"v":1,"ids":["13"],"z":[]})") << qint64(0);
    QTest::newRow("row of wrong types") << QByteArray(R"({"v":1,"ids":[13],"z":[["13","x"]]})") << qint64(0);
    QTest::newRow("not JSON") << QByteArray("{\"v\":1,") << qint64(0);
    // 14 days are 14 × 24 × 3600 × 1000 = 1,209,600,000 ms; one more second puts the file just
    // past that age.
    QTest::newRow("14 days and a second") << good << qint64(14LL * 24 * 3600 * 1000 + 1000);
}

void TestRememberedLists::unusableFilesAreRebuilt()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, ageMs);
    Rig r;
    QFile f(r.file(remembered::kSeries));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    // The test clock's wall time is set to the file's modification time plus ageMs, in
    // microseconds, so the age check sees exactly ageMs. Age 0 isolates the content checks.
    r.clock.setWallTimeUs((QFileInfo(f).lastModified().toMSecsSinceEpoch() + ageMs) * 1000);
    auto result = awaitFuture(r.lists->loadRememberedSeries({13}), &r.clock);
    QVERIFY(result.ok());
    QCOMPARE(idsOf(result.value), (QList<qint64>{13}));
    // One request in every row shows that the file was not used.
    QCOMPARE(r.server.requestCount(), 1);
    waitForPendingFileWrites();
    QCOMPARE(r.fileJson(remembered::kSeries).value(QStringLiteral("v")).toInt(), 1);
    // The rebuilt file holds the wanted 13 once, followed by the remembered 15, because 13 is both
    // wanted and remembered.
    QCOMPARE(r.fileIds(remembered::kSeries), (QList<qint64>{13, 15}));
}

void TestRememberedLists::failedFetchWritesNothing()
{
    Rig r;
    const QByteArray old = R"({"v":1,"ids":[1],"z":[]})";
    QFile f(r.file(remembered::kSeries));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(old);
    f.close();
    // From here on, every request gets HTTP 500.
    r.status->store(500);
    auto result = awaitFuture(r.lists->loadRememberedSeries({13}), &r.clock);
    QVERIFY(!result.ok());
    waitForPendingFileWrites();
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The cache file still has its old bytes after the failed fetch.
    QCOMPARE(f.readAll(), old);
}

void TestRememberedLists::openedTitlesAreAppended()
{
    Rig r;
    Series opened;
    opened.id = 77;
    opened.name = QStringLiteral("Neu");
    opened.year = 2020;
    opened.rating = 7.5;
    opened.storedDate = QDateTime::fromMSecsSinceEpoch(1600000000123LL);
    opened.lastModified = QStringLiteral("17");
    // No file: opening a series creates none.
    awaitFuture(r.lists->rememberSeries(opened), &r.clock);
    waitForPendingFileWrites();
    QVERIFY(!QFile::exists(r.file(remembered::kSeries)));

    // Creates the file with ids 13 and 15 through one fetch, so the next rememberSeries has a file
    // to append to.
    awaitFuture(r.lists->loadRememberedSeries({}), &r.clock);
    waitForPendingFileWrites();
    awaitFuture(r.lists->rememberSeries(opened), &r.clock);
    waitForPendingFileWrites();
    // The opened id goes after the existing ones.
    QCOMPARE(r.fileIds(remembered::kSeries), (QList<qint64>{13, 15, 77}));
    const QJsonArray rows = r.fileJson(remembered::kSeries).value(QStringLiteral("z")).toArray();
    // The stored row is exactly opened.toRow().
    QCOMPARE(rows.last().toArray(), opened.toRow());
    // Opening it again changes nothing; the stored row is what the next hit returns.
    opened.name = QStringLiteral("Umbenannt");
    awaitFuture(r.lists->rememberSeries(opened), &r.clock);
    waitForPendingFileWrites();
    auto hit = awaitFuture(r.lists->loadRememberedSeries({77}), &r.clock);
    QCOMPARE(hit.value.size(), 1);
    // The rename did not reach the file: the hit returns the first stored name, year, rating and
    // millisecond date.
    QCOMPARE(hit.value.first().name, QStringLiteral("Neu"));
    QCOMPARE(hit.value.first().year, std::optional<int>(2020));
    QCOMPARE(hit.value.first().rating, std::optional<double>(7.5));
    QCOMPARE(hit.value.first().storedDate->toMSecsSinceEpoch(), 1600000000123LL);
    // Still only the initial fetch: neither rememberSeries nor the hit made a request.
    QCOMPARE(r.server.requestCount(), 1);
}

void TestRememberedLists::movieRowsFollowTheLine()
{
    Rig r;
    r.moviesRemembered = {130529};
    auto first = awaitFuture(r.lists->loadMovieBookmarks({}), &r.clock);
    QVERIFY(first.ok());
    waitForPendingFileWrites();
    // The movie file's ids come from moviesRemembered.
    QCOMPARE(r.fileIds(remembered::kMovies), (QList<qint64>{130529}));

    // Served from the file; the address is rebuilt with the line's current password.
    r.password = QStringLiteral("neu");
    auto hit = awaitFuture(r.lists->loadMovieBookmarks({130529}), &r.clock);
    // Served from the file: still one request.
    QCOMPARE(r.server.requestCount(), 1);
    QCOMPARE(hit.value.size(), 1);
    const Movie &movie = hit.value.first();
    // The URL is made of the base URL, the user, the new password, the id and ".mp4", so it does
    // not depend on the password at the time the file was written.
    QCOMPARE(movie.url, r.server.baseUrl().toString() + QStringLiteral("/movie/anna/neu/130529.mp4"));
    QVERIFY(!movie.adult);
    QVERIFY(movie.name.startsWith(QStringLiteral("The Equalizer 2")));
}

QTEST_GUILESS_MAIN(TestRememberedLists)
#include "tst_rememberedlists.moc"
