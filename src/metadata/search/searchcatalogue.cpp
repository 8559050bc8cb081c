#include "metadata/search/searchcatalogue.h"

#include "core/futures.h"
#include "profiles/kidsfilter.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/store/categoryorderstore.h"

#include <algorithm>

QList<SearchArea> allSearchAreas()
{
    return {SearchArea::vod,       SearchArea::series,  SearchArea::live,
            SearchArea::mediathek, SearchArea::private_, SearchArea::recordings};
}

int searchRank(const SearchResult &result, const QString &query)
{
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
    const int ya = releaseDateOrYear(a).value_or(0);
    const int yb = releaseDateOrYear(b).value_or(0);
    if (ya != yb)
        return ya > yb;
    return a.title.toLower() < b.title.toLower();
}

bool isNotMetaSideFile(const QString &path)
{
    return !path.endsWith(QStringLiteral(".meta.json"));
}

// --- film data ----------------------------------------------------------------------------

QFuture<void> SearchFilmData::load()
{
    return readyFuture();
}

std::optional<int> SearchFilmData::movieRating(int) const
{
    return std::nullopt;
}

std::optional<int> SearchFilmData::seriesRating(int) const
{
    return std::nullopt;
}

std::optional<QString> SearchFilmData::storedGenre(int) const
{
    return std::nullopt;
}

// --- the catalogue ------------------------------------------------------------------------

SearchCatalogue::SearchCatalogue(Services services, QObject *parent) : QObject(parent), m_s(services) {}

SearchCatalogue::~SearchCatalogue() = default;

QList<SearchArea> SearchCatalogue::searchedAreas() const
{
    QList<SearchArea> out{SearchArea::vod, SearchArea::series, SearchArea::live};
    if (m_s.library)
        out << SearchArea::private_;
    if (m_s.recordings)
        out << SearchArea::recordings;
    return out;
}

void SearchCatalogue::changeCheck()
{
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
    if (slot.load)
        return *slot.load;
    auto promise = startedPromise<ProviderResult<QList<T>>>();
    slot.load = promise->future();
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
        QHash<QString, QString> names;
        for (auto it = map.begin(); it != map.end(); ++it)
            names.insert(it.key(), it->name);
        fulfil(promise, names);
    });
    return promise->future();
}

namespace {
// A stored negative rating means none is known.
std::optional<int> known(std::optional<int> rating)
{
    if (rating && *rating < 0)
        return std::nullopt;
    return rating;
}

struct ProfileFilter
{
    Profile profile;
    QString section;
    QSet<QString> hidden;
    const QHash<QString, Category> *categories = nullptr;
    const SearchFilmData *film = nullptr;

    bool hiddenCategory(const std::optional<QString> &id) const { return id && hidden.contains(*id); }

    // The shared kids filter: adult categories never, and only the ticked ones (none ticked
    // lets nothing through); an item without a category belongs to no ticked one.
    bool categoryAllowed(const std::optional<QString> &id) const
    {
        if (!id)
            return false;
        Category category = categories->value(*id);
        category.id = *id;
        return kids::isCategoryAllowed(profile, section, category);
    }

    bool passes(const Movie &m) const
    {
        if (hiddenCategory(m.categoryId))
            return false;
        if (!profile.isKids)
            return true;
        return !m.adult && categoryAllowed(m.categoryId) && kids::isRatingAllowed(profile, known(film->movieRating(m.id)));
    }
    bool passes(const Series &s) const
    {
        if (hiddenCategory(s.categoryId))
            return false;
        if (!profile.isKids)
            return true;
        return !isAdultName(s.name) && categoryAllowed(s.categoryId)
               && kids::isRatingAllowed(profile, known(film->seriesRating(s.id)));
    }
    bool passes(const Channel &c) const
    {
        if (hiddenCategory(c.categoryId))
            return false;
        if (!profile.isKids)
            return true;
        return !isAdultName(c.name) && categoryAllowed(c.categoryId);
    }
};

SearchResult hitOf(const Movie &m)
{
    return {SearchArea::vod, m.name, std::nullopt, m.poster, m};
}
SearchResult hitOf(const Series &s)
{
    return {SearchArea::series, s.name, std::nullopt, s.cover, s};
}
SearchResult hitOf(const Channel &c)
{
    return {SearchArea::live, c.name, std::nullopt, c.logo, c};
}
const std::optional<QString> &categoryOf(const SearchResult &r)
{
    static const std::optional<QString> none;
    if (const auto *m = std::get_if<Movie>(&r.item))
        return m->categoryId;
    if (const auto *s = std::get_if<Series>(&r.item))
        return s->categoryId;
    if (const auto *c = std::get_if<Channel>(&r.item))
        return c->categoryId;
    return none;
}
} // namespace

template <typename T>
QFuture<SearchAnswer> SearchCatalogue::matching(SearchArea area, const QString &section,
                                                QFuture<ProviderResult<QList<T>>> list, ItemTest test,
                                                QString titleQuery)
{
    Q_UNUSED(area);
    ProfileFilter filter;
    filter.profile = m_s.profiles.list().activeProfile();
    filter.section = section;
    const QStringList hidden = m_s.categoryOrder.hiddenIn(section);
    filter.hidden = QSet<QString>(hidden.begin(), hidden.end());
    filter.film = &m_s.filmData;
    auto promise = startedPromise<SearchAnswer>();
    QFuture<CategoryMap> categories = categoryLoad(section);
    QPointer<SearchCatalogue> self = this;
    whenFinished(list, this, [self, promise, categories, filter, test, titleQuery](const ProviderResult<QList<T>> &r) mutable {
        if (!r.ok()) {
            fulfil(promise, SearchAnswer{{}, r.error.text});
            return;
        }
        whenFinished(categories, self.data(), [self, promise, filter, test, titleQuery,
                                               items = r.value](const CategoryMap &map) mutable {
            filter.categories = &map;
            SearchAnswer answer;
            for (const T &item : items) {
                // A keystroke over a big line: the title test first, before a hit is made.
                if (!titleQuery.isEmpty() && !item.name.contains(titleQuery, Qt::CaseInsensitive))
                    continue;
                SearchResult hit = hitOf(item);
                if (!test(hit) || !filter.passes(item))
                    continue;
                if (const auto &id = categoryOf(hit)) {
                    auto c = map.constFind(*id);
                    if (c != map.constEnd())
                        hit.subtitle = c->name;
                }
                answer.hits.append(std::move(hit));
            }
            fulfil(promise, std::move(answer));
        });
    });
    return promise->future();
}

QFuture<SearchAnswer> SearchCatalogue::moviesMatching(ItemTest test)
{
    return matching<Movie>(SearchArea::vod, QStringLiteral("vod"), m_s.sources.movies(), std::move(test));
}

QFuture<SearchAnswer> SearchCatalogue::seriesMatching(ItemTest test)
{
    return matching<Series>(SearchArea::series, QStringLiteral("series"), seriesLoad(), std::move(test));
}

QFuture<SearchAnswer> SearchCatalogue::liveMatching(ItemTest test)
{
    return matching<Channel>(SearchArea::live, QStringLiteral("live"), liveLoad(), std::move(test));
}

QFuture<SearchAnswer> SearchCatalogue::fileArea(SearchFileArea *area, const QString &query)
{
    if (!area)
        return readyFuture(SearchAnswer{});
    auto promise = startedPromise<SearchAnswer>();
    whenFinished(area->search(query, m_s.profiles.list().activeProfile()), this, [promise, query](const SearchAnswer &a) {
        SearchAnswer ranked = a;
        rankSearchResults(ranked.hits, query);
        fulfil(promise, std::move(ranked));
    });
    return promise->future();
}

QFuture<SearchAnswer> SearchCatalogue::search(SearchArea area, const QString &text)
{
    const QString query = text.trimmed().toLower();
    if (query.size() < kMinQueryLength)
        return readyFuture(SearchAnswer{});
    changeCheck();
    const ItemTest any = [](const SearchResult &) { return true; };
    QFuture<SearchAnswer> found;
    switch (area) {
    case SearchArea::vod:
        found = matching<Movie>(area, QStringLiteral("vod"), m_s.sources.movies(), any, query);
        break;
    case SearchArea::series:
        found = matching<Series>(area, QStringLiteral("series"), seriesLoad(), any, query);
        break;
    case SearchArea::live:
        found = matching<Channel>(area, QStringLiteral("live"), liveLoad(), any, query);
        break;
    case SearchArea::mediathek:
        return readyFuture(SearchAnswer{});
    case SearchArea::private_:
        return fileArea(m_s.library, query);
    case SearchArea::recordings:
        return fileArea(m_s.recordings, query);
    }
    auto promise = startedPromise<SearchAnswer>();
    whenFinished(found, this, [promise, query](const SearchAnswer &a) {
        SearchAnswer ranked = a;
        rankSearchResults(ranked.hits, query);
        fulfil(promise, std::move(ranked));
    });
    return promise->future();
}

QFuture<QList<SearchResult>> SearchCatalogue::allLive()
{
    changeCheck();
    auto promise = startedPromise<QList<SearchResult>>();
    whenFinished(liveMatching([](const SearchResult &) { return true; }), this,
                 [promise](const SearchAnswer &a) { fulfil(promise, a.hits); });
    return promise->future();
}

QFuture<QList<Channel>> SearchCatalogue::liveList()
{
    changeCheck();
    auto promise = startedPromise<QList<Channel>>();
    whenFinished(liveLoad(), this, [promise](const ProviderResult<QList<Channel>> &r) {
        fulfil(promise, r.ok() ? r.value : QList<Channel>{});
    });
    return promise->future();
}

std::optional<QString> SearchCatalogue::genreTextOf(const SearchResult &result) const
{
    if (const auto *m = std::get_if<Movie>(&result.item)) {
        if (m->genre) {
            const QString own = m->genre->trimmed();
            if (!own.isEmpty())
                return own;
        }
        return m_s.filmData.storedGenre(m->id);
    }
    if (const auto *s = std::get_if<Series>(&result.item))
        return s->genre;
    return std::nullopt;
}

QSet<QString> SearchCatalogue::genreKeysOf(const SearchResult &result) const
{
    return genresOf(genreTextOf(result));
}

QFuture<GenreIndex> SearchCatalogue::genreIndex()
{
    changeCheck();
    auto promise = startedPromise<GenreIndex>();
    QPointer<SearchCatalogue> self = this;
    whenFinished(m_s.filmData.load(), this, [self, promise] {
        const auto all = [](const SearchResult &) { return true; };
        whenFinished(self->moviesMatching(all), self.data(), [self, promise, all](const SearchAnswer &movies) {
            auto movieTallies = std::make_shared<GenreTallies>();
            int movieCount = 0;
            int withGenre = 0;
            for (const SearchResult &hit : movies.hits) {
                ++movieCount;
                if (addGenreWords(*movieTallies, splitGenres(self->genreTextOf(hit)), true))
                    ++withGenre;
            }
            const Profile profile = self->m_s.profiles.list().activeProfile();
            QStringList hidden = self->m_s.categoryOrder.hiddenIn(QStringLiteral("series"));
            std::sort(hidden.begin(), hidden.end());
            const QString key = QString::number(self->m_s.sources.changeCounter()) + QLatin1Char('|') + profile.id
                                + QLatin1Char('|') + hidden.join(QLatin1Char('|'));
            auto finish = [promise, movieTallies, movieCount, withGenre](const GenreTallies &series) {
                fulfil(promise, buildGenreIndex(*movieTallies, series, movieCount, withGenre));
            };
            if (self->m_seriesGenres && self->m_seriesGenres->key == key) {
                finish(self->m_seriesGenres->tallies);
                return;
            }
            whenFinished(self->seriesMatching(all), self.data(), [self, key, finish](const SearchAnswer &series) {
                if (!series.ok()) {
                    finish({});
                    return;
                }
                GenreTallies tallies;
                for (const SearchResult &hit : series.hits)
                    addGenreWords(tallies, splitGenres(self->genreTextOf(hit)), false);
                self->m_seriesGenres = SeriesGenres{key, tallies};
                finish(tallies);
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
        const ItemTest hasGenre = [self, key](const SearchResult &r) { return self->genreKeysOf(r).contains(key); };
        QFuture<SearchAnswer> found = area == SearchArea::vod ? self->moviesMatching(hasGenre) : self->seriesMatching(hasGenre);
        whenFinished(found, self.data(), [promise](const SearchAnswer &a) {
            SearchAnswer sorted = a;
            std::stable_sort(sorted.hits.begin(), sorted.hits.end(), searchResultOrder);
            fulfil(promise, std::move(sorted));
        });
    });
    return promise->future();
}
