// The global search: genre folding and splitting, the genre index, the rank, the profile
// filters (the shared kids filter in every area), the caches and their change check, and the
// search page's debounce, generations, sections and chips on a search whose answers the test
// releases by hand.

#include "core/futures.h"
#include "metadata/search/genres.h"
#include "metadata/search/recordingssearch.h"
#include "metadata/search/searchcatalogue.h"
#include "metadata/search/searchpage.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/store/categoryorderstore.h"
#include "support/awaitfuture.h"
#include "support/profilesync.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Tests the search at three levels: the free functions for genre words, the genre index and the
// rank; SearchCatalogue wired in CatalogueRig to list-backed sources, profiles, category order,
// film facts and a recordings folder; and SearchResultsPageState driven through HeldSearch and a
// TestClock. Catalogue tests fill ListSources and TableFilmData, may switch to a kids profile with
// becomeKids, then await search, genreIndex or itemsOfGenre and compare titles. Page tests type or
// submit text, let the clock fire the debounce, then answer HeldSearch's calls by index, a run's
// calls coming in a fixed area order with movies first. settle spins the event loop so finished
// answers reach the page. movie, series and channel build items whose category defaults to c1.
Movie movie(int id, const QString &name, std::optional<QString> category = QStringLiteral("c1"))
{
    Movie m;
    m.id = id;
    m.name = name;
    m.categoryId = std::move(category);
    return m;
}

Series series(int id, const QString &name, std::optional<QString> category = QStringLiteral("c1"))
{
    Series s;
    s.id = id;
    s.name = name;
    s.categoryId = std::move(category);
    return s;
}

Channel channel(int id, const QString &name, std::optional<QString> category = QStringLiteral("c1"))
{
    Channel c;
    c.id = id;
    c.name = name;
    c.categoryId = std::move(category);
    return c;
}

SearchResult hitNamed(const QString &title)
{
    SearchResult r;
    r.title = title;
    return r;
}

QStringList titles(const QList<SearchResult> &hits)
{
    QStringList out;
    for (const SearchResult &h : hits)
        out << h.title;
    return out;
}

// The active line as the search reads it, from lists the test sets.
class ListSources : public SearchSources
{
public:
    // changeCounter reports this value, so raising it makes the catalogue treat its cached lists
    // as stale.
    int counter = 0;
    QList<Channel> live;
    QList<Series> seriesList;
    QList<Movie> movieList;
    // c9's name holds "XXX"; the profile filter tests expect its items to stay hidden from kids
    // even when c9 is allowed.
    QList<Category> cats{{QStringLiteral("c1"), QStringLiteral("Kinder"), {}, false},
                         {QStringLiteral("c2"), QStringLiteral("Drama"), {}, false},
                         {QStringLiteral("c9"), QStringLiteral("XXX Nacht"), {}, false}};
    bool liveFails = false;
    bool categoriesFail = false;
    // Each counter rises on every fetch, so the tests can tell when a list came from the cache.
    int liveLoads = 0, seriesLoads = 0, categoryLoads = 0, movieLoads = 0;

    int changeCounter() const override { return counter; }
    QFuture<ProviderResult<QList<Channel>>> liveChannels() override
    {
        ++liveLoads;
        if (liveFails)
            return readyFuture(ProviderResult<QList<Channel>>::failure(ProviderError::badReply(QStringLiteral("kaputt"))));
        return readyFuture(ProviderResult<QList<Channel>>::success(live));
    }
    QFuture<ProviderResult<QList<Series>>> series() override
    {
        ++seriesLoads;
        return readyFuture(ProviderResult<QList<Series>>::success(seriesList));
    }
    QFuture<ProviderResult<QList<Category>>> categories(const QString &) override
    {
        ++categoryLoads;
        if (categoriesFail)
            return readyFuture(ProviderResult<QList<Category>>::failure(ProviderError::badReply(QStringLiteral("kaputt"))));
        return readyFuture(ProviderResult<QList<Category>>::success(cats));
    }
    QFuture<ProviderResult<QList<Movie>>> movies() override
    {
        ++movieLoads;
        return readyFuture(ProviderResult<QList<Movie>>::success(movieList));
    }
};

// What the film-data stores would hold: ratings ("m"/"s" + id, -1 for none known) and genres.
class TableFilmData : public SearchFilmData
{
public:
    // Keys follow the rating file's scheme, "m" or "s" plus the id, so one table serves movies and
    // series.
    QHash<QString, int> ratings;
    QHash<int, QString> genres;
    void setMovie(int id, int rating) { ratings.insert(QStringLiteral("m%1").arg(id), rating); }
    void setSeries(int id, int rating) { ratings.insert(QStringLiteral("s%1").arg(id), rating); }
    void set(int id, const QString &genre) { genres.insert(id, genre); }
    SearchFilmFacts facts() const override { return {ratings, genres}; }
};

// A recordings folder the test fills, with the owners the recordings metadata would name.
class FolderRecordings : public RecordingsLookup
{
public:
    std::optional<QString> folder;
    QHash<QString, QString> owners; // file path -> profile id
    std::optional<QString> recordingsFolder() const override { return folder; }
    std::optional<QString> ownerOf(const QString &file) const override
    {
        // A file with no entry has no owner, so a kids profile never sees it.
        return owners.contains(file) ? std::optional<QString>(owners.value(file)) : std::nullopt;
    }
};

void writeFile(const QString &path)
{
    // Creates the parent folders first so nested recording paths can be written; each file holds
    // one byte.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Members are built in declaration order, which the initialisers rely on: order and profiles need
// dir and clock, and search needs everything above it. ratings and genres are two names for the
// same film table.
struct CatalogueRig
{
    TempDataDir dir;
    TestClock clock;
    ListSources sources;
    CategoryOrderStore order{dir.path(), &clock};
    CountingProfilesSync profilesSync;
    ProfileServices profiles{dir.path(), &clock, profilesSync};
    TableFilmData film;
    TableFilmData &ratings = film;
    TableFilmData &genres = film;
    FolderRecordings recordingFiles;
    RecordingsSearch recordings{recordingFiles};
    SearchCatalogue search{{sources, profiles, order, film, nullptr, &recordings}};

    // The profile list is loaded once, so becomeKids and activeProfile work on a list that has
    // been read.
    CatalogueRig() { profiles.list().load(); }

    void becomeKids(const QStringList &allowed, int maxFsk = 12)
    {
        // The new profile gets the same allowed categories and the same top rating (12 by default)
        // for live, vod and series; it is saved before the switch so the catalogue sees the stored
        // version.
        Profile p = profiles.list().createProfile(QStringLiteral("Kind"), true);
        p.isKids = true;
        p.maxAgeRating = maxFsk;
        for (const QString &section : {QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")})
            p.setAllowed(section, allowed);
        awaitFuture(profiles.list().saveChangedProfile(p));
        profiles.list().switchTo(p.id);
    }
    // Awaits one search and keeps only the hit titles, in the order the catalogue returns them.
    QStringList find(SearchArea area, const QString &q) { return titles(awaitFuture(search.search(area, q)).hits); }
};

// A search whose answers stay open until the test releases them.
class HeldSearch : public SearchBackend
{
public:
    struct Call
    {
        SearchArea area;
        QString text;
        // The promise is shared, so the call list and the future the page holds both refer to the
        // same answer.
        std::shared_ptr<QPromise<SearchAnswer>> promise;
    };
    QList<Call> calls;
    int resets = 0;
    int indexBuilds = 0;
    QHash<QString, QSet<QString>> keysByTitle;

    QList<SearchArea> searchedAreas() const override
    {
        return {SearchArea::vod, SearchArea::series, SearchArea::live};
    }
    QFuture<SearchAnswer> search(SearchArea area, const QString &text) override
    {
        auto p = startedPromise<SearchAnswer>();
        calls.append({area, text, p});
        return p->future();
    }
    QFuture<GenreIndex> genreIndex() override
    {
        ++indexBuilds;
        GenreIndex index;
        // The one index entry names the comedy key "Komödie", which the page then uses as its chip
        // label; the counts 4 and 10 feed the coverage text.
        index.entries = {{QStringLiteral("comedy"), QStringLiteral("Komödie"), 3, 1}};
        index.movieCount = 10;
        index.moviesWithGenre = 4;
        return readyFuture(index);
    }
    QFuture<SearchAnswer> itemsOfGenre(SearchArea, const QString &) override { return readyFuture(SearchAnswer{}); }
    QFuture<QList<Channel>> liveList() override { return readyFuture(QList<Channel>{}); }
    QSet<QString> genreKeysOf(const SearchResult &r) const override { return keysByTitle.value(r.title); }
    void reset() override { ++resets; }

    // Answers every open call of `run` (counted from 0) for `area` with hits of those titles.
    void answer(qsizetype index, const QStringList &hits)
    {
        // Builds one hit per title with the area of that call, a movie item numbered from 1, and
        // the genre keys from keysByTitle, then counts each key once per hit before fulfilling the
        // promise.
        SearchAnswer a;
        for (const QString &t : hits) {
            SearchResult r = hitNamed(t);
            r.area = calls[index].area;
            r.item = movie(int(a.hits.size()) + 1, t);
            r.genreKeys = keysByTitle.value(t);
            for (const QString &key : std::as_const(r.genreKeys))
                ++a.genreCounts[key];
            a.hits << r;
        }
        fulfil(calls[index].promise, a);
    }
    void fail(qsizetype index) { fulfil(calls[index].promise, SearchAnswer::failed(QStringLiteral("kaputt"))); }
    void answerAllEmpty(qsizetype from = 0)
    {
        // Calls that were already answered are skipped, since a promise is fulfilled only once
        // here.
        for (qsizetype i = from; i < calls.size(); ++i)
            if (!calls[i].promise->future().isFinished())
                fulfil(calls[i].promise, SearchAnswer{});
    }
};

class RecordingOpen : public SearchOpenPort
{
public:
    QStringList opened;
    void openMovie(const Movie &m) override { opened << QStringLiteral("movie:") + m.name; }
    void openSeries(const Series &s) override { opened << QStringLiteral("series:") + s.name; }
    void openChannel(const QList<Channel> &list, int index, const QList<Channel> &) override
    {
        opened << QStringLiteral("channel:%1/%2").arg(index).arg(list.size());
    }
    void openGenrePage(GenrePageState *page) override
    {
        opened << QStringLiteral("genre:") + page->entry().key;
        // The opener takes ownership of the page state it is handed and deletes it.
        delete page;
    }
};

void settle()
{
    // Five passes of the event loop give queued continuations, and the ones they queue in turn,
    // time to reach the page.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class SearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- genres ---------------------------------------------------------------------------
    void genreKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("Science-Fiction") << "Science-Fiction" << QStringList{"scifi"};
        QTest::newRow("science fiction") << "science fiction" << QStringList{"scifi"};
        QTest::newRow("SF") << "SF" << QStringList{"scifi"};
        QTest::newRow("Sci-Fi") << "Sci-Fi" << QStringList{"scifi"};
        QTest::newRow("Komödie") << "Komödie" << QStringList{"comedy"};
        QTest::newRow("Komoedie") << "Komoedie" << QStringList{"comedy"};
        // " und " between words splits them, and each part maps to its own key.
        QTest::newRow("und") << "Kinder- und Familienfilm" << QStringList{"kids", "family"};
        QTest::newRow("& with blanks") << "Action & Adventure" << QStringList{"action", "adventure"};
        // "&" splits only with blanks around it; joined words fold into one key.
        QTest::newRow("& without blanks") << "Action&Adventure" << QStringList{"actionadventure"};
        QTest::newRow("AND does not split") << "Drama AND Crime" << QStringList{"dramaandcrime"};
        QTest::newRow("slash") << "Drama / Krimi" << QStringList{"drama", "crime"};
        // Placeholders, years and words such as "Sonstige" give no key at all.
        QTest::newRow("N/A") << "N/A" << QStringList{};
        QTest::newRow("year") << "2019" << QStringList{};
        QTest::newRow("Sonstige, Unbekannt") << "Sonstige, Unbekannt" << QStringList{};
        QTest::newRow("accents") << "Télé; Crème" << QStringList{"tele", "creme"};
        QTest::newRow("ß") << "Straße" << QStringList{"strasse"};
    }
    void genreKeys()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QStringList got;
        for (const QString &w : splitGenres(text))
            got << *genreKey(w);
        QCOMPARE(got, keys);
        // genresOf must give the same keys as a set.
        QCOMPARE(genresOf(text), QSet<QString>(keys.begin(), keys.end()));
    }

    void genreIndexCountsAndNames()
    {
        GenreTallies movies;
        // addGenreWords answers whether at least one genre word was counted; "2019" counts none.
        QVERIFY(addGenreWords(movies, splitGenres(QStringLiteral("Action, Action")), true));
        QVERIFY(!addGenreWords(movies, splitGenres(QStringLiteral("2019")), true));
        for (int i = 0; i < 10; ++i)
            addGenreWords(movies, splitGenres(QStringLiteral("Komödie")), true);
        GenreTallies series;
        for (int i = 0; i < 3; ++i)
            addGenreWords(series, splitGenres(QStringLiteral("Comedy")), false);
        for (int i = 0; i < 3; ++i)
            addGenreWords(series, splitGenres(QStringLiteral("drama")), false);
        addGenreWords(series, splitGenres(QStringLiteral("Action")), false);
        addGenreWords(series, splitGenres(QStringLiteral("Action")), false);
        const GenreIndex index = buildGenreIndex(movies, series, 12, 11);
        QCOMPARE(index.entries.size(), 3);
        // Comedy leads with 10 movies plus 3 series; its name comes from the spelling used most,
        // "Komödie" (10 times) over "Comedy" (3).
        QCOMPARE(index.entries[0].key, QStringLiteral("comedy"));
        QCOMPARE(index.entries[0].name, QStringLiteral("Komödie"));
        QCOMPARE(index.entries[0].movies, 10);
        QCOMPARE(index.entries[0].series, 3);
        // Three titles each: "Action" (1 movie, spelled twice, and 2 series) before "drama".
        QCOMPARE(index.entries[1].name, QStringLiteral("Action"));
        QCOMPARE(index.entries[1].movies, 1);
        QCOMPARE(index.entries[2].name, QStringLiteral("drama"));
        // "Action, Action" counts as one title, but as two uses of the spelling.
        QCOMPARE(movies.value(QStringLiteral("action")).spellings.first().second, 2);
    }

    // --- rank -----------------------------------------------------------------------------
    void rank_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("rank");
        // Lower is better: 0 for an exact match, 1 for a prefix, 2 for a later word start, 3 for a
        // match inside a word.
        QTest::newRow("equal") << "tat" << 0;
        QTest::newRow("starts") << "Tatort" << 1;
        QTest::newRow("later word") << "Der Tatort" << 2;
        QTest::newRow("inside") << "Spätatlas" << 3;
    }
    void rank()
    {
        QFETCH(QString, title);
        QFETCH(int, rank);
        QCOMPARE(searchRank(hitNamed(title), QStringLiteral("tat")), rank);
    }

    void rankedOrder()
    {
        QList<SearchResult> list{hitNamed("Spätatlas"), hitNamed("Der Tatort"), hitNamed("Beta tat"),
                                 hitNamed("Tatort"), hitNamed("tat"), hitNamed("alpha tat")};
        // Within the same rank, titles sort ignoring case: "alpha tat", "Beta tat", "Der Tatort"
        // all rank 2.
        QCOMPARE(titles(rankSearchResults(list, QStringLiteral("tat"))),
                 (QStringList{"tat", "Tatort", "alpha tat", "Beta tat", "Der Tatort", "Spätatlas"}));
    }

    // --- the catalogue --------------------------------------------------------------------
    void shortQueryLoadsNothing()
    {
        CatalogueRig rig;
        rig.sources.live = {channel(1, "ARD")};
        for (SearchArea area : allSearchAreas())
            QVERIFY(rig.find(area, QStringLiteral("  a  ")).isEmpty());
        QCOMPARE(rig.sources.liveLoads + rig.sources.movieLoads + rig.sources.seriesLoads + rig.sources.categoryLoads, 0);
        // The query is trimmed and matched ignoring case, so " AR " finds "ARD".
        QCOMPARE(rig.find(SearchArea::live, QStringLiteral(" AR ")), QStringList{"ARD"});
    }

    void profileFilters_data()
    {
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("movies");
        QTest::addColumn<QStringList>("seriesFound");
        QTest::addColumn<QStringList>("channels");
        // Every title contains "ab"; ratings: Ab6 6, Ab16 16, AbUnrated none, AbMinus -1.
        QTest::newRow("adult: all but the hidden category")
            << false << QStringList{}
            << QStringList{"Ab16", "Ab6", "AbAdultFlag", "AbMinus", "AbNoCategory", "AbUnrated", "AbXxxCategory"}
            << QStringList{"Ab Unrated Serie", "Ab6 Serie", "XXX ab Serie"}
            << QStringList{"Ab Kanal", "Ab Nachtkanal", "Ab ohne", "Ab XXX"};
        QTest::newRow("kids without allowed categories: nothing")
            << true << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        // For kids, a title needs an allowed category, a known rating of 0 or more up to 12, no
        // adult flag and no XXX category, so only Ab6, its series and the c1 channel remain.
        QTest::newRow("kids with c1 and the adult c9")
            << true << QStringList{"c1", "c9"} << QStringList{"Ab6"} << QStringList{"Ab6 Serie"} << QStringList{"Ab Kanal"};
    }
    void profileFilters()
    {
        QFETCH(bool, kids);
        QFETCH(QStringList, allowed);
        CatalogueRig rig;
        Movie flagged = movie(3, "AbAdultFlag");
        flagged.adult = true;
        rig.sources.movieList = {movie(1, "Ab6"), movie(2, "Ab16"), flagged, movie(4, "AbUnrated"),
                                 movie(5, "AbMinus"), movie(6, "AbNoCategory", std::nullopt),
                                 movie(7, "AbXxxCategory", QStringLiteral("c9")), movie(8, "AbHidden", QStringLiteral("c2"))};
        rig.sources.seriesList = {series(1, "Ab6 Serie"), series(2, "XXX ab Serie"), series(3, "Ab Unrated Serie"),
                                  series(4, "Ab Hidden Serie", QStringLiteral("c2"))};
        rig.sources.live = {channel(1, "Ab Kanal"), channel(2, "Ab XXX"), channel(3, "Ab ohne", std::nullopt),
                            channel(4, "Ab Nachtkanal", QStringLiteral("c9")), channel(5, "Ab versteckt", QStringLiteral("c2"))};
        for (int id : {1, 3, 7})
            rig.ratings.setMovie(id, 6);
        rig.ratings.setMovie(2, 16);
        rig.ratings.setMovie(5, -1);
        rig.ratings.setSeries(1, 6);
        rig.ratings.setSeries(2, 0);
        for (const QString &section : {QStringLiteral("vod"), QStringLiteral("series"), QStringLiteral("live")})
            awaitFuture(rig.order.setHidden(section, QStringLiteral("c2"), true));
        if (kids)
            rig.becomeKids(allowed);
        // Sorting removes the rank order, so only the set of titles is compared.
        auto sorted = [](QStringList l) { l.sort(Qt::CaseInsensitive); return l; };
        QTEST(sorted(rig.find(SearchArea::vod, QStringLiteral("ab"))), "movies");
        QTEST(sorted(rig.find(SearchArea::series, QStringLiteral("ab"))), "seriesFound");
        QTEST(sorted(rig.find(SearchArea::live, QStringLiteral("ab"))), "channels");
    }

    void listsFollowTheChangeCounterAndReset()
    {
        CatalogueRig rig;
        rig.sources.live = {channel(1, "Arte")};
        rig.find(SearchArea::live, QStringLiteral("ar"));
        // The second query reuses the cached live list, so there is still only one load.
        rig.find(SearchArea::live, QStringLiteral("art"));
        QCOMPARE(rig.sources.liveLoads, 1);
        rig.sources.counter = 5; // e.g. a switch of the line
        rig.sources.live = {channel(2, "Arena")};
        QCOMPARE(rig.find(SearchArea::live, QStringLiteral("ar")), QStringList{"Arena"});
        QCOMPARE(rig.sources.liveLoads, 2);
        // reset drops both cached lists, so the next search loads again.
        rig.search.reset();
        QVERIFY(!rig.search.holdsLiveList() && !rig.search.holdsCategories());
        rig.find(SearchArea::live, QStringLiteral("ar"));
        QCOMPARE(rig.sources.liveLoads, 3);
    }

    void failuresReachTheCallerAndAreRetried()
    {
        CatalogueRig rig;
        rig.sources.live = {channel(1, "Arte", QStringLiteral("c2"))};
        rig.sources.liveFails = true;
        rig.sources.categoriesFail = true;
        // A failed live list reaches the caller and is not cached, so the next search tries again.
        QVERIFY(!awaitFuture(rig.search.search(SearchArea::live, QStringLiteral("ar"))).ok());
        QVERIFY(!rig.search.holdsLiveList());
        rig.sources.liveFails = false;
        const SearchAnswer again = awaitFuture(rig.search.search(SearchArea::live, QStringLiteral("ar")));
        QCOMPARE(titles(again.hits), QStringList{"Arte"});
        // The failed category list stays empty until the next reset: no subtitle.
        QVERIFY(!again.hits.first().subtitle);
        rig.sources.categoriesFail = false;
        rig.search.reset();
        QCOMPARE(awaitFuture(rig.search.search(SearchArea::live, QStringLiteral("ar"))).hits.first().subtitle,
                 std::optional<QString>(QStringLiteral("Drama")));
        // The mediathek area gives no hits and no error here.
        QVERIFY(awaitFuture(rig.search.search(SearchArea::mediathek, QStringLiteral("ar"))).hits.isEmpty());
    }

    void genreIndexAndGenrePage()
    {
        CatalogueRig rig;
        Movie a = movie(1, "b-film");
        a.genre = QStringLiteral("Krimi");
        a.year = 2019;
        Movie b = movie(2, "A-Film");
        b.releaseDate = QDateTime(QDate(2019, 5, 1), QTime(0, 0));
        b.genre = QStringLiteral("Crime");
        Movie c = movie(3, "Neu");
        c.year = 2021;
        Movie d = movie(4, "Ohne Jahr");
        Movie e = movie(5, "Ohne Genre");
        // Movie 3 gets its genre only from the store, and movie 4 gets "Krimi, Drama" the same
        // way.
        rig.genres.set(3, QStringLiteral("Krimi")); // only the store knows it
        rig.genres.set(4, QStringLiteral("Krimi, Drama"));
        rig.sources.movieList = {a, b, c, d, e};
        Series s = series(1, "Serie");
        s.genre = QStringLiteral("Krimi / Drama");
        rig.sources.seriesList = {s};
        const GenreIndex index = awaitFuture(rig.search.genreIndex());
        // Five movies, four with a genre (from the list or the store); "Ohne Genre" has none.
        QCOMPARE(index.movieCount, 5);
        QCOMPARE(index.moviesWithGenre, 4);
        // Crime counts a, b, c and d; the name is "Krimi", used three times against "Crime" once;
        // the series adds one through "Krimi / Drama".
        QCOMPARE(index.entries.first().key, QStringLiteral("crime"));
        QCOMPARE(index.entries.first().name, QStringLiteral("Krimi"));
        QCOMPARE(index.entries.first().movies, 4);
        QCOMPARE(index.entries.first().series, 1);
        // Newest first: Neu (2021), then the two 2019 titles, with A-Film before b-film, then the
        // title without a year last.
        QCOMPARE(titles(awaitFuture(rig.search.itemsOfGenre(SearchArea::vod, QStringLiteral("crime"))).hits),
                 (QStringList{"Neu", "A-Film", "b-film", "Ohne Jahr"}));
        QCOMPARE(titles(awaitFuture(rig.search.itemsOfGenre(SearchArea::series, QStringLiteral("drama"))).hits),
                 QStringList{"Serie"});
        // A search counts the genres of its hits, the stored ones included.
        const SearchAnswer found = awaitFuture(rig.search.search(SearchArea::vod, QStringLiteral("ohne")));
        QCOMPARE(titles(found.hits), (QStringList{"Ohne Genre", "Ohne Jahr"}));
        // Only "Ohne Jahr" has genres, both from the store, so each key counts 1.
        QCOMPARE(found.genreCounts, (QHash<QString, int>{{"crime", 1}, {"drama", 1}}));
        QCOMPARE(rig.search.genreKeysOf(found.hits[1]), (QSet<QString>{"crime", "drama"}));
        // A kids profile counts only what it may see.
        rig.ratings.setMovie(3, 6);
        // The kids profile sees only movie 3, now rated 6, so the index counts one movie with one
        // genre and no series, the series having no rating.
        rig.becomeKids({QStringLiteral("c1")});
        const GenreIndex kids = awaitFuture(rig.search.genreIndex());
        QCOMPARE(kids.movieCount, 1);
        QCOMPARE(kids.entries.size(), 1);
        QCOMPARE(kids.entries.first().series, 0);
    }

    // A newer query overtakes the keystroke before: its areas answer without hits, the
    // newer one's with them; calls that are not keystrokes are never overtaken.
    void newerQueryOvertakes()
    {
        CatalogueRig rig;
        for (int i = 0; i < 5000; ++i)
            rig.sources.movieList << movie(i + 1, QStringLiteral("Film %1").arg(i));
        rig.sources.live = {channel(1, "Filmkanal")};
        // Two keystroke searches and an allLive call start; the second vod query then overtakes
        // both keystrokes, while allLive is left to finish.
        QFuture<SearchAnswer> first = rig.search.search(SearchArea::vod, QStringLiteral("fi"));
        QFuture<SearchAnswer> firstLive = rig.search.search(SearchArea::live, QStringLiteral("fi"));
        QFuture<QList<SearchResult>> all = rig.search.allLive();
        QFuture<SearchAnswer> second = rig.search.search(SearchArea::vod, QStringLiteral("film 42"));
        QVERIFY(awaitFuture(first).superseded);
        QVERIFY(awaitFuture(first).hits.isEmpty());
        QVERIFY(awaitFuture(firstLive).superseded);
        QCOMPARE(awaitFuture(all).size(), 1);
        const SearchAnswer latest = awaitFuture(second);
        QVERIFY(!latest.superseded);
        QCOMPARE(latest.hits.first().title, QStringLiteral("Film 42"));
        // Names run from Film 0 to Film 4999, and only those beginning "Film 42" match: 1 + 10 +
        // 100 = 111; "Film 142" does not, since "film 1" breaks the match.
        QCOMPARE(latest.hits.size(), 111); // 42, 420-429, 4200-4299
        // The same query again is not overtaken by itself.
        QVERIFY(!awaitFuture(rig.search.search(SearchArea::vod, QStringLiteral("film 42"))).superseded);
    }

    void recordingTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // Only the last extension is cut off, and a name that starts with its only dot stays
        // whole.
        QTest::newRow("extension") << "abend.ts" << "abend";
        QTest::newRow("last dot") << "Tatort.2024.mkv" << "Tatort.2024";
        QTest::newRow("dot first") << ".hidden" << ".hidden";
        QTest::newRow("no dot") << "Mitschnitt" << "Mitschnitt";
    }
    void recordingTitles()
    {
        QFETCH(QString, name);
        QTEST(recordingTitle(name), "title");
    }

    void recordings_data()
    {
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found"); // "title|subtitle"
        // Files: Krimi/abend.ts (the kid's, with its side file), Krimi/Morgen.ts (no owner),
        // top: Krimi-Nacht.ts (the kid's), .hidden, notes.meta.json; Doku/Tief/krimi.ts is two
        // levels down.
        QTest::newRow("folder name finds its files, side files never")
            << false << "krimi" << QStringList{"Krimi-Nacht|", "abend|Krimi", "Morgen|Krimi"};
        QTest::newRow("a file's own name") << false << "abe" << QStringList{"abend|Krimi"};
        QTest::newRow("a dot-first name is its own title") << false << "hidden" << QStringList{".hidden|"};
        // A kids profile sees only the files owned by its own profile id.
        QTest::newRow("kids: only their own") << true << "krimi" << QStringList{"Krimi-Nacht|", "abend|Krimi"};
        QTest::newRow("kids: nothing without an owner") << true << "hidden" << QStringList{};
    }
    void recordings()
    {
        QFETCH(bool, kids);
        QFETCH(QString, query);
        CatalogueRig rig;
        const QString root = rig.dir.path() + QStringLiteral("/Aufnahmen");
        for (const char *f : {"Krimi/abend.ts", "Krimi/abend.ts.meta.json", "Krimi/Morgen.ts", "Krimi-Nacht.ts",
                              ".hidden", "notes.meta.json", "Doku/Tief/krimi.ts"})
            writeFile(root + QLatin1Char('/') + QLatin1String(f));
        rig.recordingFiles.folder = root;
        if (kids)
            rig.becomeKids({});
        // In the adult rows this is the adult profile's id, so ownership there does not limit
        // anything.
        const QString kid = rig.profiles.list().activeProfile().id;
        rig.recordingFiles.owners = {{QFileInfo(root + "/Krimi/abend.ts").absoluteFilePath(), kid},
                                     {QFileInfo(root + "/Krimi-Nacht.ts").absoluteFilePath(), kid}};
        QVERIFY(rig.search.searchedAreas().contains(SearchArea::recordings));
        const SearchAnswer answer = awaitFuture(rig.search.search(SearchArea::recordings, query));
        QVERIFY(answer.ok());
        QStringList got;
        for (const SearchResult &h : answer.hits) {
            got << h.title + QLatin1Char('|') + h.subtitle.value_or(QString());
            // Each hit carries a SearchFile whose path exists on disk.
            QVERIFY(QFileInfo::exists(std::get<SearchFile>(h.item).localPath));
        }
        QTEST(got, "found");
    }

    void recordingsFolderMissing()
    {
        CatalogueRig rig;
        // No folder to be had: the area fails; a folder that is not there gives no hits.
        QVERIFY(!awaitFuture(rig.search.search(SearchArea::recordings, QStringLiteral("ab"))).ok());
        // A folder that is set but does not exist searches as empty instead of failing.
        rig.recordingFiles.folder = rig.dir.path() + QStringLiteral("/nirgends");
        const SearchAnswer none = awaitFuture(rig.search.search(SearchArea::recordings, QStringLiteral("ab")));
        QVERIFY(none.ok());
        QVERIFY(none.hits.isEmpty());
    }

    // --- the page -------------------------------------------------------------------------
    void debounceAndSubmit()
    {
        HeldSearch search;
        RecordingOpen open;
        TestClock clock;
        SearchResultsPageState page(search, open, clock);
        page.textChanged(QStringLiteral("ta"));
        // Each edit restarts the 500 ms wait; the run uses the last text, trimmed.
        page.textChanged(QStringLiteral("tat "));
        clock.advance(499);
        QVERIFY(search.calls.isEmpty());
        clock.advance(1);
        QCOMPARE(search.calls.size(), kSearchAreaCount);
        QCOMPARE(search.calls.first().text, QStringLiteral("tat"));
        // Submit before the timer runs: one search, not two.
        page.textChanged(QStringLiteral("tatort"));
        page.submit(QStringLiteral("tatort"));
        clock.advance(1000);
        QCOMPARE(search.calls.size(), 2 * kSearchAreaCount);
        QVERIFY(page.canRefresh());
        // One letter: the start view at once, the genre choice gone, no search.
        page.chooseChip(QStringLiteral("comedy"));
        page.textChanged(QStringLiteral("t"));
        clock.advance(1000);
        QCOMPARE(search.calls.size(), 2 * kSearchAreaCount);
        QVERIFY(page.startView());
        QVERIFY(!page.canRefresh());
        QCOMPARE(page.selectedGenre(), QString());
        QVERIFY(page.startText().contains(QStringLiteral("2")));
    }

    void olderRunsAreDropped()
    {
        HeldSearch search;
        RecordingOpen open;
        TestClock clock;
        SearchResultsPageState page(search, open, clock);
        page.submit(QStringLiteral("ab"));
        page.submit(QStringLiteral("abc"));
        // The first run's movies arrive after the second run began and are dropped.
        search.answer(0, {"Alt"});                        // movies of the first run
        search.answer(kSearchAreaCount, {"Abc-Film"});    // movies of the second
        settle();
        QCOMPARE(titles(page.hitsOf(SearchArea::vod)), QStringList{"Abc-Film"});
        // In the second run only the movies are answered; the running text names the Series area
        // still out.
        QCOMPARE(page.runningAreas().size(), kSearchAreaCount - 1);
        QVERIFY(page.runningText().contains(QStringLiteral("Series")));
        search.answerAllEmpty();
        settle();
        QVERIFY(page.runningAreas().isEmpty());
        // Hits were found, so no nothing-found text is shown.
        QVERIFY(page.nothingFoundText().isEmpty());
        // Back below two letters while a run is out: its late answer does not come back.
        page.submit(QStringLiteral("abcd"));
        // Going back to one letter abandons the open run, so its late answer is dropped.
        page.textChanged(QStringLiteral("a"));
        search.answer(2 * kSearchAreaCount, {"Spät"});
        settle();
        QVERIFY(page.hitsOf(SearchArea::vod).isEmpty());
        QVERIFY(page.startView());
    }

    void fiftyAndFiftyOneHits_data()
    {
        QTest::addColumn<int>("hits");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<bool>("moreLine");
        QTest::newRow("50") << 50 << 50 << false;
        // A section shows at most 50 tiles while its header counts every hit; the remaining hits
        // are named in the "more" line.
        QTest::newRow("51") << 51 << 50 << true;
    }
    void fiftyAndFiftyOneHits()
    {
        QFETCH(int, hits);
        HeldSearch search;
        RecordingOpen open;
        TestClock clock;
        SearchResultsPageState page(search, open, clock);
        page.submit(QStringLiteral("film"));
        QStringList names;
        for (int i = 0; i < hits; ++i)
            names << QStringLiteral("Film %1").arg(i);
        search.answer(0, names);
        search.answerAllEmpty(1);
        settle();
        const QVariantMap section = page.sections().first().toMap();
        QCOMPARE(section.value("header").toString(), QStringLiteral("Movies (%1)").arg(hits));
        QTEST(int(section.value("tiles").toList().size()), "tiles");
        QFETCH(bool, moreLine);
        QCOMPARE(section.contains("more"), moreLine);
        if (moreLine)
            QCOMPARE(section.value("more").toString(),
                     QStringLiteral("… and 1 more in Movies — enter a more specific search term."));
    }

    void failuresGenreChipsAndOpening()
    {
        HeldSearch search;
        RecordingOpen open;
        TestClock clock;
        SearchResultsPageState page(search, open, clock);
        search.keysByTitle = {{"Lustig", {"comedy"}}, {"Ernst", {"drama"}}, {"Beides", {"comedy", "drama"}}};
        // Showing the section builds the genre index, the first of the two builds counted at the
        // end.
        page.sectionShown(true);
        page.submit(QStringLiteral("ab"));
        // Calls 0 to 2 are movies, a failure and one live hit; the remaining calls of the run come
        // back empty.
        search.answer(0, {"Lustig", "Ernst", "Beides"});
        search.fail(1);
        search.answer(2, {"Kanal"});
        search.answerAllEmpty(3);
        settle();
        QVariantList sections = page.sections();
        // Three sections: movies, the failed area, and live.
        QCOMPARE(sections.size(), 3);
        QVERIFY(sections[1].toMap().value("failed").toBool());
        QVERIFY(page.nothingFoundText().isEmpty());
        const QVariantList chips = page.chips();
        // Each key counts the hits that carry it: comedy (Lustig, Beides) and drama (Ernst,
        // Beides); the label takes the index's name where one exists.
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0].toMap().value("label").toString(), QStringLiteral("Komödie (2)")); // the index's name
        // A genre: only movies and series remain.
        page.chooseChip(QStringLiteral("drama"));
        sections = page.sections();
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0].toMap().value("header").toString(), QStringLiteral("Movies (2)"));
        // Under drama the movies are Ernst and Beides, so index 1 opens Beides.
        page.openHit(int(SearchArea::vod), 1);
        QCOMPARE(open.opened.last(), QStringLiteral("movie:Beides"));
        // A new search that finds nothing of it keeps the chip with 0.
        page.submit(QStringLiteral("xy"));
        search.answerAllEmpty();
        settle();
        QCOMPARE(page.chips().size(), 1);
        // drama has no index entry, so its label is the key itself.
        QCOMPARE(page.chips()[0].toMap().value("label").toString(), QStringLiteral("drama (0)"));
        QVERIFY(page.nothingFoundText().startsWith(QStringLiteral("Nothing found")));
        // Every area failed: no nothing-found text.
        page.submit(QStringLiteral("zz"));
        // Only the calls of the last run are failed; older ones are already answered.
        for (qsizetype i = search.calls.size() - kSearchAreaCount; i < search.calls.size(); ++i)
            search.fail(i);
        settle();
        QVERIFY(page.nothingFoundText().isEmpty());
        // Leaving the section drops the lists, coming back rebuilds the index.
        page.sectionShown(false);
        page.sectionShown(true);
        QCOMPARE(search.resets, 1);
        QCOMPARE(search.indexBuilds, 2);
        // The coverage text takes its counts from the index: 4 with a genre of 10 movies.
        QVERIFY(page.coverageText().startsWith(QStringLiteral("Genre known for 4 of 10 movies.")));
        page.openGenre(0);
        QCOMPARE(open.opened.last(), QStringLiteral("genre:comedy"));
    }
};

QTEST_GUILESS_MAIN(SearchTest)
#include "tst_search.moc"
