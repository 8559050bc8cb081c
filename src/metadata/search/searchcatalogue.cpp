/*
 * Answers the global search, the genre lists and the continue-watching lists from the provider
 * catalogue, and passes library and recordings searches on to their file areas. Every catalogue
 * call goes through `matching`. It waits for the item list and the section's category map and
 * snapshots the active profile's filter. It then walks the list on a two-thread worker, where the
 * result is also ranked or sorted. Series and live lists, category maps and series genre tallies
 * stay cached until changeCheck sees the sources' change counter move, while movies are asked of
 * the sources each time. A shared generation counter lets a newer query stop an older one's work.
 */
#include "metadata/search/searchcatalogue.h"

#include "core/futures.h"
#include "profiles/kidsfilter.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/store/categoryorderstore.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

QList<SearchArea> allSearchAreas()
{
    // The fixed order of the six areas.
    return {SearchArea::vod,       SearchArea::series,  SearchArea::live,
            SearchArea::mediathek, SearchArea::private_, SearchArea::recordings};
}

int searchRank(const SearchResult &result, const QString &query)
{
    // Both sides are lower-cased, so ranking ignores case. For the query "star": "Star" ranks 0,
    // "Stargate" 1, "Lone Star" 2 and "Rockstar" 3.
    const QString title = result.title.toLower();
    const QString q = query.toLower();
    if (title == q)
        return 0;
    if (title.startsWith(q))
        return 1;
    if (title.contains(QLatin1Char(' ') + q))
        return 2;
    return 3;
}

QList<SearchResult> &rankSearchResults(QList<SearchResult> &list, const QString &query)
{
    // Rank and lower-cased title are worked out once per hit rather than in every comparison.
    struct Keyed
    {
        int rank;
        QString title;
        qsizetype at;
    };
    QList<Keyed> keys;
    keys.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        keys.append({searchRank(list[i], query), list[i].title.toLower(), i});
    // The sort is stable, so hits with equal rank and equal lower-cased title keep their incoming
    // order.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.title < b.title;
    });
    QList<SearchResult> sorted;
    sorted.reserve(list.size());
    for (const Keyed &k : keys)
        sorted.append(std::move(list[k.at]));
    list = std::move(sorted);
    return list;
}

std::optional<int> releaseDateOrYear(const SearchResult &result)
{
    // A valid release date wins over the stored year; a movie with neither gives none.
    if (const auto *m = std::get_if<Movie>(&result.item)) {
        if (m->releaseDate && m->releaseDate->isValid())
            return m->releaseDate->date().year();
        return m->year;
    }
    if (const auto *s = std::get_if<Series>(&result.item))
        return s->year;
    return std::nullopt;
}

bool searchResultOrder(const SearchResult &a, const SearchResult &b)
{
    // A missing year counts as 0, so undated titles go after all dated ones. Newer years come
    // first, then titles in lower-cased order.
    const int ya = releaseDateOrYear(a).value_or(0);
    const int yb = releaseDateOrYear(b).value_or(0);
    if (ya != yb)
        return ya > yb;
    return a.title.toLower() < b.title.toLower();
}

bool isNotMetaSideFile(const QString &path)
{
    // The test is case-sensitive: "x.META.JSON" counts as a recording.
    return !path.endsWith(QStringLiteral(".meta.json"));
}

// --- film data ----------------------------------------------------------------------------

namespace {
std::optional<int> storedRating(const QHash<QString, int> &ratings, const QString &key)
{
    const auto it = ratings.constFind(key);
    // A negative stored rating counts as none.
    if (it == ratings.constEnd() || *it < 0)
        return std::nullopt;
    return *it;
}
} // namespace

std::optional<int> SearchFilmFacts::movieRating(int movieId) const
{
    // The prefix keeps movie and series ids apart in one hash: movie 42 is "m42" and series 42 is
    // "s42".
    return storedRating(ratings, QLatin1Char('m') + QString::number(movieId));
}

std::optional<int> SearchFilmFacts::seriesRating(int seriesId) const
{
    return storedRating(ratings, QLatin1Char('s') + QString::number(seriesId));
}

std::optional<QString> SearchFilmFacts::storedGenre(int movieId) const
{
    // A missing id and an empty text both give none.
    const QString text = genres.value(movieId);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QFuture<void> SearchFilmData::load()
{
    // Nothing is loaded here, so the future completes at once.
    return readyFuture();
}

SearchFilmFacts SearchFilmData::facts() const
{
    // These facts hold no ratings and no stored genres.
    return {};
}

std::optional<QString> genreTextOf(const SearchResult &result, const SearchFilmFacts &facts)
{
    if (const auto *m = std::get_if<Movie>(&result.item)) {
        if (m->genre) {
            // A movie's own genre wins when it still has text after trimming; otherwise the stored
            // genre for its id is used. A series' genre is taken as it stands, and channels and
            // files have none.
            const QString own = m->genre->trimmed();
            if (!own.isEmpty())
                return own;
        }
        return facts.storedGenre(m->id);
    }
    if (const auto *s = std::get_if<Series>(&result.item))
        return s->genre;
    return std::nullopt;
}

// --- the catalogue ------------------------------------------------------------------------

SearchCatalogue::SearchCatalogue(Services services, QObject *parent) : QObject(parent), m_s(services)
{
    // Two at a time: the three catalogue areas of a keystroke queue behind each other, and a
    // job a newer query overtook gives its place up at once.
    m_worker.setMaxThreadCount(2);
}

SearchCatalogue::~SearchCatalogue() = default;

QList<SearchArea> SearchCatalogue::searchedAreas() const
{
    // Mediathek is never in this list; the library and recordings areas appear only when those
    // services were given.
    QList<SearchArea> out{SearchArea::vod, SearchArea::series, SearchArea::live};
    if (m_s.library)
        out << SearchArea::private_;
    if (m_s.recordings)
        out << SearchArea::recordings;
    return out;
}

void SearchCatalogue::changeCheck()
{
    // Only a change of the counter drops the caches, so the first call after a source change loads
    // fresh lists and categories once.
    const int counter = m_s.sources.changeCounter();
    if (counter == m_counter)
        return;
    m_counter = counter;
    m_live.reset();
    m_series.reset();
    m_seriesGenres.reset();
    m_categories.clear();
}

void SearchCatalogue::reset()
{
    // Unlike changeCheck, this leaves the series genre tallies and the stored counter as they are.
    m_live.reset();
    m_series.reset();
    m_categories.clear();
}

namespace {
// Keeps a pending load in `slot`; a failure empties the slot before it reaches the caller,
// so the next call tries again. A reset meanwhile leaves a newer load where it is.
template <typename Slot, typename T>
QFuture<ProviderResult<QList<T>>> sharedLoad(Slot &slot, QObject *context,
                                            const std::function<QFuture<ProviderResult<QList<T>>>()> &start)
{
    // A pending or successful load is shared by all callers; only a failure clears the slot.
    if (slot.load)
        return *slot.load;
    auto promise = startedPromise<ProviderResult<QList<T>>>();
    slot.load = promise->future();
    // The id marks this load, so its completion clears the slot only when no reset followed by a
    // newer load came in between.
    const quint64 id = ++slot.id;
    auto *slotPtr = &slot;
    whenFinished(start(), context, [promise, slotPtr, id](const ProviderResult<QList<T>> &r) {
        if (!r.ok() && slotPtr->load && slotPtr->id == id)
            slotPtr->reset();
        fulfil(promise, r);
    });
    return promise->future();
}
} // namespace

QFuture<ProviderResult<QList<Channel>>> SearchCatalogue::liveLoad()
{
    return sharedLoad<PendingList<Channel>, Channel>(m_live, this, [this] { return m_s.sources.liveChannels(); });
}

QFuture<ProviderResult<QList<Series>>> SearchCatalogue::seriesLoad()
{
    return sharedLoad<PendingList<Series>, Series>(m_series, this, [this] { return m_s.sources.series(); });
}

QFuture<SearchCatalogue::CategoryMap> SearchCatalogue::categoryLoad(const QString &section)
{
    auto it = m_categories.find(section);
    // Maps are cached per section whether their load failed or not: a failed load completes with
    // an empty map, which stays until changeCheck or reset clears the cache.
    if (it != m_categories.end())
        return *it;
    auto promise = startedPromise<CategoryMap>();
    whenFinished(m_s.sources.categories(section), this, [promise](const ProviderResult<QList<Category>> &r) {
        CategoryMap map;
        if (r.ok())
            for (const Category &c : r.value)
                map.insert(c.id, c);
        fulfil(promise, map);
    });
    m_categories.insert(section, promise->future());
    return promise->future();
}

QFuture<QHash<QString, QString>> SearchCatalogue::categoryNames(const QString &section)
{
    auto promise = startedPromise<QHash<QString, QString>>();
    whenFinished(categoryLoad(section), this, [promise](const CategoryMap &map) {
        // Maps each category id to its name.
        QHash<QString, QString> names;
        for (auto it = map.begin(); it != map.end(); ++it)
            names.insert(it.key(), it->name);
        fulfil(promise, names);
    });
    return promise->future();
}

namespace {
// Everything here is a value: it is read on the worker.
struct ProfileFilter
{
    Profile profile;
    QString section;
    // Categories hidden in the section's order are left out for every profile, kids or not.
    QSet<QString> hidden;
    QHash<QString, Category> categories;
    SearchFilmFacts film;

    bool hiddenCategory(const std::optional<QString> &id) const { return id && hidden.contains(*id); }

    // The shared kids filter: adult categories never, and only the ticked ones (none ticked
    // lets nothing through); an item without a category belongs to no ticked one.
    bool categoryAllowed(const std::optional<QString> &id) const
    {
        if (!id)
            return false;
        // value() gives an empty category for an id not in the map; setting the id still lets the
        // kids filter judge it by that id.
        Category category = categories.value(*id);
        category.id = *id;
        return kids::isCategoryAllowed(profile, section, category);
    }

    bool passes(const Movie &m) const
    {
        if (hiddenCategory(m.categoryId))
            return false;
        if (!profile.isKids)
            return true;
        // Movies carry their own adult flag and are checked against the stored rating of their id.
        return !m.adult && categoryAllowed(m.categoryId) && kids::isRatingAllowed(profile, film.movieRating(m.id));
    }
    bool passes(const Series &s) const
    {
        if (hiddenCategory(s.categoryId))
            return false;
        if (!profile.isKids)
            return true;
        // Series have no adult flag, so they are judged by name, alongside category and stored
        // rating.
        return !isAdultName(s.name) && categoryAllowed(s.categoryId)
               && kids::isRatingAllowed(profile, film.seriesRating(s.id));
    }
    bool passes(const Channel &c) const
    {
        if (hiddenCategory(c.categoryId))
            return false;
        if (!profile.isKids)
            return true;
        // Channels are judged by name and category only, with no rating check.
        return !isAdultName(c.name) && categoryAllowed(c.categoryId);
    }
};

SearchResult hitOf(const Movie &m)
{
    // The subtitle stays empty here; matchOnWorker later sets it to the category name.
    return {SearchArea::vod, m.name, std::nullopt, m.poster, m, {}};
}
SearchResult hitOf(const Series &s)
{
    return {SearchArea::series, s.name, std::nullopt, s.cover, s, {}};
}
SearchResult hitOf(const Channel &c)
{
    return {SearchArea::live, c.name, std::nullopt, c.logo, c, {}};
}

// The genre keys of the titles, once per distinct genre text: a line repeats few texts.
class GenreKeyMemo
{
public:
    explicit GenreKeyMemo(const SearchFilmFacts &facts) : m_facts(facts) {}
    QSet<QString> keysOf(const SearchResult &hit)
    {
        // The referenced facts must outlive the memo; in matchOnWorker they are the filter's
        // facts.
        const std::optional<QString> text = genreTextOf(hit, m_facts);
        if (!text)
            return {};
        auto it = m_keys.constFind(*text);
        // The keys of a text are worked out the first time it is met; each later title with the
        // same text costs one lookup.
        if (it == m_keys.constEnd())
            it = m_keys.insert(*text, genresOf(text));
        return *it;
    }

private:
    const SearchFilmFacts &m_facts;
    QHash<QString, QSet<QString>> m_keys;
};

// The check runs at item 0 and then every 2048 items. A job overtaken while still queued stops
// before any work, and a running one stops within 2048 items; a list of 10,000 items is checked at
// 0, 2048, 4096, 6144 and 8192.
constexpr int kOvertakenCheckEvery = 2048;

template <typename T>
SearchAnswer matchOnWorker(const QList<T> &items, const ProfileFilter &filter, const SearchCatalogue::ItemTest &test,
                           const QString &titleQuery, const std::function<bool()> &overtaken)
{
    // Channels get no genre keys and so add nothing to genreCounts.
    constexpr bool titled = !std::is_same_v<T, Channel>;
    SearchAnswer answer;
    GenreKeyMemo memo(filter.film);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i % kOvertakenCheckEvery == 0 && overtaken()) {
            SearchAnswer dropped;
            // A superseded answer carries no hits, and `matching` skips its finish step.
            dropped.superseded = true;
            return dropped;
        }
        const T &item = items[i];
        // A keystroke over a big line: the title test first, before a hit is made.
        if (!titleQuery.isEmpty() && !item.name.contains(titleQuery, Qt::CaseInsensitive))
            continue;
        if (!filter.passes(item))
            continue;
        SearchResult hit = hitOf(item);
        if constexpr (titled)
            hit.genreKeys = memo.keysOf(hit);
        // The test runs after the genre keys are set, so a test may read them, as itemsOfGenre
        // does.
        if (test && !test(hit))
            continue;
        // A category id missing from the map leaves the subtitle empty.
        if (item.categoryId) {
            auto c = filter.categories.constFind(*item.categoryId);
            if (c != filter.categories.constEnd())
                hit.subtitle = c->name;
        }
        // Only hits that passed every test are counted.
        for (const QString &key : std::as_const(hit.genreKeys))
            ++answer.genreCounts[key];
        answer.hits.append(std::move(hit));
    }
    return answer;
}
} // namespace

template <typename T>
QFuture<SearchAnswer> SearchCatalogue::matching(const QString &section, QFuture<ProviderResult<QList<T>>> list,
                                                ItemTest test, QString titleQuery, Finish finish, quint64 generation)
{
    ProfileFilter filter;
    // The profile and hidden categories are read now, on the calling thread; the category map and
    // the film facts are added only once the list is ready.
    filter.profile = m_s.profiles.list().activeProfile();
    filter.section = section;
    const QStringList hidden = m_s.categoryOrder.hiddenIn(section);
    filter.hidden = QSet<QString>(hidden.begin(), hidden.end());
    auto promise = startedPromise<SearchAnswer>();
    QFuture<CategoryMap> categories = categoryLoad(section);
    QPointer<SearchCatalogue> self = this;
    whenFinished(list, this, [self, promise, categories, filter, test, titleQuery, finish,
                              generation](const ProviderResult<QList<T>> &r) mutable {
        // A failed list fails the area with the provider's text, and the category map is then not
        // awaited.
        if (!r.ok()) {
            fulfil(promise, SearchAnswer::failed(r.error.text));
            return;
        }
        whenFinished(categories, self.data(), [self, promise, filter, test, titleQuery, finish, generation,
                                               items = r.value](const CategoryMap &map) mutable {
            filter.categories = map;
            // The facts are read at this point, so any film-data load that finished before the
            // list arrived is included.
            filter.film = self->m_s.filmData.facts();
            const std::shared_ptr<std::atomic<quint64>> latest = self->m_latestQuery;
            const std::function<bool()> overtaken = [latest, generation] {
                // Generation 0 is never overtaken; any other generation is overtaken once `search`
                // has moved the counter past it.
                return generation != 0 && latest->load() != generation;
            };
            QFuture<SearchAnswer> job = QtConcurrent::run(&self->m_worker, [items, filter, test, titleQuery, finish,
                                                                            overtaken] {
                SearchAnswer answer = matchOnWorker(items, filter, test, titleQuery, overtaken);
                // The finish step, ranking or sorting, also runs on the worker, and is skipped for
                // a superseded answer.
                if (!answer.superseded && finish)
                    finish(answer);
                return answer;
            });
            whenFinished(job, self.data(), [promise](const SearchAnswer &a) { fulfil(promise, a); });
        });
    });
    return promise->future();
}

QFuture<SearchAnswer> SearchCatalogue::moviesMatching(ItemTest test)
{
    // Movies are not cached here: each call asks the sources.
    return matching<Movie>(QStringLiteral("vod"), m_s.sources.movies(), std::move(test));
}

QFuture<SearchAnswer> SearchCatalogue::seriesMatching(ItemTest test)
{
    return matching<Series>(QStringLiteral("series"), seriesLoad(), std::move(test));
}

QFuture<SearchAnswer> SearchCatalogue::liveMatching(ItemTest test)
{
    return matching<Channel>(QStringLiteral("live"), liveLoad(), std::move(test));
}

QFuture<SearchAnswer> SearchCatalogue::fileArea(SearchFileArea *area, const QString &query)
{
    // Without the area's service, an empty answer comes at once.
    if (!area)
        return readyFuture(SearchAnswer{});
    auto promise = startedPromise<SearchAnswer>();
    whenFinished(area->search(query, m_s.profiles.list().activeProfile()), this, [promise, query](const SearchAnswer &a) {
        SearchAnswer ranked = a;
        // File areas are ranked by the same query on the object's thread after their own search
        // finishes; they take no part in the generation check.
        rankSearchResults(ranked.hits, query);
        fulfil(promise, std::move(ranked));
    });
    return promise->future();
}

QFuture<SearchAnswer> SearchCatalogue::search(SearchArea area, const QString &text)
{
    // For example, "  Star " becomes "star".
    const QString query = text.trimmed().toLower();
    // When the query is too short, no area runs and the generation does not move.
    if (query.size() < kMinQueryLength)
        return readyFuture(SearchAnswer{});
    // This runs before any load, so a changed source is never searched through old lists.
    changeCheck();
    // The areas of one keystroke share a generation; the next query's overtakes them.
    if (query != m_lastQuery) {
        m_lastQuery = query;
        // For example, the three catalogue areas of "sta" all get generation 5. Typing "star"
        // moves the counter to 6, and the "sta" jobs stop at their next check. Searching the same
        // text again keeps the generation.
        m_latestQuery->fetch_add(1);
    }
    const quint64 generation = m_latestQuery->load();
    const Finish rank = [query](SearchAnswer &a) { rankSearchResults(a.hits, query); };
    switch (area) {
    case SearchArea::vod:
        return matching<Movie>(QStringLiteral("vod"), m_s.sources.movies(), {}, query, rank, generation);
    case SearchArea::series:
        return matching<Series>(QStringLiteral("series"), seriesLoad(), {}, query, rank, generation);
    case SearchArea::live:
        return matching<Channel>(QStringLiteral("live"), liveLoad(), {}, query, rank, generation);
    case SearchArea::mediathek:
        // Mediathek gives an empty answer here.
        return readyFuture(SearchAnswer{});
    case SearchArea::private_:
        return fileArea(m_s.library, query);
    case SearchArea::recordings:
        return fileArea(m_s.recordings, query);
    }
    // This is reached only for a value outside the listed areas.
    return readyFuture(SearchAnswer{});
}

QFuture<QList<SearchResult>> SearchCatalogue::allLive()
{
    changeCheck();
    auto promise = startedPromise<QList<SearchResult>>();
    // Filtered for the active profile like a search, but with no title test.
    whenFinished(liveMatching({}), this, [promise](const SearchAnswer &a) { fulfil(promise, a.hits); });
    return promise->future();
}

QFuture<QList<SearchResult>> SearchCatalogue::browse(SearchArea area)
{
    changeCheck();
    // Only movies and series have a watch history.
    if (area != SearchArea::vod && area != SearchArea::series)
        return readyFuture(QList<SearchResult>{});
    // Item id -> when it was last watched.
    QHash<qint64, qint64> watched;
    if (area == SearchArea::vod) {
        const OrderedMap<qint64, ResumePoint> movies = m_s.profiles.history().continueWatchingMovies();
        for (const auto &[id, point] : movies.items())
            watched.insert(id, point.at);
    } else {
        const OrderedMap<qint64, SeriesProgress> series = m_s.profiles.history().seriesInProgress();
        for (const auto &[id, progress] : series.items())
            watched.insert(id, progress.at);
    }
    // With nothing watched, the item list is not even loaded.
    if (watched.isEmpty())
        return readyFuture(QList<SearchResult>{});
    const auto idOf = [](const SearchResult &r) -> qint64 {
        if (const auto *m = std::get_if<Movie>(&r.item))
            return m->id;
        if (const auto *s = std::get_if<Series>(&r.item))
            return s->id;
        // Other kinds of item give -1.
        return -1;
    };
    const ItemTest inProgress = [watched, idOf](const SearchResult &r) { return watched.contains(idOf(r)); };
    const Finish newestFirst = [watched, idOf](SearchAnswer &a) {
        // The stable sort orders by last-watched time, newest first; equal times keep the match
        // order.
        std::stable_sort(a.hits.begin(), a.hits.end(), [&](const SearchResult &x, const SearchResult &y) {
            return watched.value(idOf(x)) > watched.value(idOf(y));
        });
    };
    QFuture<SearchAnswer> found =
        area == SearchArea::vod
            ? matching<Movie>(QStringLiteral("vod"), m_s.sources.movies(), inProgress, {}, newestFirst)
            : matching<Series>(QStringLiteral("series"), seriesLoad(), inProgress, {}, newestFirst);
    auto promise = startedPromise<QList<SearchResult>>();
    // A failure shows as an empty list.
    whenFinished(found, this, [promise](const SearchAnswer &a) { fulfil(promise, a.ok() ? a.hits : QList<SearchResult>{}); });
    return promise->future();
}

QFuture<QList<Channel>> SearchCatalogue::liveList()
{
    changeCheck();
    auto promise = startedPromise<QList<Channel>>();
    whenFinished(liveLoad(), this, [promise](const ProviderResult<QList<Channel>> &r) {
        // This is the raw channel list with no profile filter; a failure gives an empty list.
        fulfil(promise, r.ok() ? r.value : QList<Channel>{});
    });
    return promise->future();
}

QSet<QString> SearchCatalogue::genreKeysOf(const SearchResult &result) const
{
    // The keys were worked out at match time; channels and file hits have none.
    return result.genreKeys;
}

QFuture<GenreTallies> SearchCatalogue::tallied(QFuture<SearchAnswer> found, bool isMovie,
                                               std::shared_ptr<int> withGenre)
{
    // The words of every hit are split on the worker, as the hits were found there.
    auto promise = startedPromise<GenreTallies>();
    QPointer<SearchCatalogue> self = this;
    whenFinished(found, this, [self, promise, isMovie, withGenre](const SearchAnswer &answer) {
        // A withGenre of -1 marks a failure, or that the catalogue is gone; genreIndex then does
        // not cache series tallies.
        if (!self || !answer.ok()) {
            if (withGenre)
                *withGenre = -1;
            fulfil(promise, GenreTallies{});
            return;
        }
        // The facts are read here, on the object's thread, and the worker gets a copy.
        const SearchFilmFacts facts = self->m_s.filmData.facts();
        QFuture<std::pair<GenreTallies, int>> job = QtConcurrent::run(&self->m_worker, [answer, facts, isMovie] {
            std::pair<GenreTallies, int> out{{}, 0};
            QHash<QString, QStringList> words; // per distinct genre text
            for (const SearchResult &hit : answer.hits) {
                const std::optional<QString> text = genreTextOf(hit, facts);
                QStringList split;
                if (text) {
                    auto it = words.constFind(*text);
                    // Each distinct text is split only once.
                    if (it == words.constEnd())
                        it = words.insert(*text, splitGenres(text));
                    split = *it;
                }
                // A title with no genre word adds nothing and is not counted in out.second.
                if (addGenreWords(out.first, split, isMovie))
                    ++out.second;
            }
            return out;
        });
        whenFinished(job, self.data(), [promise, withGenre](const std::pair<GenreTallies, int> &r) {
            if (withGenre)
                *withGenre = r.second;
            fulfil(promise, r.first);
        });
    });
    return promise->future();
}

QFuture<GenreIndex> SearchCatalogue::genreIndex()
{
    changeCheck();
    auto promise = startedPromise<GenreIndex>();
    QPointer<SearchCatalogue> self = this;
    // Waits for the film data, so that movies without a genre of their own can use the stored one.
    whenFinished(m_s.filmData.load(), this, [self, promise] {
        QFuture<SearchAnswer> movies = self->moviesMatching({});
        auto withGenre = std::make_shared<int>(0);
        whenFinished(movies, self.data(), [self, promise, movies, withGenre](const SearchAnswer &found) {
            // A failed movie search counts as 0 movies.
            const int movieCount = found.ok() ? int(found.hits.size()) : 0;
            // The same `movies` future is tallied here; it has already finished, so tallied
            // continues at once.
            whenFinished(self->tallied(movies, true, withGenre), self.data(),
                         [self, promise, movieCount, withGenre](const GenreTallies &movieTallies) {
                             // The -1 of a failure becomes 0 titles with a genre.
                             const int known = std::max(0, *withGenre);
                             const Profile profile = self->m_s.profiles.list().activeProfile();
                             QStringList hidden = self->m_s.categoryOrder.hiddenIn(QStringLiteral("series"));
                             // Sorting makes the key independent of the order in which hidden
                             // categories are stored.
                             std::sort(hidden.begin(), hidden.end());
                             // The key combines the change counter, the profile id and the hidden
                             // series categories. Counter 7, profile "p1" and hidden "12" and "40"
                             // give "7|p1|12|40". An equal key lets the cached series tallies
                             // stand.
                             const QString key = QString::number(self->m_s.sources.changeCounter()) + QLatin1Char('|')
                                                 + profile.id + QLatin1Char('|') + hidden.join(QLatin1Char('|'));
                             auto finish = [promise, movieTallies, movieCount, known](const GenreTallies &series) {
                                 fulfil(promise, buildGenreIndex(movieTallies, series, movieCount, known));
                             };
                             // On a cache hit, series are not matched at all.
                             if (self->m_seriesGenres && self->m_seriesGenres->key == key) {
                                 finish(self->m_seriesGenres->tallies);
                                 return;
                             }
                             auto failed = std::make_shared<int>(0);
                             whenFinished(self->tallied(self->seriesMatching({}), false, failed), self.data(),
                                          [self, key, finish, failed](const GenreTallies &series) {
                                              // Failed series tallies give an index of movies only
                                              // and are not cached, so the next call tries again.
                                              if (*failed < 0) {
                                                  finish({});
                                                  return;
                                              }
                                              self->m_seriesGenres = SeriesGenres{key, series};
                                              finish(series);
                                          });
                         });
        });
    });
    return promise->future();
}

QFuture<SearchAnswer> SearchCatalogue::itemsOfGenre(SearchArea area, const QString &key)
{
    changeCheck();
    if (area != SearchArea::vod && area != SearchArea::series)
        return readyFuture(SearchAnswer{});
    auto promise = startedPromise<SearchAnswer>();
    QPointer<SearchCatalogue> self = this;
    whenFinished(m_s.filmData.load(), this, [self, promise, area, key] {
        // The keys were set on the worker before this test runs; see matchOnWorker.
        const ItemTest hasGenre = [key](const SearchResult &r) { return r.genreKeys.contains(key); };
        const Finish newestFirst = [](SearchAnswer &a) {
            // Sorts newest release first, then by title.
            std::stable_sort(a.hits.begin(), a.hits.end(), searchResultOrder);
        };
        QFuture<SearchAnswer> found =
            area == SearchArea::vod
                ? self->matching<Movie>(QStringLiteral("vod"), self->m_s.sources.movies(), hasGenre, {}, newestFirst)
                : self->matching<Series>(QStringLiteral("series"), self->seriesLoad(), hasGenre, {}, newestFirst);
        whenFinished(found, self.data(), [promise](const SearchAnswer &a) { fulfil(promise, a); });
    });
    return promise->future();
}
