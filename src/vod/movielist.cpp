/*
 * Holds the data logic of the movies page, most of it shared with the series page: helpers that
 * turn a section's fetched categories into the offered list and keep the selection valid, a cache
 * of the last movie list and the last series list fetched per category key, the filter and sort
 * that build the visible movie list, and the texts under a tile. Lists come out of PageListCache,
 * go through visibleMovies with a MovieViewInputs and a FilmFacts, and each tile's line comes from
 * movieDetailLine. The caller owns the sortKeys hash of lower-cased titles, which the lookups,
 * filters and sorts all fill and read.
 */
#include "vod/movielist.h"

#include "core/futures.h"
#include "core/log.h"
#include "l10n/l.h"
#include "profiles/kidsfilter.h"
#include "profiles/profile.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/movielistcache.h"

#include <QLocale>

#include <algorithm>

QString vodSortName(VodSort sort)
{
    return enumName(sort);
}

// The base answers "unknown" for every id, so the list falls back to the provider's year and
// genre, and a kids profile sees no movie at all, because passesKidsFilter needs a rating.
std::optional<QDate> FilmFacts::releaseDate(int) const
{
    return std::nullopt;
}

std::optional<int> FilmFacts::ageRating(int) const
{
    return std::nullopt;
}

std::optional<QString> FilmFacts::genre(int) const
{
    return std::nullopt;
}

std::optional<int> FilmFacts::seriesAgeRating(int) const
{
    return std::nullopt;
}

// A function-local static made on the first call, so every caller gets a reference to the same
// object for the rest of the program.
const FilmFacts &FilmFacts::none()
{
    static const FilmFacts facts;
    return facts;
}

QString catalogueErrorText(const ProviderError &error)
{
    // Only the missing-categories case gets the localized fixed message; every other failure shows
    // the provider's text after maskSecrets.
    if (error.kind == ProviderError::Kind::NoCategories)
        return L::current()->vodNoCategories();
    return maskSecrets(error.text);
}

// --- grid sections ------------------------------------------------------------------------

const QString &GridSection::titleKey(const QString &title, QHash<QString, QString> &keys)
{
    // A title is lower-cased only the first time it is seen; later calls return the key already
    // stored in the hash.
    auto it = keys.find(title);
    if (it == keys.end())
        it = keys.insert(title, title.toLower());
    return *it;
}

bool GridSection::inHidden(const std::optional<QString> &categoryId, const QSet<QString> &hidden)
{
    // An empty hidden set returns at once, and a movie without a category is never hidden.
    return !hidden.isEmpty() && categoryId && hidden.contains(*categoryId);
}

QSet<QString> GridSection::hiddenCategories(const CategoryOrderStore &order, const QString &section)
{
    const QStringList hidden = order.hiddenIn(section);
    return QSet<QString>(hidden.begin(), hidden.end());
}

QVariantList GridSection::categoriesVariant(const QList<Category> &categories)
{
    QVariantList out;
    for (const Category &c : categories) {
        // The count key is added only when the category has a count, so the page sees no count at
        // all rather than a zero.
        QVariantMap m{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}};
        if (c.count)
            m.insert(QStringLiteral("count"), *c.count);
        out << m;
    }
    return out;
}

GridSection::Offered GridSection::offeredCategories(const CategoryOrderStore &order, const QString &section,
                                                    const QList<Category> &fetched, const Profile &profile)
{
    Offered out;
    // Every profile gets the section's saved order; a non-kids profile returns with kidsAllowed
    // unset, which is how callers tell it is not a kids profile.
    out.categories = order.visibleInOrder(section, fetched);
    if (!profile.isKids)
        return out;
    // The shared kids filter: the ticked categories only (none ticked: none), never an adult one.
    const QStringList allowed = profile.allowed.value(section);
    // A section with no entry yields an empty list, so the allowed set is empty and nothing
    // passes.
    out.kidsAllowed = QSet<QString>(allowed.begin(), allowed.end());
    // Adult categories are removed even when they were ticked.
    for (const Category &c : fetched)
        if (isAdultCategory(c))
            out.kidsAllowed->remove(c.id);
    out.categories = kids::allowedCategories(profile, section, out.categories);
    return out;
}

std::optional<QString> GridSection::selectionAfterLoad(const std::optional<QString> &selected, bool first,
                                                       const std::optional<QString> &remembered,
                                                       const QList<Category> &offered)
{
    auto has = [&offered](const QString &id) {
        return std::any_of(offered.begin(), offered.end(), [&id](const Category &c) { return c.id == id; });
    };
    std::optional<QString> out = selected;
    // Example: on the first load, remembered "7" is offered, so "7" is chosen; if it is not
    // offered, the first offered id is chosen. With nothing offered, the incoming selection is
    // kept.
    if (first) {
        if (remembered && has(*remembered))
            out = remembered;
        else if (!offered.isEmpty())
            out = offered.first().id;
    }
    // On later loads, a selection of "3" that is no longer offered moves to the first offered id,
    // while no selection stays none.
    if (out && !offered.isEmpty() && !has(*out))
        out = offered.first().id;
    return out;
}

// --- page-list cache ------------------------------------------------------------------------

PageListCache::PageListCache(MovieListCache &whole, Sources sources, QObject *parent)
    : QObject(parent), m_whole(whole), m_sources(std::move(sources))
{
}

QFuture<PageListCache::MovieList> PageListCache::loadCategory(const SourceConnection &connection,
                                                              const CatalogueSources &services, const QString &categoryId)
{
    // Each call opens its own client from services just for this request.
    return askOnce<QList<Movie>>(services.open(connection),
                                 [categoryId](CatalogueSource &source) { return source.movies(categoryId); });
}

QFuture<PageListCache::SeriesList> PageListCache::loadSeries(const SourceConnection &connection,
                                                             const CatalogueSources &services,
                                                             const std::optional<QString> &categoryId)
{
    return askOnce<QList<Series>>(services.open(connection),
                                  [categoryId](CatalogueSource &source) { return source.series(categoryId); });
}

void PageListCache::reset()
{
    m_movieKey.reset();
    m_movieList.reset();
    m_movieRequest.reset();
    m_seriesKey.reset();
    m_seriesList.reset();
    m_seriesRequest.reset();
    // Raising the generation makes the callbacks of requests already running skip the cache, so
    // results from before the reset are never stored.
    ++m_generation;
}

void PageListCache::followCounter()
{
    // Without a counter source the value is 0; because m_counterSeen starts at -1, the first call
    // always resets, and later calls do not.
    const int counter = m_sources.changeCounter ? m_sources.changeCounter() : 0;
    if (counter != m_counterSeen) {
        m_counterSeen = counter;
        reset();
    }
}

QFuture<PageListCache::SeriesList> PageListCache::series(const std::optional<QString> &categoryId)
{
    followCounter();
    // Keys are compared as optionals, so "all series" (none) matches only another none. A hit
    // returns the stored list, or shares the future of the request still running.
    if (m_seriesKey && *m_seriesKey == categoryId) {
        if (m_seriesList)
            return readyFuture(SeriesList::success(*m_seriesList));
        if (m_seriesRequest)
            return *m_seriesRequest;
    }
    m_seriesList.reset();
    m_seriesKey = categoryId;
    // Nothing is stored, so every call with this key gets a fresh empty result.
    if (!m_sources.categorySeries)
        return readyFuture(SeriesList::success({}));
    QFuture<SeriesList> request = m_sources.categorySeries(categoryId);
    // Callers get the promise's future, not the request's, so the cache is written before any
    // caller sees the result; a caller that asks again in its handler then finds the list stored.
    auto promise = startedPromise<SeriesList>();
    const quint64 generation = m_generation;
    whenFinished(request, this, [this, promise, generation, categoryId](const SeriesList &result) {
        // A reset or another key meanwhile: the result still goes to its caller, not here.
        if (generation == m_generation && m_seriesKey && *m_seriesKey == categoryId) {
            m_seriesRequest.reset();
            // A failed result is not kept, and since the request slot was cleared, the next call
            // with the same key asks again.
            if (result.ok())
                m_seriesList = result.value;
        }
        fulfil(promise, result);
    });
    m_seriesRequest = promise->future();
    return *m_seriesRequest;
}

QFuture<PageListCache::MovieList> PageListCache::movies(const std::optional<QString> &categoryId)
{
    followCounter();
    if (m_movieKey && *m_movieKey == categoryId) {
        if (m_movieList)
            return readyFuture(MovieList::success(*m_movieList));
        if (m_movieRequest)
            return *m_movieRequest;
    }
    m_movieList.reset();
    m_movieKey = categoryId;
    // A none key, or a missing categoryMovies source, loads the whole list from MovieListCache
    // instead of a single category.
    QFuture<MovieList> request = categoryId && m_sources.categoryMovies ? m_sources.categoryMovies(*categoryId)
                                                                        : m_whole.movies();
    auto promise = startedPromise<MovieList>();
    const quint64 generation = m_generation;
    whenFinished(request, this, [this, promise, generation, categoryId](const MovieList &result) {
        // A reset or another key meanwhile: the result still goes to its caller, not here.
        if (generation == m_generation && m_movieKey && *m_movieKey == categoryId) {
            m_movieRequest.reset();
            if (result.ok())
                m_movieList = result.value;
        }
        fulfil(promise, result);
    });
    m_movieRequest = promise->future();
    return *m_movieRequest;
}

// --- visible list -----------------------------------------------------------------------------

bool passesKidsFilter(const Movie &movie, const MovieViewInputs &in, const FilmFacts &facts)
{
    // kidsAllowed unset means the profile is not a kids profile, so every movie passes.
    if (!in.kidsAllowed)
        return true;
    if (movie.adult)
        return false;
    if (!movie.categoryId || !in.kidsAllowed->contains(*movie.categoryId))
        return false;
    const std::optional<int> rating = facts.ageRating(movie.id);
    // Example with maxAge 12: a rating of 12 passes, while 16, a negative value or no rating at
    // all fails.
    return rating && *rating >= 0 && *rating <= in.maxAge;
}

namespace {
const QString &sortKey(const QString &title, QHash<QString, QString> &keys)
{
    return GridSection::titleKey(title, keys);
}

qint64 addedMs(const Movie &m)
{
    return m.added ? m.added->toMSecsSinceEpoch() : 0;
}

bool inHidden(const Movie &m, const QSet<QString> &hidden)
{
    return GridSection::inHidden(m.categoryId, hidden);
}
} // namespace

QList<Movie> visibleMovies(const QList<Movie> &source, const MovieViewInputs &in, const FilmFacts &facts,
                           QHash<QString, QString> &sortKeys)
{
    using View = MovieViewInputs::View;
    QList<Movie> out;
    switch (in.view) {
    // This view and the watchlist ignore the query, the category and the hidden categories; only
    // the kids filter applies. Newest resume change comes first.
    case View::continueWatching: {
        for (const Movie &m : source)
            if (in.resumeChangedAt.contains(m.id) && passesKidsFilter(m, in, facts))
                out << m;
        std::sort(out.begin(), out.end(), [&in](const Movie &a, const Movie &b) {
            return in.resumeChangedAt.value(a.id, 0) > in.resumeChangedAt.value(b.id, 0);
        });
        return out;
    }
    case View::watchlist:
        for (const Movie &m : source)
            if (in.watchlist.contains(m.id) && passesKidsFilter(m, in, facts))
                out << m;
        return out;
    case View::newItems: {
        // 86400000 ms is 24 hours: with nowMs at 1000000000 the cutoff is 913600000. Movies
        // without an added time are left out.
        const qint64 cutoff = in.nowMs - 86400000;
        for (const Movie &m : source)
            if (m.added && m.added->toMSecsSinceEpoch() > cutoff && passesKidsFilter(m, in, facts)
                && !inHidden(m, in.hiddenCategories))
                out << m;
        std::sort(out.begin(), out.end(), [](const Movie &a, const Movie &b) { return addedMs(a) > addedMs(b); });
        return out;
    }
    case View::category:
        break;
    }
    // In the category view, a selected category shows only its movies, even if that category is
    // hidden; with no category selected, hidden categories are left out.
    const QString query = in.query.toLower();
    out.reserve(source.size());
    for (const Movie &m : source) {
        if (!passesKidsFilter(m, in, facts))
            continue;
        if (in.categoryId) {
            // Optional comparison, so a movie without a category never matches a selected one.
            if (m.categoryId != in.categoryId)
                continue;
        } else if (inHidden(m, in.hiddenCategories)) {
            continue;
        }
        // The query is matched as a substring of the lower-cased title, which also stores the
        // title's key for the sort below.
        if (!query.isEmpty() && !sortKey(m.name, sortKeys).contains(query))
            continue;
        out << m;
    }
    switch (in.sort) {
    case VodSort::alphabetical:
        std::sort(out.begin(), out.end(), [&sortKeys](const Movie &a, const Movie &b) {
            // Code unit order, no collation.
            return sortKey(a.name, sortKeys) < sortKey(b.name, sortKeys);
        });
        break;
    case VodSort::addedDesc:
        std::sort(out.begin(), out.end(), [](const Movie &a, const Movie &b) {
            // Dated movies come before undated ones; two undated movies compare as equal, and
            // std::sort leaves their order unspecified.
            if (!a.added || !b.added)
                return a.added.has_value() && !b.added.has_value();
            return *a.added > *b.added;
        });
        break;
    case VodSort::releaseDesc: {
        // The release date from the facts comes first; otherwise the provider year counts as 1
        // January of that year, so 2019 becomes 2019-01-01.
        auto dateOf = [&facts](const Movie &m) -> std::optional<QDate> {
            if (std::optional<QDate> d = facts.releaseDate(m.id))
                return d;
            if (m.year)
                return QDate(*m.year, 1, 1);
            return std::nullopt;
        };
        std::sort(out.begin(), out.end(), [&](const Movie &a, const Movie &b) {
            const std::optional<QDate> da = dateOf(a), db = dateOf(b);
            if (da && db)
                return *da > *db;
            // Exactly one date is present: the dated movie goes first. With no dates at all,
            // movies fall back to title order.
            if (da || db)
                return da.has_value();
            return sortKey(a.name, sortKeys) < sortKey(b.name, sortKeys);
        });
        break;
    }
    }
    return out;
}

// --- texts ------------------------------------------------------------------------------------

QString formatDayDate(const QDate &date)
{
    // Day and month are zero-padded, so 5 March 2021 becomes "05.03.2021".
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString movieDetailLine(const Movie &movie, VodSort sort, const FilmFacts &facts)
{
    const auto l = L::current();
    const QString year = movie.year ? QString::number(*movie.year) : QStringLiteral("—");
    QString rating;
    // A rating of zero or less is hidden; 7.46 becomes "7.5" and then " • ★ 7,5".
    if (movie.rating && *movie.rating > 0)
        // A comma as decimal mark in every language.
        rating = QStringLiteral(" • ★ ") + QString::number(*movie.rating, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    QString genre;
    // The provider's genre wins; the facts' genre is used only when the provider's is empty after
    // trimming.
    const QString own = movie.genre.value_or(QString()).trimmed();
    if (!own.isEmpty())
        genre = QStringLiteral(" • ") + own;
    else if (std::optional<QString> stored = facts.genre(movie.id); stored && !stored->isEmpty())
        genre = QStringLiteral(" • ") + *stored;
    // Sorted by added date, the added date is appended; sorted by release with a known date, that
    // date replaces the year at the front. Otherwise the line is the year, rating and genre.
    if (sort == VodSort::addedDesc && movie.added)
        return year + rating + genre + QStringLiteral(" • ") + l->movieAddedOn(formatDayDate(movie.added->date()));
    if (sort == VodSort::releaseDesc)
        if (std::optional<QDate> released = facts.releaseDate(movie.id))
            return l->movieReleasedOn(formatDayDate(*released)) + rating + genre;
    return year + rating + genre;
}

QString runningTimeText(std::optional<int> seconds)
{
    if (!seconds || *seconds <= 0)
        return {};
    // Example: 5400 s gives 1 hour 30 minutes, so "1 Std. 30 Min."; 3000 s gives "50 Min."; 3600 s
    // gives "1 Std. 0 Min."; and 45 s gives "0 Min.".
    const int hours = *seconds / 3600;
    const int minutes = (*seconds % 3600) / 60;
    // Fixed German abbreviations, the same in every language.
    if (hours == 0)
        return QStringLiteral("%1 Min.").arg(minutes);
    return QStringLiteral("%1 Std. %2 Min.").arg(hours).arg(minutes);
}
