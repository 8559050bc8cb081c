// The series list's data side and its page state: the sorts with their tie-breaks, the kids
// rules of each view, the info line, the page-list cache's series slot against a loopback
// panel that counts its calls, the page load with the remembered category, the views with
// their request generations, the retry after a failure, the catalogue re-check, and the kids
// refresh with its trailing update.

#include "core/log.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "vod/serieslist.h"
#include "vod/serieslistpage.h"
#include "vodrig.h"

#include <QtTest>

namespace {
Series series(int id, const QString &name, std::optional<int> year = std::nullopt, std::optional<double> rating = std::nullopt,
              std::optional<QString> category = std::nullopt)
{
    Series s;
    s.id = id;
    s.name = name;
    s.year = year;
    s.rating = rating;
    s.categoryId = category;
    return s;
}

QList<int> ids(const QList<Series> &list)
{
    QList<int> out;
    for (const Series &s : list)
        out << s.id;
    return out;
}

// What a loaded list handed to the film-data runs.
class RecordingRuns : public FilmDataRuns
{
public:
    QList<QList<int>> movieLists;
    QList<QList<int>> seriesLists;
    void moviesLoaded(const QList<Movie> &movies) override
    {
        QList<int> ids;
        for (const Movie &m : movies)
            ids << m.id;
        movieLists << ids;
    }
    void seriesLoaded(const QList<Series> &series) override
    {
        QList<int> ids;
        for (const Series &s : series)
            ids << s.id;
        seriesLists << ids;
    }
};

class KnownRatings : public FilmFacts
{
public:
    QHash<int, int> ratings;
    std::optional<int> seriesAgeRating(int id) const override
    {
        return ratings.contains(id) ? std::optional<int>(ratings.value(id)) : std::nullopt;
    }
};

// Whether a line written since the last look contains `text`.
bool logHas(const QString &text)
{
    const QStringList lines = logTexts();
    return std::any_of(lines.begin(), lines.end(), [&text](const QString &l) { return l.contains(text); });
}

template <typename Done>
bool settle(VodRig &rig, Done done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        rig.model.settings.clock.advance(20);
        QTest::qWait(5);
    }
    return done();
}

const QByteArray kCategories =
    R"([{"category_id":"a","category_name":"Action"},{"category_id":"b","category_name":"Bio"}])";
} // namespace

class TestSeriesList : public QObject
{
    Q_OBJECT

private slots:
    void sorts_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QList<Series>>("source");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("year: newest first, equal years and no year by title")
            << int(SeriesSort::yearDesc)
            << QList<Series>{series(1, "B", 2020), series(2, "A"), series(3, "C", 2021), series(4, "D", 2020)}
            << QList<int>{3, 1, 4, 2};
        QTest::newRow("rating: a missing rating counts as -1")
            << int(SeriesSort::ratingDesc) << QList<Series>{series(1, "x", {}, 7.5), series(2, "y"), series(3, "z", {}, 0.0)}
            << QList<int>{1, 3, 2};
        QTest::newRow("alphabetical: code units, lower-cased")
            << int(SeriesSort::alphabetical) << QList<Series>{series(1, "beta"), series(2, "Alpha"), series(3, "Ärger")}
            << QList<int>{2, 1, 3};
    }
    void sorts()
    {
        QFETCH(int, sort);
        QFETCH(QList<Series>, source);
        QFETCH(QList<int>, expected);
        SeriesViewInputs in;
        in.sort = SeriesSort(sort);
        QHash<QString, QString> keys;
        QCOMPARE(ids(visibleSeries(source, in, FilmFacts::none(), keys)), expected);
    }

    // A kids profile: unrated series are hidden in the category view, adult names even in the
    // watchlist; the special views count a missing rating as 99; nothing ticked shows nothing.
    void kidsRules()
    {
        const QList<Series> source{series(1, "Kids show", {}, {}, QStringLiteral("a")),
                                   series(2, "Unrated", {}, {}, QStringLiteral("a")),
                                   series(3, "XXX Adult", {}, {}, QStringLiteral("a")),
                                   series(4, "Teen show", {}, {}, QStringLiteral("b"))};
        KnownRatings facts;
        facts.ratings = {{1, 6}, {3, 0}, {4, 16}};
        SeriesViewInputs in;
        in.kidsAllowed = QSet<QString>{QStringLiteral("a")};
        in.maxAge = 12;
        QHash<QString, QString> keys;
        QCOMPARE(ids(visibleSeries(source, in, facts, keys)), (QList<int>{1}));
        in.view = SeriesViewInputs::View::watchlist;
        in.watchlist = {1, 2, 3};
        QCOMPARE(ids(visibleSeries(source, in, facts, keys)), (QList<int>{1}));
        in.maxAge = 99;
        QCOMPARE(ids(visibleSeries(source, in, facts, keys)), (QList<int>{1, 2}));
        in.kidsAllowed = QSet<QString>{QStringLiteral("b")};
        in.view = SeriesViewInputs::View::category;
        QCOMPARE(ids(visibleSeries(source, in, facts, keys)), (QList<int>{4}));
        in.kidsAllowed = QSet<QString>();
        QVERIFY(visibleSeries(source, in, facts, keys).isEmpty());
        in.view = SeriesViewInputs::View::watchlist;
        QVERIFY(visibleSeries(source, in, facts, keys).isEmpty());
    }

    void infoLine_data()
    {
        QTest::addColumn<Series>("series");
        QTest::addColumn<QString>("line");
        Series full = series(1, "x", 2019, 7.25);
        full.genre = QStringLiteral("Drama, Crime ,, Thriller");
        QTest::newRow("year, rating with a comma, two genres and an ellipsis") << full << "2019 • ★ 7,3 • Drama, Crime …";
        Series two = series(2, "y", {}, 0.0);
        two.genre = QStringLiteral(" Comedy ,Family");
        QTest::newRow("no rating at 0, two genres") << two << "Comedy, Family";
        QTest::newRow("nothing known") << series(3, "z") << "—";
    }
    void infoLine()
    {
        QFETCH(Series, series);
        QFETCH(QString, line);
        QCOMPARE(seriesInfoLine(series), line);
    }

    // One request per category; a failed one is never kept, so the next call fetches again.
    void cacheSeriesSlot()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesByCategory = {{"a", VodServer::series({{1, "one", "a", 0, 0, {}}})},
                                  {"", VodServer::series({{1, "one", "a", 0, 0, {}}, {2, "two", "b", 0, 0, {}}})}};
        VodRig rig(panel.server.baseUrl().toString());
        TestClock *clock = &rig.model.settings.clock;
        auto first = rig.pageLists->series(QStringLiteral("a"));
        auto same = rig.pageLists->series(QStringLiteral("a"));
        QCOMPARE(awaitFuture(first, clock).value.size(), 1);
        QCOMPARE(awaitFuture(same, clock).value.size(), 1);
        QCOMPARE(awaitFuture(rig.pageLists->series(QStringLiteral("a")), clock).value.size(), 1);
        QCOMPARE(panel.calls("get_series", "a"), 1);
        QCOMPARE(awaitFuture(rig.pageLists->series(std::nullopt), clock).value.size(), 2);
        QCOMPARE(panel.calls("get_series"), 1);
        panel.failSeries = 1;
        QVERIFY(!awaitFuture(rig.pageLists->series(QStringLiteral("a")), clock).ok());
        QVERIFY(awaitFuture(rig.pageLists->series(QStringLiteral("a")), clock).ok());
        QCOMPARE(panel.calls("get_series", "a"), 3);
        // A move of the settings counter empties the slot.
        rig.model.settings.store->bumpChangeCounter(); // a line switch
        awaitFuture(rig.pageLists->series(QStringLiteral("a")), clock);
        QCOMPARE(panel.calls("get_series", "a"), 4);
    }

    // "alle" was chosen last: "" is stored and the next page opens on the first category; the
    // watchlist's late answer is dropped when a category is chosen meanwhile; "Retry" after a
    // failed load keeps the special view and fetches again.
    void pageViews()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesCategories = kCategories;
        panel.seriesByCategory = {{"a", VodServer::series({{1, "one", "a", 2020, 0, {}}, {2, "two", "a", 2021, 0, {}}})},
                                  {"b", VodServer::series({{3, "three", "b", 0, 0, {}}})},
                                  {"", VodServer::series({{1, "one", "a", 2020, 0, {}}, {2, "two", "a", 2021, 0, {}},
                                                          {3, "three", "b", 0, 0, {}}})}};
        VodRig rig(panel.server.baseUrl().toString());
        {
            RecordingRuns runs;
            SeriesListServices services = rig.seriesServices();
            services.runs = &runs;
            SeriesListPageState page(services, nullptr);
            page.open();
            QVERIFY(settle(rig, [&] { return page.loadState() == SeriesListPageState::Ready; }));
            QCOMPARE(runs.seriesLists, (QList<QList<int>>{{1, 2}}));
            QCOMPARE(page.selectedCategoryId(), std::optional<QString>(QStringLiteral("a")));
            QCOMPARE(page.countLine(), QStringLiteral("2 of 2 series"));
            page.setSort(int(SeriesSort::yearDesc));
            QCOMPARE(ids(page.visible()), (QList<int>{2, 1}));
            page.selectCategory(QVariant()); // "alle"
            QVERIFY(settle(rig, [&] { return !page.loading(); }));
            QCOMPARE(page.visibleCount(), 3);
            QCOMPARE(rig.model.profiles->preferences().prefs().lastCategory.value(QStringLiteral("series")), QString());
        }
        QCOMPARE(rig.model.profiles->preferences().prefs().seriesSortIndex, int(SeriesSort::yearDesc));

        SeriesListPageState page(rig.seriesServices(), nullptr);
        page.open();
        QVERIFY(settle(rig, [&] { return page.loadState() == SeriesListPageState::Ready; }));
        QCOMPARE(page.selectedCategoryId(), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(ids(page.visible()), (QList<int>{2, 1})); // the stored sort

        // The watchlist needs the whole list, which answers late; "b" is chosen meanwhile.
        rig.model.profiles->favourites().toggleWatchlist(QStringLiteral("series"), 1);
        rig.pageLists->reset();
        panel.delaySeriesMs = 1500;
        page.showWatchlist();
        QVERIFY(page.watchlistView() && page.loading());
        panel.delaySeriesMs = 0;
        page.selectCategory(QStringLiteral("b"));
        QVERIFY(!page.watchlistView());
        QVERIFY(settle(rig, [&] { return !page.loading(); }));
        QTest::qWait(1800);
        QCOMPARE(ids(page.visible()), (QList<int>{3}));

        // "neu" filters the current list without a request.
        const int before = panel.calls("get_series", "b");
        panel.server.clearRequests();
        page.showNew();
        QVERIFY(page.newView() && !page.loading());
        QCOMPARE(panel.server.requests().size(), 0);
        QCOMPARE(page.visibleCount(), 0);

        // A failed category load under the watchlist: the error shows, "Retry" fetches again
        // and the watchlist view stays, filtering that category's list.
        page.showWatchlist();
        QVERIFY(settle(rig, [&] { return !page.loading(); }));
        QCOMPARE(ids(page.visible()), (QList<int>{1}));
        rig.pageLists->reset();
        panel.failSeries = 1;
        page.retryCategory();
        QVERIFY(settle(rig, [&] { return !page.loading(); }));
        QVERIFY(page.loadErrorText().startsWith(QStringLiteral("Error while loading")));
        QVERIFY(page.watchlistView());
        page.retryCategory();
        QVERIFY(settle(rig, [&] { return !page.loading(); }));
        QVERIFY(page.loadErrorText().isEmpty());
        QVERIFY(page.watchlistView());
        QCOMPARE(panel.calls("get_series", "b"), 2);
        QVERIFY(before >= 1);
        QCOMPARE(ids(page.visible()), (QList<int>{})); // series 1 is not in "b"
    }

    // The tiles carry the stored age rating for their badge; an unknown one draws none.
    void tilesCarryTheAgeRating()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesCategories = kCategories;
        const QByteArray both = VodServer::series({{1, "one", "a", 0, 0, {}}, {2, "two", "a", 0, 0, {}}});
        panel.seriesByCategory = {{"a", both}, {"", both}};
        VodRig rig(panel.server.baseUrl().toString());
        KnownRatings facts;
        facts.ratings = {{1, 12}};
        SeriesListServices services = rig.seriesServices();
        services.facts = &facts;
        SeriesListPageState page(services, nullptr);
        page.open();
        QVERIFY(settle(rig, [&] { return page.loadState() == SeriesListPageState::Ready && page.visibleCount() == 2; }));
        TileRows *rows = page.rowsModel();
        QHash<int, int> shown;
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QModelIndex at = rows->index(i);
            shown.insert(rows->data(at, TileRows::IdRole).toInt(), rows->data(at, TileRows::AgeRatingRole).toInt());
        }
        QCOMPARE(shown, (QHash<int, int>{{1, 12}, {2, -1}}));
        QCOMPARE(rows->roleNames().value(TileRows::AgeRatingRole), QByteArray("ageRating"));
    }

    // A profile with a series in progress opens on "continue watching"; the removal marks
    // the entry and its episode's point as deleted; with nothing of it left in the catalogue
    // the page stays on the category.
    void continueWatching()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesCategories = kCategories;
        panel.seriesByCategory = {{"a", VodServer::series({{1, "one", "a", 0, 0, {}}})},
                                  {"", VodServer::series({{1, "one", "a", 0, 0, {}}, {3, "three", "b", 0, 0, {}}})}};
        VodRig rig(panel.server.baseUrl().toString());
        rig.model.profiles->history().saveEpisodeProgress(3, EpisodeRef{301, QStringLiteral("Pilot"), 1, 1, 600}, 60000, 600000,
                                                QStringLiteral("three"), std::nullopt);
        SeriesListPageState page(rig.seriesServices(), nullptr);
        page.open();
        QVERIFY(settle(rig, [&] { return page.continueWatchingView() && !page.loading(); }));
        QCOMPARE(ids(page.visible()), (QList<int>{3}));
        QCOMPARE(page.resumeCount(), 1);
        page.removeFromContinueWatching(0);
        QCOMPARE(page.visibleCount(), 0);
        QCOMPARE(page.resumeCount(), 0);
        QVERIFY(rig.model.profiles->preferences().prefs().episodes.find(301)->del);
        QVERIFY(!rig.model.profiles->history().seriesProgress(3, QStringLiteral("three")).has_value());

        rig.model.profiles->history().saveEpisodeProgress(9, EpisodeRef{901, QStringLiteral("Gone"), 1, 1, 600}, 60000, 600000,
                                                QStringLiteral("gone"), std::nullopt);
        SeriesListPageState again(rig.seriesServices(), nullptr);
        again.open();
        QVERIFY(settle(rig, [&] { return again.loadState() == SeriesListPageState::Ready && !again.loading(); }));
        QTest::qWait(200);
        QVERIFY(settle(rig, [&] { return !again.loading(); }));
        QVERIFY(!again.continueWatchingView());
        QCOMPARE(ids(again.visible()), (QList<int>{1}));
    }

    // Two re-checks within 120 s: the second asks nothing. A renamed category empties the
    // cache and reloads the page.
    void catalogueRecheck()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesCategories = kCategories;
        panel.seriesByCategory = {{"a", VodServer::series({{1, "one", "a", 0, 0, {}}})}};
        VodRig rig(panel.server.baseUrl().toString());
        logTexts();
        SeriesListPageState page(rig.seriesServices(), nullptr);
        page.open();
        QVERIFY(settle(rig, [&] { return page.loadState() == SeriesListPageState::Ready; }));
        const int categories = panel.calls("get_series_categories");
        awaitFuture(page.checkCatalogue(), &rig.model.settings.clock);
        QCOMPARE(panel.calls("get_series_categories"), categories); // too soon after the load
        rig.model.settings.clock.advance(SeriesListPageState::kRecheckAfterMs);
        awaitFuture(page.checkCatalogue(), &rig.model.settings.clock);
        QCOMPARE(panel.calls("get_series_categories"), categories + 1);
        QVERIFY(logHas(QStringLiteral("BESTAND Serien verglichen, geaendert=false")));
        awaitFuture(page.checkCatalogue(), &rig.model.settings.clock);
        QCOMPARE(panel.calls("get_series_categories"), categories + 1);

        panel.seriesCategories = R"([{"category_id":"a","category_name":"Action!"},{"category_id":"b","category_name":"Bio"}])";
        const int lists = panel.calls("get_series", "a");
        rig.model.settings.clock.advance(SeriesListPageState::kRecheckAfterMs);
        awaitFuture(page.checkCatalogue(), &rig.model.settings.clock);
        QVERIFY(logHas(QStringLiteral("BESTAND Serien verglichen, geaendert=true")));
        QVERIFY(settle(rig, [&] { return page.loadState() == SeriesListPageState::Ready && panel.calls("get_series", "a") == lists + 1; }));
    }

    // Ratings arriving for a kids profile: at most one refresh per 3 s, the last burst still
    // lands through the trailing update; a hidden page counts but is not redrawn.
    void kidsRefreshKeepsTheTrailingUpdate()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesCategories = kCategories;
        VodRig rig(panel.server.baseUrl().toString());
        rig.model.profiles->list().switchTo(rig.model.profiles->list().createProfile(QStringLiteral("Kids"), true).id);
        QVERIFY(rig.model.profiles->list().activeProfile().isKids);
        AgeRatingProgress ratings;
        SeriesListPageState page(rig.seriesServices(&ratings), nullptr);
        page.open();
        QVERIFY(settle(rig, [&] { return page.loadState() == SeriesListPageState::Ready; }));
        const int start = page.kidsRefreshCount();
        emit ratings.progressed();
        QCOMPARE(page.kidsRefreshCount(), start + 1);
        rig.model.settings.clock.advance(1000);
        emit ratings.progressed();
        emit ratings.progressed();
        QCOMPARE(page.kidsRefreshCount(), start + 1);
        rig.model.settings.clock.advance(2000);
        QCOMPARE(page.kidsRefreshCount(), start + 2); // the trailing one
        rig.model.settings.clock.advance(5000);
        QCOMPARE(page.kidsRefreshCount(), start + 2);

        int redraws = 0;
        connect(&page, &SeriesListPageState::changed, this, [&redraws] { ++redraws; });
        page.onSectionChanged(0);
        emit ratings.progressed();
        QCOMPARE(page.kidsRefreshCount(), start + 3);
        QCOMPARE(redraws, 0);
    }
};

QTEST_GUILESS_MAIN(TestSeriesList)
#include "tst_serieslist.moc"
