// The multiview picker over the global search: its lists pass the profile's filters (the
// kids filter and hidden categories, as the search page and the grids apply them), typed
// text is searched and ranked by the search, and the in-progress lists come newest first.

#include "app/multiviewlauncher.h"
#include "core/futures.h"
#include "metadata/search/searchcatalogue.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/lines/activeline.h"
#include "sources/store/categoryorderstore.h"
#include "support/awaitfuture.h"
#include "support/profilesync.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QTest>

namespace {

template <typename T>
T item(int id, const QString &name, const QString &category)
{
    T t;
    t.id = id;
    t.name = name;
    t.categoryId = category;
    if constexpr (!std::is_same_v<T, Series>)
        t.url = QStringLiteral("http://h/%1.ts").arg(id);
    return t;
}

// Search sources backed by plain lists that the test fills before the picker opens. Each call
// returns an already finished, successful future over the current list, so nothing waits on a
// network.
class ListSources : public SearchSources
{
public:
    QList<Channel> live;
    QList<Series> seriesList;
    QList<Movie> movieList;
    // Only c1 and c2 exist at the start, and the test appends c3 later. Search hits take their
    // subtitle from these names, so a hit in c1 shows "Kinder".
    QList<Category> cats{{QStringLiteral("c1"), QStringLiteral("Kinder"), {}, false},
                         {QStringLiteral("c2"), QStringLiteral("Drama"), {}, false}};

    int changeCounter() const override { return 0; }
    QFuture<ProviderResult<QList<Channel>>> liveChannels() override
    {
        return readyFuture(ProviderResult<QList<Channel>>::success(live));
    }
    QFuture<ProviderResult<QList<Series>>> series() override
    {
        return readyFuture(ProviderResult<QList<Series>>::success(seriesList));
    }
    // The section argument is ignored, so live, vod and series all see the same category list.
    QFuture<ProviderResult<QList<Category>>> categories(const QString &) override
    {
        return readyFuture(ProviderResult<QList<Category>>::success(cats));
    }
    QFuture<ProviderResult<QList<Movie>>> movies() override
    {
        return readyFuture(ProviderResult<QList<Movie>>::success(movieList));
    }
};

// Film facts with only the ratings filled in; the second part of the facts is left empty. The test
// keys ratings by a type letter plus the id, so "m2" is movie 2 and "s1" is series 1.
class RatedFilmData : public SearchFilmData
{
public:
    QHash<QString, int> ratings;
    SearchFilmFacts facts() const override { return {ratings, {}}; }
};

// An active line with no access key and an empty connection, so the catalogue has a line to hold
// without any real source behind it.
class NoLine : public ActiveLine
{
public:
    QString accessKey() const override { return QString(); }
    SourceConnection connection() const override { return {}; }
};

// Collects each row's "title" in row order, so a QTEST on the result checks the order as well as
// the content.
QStringList titles(const MultiviewPicker &picker)
{
    QStringList out;
    for (const QVariant &row : picker.rows())
        out << row.toMap().value(QStringLiteral("title")).toString();
    return out;
}

// Waits until the picker's list is in.
bool settled(const MultiviewPicker &picker)
{
    // Polls for up to 5000 ms until loading turns false. It returns false on timeout, so the
    // QVERIFY fails rather than reading a half-filled list.
    return QTest::qWaitFor([&] { return !picker.loading(); }, 5000);
}

} // namespace

class TestMultiviewCatalogue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the kids flag, then the expected titles for the live browse, the live search
    // for "kika", the movies in progress, the movie search for "kiko", and the series in progress.
    void listsPassTheProfileFilters_data()
    {
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<QStringList>("liveSearched");
        QTest::addColumn<QStringList>("moviesInProgress");
        QTest::addColumn<QStringList>("moviesSearched");
        QTest::addColumn<QStringList>("seriesInProgress");
        // The typed text is searched and ranked: a title that is the query comes before one
        // that only contains it, whatever the catalogue order.
        QTest::newRow("adult: all but the hidden category")
            << false << QStringList{"Kika Kanal", "Kika", "Kinderkanal"} << QStringList{"Kika", "Kika Kanal"}
            << QStringList{"Kiko 16", "Kiko", "Kiko 6"} << QStringList{"Kiko", "Kiko 16", "Kiko 6"}
            << QStringList{"Kiko Serie ohne Alter", "Kiko Serie"};
        // A kids profile ticked only "Kinder" (c1) and a limit of 12: no rating-less or 16 title.
        QTest::newRow("kids: only the allowed category and rating")
            << true << QStringList{"Kika Kanal", "Kika"} << QStringList{"Kika", "Kika Kanal"}
            << QStringList{"Kiko 6"} << QStringList{"Kiko 6"} << QStringList{"Kiko Serie"};
    }
    // Hides c3 in every section and, for the kids row, switches to a restricted profile. It then
    // records progress while the clock moves forward and walks one picker through live, vod and
    // series.
    void listsPassTheProfileFilters()
    {
        QFETCH(bool, kids);
        TempDataDir dir;
        TestClock clock;
        ListSources sources;
        CategoryOrderStore order{dir.path(), &clock};
        CountingProfilesSync sync;
        ProfileServices profiles{dir.path(), &clock, sync};
        profiles.list().load();
        RatedFilmData film;
        SearchCatalogue search{{sources, profiles, order, film, nullptr, nullptr}};
        NoLine line;
        SearchMultiviewCatalogue catalogue(search, line, CatalogueSources{}, profiles);

        // Channel 4 sits in the hidden c3 and appears in neither row. Channel 3 is in c2, so only
        // the adult row keeps it, and the browse keeps catalogue order.
        sources.live = {item<Channel>(1, "Kika Kanal", "c1"), item<Channel>(2, "Kika", "c1"),
                        item<Channel>(3, "Kinderkanal", "c2"), item<Channel>(4, "Kika versteckt", "c3")};
        sources.movieList = {item<Movie>(1, "Kiko 6", "c1"), item<Movie>(2, "Kiko 16", "c1"),
                             item<Movie>(3, "Kiko", "c2"), item<Movie>(4, "Kiko versteckt", "c3")};
        sources.seriesList = {item<Series>(1, "Kiko Serie", "c1"), item<Series>(2, "Kiko Serie ohne Alter", "c2")};
        sources.cats << Category{QStringLiteral("c3"), QStringLiteral("Versteckt"), {}, false};
        // Movie 2 is rated 16, above the kids limit of 12. Series 2 has no entry, so the kids row
        // drops it as rating-less. Movie 3 is rated 6 but is dropped for kids by its category c2.
        film.ratings = {{"m1", 6}, {"m2", 16}, {"m3", 6}, {"m4", 6}, {"s1", 6}};
        // Each section is hidden separately, and each call is awaited so the store holds the
        // setting before the picker reads it.
        for (const QString &section : {QStringLiteral("vod"), QStringLiteral("series"), QStringLiteral("live")})
            awaitFuture(order.setHidden(section, QStringLiteral("c3"), true));
        if (kids) {
            Profile p = profiles.list().createProfile(QStringLiteral("Kind"), true);
            p.isKids = true;
            p.maxAgeRating = 12;
            for (const QString &section : {QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")})
                p.setAllowed(section, {QStringLiteral("c1")});
            awaitFuture(profiles.list().saveChangedProfile(p));
            // Makes the new profile current, so the catalogue applies its allowed categories and
            // age limit.
            profiles.list().switchTo(p.id);
        }
        // In progress, each later than the one before: the list shows the newest first.
        for (int id : {1, 3, 4, 2}) {
            clock.advance(60000);
            profiles.history().saveMovieResume(id, 600000, 6000000, sources.movieList[id - 1].name, std::nullopt);
        }
        // Series 2 is saved last, so the adult list starts with "Kiko Serie ohne Alter".
        for (int id : {1, 2}) {
            clock.advance(60000);
            profiles.history().saveEpisodeProgress(id, EpisodeRef{10 + id, QStringLiteral("F"), 1, 1, std::nullopt},
                                                   60000, 1200000, sources.seriesList[id - 1].name, std::nullopt);
        }

        MultiviewPicker picker(catalogue, clock);
        picker.open();
        QVERIFY(settled(picker));
        QTEST(titles(picker), "live");
        // The live browse has no continue heading; the vod list of resumed movies has one.
        QVERIFY(!picker.continueHeading());
        picker.setText(QStringLiteral("kika"));
        // Moves the test clock by the debounce interval so the typed query runs without a real
        // wait.
        clock.advance(MultiviewPicker::kDebounceMs);
        QVERIFY(settled(picker));
        QTEST(titles(picker), "liveSearched");
        // The hit carries its category's name.
        QCOMPARE(picker.rows().first().toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("Kinder"));

        // Clears the text before switching area, so the vod list is the in-progress browse and not
        // a search.
        picker.setText(QString());
        picker.setArea(int(PickerArea::vod));
        QVERIFY(settled(picker));
        QTEST(titles(picker), "moviesInProgress");
        QVERIFY(picker.continueHeading());
        picker.setText(QStringLiteral("kiko"));
        // Submitting runs the search directly, so the clock is not advanced here as it was for the
        // live search.
        picker.submit();
        QVERIFY(settled(picker));
        QTEST(titles(picker), "moviesSearched");

        picker.setText(QString());
        picker.setArea(int(PickerArea::series));
        QVERIFY(settled(picker));
        QTEST(titles(picker), "seriesInProgress");
    }

    // With no saved progress, the vod browse is empty even though one movie exists. The live
    // browse is empty because no channels are set.
    void nothingInProgressListsNothing()
    {
        TempDataDir dir;
        TestClock clock;
        ListSources sources;
        sources.movieList = {item<Movie>(1, "Kiko", "c1")};
        CategoryOrderStore order{dir.path(), &clock};
        CountingProfilesSync sync;
        ProfileServices profiles{dir.path(), &clock, sync};
        profiles.list().load();
        RatedFilmData film;
        SearchCatalogue search{{sources, profiles, order, film, nullptr, nullptr}};
        QVERIFY(awaitFuture(search.browse(SearchArea::vod)).isEmpty());
        QVERIFY(awaitFuture(search.browse(SearchArea::live)).isEmpty());
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestMultiviewCatalogue)
#include "tst_multiviewcatalogue.moc"
