// The movies page's data side: the visible list of each view with its filters and sorts,
// the detail line and running time, the page-list cache against a loopback panel that
// counts its calls, the page state's views with their request generations, and the
// quality variants of a movie.

#include "core/log.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "sources/store/categoryorderstore.h"
#include "vod/moviepage.h"
#include "vod/movielist.h"
#include "vod/moviespage.h"
#include "vodrig.h"

#include <QtTest>

namespace {
Movie movie(int id, const QString &name, std::optional<QString> category = std::nullopt, qint64 addedSecs = 0,
            std::optional<int> year = std::nullopt)
{
    Movie m;
    m.id = id;
    m.name = name;
    m.categoryId = category;
    // Only a positive count of seconds sets an added date, so zero means no date; rows in this
    // file rely on that for undated movies such as 4 and 5.
    if (addedSecs > 0)
        m.added = QDateTime::fromSecsSinceEpoch(addedSecs, Qt::UTC);
    m.year = year;
    return m;
}

// Keeps the ids in list order, so comparisons check the order as well as which movies are present.
QList<int> ids(const QList<Movie> &list)
{
    QList<int> out;
    for (const Movie &m : list)
        out << m.id;
    return out;
}

// Film data that knows a few ratings and release dates.
// What a loaded list handed to the film-data runs.
class RecordingRuns : public FilmDataRuns
{
public:
    // Gets one entry per moviesLoaded call, each holding the ids in the order they were handed
    // over; pageViews expects exactly one entry after the first load.
    QList<QList<int>> movieLists;
    QList<QList<int>> seriesLists;
    void moviesLoaded(const QList<Movie> &movies) override
    {
        QList<int> ids;
        for (const Movie &m : movies)
            ids << m.id;
        movieLists << ids;
    }
    // Records the ids of each series list the same way, one entry per call.
    void seriesLoaded(const QList<Series> &series) override
    {
        QList<int> ids;
        for (const Series &s : series)
            ids << s.id;
        seriesLists << ids;
    }
};

// Film facts drawn from two hashes: an id missing from a hash yields nullopt, which gives the
// cases with no rating and no release date.
class KnownFacts : public FilmFacts
{
public:
    QHash<int, int> ratings;
    QHash<int, QDate> dates;
    // Reports the facts as available in every case.
    bool available() const override { return true; }
    std::optional<int> ageRating(int id) const override
    {
        // Returns the stored value as it is, including -1; kidsAllowedCategories expects -1 to
        // fail the kids filter just like a missing rating.
        return ratings.contains(id) ? std::optional<int>(ratings.value(id)) : std::nullopt;
    }
    std::optional<QDate> releaseDate(int id) const override
    {
        return dates.contains(id) ? std::optional<QDate>(dates.value(id)) : std::nullopt;
    }
};

// A fixed present time in seconds; the source dates and in.nowMs both derive from it, so the
// two-hours-ago and one-day cases never depend on the wall clock.
constexpr qint64 kNowSecs = 1760000000;
} // namespace

class TestVodList : public QObject
{
    Q_OBJECT

private slots:
    void visibleList_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QStringList>("allowed"); // the kids profile's ticked categories
        QTest::addColumn<QList<int>>("expected");
        using V = MovieViewInputs::View;
        // Source: 1 "beta" cat a, added 2 h ago, 2019; 2 "Alpha" cat b, added 3 days ago, only a
        // year 2021; 3 "gamma" hidden cat h, added 1 h ago; 4 "delta" cat a, no date, no year;
        // 5 "Epsilon" adult, cat a, 2020 release date.
        QTest::newRow("all: code-unit order, hidden dropped") << int(V::category) << 0 << "" << "" << false << QStringList{} << QList<int>{2, 1, 4, 5};
        QTest::newRow("category keeps its own") << int(V::category) << 0 << "" << "a" << false << QStringList{} << QList<int>{1, 4, 5};
        QTest::newRow("query is case-blind") << int(V::category) << 0 << "ALP" << "" << false << QStringList{} << QList<int>{2};
        // Movie 1 was added 2 h ago and movie 2 three days ago, so 1 comes first; 4 and 5 have no
        // date and follow, while 3 stays hidden.
        QTest::newRow("added: undated last") << int(V::category) << 1 << "" << "" << false << QStringList{} << QList<int>{1, 2, 4, 5};
        // Newest first: 2 counts as 1 Jan 2021, 5 has 1 Jun 2020 from the facts and 1 counts as 1
        // Jan 2019; 4 has neither a date nor a year, so it goes last.
        QTest::newRow("release: date, else 1 January of the year, none last by title")
            << int(V::category) << 2 << "" << "" << false << QStringList{} << QList<int>{2, 5, 1, 4};
        // With a and b ticked, 2 is rated 16, 4 has no rating and 5 is adult though rated 6, so
        // only 1 (rated exactly 12) remains.
        QTest::newRow("kids: rated at most 12, not adult") << int(V::category) << 0 << "" << "" << true << QStringList{"a", "b"} << QList<int>{1};
        QTest::newRow("kids with nothing ticked: nothing") << int(V::category) << 0 << "" << "" << true << QStringList{} << QList<int>{};
        // Movie 2 is the only one in b and is rated 16, so nothing passes.
        QTest::newRow("kids: only the ticked category") << int(V::category) << 0 << "" << "" << true << QStringList{"b"} << QList<int>{};
        // Only 1 and 3 fall within the last day, and 3 is in the hidden category; the query "zzz"
        // is ignored, because otherwise it would empty the list.
        QTest::newRow("new: one day, newest first, no sort or query") << int(V::newItems) << 0 << "zzz" << "" << false << QStringList{} << QList<int>{1};
        // In.resumeChangedAt gives 4 a change time of 200 and 2 one of 100, so 4 comes first;
        // neither category a nor the query drops 2.
        QTest::newRow("continue: by change time") << int(V::continueWatching) << 0 << "zzz" << "a" << false << QStringList{} << QList<int>{4, 2};
        // The watchlist lists 3 before 2, but the result follows the source list; 3 appears even
        // though its category is hidden, and sort 2 and the query have no effect.
        QTest::newRow("watchlist: source order") << int(V::watchlist) << 2 << "zzz" << "" << false << QStringList{} << QList<int>{2, 3};
    }
    void visibleList()
    {
        QFETCH(int, view);
        QFETCH(int, sort);
        QFETCH(QString, query);
        QFETCH(QString, category);
        QFETCH(bool, kids);
        QFETCH(QStringList, allowed);
        QFETCH(QList<int>, expected);
        QList<Movie> source{movie(1, "beta", "a", kNowSecs - 7200, 2019), movie(2, "Alpha", "b", kNowSecs - 3 * 86400, 2021),
                            movie(3, "gamma", "h", kNowSecs - 3600), movie(4, "delta", "a"),
                            movie(5, "Epsilon", "a")};
        // Movie 5 is made adult so that the kids rows test the adult exclusion on a movie whose
        // rating would otherwise pass.
        source[4].adult = true;
        KnownFacts facts;
        facts.ratings = {{1, 12}, {2, 16}, {5, 6}}; // 4 has none
        facts.dates = {{5, QDate(2020, 6, 1)}};
        MovieViewInputs in;
        in.view = MovieViewInputs::View(view);
        in.sort = VodSort(sort);
        in.query = query;
        if (!category.isEmpty())
            in.categoryId = category;
        in.hiddenCategories = {"h"};
        // Grown-up rows leave kidsAllowed unset; kids rows always set it, so an empty tick list
        // becomes an empty set and lets nothing through.
        if (kids)
            in.kidsAllowed = QSet<QString>(allowed.begin(), allowed.end());
        in.maxAge = 12;
        in.resumeChangedAt = {{2, 100}, {4, 200}};
        in.watchlist = {3, 2};
        // The view inputs take milliseconds, while the movie dates were built from seconds.
        in.nowMs = kNowSecs * 1000;
        QHash<QString, QString> keys;
        QList<int> got = ids(visibleMovies(source, in, facts, keys));
        // Only the added sort in the category view has a tie (4 and 5 are both undated), so the
        // tail is sorted to make the check independent of how ties fall.
        if (sort == 1 && view == int(MovieViewInputs::View::category))
            std::sort(got.begin() + 2, got.end()); // two undated ones compare equal
        QCOMPARE(got, expected);
    }

    // The categories a kids profile is offered: only the ticked ones (none ticked: none),
    // never an adult one even when ticked; a grown-up sees them all.
    void offeredCategories_data()
    {
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("kids, nothing ticked") << true << QStringList{} << QStringList{};
        // X and f are both held back although they are ticked, so only a is offered.
        QTest::newRow("kids, adult ones ticked too") << true << QStringList{"a", "x", "f"} << QStringList{"a"};
        // A grown-up is offered all four in fetched order, whatever is ticked.
        QTest::newRow("grown-up") << false << QStringList{} << QStringList{"a", "b", "x", "f"};
    }
    void offeredCategories()
    {
        QFETCH(bool, kids);
        QFETCH(QStringList, ticked);
        // The order store starts in a fresh temporary directory with no saved order, so the
        // fetched order is the one expected.
        TempDataDir dir;
        CategoryOrderStore order(dir.path(), nullptr);
        const QList<Category> fetched{{"a", "Kinder", {}, false}, {"b", "Filme", {}, false},
                                      {"x", "XXX Nacht", {}, false}, {"f", "Markiert", {}, true}};
        Profile profile;
        profile.isKids = kids;
        profile.setAllowed(QStringLiteral("vod"), ticked);
        const GridSection::Offered got = GridSection::offeredCategories(order, QStringLiteral("vod"), fetched, profile);
        QStringList ids;
        for (const Category &c : got.categories)
            ids << c.id;
        QTEST(ids, "offered");
        // An allowed set exists exactly for a kids profile; a grown-up gets none.
        QCOMPARE(got.kidsAllowed.has_value(), kids);
        if (kids) // the visible lists let through what is offered
            QCOMPARE(*got.kidsAllowed, QSet<QString>(ids.begin(), ids.end()));
    }

    void kidsAllowedCategories()
    {
        KnownFacts facts;
        facts.ratings = {{1, 6}, {2, 6}};
        MovieViewInputs in;
        in.kidsAllowed = QSet<QString>{"a"};
        in.maxAge = 12;
        QVERIFY(passesKidsFilter(movie(1, "x", "a"), in, facts));
        // Movie 2 is rated 6, so it fails only because its category b is not allowed.
        QVERIFY(!passesKidsFilter(movie(2, "y", "b"), in, facts));
        QVERIFY(!passesKidsFilter(movie(2, "y"), in, facts)); // no category: not allowed
        facts.ratings[1] = -1;                               // a stored "no rating" counts as none
        QVERIFY(!passesKidsFilter(movie(1, "x", "a"), in, facts));
    }

    void texts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("running");
        // 5400 s is 90 minutes, which shows as one hour and 30 minutes; zero seconds gives an
        // empty text.
        QTest::newRow("90 min") << 5400 << "1 Std. 30 Min.";
        QTest::newRow("50 min") << 3000 << "50 Min.";
        QTest::newRow("none") << 0 << "";
    }
    void texts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, running);
        QCOMPARE(runningTimeText(seconds), running);
    }

    void detailLine()
    {
        Movie m = movie(7, "x", "a", kNowSecs, 2019);
        m.rating = 7.5;
        m.genre = QStringLiteral("  Drama ");
        // The rating is shown with a decimal comma and the genre is trimmed of its surrounding
        // spaces.
        QCOMPARE(movieDetailLine(m, VodSort::alphabetical, FilmFacts::none()), QStringLiteral("2019 • ★ 7,5 • Drama"));
        // Only the ending is compared, and the date is built with formatDayDate, so the date
        // format is not fixed here.
        QVERIFY(movieDetailLine(m, VodSort::addedDesc, FilmFacts::none())
                    .endsWith(QStringLiteral(" • added ") + formatDayDate(m.added->date())));
        KnownFacts facts;
        facts.dates = {{7, QDate(2021, 3, 5)}};
        // With a known release date, the release sort puts that date in place of the year.
        QCOMPARE(movieDetailLine(m, VodSort::releaseDesc, facts), QStringLiteral("released 05.03.2021 • ★ 7,5 • Drama"));
        // Movie 8 has no date, year, rating or genre, so the line is just a dash.
        QCOMPARE(movieDetailLine(movie(8, "y"), VodSort::releaseDesc, facts), QStringLiteral("—"));
    }

    void variants()
    {
        const QList<Movie> all{movie(1, "Dune HD", "x", 0, 2021), movie(2, "Dune 4K", "x", 0, 2020),
                               movie(3, "Dune", "x", 0, 2023), movie(4, "Dune SD"), movie(5, "Other 4K", "x", 0, 2021)};
        // For year 2021 the result is 2, 1, 4: the 4K (2020) and SD (no year) versions stay, while
        // plain Dune (2023) and the other title's 4K do not.
        QCOMPARE(ids(qualityVariantsOf("Dune FHD", 2021, all, {})), (QList<int>{2, 1, 4}));
        // Without a year, plain Dune 3 joins at the end.
        QCOMPARE(ids(qualityVariantsOf("Dune", std::nullopt, all, {})), (QList<int>{2, 1, 4, 3}));
    }

    // Same category twice: one call; a reset or a line switch calls again; a failure is not
    // kept.
    void pageListCacheCountsCalls()
    {
        VodServer panel;
        QVERIFY(panel.start());
        // The empty key answers the request with no category, which returns both movies.
        panel.byCategory = {{"a", VodServer::movies({{1, "one", "a", 0, 0}})}, {"", VodServer::movies({{1, "one", "a", 0, 0}, {2, "two", "b", 0, 0}})}};
        VodRig rig(panel.server.baseUrl().toString());
        auto first = rig.pageLists->movies(QStringLiteral("a"));
        auto same = rig.pageLists->movies(QStringLiteral("a")); // shares the request in flight
        QCOMPARE(awaitFuture(first, &rig.model.settings.clock).value.size(), 1);
        QCOMPARE(awaitFuture(same, &rig.model.settings.clock).value.size(), 1);
        QCOMPARE(awaitFuture(rig.pageLists->movies(QStringLiteral("a")), &rig.model.settings.clock).value.size(), 1);
        // Three requests for a, one of them after the first had finished, reach the panel only
        // once.
        QCOMPARE(panel.streamCalls("a"), 1);
        QCOMPARE(awaitFuture(rig.pageLists->movies(std::nullopt), &rig.model.settings.clock).value.size(), 2);
        QCOMPARE(awaitFuture(rig.pageLists->movies(std::nullopt), &rig.model.settings.clock).value.size(), 2);
        // Two uncategorised requests likewise cost one panel call.
        QCOMPARE(panel.streamCalls(), 1);
        rig.pageLists->reset();
        awaitFuture(rig.pageLists->movies(QStringLiteral("a")), &rig.model.settings.clock);
        QCOMPARE(panel.streamCalls("a"), 2);
        // The panel fails its next stream request.
        panel.failStreams = 1;
        rig.pageLists->reset();
        QVERIFY(!awaitFuture(rig.pageLists->movies(QStringLiteral("a")), &rig.model.settings.clock).ok());
        QVERIFY(awaitFuture(rig.pageLists->movies(QStringLiteral("a")), &rig.model.settings.clock).ok());
        // After the reset the count goes from 2 to 3 for the failed call and to 4 for the retry,
        // so the failure was not kept.
        QCOMPARE(panel.streamCalls("a"), 4);
        rig.model.settings.store->bumpChangeCounter(); // a line switch
        awaitFuture(rig.pageLists->movies(QStringLiteral("a")), &rig.model.settings.clock);
        QCOMPARE(panel.streamCalls("a"), 5);
    }

    // The page: the first category opens, a late answer for an earlier category is dropped,
    // the reload really reloads, and a profile with movies to continue opens on them.
    void pageViews()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.categories = R"([{"category_id":"a","category_name":"Action"},{"category_id":"b","category_name":"Bio"}])";
        panel.byCategory = {{"a", VodServer::movies({{1, "one", "a", 0, 0}, {2, "two", "a", 0, 0}})},
                            {"b", VodServer::movies({{3, "three", "b", 0, 0}})},
                            {"", VodServer::movies({{1, "one", "a", 0, 0}, {2, "two", "a", 0, 0}, {3, "three", "b", 0, 0}})}};
        VodRig rig(panel.server.baseUrl().toString());
        RecordingRuns runs;
        MoviesServices services = rig.services();
        services.runs = &runs;
        MoviesPageState page(services, nullptr);
        page.open();
        // Each poll advances the rig clock by 20 ms so that the page's timers can move on.
        QTRY_VERIFY((rig.model.settings.clock.advance(20), page.loadState() == int(MoviesPageState::Ready)));
        QCOMPARE(page.selectedCategoryId(), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(page.visibleCount(), 2);
        QCOMPARE(page.countLine(), QStringLiteral("2 of 2 movies • Alphabetical"));
        // The loaded list goes to the film-data collection once.
        QCOMPARE(runs.movieLists, (QList<QList<int>>{{1, 2}}));

        // "b" answers late; "a" is chosen again meanwhile and wins.
        rig.pageLists->reset();
        // B's answer is held back for 1.5 s.
        panel.delayCategoryMs = 1500;
        page.selectCategory(QStringLiteral("b"));
        QVERIFY(page.loading());
        // The delay is cleared before a is chosen, so a answers first and b's answer arrives late.
        panel.delayCategoryMs = 0;
        page.selectCategory(QStringLiteral("a"));
        QTRY_VERIFY((rig.model.settings.clock.advance(20), !page.loading()));
        // 1.8 s is longer than b's delay, so b's answer has come by now; the list still shows a's
        // movies.
        QTest::qWait(1800);
        QCOMPARE(ids(page.visible()), (QList<int>{1, 2}));

        const int before = panel.streamCalls("a");
        // PageLists was reset above, and the check below wants exactly one new panel call for a.
        page.reload();
        QTRY_VERIFY((rig.model.settings.clock.advance(20), page.loadState() == int(MoviesPageState::Ready)));
        QCOMPARE(panel.streamCalls("a"), before + 1); // not the remembered list

        // Padding and capitals still match "two".
        page.setQuery(QStringLiteral(" TWO "));
        QCOMPARE(ids(page.visible()), (QList<int>{2}));
        page.setQuery(QString());

        // Saves a resume point at 60 s of 600 s for movie 3, giving the new page something to
        // continue.
        rig.model.profiles->history().saveMovieResume(3, 60000, 600000, QStringLiteral("three"), std::nullopt);
        MoviesPageState again(rig.services(), nullptr);
        again.open();
        QTRY_VERIFY((rig.model.settings.clock.advance(20), again.loadState() == int(MoviesPageState::Ready) && again.continueWatchingView() && !again.loading()));
        QCOMPARE(ids(again.visible()), (QList<int>{3}));
        // The continue view opens on top of the first category, which stays selected.
        QCOMPARE(again.selectedCategoryId(), std::optional<QString>(QStringLiteral("a")));
        // Removing row 0 empties both the visible list and the resume count.
        again.removeFromContinueWatching(0);
        QCOMPARE(again.visibleCount(), 0);
        QCOMPARE(again.resumeCount(), 0);
    }

    void failedPageLoadShowsTheNoCategoriesText()
    {
        // The panel is given no categories, so opening the page must end in the failed state.
        VodServer panel;
        QVERIFY(panel.start());
        VodRig rig(panel.server.baseUrl().toString());
        MoviesPageState page(rig.services(), nullptr);
        page.open();
        // Polls advance the clock by 200 ms and may take up to 15 s.
        QTRY_VERIFY_WITH_TIMEOUT((rig.model.settings.clock.advance(200), page.loadState() == int(MoviesPageState::Failed)), 15000);
        QVERIFY(page.errorText().contains(QStringLiteral("Your provider sent no categories")));
    }
};

QTEST_GUILESS_MAIN(TestVodList)
#include "tst_vodlist.moc"
