// The start page's boards against a loopback Xtream panel: what counts as new, the kids
// rule, the cache file, the encoding of one board, the continue item, and the classic
// page's timings on the test clock.

#include "../vod/vodrig.h"
#include "home/classicstart.h"
#include "profiles/history.h"
#include "profiles/profileservices.h"
#include "shell/main/mainshellstate.h"
#include "support/awaitfuture.h"

#include <QFile>
#include <QTimeZone>
#include <QSignalSpy>
#include <QTest>

namespace {
// Seconds in an hour. The panel's "added" values and nowSecs() are in seconds, and the cache stand
// is in ms, hence the * 1000 there.
constexpr qint64 kHour = 3600;

// Age ratings as the film data would know them.
class Ratings : public FilmFacts
{
public:
    // Ratings by id. An id without an entry returns nullopt, so it counts as unrated.
    QHash<int, int> movies, series;
    // Reports the ratings as available, so the kids rule consults them.
    bool available() const override { return true; }
    std::optional<int> ageRating(int id) const override
    {
        return movies.contains(id) ? std::optional<int>(movies.value(id)) : std::nullopt;
    }
    std::optional<int> seriesAgeRating(int id) const override
    {
        return series.contains(id) ? std::optional<int>(series.value(id)) : std::nullopt;
    }
};

// One movie as the panel's stream list gives it. The defaults describe an ordinary movie with a
// cover.
struct MovieRow
{
    int id;
    QString name;
    QString category;
    qint64 addedSecs; // 0: none
    bool cover = true;
    QString extension = QStringLiteral("mkv");
    bool adult = false;
};

// Writes the panel's JSON. is_adult is the text "1" or "0", stream_icon is set only with a cover,
// and added is set only when positive, as a decimal string of seconds.
QByteArray movieList(const QList<MovieRow> &rows)
{
    QJsonArray out;
    for (const MovieRow &r : rows) {
        QJsonObject o{{"stream_id", r.id},         {"name", r.name}, {"category_id", r.category},
                      {"container_extension", r.extension}, {"stream_type", "movie"}, {"is_adult", r.adult ? "1" : "0"}};
        if (r.cover)
            o.insert("stream_icon", QStringLiteral("http://img.example/%1.jpg").arg(r.id));
        if (r.addedSecs > 0)
            o.insert("added", QString::number(r.addedSecs));
        out.append(o);
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// last_modified is passed through as text, and every series gets a cover.
QByteArray seriesList(const QList<std::tuple<int, QString, QString, QString>> &rows) // id, name, category, modified
{
    QJsonArray out;
    for (const auto &[id, name, cat, modified] : rows)
        out.append(QJsonObject{{"series_id", id},
                               {"name", name},
                               {"category_id", cat},
                               {"last_modified", modified},
                               {"cover", QStringLiteral("http://img.example/s%1.jpg").arg(id)}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

class FakeMoviePage : public MoviePagePort
{
public:
    using MoviePagePort::MoviePagePort;
    QList<QPair<int, bool>> opened;
    // Records the movie id and the autoplay flag of each open.
    void openMovie(const Movie &movie, bool autoplay, const QHash<QString, QString> &) override
    {
        opened.append({movie.id, autoplay});
    }
};
class FakeSeriesPage : public SeriesPagePort
{
public:
    using SeriesPagePort::SeriesPagePort;
    QList<QPair<int, bool>> opened;
    // Records the series id and the resume flag of each open.
    void openSeries(const Series &series, bool resume, bool) override { opened.append({series.id, resume}); }
};
} // namespace

class TstStartBoards : public QObject
{
    Q_OBJECT

    std::unique_ptr<VodServer> panel;
    // Built in init() from the loopback panel's base URL, and destroyed in cleanup() before the
    // panel it talks to.
    std::unique_ptr<VodRig> rig;
    // Shared by all tests, so init() clears it.
    Ratings ratings;
    FakeMoviePage moviePage;
    FakeSeriesPage seriesPage;

    // The test clock in seconds, the unit of the panel's "added" field.
    qint64 nowSecs() const { return rig->model.settings.clock.nowMs() / 1000; }
    StartServices services()
    {
        ModelRig &m = rig->model;
        return StartServices{*m.settings.store, *m.profiles, m.store, m.newItems, *rig->movieList, *rig->remembered,
                             m.failover, &m.settings.clock, CatalogueSources{&m.settings.clock, &m.failover, &m.cap},
                             QStringLiteral("Telvar"), false, QStringLiteral("Telvar · Your TV"), &ratings};
    }
    // Runs one computation to its end; its result (none when it failed) in `out`.
    bool compute(const Profile &profile, std::optional<QList<FeedItem>> &out)
    {
        // The spy is attached before start(), so a done emitted at once is still caught. Its
        // argument is an optional list, and nullopt means the computation failed.
        StartServices s = services();
        BoardComputation run(s, profile, false);
        QSignalSpy done(&run, &BoardComputation::done);
        run.start();
        // On timeout, `out` is left as it was and false is returned.
        if (!settle([&] { return !done.isEmpty(); }))
            return false;
        out = done.first().first().value<std::optional<QList<FeedItem>>>();
        return true;
    }
    QList<FeedItem> boardsOf(const Profile &profile)
    {
        std::optional<QList<FeedItem>> out;
        if (!compute(profile, out) || !out)
            return {FeedItem{}}; // an item with key "v0" marks the failure
        return *out;
    }
    // Runs events, stepping the test clock that the request cap and the time-outs run on,
    // until the condition holds.
    bool settle(const std::function<bool()> &done)
    {
        // Bounds the wait at 20 s of real time.
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 20000) {
            // Each round processes events for up to 5 ms, sleeps 1 ms, processes again, and then
            // moves the test clock 50 ms. Real replies from the loopback panel and timers on the
            // test clock both make progress.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            rig->model.settings.clock.advance(50);
        }
        return done();
    }
    static QStringList keys(const QList<FeedItem> &items)
    {
        QStringList out;
        for (const FeedItem &i : items)
            out << i.key();
        return out;
    }
    std::unique_ptr<ClassicStartPageState> makePage()
    {
        // The page opens titles through the recording fakes.
        return std::make_unique<ClassicStartPageState>(services(), &moviePage, &seriesPage);
    }

private Q_SLOTS:
    void init()
    {
        // A fresh loopback panel for each test, so the stream lists of one test never reach the
        // next.
        panel = std::make_unique<VodServer>();
        QVERIFY(panel->start());
        rig = std::make_unique<VodRig>(panel->server.baseUrl().toString());
        // The new-item marks are loaded before any computation compares lists against them.
        awaitFuture(rig->model.newItems.load());
        ratings.movies.clear();
        ratings.series.clear();
        moviePage.opened.clear();
        seriesPage.opened.clear();
        // advanceTimings switches to section 1. Section 0 is needed for the start page's hero to
        // advance.
        ShellStatus::instance()->setShownSection(0);
    }
    void cleanup()
    {
        // The rig goes before the panel it talks to.
        rig.reset();
        panel.reset();
    }

    // The fingerprint has seven "|" fields and carries the hours as given. The window clamps them
    // to between 1 hour and 90 days, which is 2160 hours. Kids categories are joined by commas.
    void fingerprintAndWindow_data()
    {
        QTest::addColumn<int>("startH");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QStringList>("movieCats");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<qint64>("windowHours");
        QTest::newRow("defaults") << 24 << false << QStringList() << "24|true|true|||false|12" << qint64(24);
        // 0 hours stays 0 in the fingerprint, but the window becomes one hour.
        QTest::newRow("zero clamps to an hour") << 0 << false << QStringList() << "0|true|true|||false|12" << qint64(1);
        QTest::newRow("beyond 90 days") << 5000 << false << QStringList() << "5000|true|true|||false|12"
                                        << qint64(2160);
        QTest::newRow("kids with categories") << 72 << true << QStringList{"3", "9"} << "72|true|true|3,9||true|12"
                                              << qint64(72);
    }
    void fingerprintAndWindow()
    {
        QFETCH(int, startH);
        QFETCH(bool, kids);
        QFETCH(QStringList, movieCats);
        Profile p;
        p.newArrivalsHours = startH;
        p.isKids = kids;
        p.newArrivalsFilmCategories = movieCats;
        QTEST(boardFingerprint(p), "fingerprint");
        QFETCH(qint64, windowHours);
        // The window in ms, e.g. 24 h gives 86400000.
        QCOMPARE(newArrivalsWindowMs(p), windowHours * 3600000);
    }

    // The extension is taken from what follows the last dot of the address. The last row's only
    // dot is in the host, with a path after it, so mp4 is used.
    void feedItemMap_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("extension");
        QTest::newRow("mkv") << "http://p/movie/u/p/7.mkv" << "mkv";
        // The whole extension stays, so the rebuilt address still plays.
        QTest::newRow("long extension kept whole") << "http://p/movie/u/p/7.mpegts" << "mpegts";
        QTest::newRow("dot followed by a path") << "http://p.example/movie/u/p/7" << "mp4";
    }
    void feedItemMap()
    {
        QFETCH(QString, url);
        Movie m;
        m.id = 7;
        m.name = QStringLiteral("Seven");
        m.url = url;
        m.poster = QStringLiteral("http://img/7.jpg");
        m.added = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
        m.rating = 7.5;
        m.durationSecs = 5400;
        FeedItem item;
        item.movie = m;
        // toMap writes short keys: x for the extension, p for the poster and so on.
        const QJsonObject map = item.toMap();
        QTEST(map.value("x").toString(), "extension");
        // A field without a value is written as null and not left out.
        QVERIFY(map.contains("p") && map.value("p").isNull()); // every key is written
        // No address key and no trace of the password. The movie address is rebuilt from the
        // connection when decoding.
        QVERIFY(!map.contains("u") && !QJsonDocument(map).toJson().contains("secret"));
        SourceConnection c;
        c.server = QStringLiteral("http://tv.example");
        c.user = QStringLiteral("demo");
        c.password = QStringLiteral("secret");
        // Decoding with a connection builds the movie address from the server, user, password, id
        // and extension.
        const std::optional<FeedItem> back = FeedItem::fromMap(map, c);
        QVERIFY(back && back->movie);
        QCOMPARE(back->key(), QStringLiteral("v7"));
        QCOMPARE(back->movie->url, xtreamMovieUrl(c, 7, map.value("x").toString()));
        // added, rating and duration survive the round trip unchanged.
        QCOMPARE(back->movie->added, m.added);
        QCOMPARE(back->movie->rating, m.rating);
        QCOMPARE(back->movie->durationSecs, m.durationSecs);
    }

    // Decoding checks JSON types. A field of another type, or a movie without an extension,
    // rejects the whole item. A null "m" and a numeric rating still decode.
    void feedItemBadMaps_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("series") << QByteArray(R"({"art":"s","id":3,"t":"S","m":null,"r":8})") << true;
        QTest::newRow("id text") << QByteArray(R"({"art":"f","id":"7","t":"X","x":"mp4"})") << false;
        QTest::newRow("no title") << QByteArray(R"({"art":"f","id":7,"x":"mp4"})") << false;
        QTest::newRow("movie without extension") << QByteArray(R"({"art":"f","id":7,"t":"X"})") << false;
        QTest::newRow("year as text") << QByteArray(R"({"art":"f","id":7,"t":"X","x":"mp4","j":"2001"})") << false;
        QTest::newRow("adult as number") << QByteArray(R"({"art":"f","id":7,"t":"X","x":"mp4","a18":1})") << false;
        QTest::newRow("series cover number") << QByteArray(R"({"art":"s","id":3,"t":"S","c":5})") << false;
    }
    void feedItemBadMaps()
    {
        QFETCH(QByteArray, json);
        // An empty connection is enough here, since only the decode result is checked.
        const auto item = FeedItem::fromMap(QJsonDocument::fromJson(json).object(), SourceConnection{});
        QTEST(item.has_value(), "decodes");
    }

    void boardCacheFile()
    {
        ChannelStore &store = rig->model.store;
        // No file yet, so nothing is read.
        QVERIFY(!BoardCache::read(store, QStringLiteral("p/1"), QStringLiteral("f")));
        const QJsonArray maps{QJsonObject{{"art", "s"}, {"id", 1}, {"t", "One"}}};
        awaitFuture(BoardCache::write(store, QStringLiteral("p/1"), QStringLiteral("f"), maps, 1234));
        const std::optional<QString> path = BoardCache::file(store, QStringLiteral("p/1"));
        // The cache file is named after the profile id, with "/" replaced by "_".
        QVERIFY(path && path->endsWith(QLatin1String("/tafeln_p_1.json")));
        const auto read = BoardCache::read(store, QStringLiteral("p/1"), QStringLiteral("f"));
        QVERIFY(read);
        QCOMPARE(read->standMs, 1234);
        QCOMPARE(read->maps, maps);
        // The fingerprint must match, or the cache counts as absent.
        QVERIFY(!BoardCache::read(store, QStringLiteral("p/1"), QStringLiteral("other")));
        // A "stand" of the wrong type counts as no cache.
        QFile f(*path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The stand is written as text here, which is why the read below gives nothing.
        f.write(R"({"merkmal":"f","stand":"1234","tafeln":[]})");
        f.close();
        QVERIFY(!BoardCache::read(store, QStringLiteral("p/1"), QStringLiteral("f")));
        // A line of another kind has no folder and so no cache.
        rig->model.identity.kind = SourceKind::m3u;
        // For an m3u line, file() gives no path.
        QVERIFY(!BoardCache::file(store, QStringLiteral("p/1")));
    }

    void computeNewest()
    {
        // Nine new movies, one per 10 min (v1 newest), and one 48 h old, which is outside the
        // default 24 h window. Three more have no cover, an adult flag or no date. The expected
        // result is the eight newest dated movies with a cover and no adult flag: v9 and the four
        // others are left out.
        const qint64 now = nowSecs();
        QList<MovieRow> rows;
        for (int i = 1; i <= 9; ++i)
            rows.append({i, QStringLiteral("New %1").arg(i), "1", now - i * 600});
        rows.append({20, "Old", "1", now - 48 * kHour});
        rows.append({21, "No cover", "1", now - 60, false});
        rows.append({22, "Adult flag", "1", now - 60, true, "mp4", true});
        rows.append({23, "Undated", "1", 0});
        panel->byCategory.insert("", movieList(rows));
        // The first series list is the base: nothing in it counts as new.
        panel->seriesByCategory.insert("", seriesList({{100, "Base", "5", "1"}}));
        const Profile p = rig->model.profiles->list().activeProfile();
        QCOMPARE(keys(boardsOf(p)), (QStringList{"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8"}));
        // A later list: a series that appears now is new, the base one stays old.
        rig->model.settings.clock.advance(1000);
        // One second later and with the movie list cleared, the next computation fetches the lists
        // again.
        rig->movieList->clear();
        panel->byCategory.insert("", movieList({}));
        panel->seriesByCategory.insert("", seriesList({{100, "Base", "5", "1"}, {101, "Fresh", "5", "2"}}));
        QCOMPARE(keys(boardsOf(p)), QStringList{"s101"});
        // Both kinds switched off: no boards.
        Profile off = p;
        // With both kinds off, the result is an empty list and not a failure.
        off.newArrivalsFilms = off.newArrivalsSeries = false;
        QCOMPARE(keys(boardsOf(off)), QStringList());
        // A failing series list fails the computation.
        panel->failSeries = 1;
        // Starts as an empty list, so the check below proves compute replaced it with nullopt.
        std::optional<QList<FeedItem>> failed = QList<FeedItem>{};
        QVERIFY(compute(p, failed));
        QVERIFY(!failed);
    }

    void kidsRule()
    {
        // The kid may watch movie categories 1 and 2 and series categories 5 and 6. Only v1 (rated
        // 12) and s101 (rated 6) pass. v2 is rated 16, v3 is unrated, v4 sits in the "Adult XXX"
        // category, v5's category is not allowed, and v6 has XXX in its title. Series 102 is in
        // the erotic category and series 103 is rated 18.
        const qint64 now = nowSecs();
        panel->categories = R"([{"category_id":"1","category_name":"Kids"},{"category_id":"2","category_name":"Adult XXX"},
                               {"category_id":"3","category_name":"Drama"}])";
        panel->seriesCategories = R"([{"category_id":"5","category_name":"Cartoons"},{"category_id":"6","category_name":"Erotik"}])";
        panel->byCategory.insert("", movieList({{1, "Rated 12", "1", now - 60},
                                                {2, "Rated 16", "1", now - 120},
                                                {3, "Unrated", "1", now - 180},
                                                {4, "In adult category", "2", now - 240},
                                                {5, "Not ticked", "3", now - 300},
                                                {6, "Adult title XXX", "1", now - 360}}));
        ratings.movies = {{1, 12}, {2, 16}, {4, 0}, {5, 0}, {6, 0}};
        ratings.series = {{101, 6}, {102, 6}, {103, 18}};
        panel->seriesByCategory.insert("", seriesList({{100, "Base", "5", "1"}}));
        Profile kid = rig->model.profiles->list().createProfile(QStringLiteral("Kid"), true);
        kid.allowed.insert("vod", {"1", "2"});
        kid.allowed.insert("series", {"5", "6"});
        // The first computation sets the kid's series baseline.
        boardsOf(kid);
        rig->model.settings.clock.advance(1000);
        rig->movieList->clear();
        panel->seriesByCategory.insert("", seriesList({{100, "Base", "5", "1"}, {101, "Fine", "5", "2"},
                                                       {102, "In erotic category", "6", "2"},
                                                       {103, "Too old for it", "5", "2"}}));
        QStringList got = keys(boardsOf(kid));
        // Sorted, because only the set of keys is asserted here, not the order.
        got.sort();
        QCOMPARE(got, (QStringList{"s101", "v1"}));
        // The same lists for an adult: the eight newest of everything with a cover.
        Profile adult = rig->model.profiles->list().activeProfile();
        got = keys(boardsOf(adult));
        got.sort();
        // Three series and six movies make nine candidates. Eight remain, and v6 is not among
        // them.
        QCOMPARE(got, (QStringList{"s101", "s102", "s103", "v1", "v2", "v3", "v4", "v5"}));
    }

    void texts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("runTime");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("45 min") << 2700 << "45 min";
        QTest::newRow("whole hour") << 3600 << "1 h";
        QTest::newRow("hour and a half") << 5400 << "1 h 30 min";
    }
    void texts()
    {
        QFETCH(int, seconds);
        // 0 gives an empty text, 2700 gives "45 min", 3600 gives "1 h" and 5400 gives "1 h 30
        // min".
        QTEST(runTimeText(seconds), "runTime");
        // The decimal separator is a comma.
        QCOMPARE(ratingText(7.5), QStringLiteral("7,5"));
        // The name is trimmed, and season and episode get two digits. 1390000 ms is shown as
        // 23:10.
        QCOMPARE(continueLabelText(QStringLiteral(" Dark "), true, 1, 4, (23 * 60 + 10) * 1000),
                 QStringLiteral("Resume: Dark · S01E04 from 23:10"));
        QCOMPARE(continueLabelText(QStringLiteral("Film"), false, 0, 0, 0), QStringLiteral("Resume: Film"));
    }

    // Precedence is the brand when rebranded, then the trimmed line name, then the shown label.
    // When the shown label equals the address, only its host is used, without scheme or port. An
    // empty label falls back to the brand.
    void headerTitle_data()
    {
        QTest::addColumn<bool>("rebranded");
        QTest::addColumn<QString>("lineName");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        QTest::newRow("rebranded") << true << "Home" << "" << "http://a" << "Brand";
        QTest::newRow("line name") << false << " Home " << "" << "http://a" << "Home";
        QTest::newRow("shown label") << false << "" << "My TV" << "http://a" << "My TV";
        // A hidden address would have shown the user name; the header never does.
        QTest::newRow("hidden address, no user name") << false << "" << "" << "http://a" << "Brand";
        QTest::newRow("address with scheme and port") << false << "" << "https://tv.example:8443"
                                                      << "https://tv.example:8443" << "tv.example";
    }
    void headerTitle()
    {
        HeaderTitleInputs in;
        in.brandName = QStringLiteral("Brand");
        QFETCH(bool, rebranded);
        in.rebranded = rebranded;
        QFETCH(QString, lineName);
        QFETCH(QString, display);
        QFETCH(QString, address);
        in.lineName = lineName;
        in.serverDisplay = display;
        in.serverAddress = address;
        // A user name is set, so the title would reveal it if it ever leaked in.
        in.userName = QStringLiteral("demo-user");
        QTEST(startHeaderTitle(in), "title");
    }

    void continueOrder()
    {
        // Series progress is keyed by series id and resume points by movie id. A deleted progress
        // entry is left out.
        SeriesProgress a;
        a.at = 500;
        a.season = 2;
        a.episodeNum = 3;
        a.pos = 1000;
        SeriesProgress gone = a;
        gone.del = true;
        ResumePoint m;
        m.at = 500;
        m.pos = 40000;
        ResumePoint newer = m;
        newer.at = 900;
        const QList<ContinueItem> got = continueCandidates({{9, a}, {4, a}, {1, gone}}, {{2, m}, {3, newer}});
        QList<QPair<bool, qint64>> order;
        for (const ContinueItem &c : got)
            order.append({c.isSeries, c.id});
        // Newest first; at equal times the series first, each kind by id.
        QCOMPARE(order, (QList<QPair<bool, qint64>>{{false, 3}, {true, 4}, {true, 9}, {false, 2}}));
    }

    // The board timings, on the test clock.
    void advanceTimings()
    {
        auto page = makePage();
        TestClock &clock = rig->model.settings.clock;
        FeedItem a, b;
        a.series = Series{};
        a.series->id = 1;
        b.series = Series{};
        b.series->id = 2;
        // Two series boards. A board stays for 15 s before the next one.
        page->setBoards({a, b});
        // QTRY, because the advance may start only after queued events run.
        QTRY_VERIFY(page->advanceRunning());
        // At 14999 ms the first board still shows, and at 15000 ms the next one does.
        clock.advance(14999);
        QCOMPARE(page->shownIndex(), 0);
        clock.advance(1);
        QCOMPARE(page->shownIndex(), 1);
        // A plot 380 px too long scrolls after 10 s for 10 s; the next board 3 s later.
        page->setPlotExtent(380);
        QSignalSpy scroll(page.get(), &ClassicStartPageState::descriptionAutoScroll);
        page->scheduleAdvance();
        QTRY_VERIFY(page->advanceRunning());
        clock.advance(10000);
        QCOMPARE(scroll.size(), 1);
        QCOMPARE(scroll.first().first().toInt(), 10000);
        clock.advance(12999);
        QCOMPARE(page->shownIndex(), 1);
        clock.advance(1);
        QCOMPARE(page->shownIndex(), 0);
        // The user scrolls: the next board comes 20 s later.
        QTRY_VERIFY(page->advanceRunning());
        // A pause restarts the wait with 20 s, so the board changes at 20000 ms and not at 19999.
        page->pauseAdvance();
        clock.advance(19999);
        QCOMPARE(page->shownIndex(), 0);
        clock.advance(1);
        QCOMPARE(page->shownIndex(), 1);
        // Another section stops the hero; coming back starts it again.
        QTRY_VERIFY(page->advanceRunning());
        // Another section stops both the advance and the auto-scroll, so 60 s pass without a
        // change.
        ShellStatus::instance()->setShownSection(1);
        QVERIFY(!page->advanceRunning() && !page->autoScrollRunning());
        clock.advance(60000);
        QCOMPARE(page->shownIndex(), 1);
        ShellStatus::instance()->setShownSection(0);
        QTRY_VERIFY(page->advanceRunning());
    }

    void keysAndContinue()
    {
        // Something unfinished of a movie the line still has.
        const qint64 now = nowSecs();
        // Movie 1 is new and becomes the board. Movie 2 is undated and only comes back as the
        // continue item.
        panel->byCategory.insert("", movieList({{1, "Board", "1", now - 60}, {2, "Halfway", "1", 0}}));
        panel->seriesByCategory.insert("", seriesList({}));
        // Position 600000 of 5400000 ms, shown as "from 10:00".
        rig->model.profiles->history().saveMovieResume(2, 600000, 5400000, QStringLiteral("Halfway"), std::nullopt);
        auto page = makePage();
        QSignalSpy header(page.get(), &ClassicStartPageState::headerWanted);
        QSignalSpy expand(page.get(), &ClassicStartPageState::expandWanted);
        page->open();
        QVERIFY(settle([&] { return !page->loading(); }));
        QCOMPARE(page->boardKey(), QStringLiteral("v1"));
        QVERIFY(settle([&] { return page->hasContinue(); }));
        QCOMPARE(page->continueLabel(), QStringLiteral("Resume: Halfway from 10:00"));
        // No key pressed yet: OK continues watching.
        QVERIFY(page->continueSelected());
        // With the continue item selected, Return opens movie 2 with autoplay.
        QVERIFY(page->onKey(Qt::Key_Return, false, 0));
        QCOMPARE(moviePage.opened, (QList<QPair<int, bool>>{{2, true}}));
        // Down, then OK opens the board instead.
        QVERIFY(page->onKey(Qt::Key_Down, false, 0));
        QVERIFY(!page->continueSelected());
        QVERIFY(page->onKey(Qt::Key_Return, false, 0));
        QCOMPARE(moviePage.opened.last(), qMakePair(1, false));
        // The first other key only reveals the header; the same key again goes on.
        QVERIFY(page->onKey(Qt::Key_Back, false, 0));
        QCOMPARE(header.size(), 1);
        QVERIFY(!page->onKey(Qt::Key_Back, false, 0));
        QVERIFY(!page->onKey(Qt::Key_Right, true, 0)); // repeats pass on
        QVERIFY(page->onKey(Qt::Key_Left, false, 0));
        QCOMPARE(expand.size(), 1);
        // The boards went into the cache for this profile (its write lands on the store's
        // worker, so it may come a moment after the page is shown).
        const Profile p = rig->model.profiles->list().activeProfile();
        std::optional<BoardCache::Content> cached;
        QTRY_VERIFY((cached = BoardCache::read(rig->model.store, p.id, boardFingerprint(p))).has_value());
        // One map: the cache holds the boards, and the continue item is not among them.
        QCOMPARE(cached->maps.size(), 1);
    }

    void emptyBoardsSkipThePage()
    {
        // The only movie is 100 h old, outside the default 24 h window. With no boards, the page
        // asks once to expand and shows zero boards.
        panel->byCategory.insert("", movieList({{1, "Old", "1", nowSecs() - 100 * kHour}}));
        panel->seriesByCategory.insert("", seriesList({}));
        auto page = makePage();
        QSignalSpy expand(page.get(), &ClassicStartPageState::expandWanted);
        page->open();
        QVERIFY(settle([&] { return expand.size() == 1; }));
        QCOMPARE(page->boardCount(), 0);
    }

    // A cache older than six hours shows at once and is recomputed 30 s later; after a
    // profile switch in between, the fresh boards are stored for the profile now active.
    void backgroundRefresh()
    {
        // The cache is 7 h old, beyond six hours, so it shows at once as s50 while the lists stay
        // unfetched. Then another profile with a 48 h window, and so another fingerprint, becomes
        // active. The recompute 30 s later is stored under that profile's id and fingerprint.
        TestClock &clock = rig->model.settings.clock;
        ProfileServices &profiles = *rig->model.profiles;
        const Profile first = profiles.list().activeProfile();
        const QJsonArray stale{QJsonObject{{"art", "s"}, {"id", 50}, {"t", "Cached"}, {"c", "http://img/50.jpg"}}};
        awaitFuture(BoardCache::write(rig->model.store, first.id, boardFingerprint(first), stale, clock.nowMs() - 7 * kHour * 1000));
        panel->byCategory.insert("", movieList({{1, "Fresh", "1", nowSecs() - 60}}));
        panel->seriesByCategory.insert("", seriesList({}));
        auto page = makePage();
        page->open();
        QCOMPARE(page->boardKey(), QStringLiteral("s50"));
        QCOMPARE(panel->streamCalls(), 0); // the cache spared the lists
        Profile other = profiles.list().createProfile(QStringLiteral("Other"), false);
        ProfileUpdate longer;
        longer.newArrivalsHours = 48;
        // A different hour count changes the first field of the fingerprint.
        profiles.list().updateProfile(other.id, longer);
        profiles.list().switchTo(other.id);
        other = profiles.list().activeProfile();
        clock.advance(30000);
        QVERIFY(settle([&] { return BoardCache::read(rig->model.store, other.id, boardFingerprint(other)).has_value(); }));
        // The first profile's file keeps what it had.
        const auto kept = BoardCache::read(rig->model.store, first.id, boardFingerprint(first));
        QVERIFY(kept);
        QCOMPARE(kept->maps, stale);
        // Shown boards of the first profile are not replaced by another profile's.
        QVERIFY(!page->pendingBoards());
    }

    void freshCacheIsNotRecomputed()
    {
        // The cache is 5 h old, under six hours, so no recompute follows even 60 s later.
        TestClock &clock = rig->model.settings.clock;
        const Profile p = rig->model.profiles->list().activeProfile();
        const QJsonArray maps{QJsonObject{{"art", "s"}, {"id", 50}, {"t", "Cached"}}};
        awaitFuture(BoardCache::write(rig->model.store, p.id, boardFingerprint(p), maps, clock.nowMs() - 5 * kHour * 1000));
        auto page = makePage();
        page->open();
        QCOMPARE(page->boardCount(), 1);
        clock.advance(60000);
        // Gives any request that did start time to reach the panel before the count is read.
        QTest::qWait(50);
        QCOMPARE(panel->streamCalls(), 0);
    }

    void pendingBoardsWaitForTheNextStep()
    {
        // A stale cache with two boards, s50 and s51. The user stands on s51 when the recomputed
        // boards (only v1) arrive, so they wait as pending.
        TestClock &clock = rig->model.settings.clock;
        const Profile p = rig->model.profiles->list().activeProfile();
        const QJsonArray maps{QJsonObject{{"art", "s"}, {"id", 50}, {"t", "A"}}, QJsonObject{{"art", "s"}, {"id", 51}, {"t", "B"}}};
        awaitFuture(BoardCache::write(rig->model.store, p.id, boardFingerprint(p), maps, clock.nowMs() - 7 * kHour * 1000));
        panel->byCategory.insert("", movieList({{1, "Fresh", "1", nowSecs() - 60}}));
        panel->seriesByCategory.insert("", seriesList({}));
        auto page = makePage();
        page->open();
        page->selectBoard(1);
        clock.advance(30000);
        QVERIFY(settle([&] { return page->pendingBoards().has_value(); }));
        // Stepping back keeps the shown boards; the next step forward takes the new ones.
        page->previousBoard();
        // Stepping back stays within the shown set.
        QCOMPARE(page->boardKey(), QStringLiteral("s50"));
        page->nextBoard();
        // The step forward swaps in the pending set and shows its first board.
        QCOMPARE(page->boardKey(), QStringLiteral("v1"));
        QCOMPARE(page->boardCount(), 1);
    }

    // The arrivals of the tiles and cinema pages ignore the board options; the totals count
    // every title the kids rule lets through, covers or not.
    void newArrivals()
    {
        // Four movies added 1 to 4 minutes before now. Movie 3 has no poster and movie 4 is adult.
        // The list keeps 1 and 2, those with a poster and no adult flag. The total counts 1, 2 and
        // 3, so the missing cover does not matter there, but the adult movie does.
        NewItemsStore &marks = rig->model.newItems;
        const qint64 now = rig->model.settings.clock.nowMs();
        const QString account = QStringLiteral("a|u");
        QList<Movie> movies;
        QHash<int, std::optional<QDateTime>> added;
        for (int i = 1; i <= 4; ++i) {
            Movie m;
            m.id = i;
            m.name = QStringLiteral("M%1").arg(i);
            m.poster = i == 3 ? std::nullopt : std::optional<QString>(QStringLiteral("http://img/%1").arg(i));
            m.adult = i == 4;
            m.added = QDateTime::fromMSecsSinceEpoch(now - i * 60000);
            movies << m;
            added.insert(i, m.added);
        }
        awaitFuture(marks.updateVod(added, account, true));
        QList<Series> base;
        // Three series changed at 1001, 1050 and 1003. They are noted once as the known state, so
        // none counts as new.
        for (int i = 1; i <= 3; ++i) {
            Series s;
            s.id = 100 + i;
            s.name = QStringLiteral("S%1").arg(i);
            s.cover = QStringLiteral("http://img/s%1").arg(i);
            s.lastModified = QString::number(1000 + (i == 2 ? 50 : i));
            base << s;
        }
        QHash<int, QString> modified;
        for (const Series &s : base)
            modified.insert(s.id, s.lastModified);
        awaitFuture(marks.noteSeries(modified, account, true));
        Profile p;
        p.newArrivalsFilms = p.newArrivalsSeries = false; // not asked here
        KidsScope scope{p, {}, {}, &ratings};
        NewArrivals got = arrivalsOf(scope, movies, base, marks, now);
        QList<int> ids;
        for (const Movie &m : got.movies)
            ids << m.id;
        QCOMPARE(ids, (QList<int>{1, 2}));
        QCOMPARE(got.movieTotal, 3);
        // No series is new: the most recently changed ones stand in.
        ids.clear();
        for (const Series &s : got.series)
            ids << s.id;
        QCOMPARE(ids, (QList<int>{102, 103, 101}));
        QCOMPARE(got.seriesTotal, 3);
        // A failed series list leaves only the movies.
        got = arrivalsOf(scope, movies, std::nullopt, marks, now);
        QVERIFY(got.series.isEmpty());
        QCOMPARE(got.seriesTotal, 0);
    }
};

QTEST_MAIN(TstStartBoards)
#include "tst_startboards.moc"
