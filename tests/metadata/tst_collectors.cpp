// The film and series collectors against a fake film-data service on loopback, on the test
// clock: selection and order, the 400 limit, pacing while a picture plays, the second pass
// and the rest after two failures, the brake's abort, a full run taking over a normal one,
// and the full collection that cannot get its list.

#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "metadata/collectors.h"
#include "metadata/filmstores.h"
#include "metadata/metadatajobs.h"
#include "metadata/servicebrake.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using Response = HttpServerFixture::Response;
using Request = HttpServerFixture::Request;

namespace {

// Compact serialisation keeps fake answers as short as real ones and free of whitespace.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Film facts with a German rating, a release date and genres.
QByteArray facts(const QString &certification = "12")
{
    // One "DE" entry carrying the given certification and a release date; the tests expect rating
    // 12, date 2019-05-01 and genres "Drama, Krimi" from this answer.
    const QJsonObject de{{"iso_3166_1", "DE"},
                         {"release_dates", QJsonArray{QJsonObject{{"certification", certification},
                                                                  {"release_date", "2019-05-01T00:00:00.000Z"},
                                                                  {"type", 3}}}}};
    return json(QJsonObject{{"genres", QJsonArray{QJsonObject{{"name", "Drama"}}, QJsonObject{{"name", "Krimi"}}}},
                            {"release_dates", QJsonObject{{"results", QJsonArray{de}}}}});
}

// The fake service: answers by path; a path can be given its own answer, and every answer a
// real pause before it goes out.
struct FakeFilmData
{
    // Guards both fields, since the server's fallback and the test body both touch them.
    QMutex lock;
    QHash<QString, Response> special;
    // Added only to computed answers: answer() returns a special answer before the delay is set on
    // it.
    std::chrono::milliseconds delay{0};

    // Answers by path. A search replies with id 900 plus the query's last number, so "Film 12"
    // gives 912 and "Serie 3" gives 903. A query starting with "Unknown" gets empty results, a
    // series rating query always gets "16", and any other path gets 404.
    Response answer(const Request &r)
    {
        QMutexLocker l(&lock);
        if (special.contains(r.path))
            return special.value(r.path);
        Response out;
        static const QRegularExpression movie("^/3/movie/(\\d+)$");
        if (movie.match(r.path).hasMatch())
            out = Response::json(facts());
        else if (r.path == "/3/search/movie" || r.path == "/3/search/tv") {
            const QString q = r.query.queryItemValue("query", QUrl::FullyDecoded);
            QJsonArray list;
            if (!q.startsWith("Unknown"))
                list.append(QJsonObject{{"id", 900 + q.section(' ', -1).toInt()}, {"title", q}, {"name", q}});
            out = Response::json(json(QJsonObject{{"results", list}}));
        } else if (r.path.endsWith("/content_ratings")) {
            out = Response::json(json(QJsonObject{
                {"results", QJsonArray{QJsonObject{{"iso_3166_1", "DE"}, {"rating", "16"}}}}}));
        } else {
            out = Response(404);
        }
        out.delay = delay;
        return out;
    }
};

// The collectors' view of the application, kept as plain fields. A test sets them before starting
// a run, and init() resets them with a fresh Ports.
class Ports : public MetadataJobPorts
{
public:
    QString key = "k3y";
    // Count of running playbacks; a normal run waits while it is above zero, a full run does not.
    int playing = 0;
    bool automatic = true;
    bool kids = false;
    // Both lists default to an empty success, so a full collection finds nothing unless a test
    // sets them.
    ProviderResult<QList<Movie>> movieList = ProviderResult<QList<Movie>>::success({});
    ProviderResult<QList<Series>> seriesList = ProviderResult<QList<Series>>::success({});

    QString tmdbKey() const override { return key; }
    int runningPlaybacks() const override { return playing; }
    bool automaticMetadata() const override { return automatic; }
    bool hasKidsProfile() const override { return kids; }
    // Each list is handed back as an already finished future.
    QFuture<ProviderResult<QList<Movie>>> movies() override { return readyFuture(movieList); }
    QFuture<ProviderResult<QList<Category>>> movieCategories() override
    {
        return readyFuture(ProviderResult<QList<Category>>::success(
            {Category{"7", "Kino 2026", {}, false}, Category{"8", "Drama", {}, false}}));
    }
    QFuture<ProviderResult<QList<Series>>> series() override { return readyFuture(seriesList); }
};

// With a tmdbId the collector asks "/3/movie/<id>" directly, as "/3/movie/11" for movie(1, 11);
// without one it searches by name. An addedSecs of 0 leaves the added time unset.
Movie movie(int id, std::optional<int> tmdbId = std::nullopt, std::optional<int> year = 2010,
            std::optional<QString> category = std::nullopt, qint64 addedSecs = 0)
{
    Movie m;
    m.id = id;
    m.name = QStringLiteral("Film %1").arg(id);
    m.tmdbId = tmdbId;
    m.year = year;
    m.categoryId = category;
    if (addedSecs)
        m.added = QDateTime::fromSecsSinceEpoch(addedSecs);
    return m;
}

} // namespace

class CollectorsTest : public QObject
{
    Q_OBJECT

private:
    // One server for the whole test case, started once in initTestCase; only its request log is
    // cleared before each test.
    HttpServerFixture server;
    FakeFilmData fake;
    // Rebuilt in init(), so each test gets a fresh folder, settings store and clock.
    std::unique_ptr<SettingsRig> rig;
    TestClock &clock() { return rig->clock; }
    // Fixed to de-DE, so log lines and failure texts come out in German, as the filters below
    // expect.
    LocaleController locale{[] { return QStringList{"de-DE"}; }};
    Ports ports;
    // Reset in cleanup() before the rig, because it is built on the rig's folder, store and clock.
    std::unique_ptr<MetadataJobs> jobs;

    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const Request &r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
    // Every wait passes the test clock, so a run can get through time-based waits without real
    // time passing.
    template <typename T>
    T await(QFuture<T> f)
    {
        return awaitFuture(f, &clock(), 100);
    }
    void special(const QString &path, const Response &r)
    {
        QMutexLocker l(&fake.lock);
        fake.special.insert(path, r);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        // Every request the fixture does not handle itself is answered by the fake service.
        server.setFallback([this](const Request &r) { return fake.answer(r); });
    }
    void init()
    {
        server.clearRequests();
        {
            QMutexLocker l(&fake.lock);
            fake.special.clear();
            fake.delay = std::chrono::milliseconds(0);
        }
        ports = Ports{};
        rig = std::make_unique<SettingsRig>();
        jobs = std::make_unique<MetadataJobs>(MetadataJobsSetup{rig->dir.path(), ports, locale, *rig->store,
                                                                &clock(), TmdbHosts{server.baseUrl(), QUrl("https://images.test")},
                                                                server.baseUrl()});
        // The release-date and genre stores are loaded before any test starts a run.
        await(jobs->releaseDates().load());
        await(jobs->genres().load());
        logTexts();
    }
    void cleanup()
    {
        jobs.reset();
        rig.reset();
    }

    void order()
    {
        const QList<Movie> movies = {movie(1, {}, 2010, {}, 100), movie(2, {}, 2010, {}, 0),
                                     movie(3, {}, 2026, {}, 50),  movie(4, {}, 2010, "7", 10),
                                     movie(5, {}, 2010, {}, 300)};
        QList<int> ids;
        // Ordered with "7" as priority category and 2026 as this year. Film 3 comes first as this
        // year's, film 4 next for its category, then 5, 1 and 2 by added time, newest first (300,
        // 100, 0).
        for (const Movie &m : FilmDataCollector::collectorOrder(movies, {"7"}, 2026))
            ids << m.id;
        QCOMPARE(ids, (QList<int>{3, 4, 5, 1, 2}));
        // Only the new-release-style names "KINO Neu", "Latest Movies" and "Neu im Programm"
        // count; "Action" does not.
        QCOMPARE(MetadataJobs::priorityCategories({Category{"1", "KINO Neu", {}, false}, Category{"2", "Latest Movies", {}, false},
                                                   Category{"3", "Neu im Programm", {}, false}, Category{"4", "Action", {}, false}}),
                 (QSet<QString>{"1", "2", "3"}));
    }

    // A normal run handles 400 titles, priority first; a full run all of them.
    void normalRunLimitAndFullRun()
    {
        QList<Movie> movies;
        // TMDB id i for film i; films 401 and 402 are this year's, and added times run 1001 to
        // 1402.
        for (int i = 1; i <= 402; ++i)
            movies << movie(i, i, i > 400 ? 2026 : 2010, {}, 1000 + i);
        QVERIFY(await(jobs->films().run(movies, {}, false)));
        QCOMPARE(*jobs->films().progress(), (CollectorProgress{400, 400, false}));
        // 401 and 402 are this year's; of the rest the two added longest ago wait.
        QCOMPARE(jobs->ratings().forMovie(401), std::optional<int>(12));
        QCOMPARE(jobs->releaseDates().dateOf(402), std::optional<QDate>(QDate(2019, 5, 1)));
        QCOMPARE(jobs->genres().genreOf(3), std::optional<QString>("Drama, Krimi"));
        // Films 1 and 2 have the oldest added times, 1001 and 1002.
        QVERIFY(!jobs->ratings().hasMovie(1) && !jobs->ratings().hasMovie(2));
        QVERIFY(rig->dir.exists("fsk_ratings.json") && rig->dir.exists("release_dates.json") && rig->dir.exists("genres.json"));

        server.clearRequests();
        await(jobs->films().fullRun(movies, {}));
        // Each film has a TMDB id and needs one request, so two films left make two requests.
        QCOMPARE(server.requests().size(), 2); // only the two left
        QVERIFY(jobs->ratings().hasMovie(1) && jobs->ratings().hasMovie(2));
    }

    // A title TMDB does not know is stored as known-empty and never asked again.
    void unknownTitleStoredEmpty()
    {
        Movie m = movie(5);
        m.name = "Unknown thing";
        QVERIFY(await(jobs->films().run({m}, {}, false)));
        // Even with no match, all three stores record the title, so needsData turns false.
        QVERIFY(jobs->releaseDates().has(5) && jobs->ratings().hasMovie(5) && jobs->genres().has(5));
        QCOMPARE(jobs->ratings().forMovie(5), std::nullopt);
        QCOMPARE(jobs->genres().genreOf(5), std::nullopt);
        QCOMPARE(requestsTo("/3/search/movie"), 2); // with the year, then without
        QVERIFY(!jobs->films().needsData(5));
        server.clearRequests();
        QVERIFY(await(jobs->films().run({m}, {}, false)));
        // With nothing left to do there are no requests and no progress.
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(jobs->films().progress(), std::nullopt);
    }

    // A title that fails twice rests for 30 minutes; a run meanwhile skips it.
    void failedTitleRests()
    {
        // Film 1 (TMDB 11) always gets HTTP 500; film 2 gets normal facts.
        special("/3/movie/11", Response(500, "{}"));
        QVERIFY(await(jobs->films().run({movie(1, 11), movie(2, 12)}, {}, false)));
        // One try in the first pass and one in the second.
        QCOMPARE(requestsTo("/3/movie/11"), 2);
        QVERIFY(jobs->ratings().hasMovie(2) && !jobs->ratings().hasMovie(1));
        // Both titles count as handled even though film 1 failed.
        QCOMPARE(*jobs->films().progress(), (CollectorProgress{2, 2, false}));
        QVERIFY(await(jobs->films().run({movie(1, 11)}, {}, false)));
        // Still resting, so the run sends nothing for it.
        QCOMPARE(requestsTo("/3/movie/11"), 2);
        clock().advance(TitleCollector::kRestMs + 1000);
        QVERIFY(await(jobs->films().run({movie(1, 11)}, {}, false)));
        // After the rest, two more tries: four in all.
        QCOMPARE(requestsTo("/3/movie/11"), 4);
        QVERIFY(!jobs->brake().isPaused(BrakeService::Provider));
    }

    // What the film-data service answers decides the pause; the provider is never paused by it.
    void brakeAbortsRun_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        // A 503 refusal names its status and host in the reason.
        QTest::newRow("refusal") << QByteArray("503") << QByteArray("{}") << "HTTP 503 von 127.0.0.1";
        // HTML where JSON is expected counts as a failure; ten in a row pull the brake.
        QTest::newRow("not JSON, ten in a row")
            << QByteArray("200") << QByteArray("<html>") << "10 Fehlschlaege in Folge";
    }
    void brakeAbortsRun()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        QList<Movie> movies;
        for (int i = 1; i <= 30; ++i) {
            movies << movie(i, i);
            // Every one of the 30 films gets the bad answer.
            special(QStringLiteral("/3/movie/%1").arg(i), Response(status.toInt(), body));
        }
        QVERIFY(await(jobs->films().run(movies, {}, false)));
        QVERIFY(jobs->brake().isPaused(BrakeService::Tmdb));
        QVERIFY(!jobs->brake().isPaused(BrakeService::Provider));
        // Exactly one abort line, naming the total of 30 and the reason.
        const QStringList aborted = logTexts().filter("Filmdaten-Sammler abgebrochen nach");
        QCOMPARE(aborted.size(), 1);
        QVERIFY2(aborted.first().contains(QStringLiteral("von 30: ") + reason), qPrintable(aborted.first()));
        // Fewer than 30 requests show the run stopped early instead of going through every film.
        QVERIFY(server.requests().size() < 30);
        // While paused, a run stops at once.
        server.clearRequests();
        QVERIFY(await(jobs->films().run(movies, {}, false)));
        QCOMPARE(server.requests().size(), 0);
    }

    // A normal run waits while a picture plays; a full run does not.
    void waitsWhilePlaying()
    {
        ports.playing = 1;
        QFuture<bool> normal = jobs->films().run({movie(1, 1)}, {}, false);
        // Fifty steps of 200 ms make 10 s of test time with a picture playing, and still no
        // request.
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            clock().advance(200);
        }
        QVERIFY(!normal.isFinished());
        QCOMPARE(server.requests().size(), 0);
        // Once nothing plays the waiting run goes on and sends its one request.
        ports.playing = 0;
        QVERIFY(await(normal));
        QCOMPARE(server.requests().size(), 1);

        ports.playing = 1;
        await(jobs->films().fullRun({movie(2, 2)}, {}));
        QCOMPARE(requestsTo("/3/movie/2"), 1);
    }

    // A full run asked for while a normal one runs stops it before its next pair and takes over.
    void fullRunTakesOver()
    {
        {
            QMutexLocker l(&fake.lock);
            // Each answer takes 30 ms of real time, so the normal run is still busy when the full
            // run is asked for.
            fake.delay = std::chrono::milliseconds(30);
        }
        QList<Movie> movies;
        for (int i = 1; i <= 20; ++i)
            movies << movie(i, i);
        QFuture<bool> normal = jobs->films().run(movies, {}, false);
        // The full run is requested only after the normal one has sent something.
        QTRY_VERIFY(server.requests().size() >= 1);
        QFuture<void> full = jobs->films().fullRun(movies, {});
        // The stopped normal run still finishes with true.
        QVERIFY(await(normal));
        await(full);
        for (int i = 1; i <= 20; ++i)
            QVERIFY(jobs->ratings().hasMovie(i));
        // Nobody was asked twice.
        QCOMPARE(server.requests().size(), 20);
        QCOMPARE(jobs->films().isRunning(), false);
    }

    void withoutKey()
    {
        // With the placeholder key neither the film run nor the series run sends anything, and the
        // film run reports no progress.
        ports.key = kTmdbKeyPlaceholder;
        QVERIFY(await(jobs->films().run({movie(1, 1)}, {}, false)));
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(jobs->films().progress(), std::nullopt);
        QCOMPARE(logTexts().filter("Filmdaten-Sammler: kein TMDB-Schluessel").size(), 1);
        QVERIFY(await(jobs->seriesRatings().runNormal({Series{3, "Serie 3"}})));
        QCOMPARE(server.requests().size(), 0);
    }

    void seriesRatings()
    {
        QSignalSpy changes(&jobs->seriesRatings(), &SeriesAgeRatingCollector::changesChanged);
        // "Serie 3" is found as 903 and rated 16; "Unknown show" gets empty search results and is
        // stored as known-empty.
        QVERIFY(await(jobs->seriesRatings().runNormal({Series{3, "Serie 3"}, Series{4, "Unknown show"}})));
        QCOMPARE(jobs->ratings().seriesRating(3), std::optional<int>(16));
        QVERIFY(jobs->ratings().hasSeries(4));
        QCOMPARE(jobs->ratings().seriesRating(4), std::nullopt);
        QCOMPARE(requestsTo("/3/tv/903/content_ratings"), 1);
        QVERIFY(changes.size() >= 1);
        // In the ratings file series are stored under an "s" prefix, as "s3".
        QVERIFY(rig->dir.read("fsk_ratings.json").contains("\"s3\":16"));
    }

    // A full collection whose list does not load tells the user and logs an ordinary failure.
    void fullCollectionWithoutList()
    {
        // The film list fails with a bad reply, so the collection stops before any request.
        ProviderError e = ProviderError::badReply("kaputt");
        ports.movieList = ProviderResult<QList<Movie>>::failure(e);
        await(jobs->fullCollection());
        QCOMPARE(jobs->failureText(), L::current()->filmDataTitlesFailed());
        QCOMPARE(logTexts().filter("Filmdaten-Sammler: Filmliste laden fehlgeschlagen: ").size(), 1);
        QCOMPARE(server.requests().size(), 0);

        // A later collection whose lists load clears the earlier failure text.
        ports.movieList = ProviderResult<QList<Movie>>::success({movie(1, 1)});
        ports.seriesList = ProviderResult<QList<Series>>::success({Series{3, "Serie 3"}});
        await(jobs->fullCollection());
        QCOMPARE(jobs->failureText(), QString());
        QVERIFY(jobs->ratings().hasMovie(1) && jobs->ratings().hasSeries(3));
    }

    // The start-up job: 3 s later, with the setting on, the film run starts by itself; the
    // series run only with a key and a kids profile, two minutes after that.
    void startUpJobs()
    {
        ports.movieList = ProviderResult<QList<Movie>>::success({movie(1, 1)});
        ports.seriesList = ProviderResult<QList<Series>>::success({Series{3, "Serie 3"}});
        ports.kids = true;
        QFuture<void> started = jobs->startMetadataJobs();
        // At 2.9 s of test time the 3 s start delay has not passed.
        clock().advance(2900);
        QCoreApplication::processEvents();
        QVERIFY(!started.isFinished());
        await(started);
        // Each failed check moves the test clock on 100 ms, so the run's waits can pass while QTRY
        // retries.
        QTRY_VERIFY(jobs->ratings().hasMovie(1) || (clock().advance(100), false));
        QVERIFY(!jobs->ratings().hasSeries(3));
        // Series data comes only after this further delay, and only because there is a key and a
        // kids profile.
        clock().advance(MetadataJobs::kSeriesDelayMs);
        QTRY_VERIFY(jobs->ratings().hasSeries(3) || (clock().advance(100), false));
    }
};

QTEST_GUILESS_MAIN(CollectorsTest)
#include "tst_collectors.moc"
