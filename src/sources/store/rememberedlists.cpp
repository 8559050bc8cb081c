/*
 * Serves the current profile's remembered series and movies, first from its remembered file and
 * otherwise from the line's whole list. loadThroughCache answers from the file when it holds every
 * wanted id and every wanted row decodes. Otherwise it fetches the provider's list, rebuilds the
 * file from the wanted and remembered ids, and finishes only after that write. Sources left empty
 * in the constructor fall back to the line's provider.
 */
#include "sources/store/rememberedlists.h"

#include "core/futures.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/channelstore.h"
#include "sources/store/movielistcache.h"

#include <QSet>

namespace {
// Opens the line's catalogue and asks it once for all series.
QFuture<RememberedLists::SeriesList> lineSeries(const SourceConnection &connection, const CatalogueSources &services)
{
    return askOnce<QList<Series>>(services.open(connection), [](CatalogueSource &source) { return source.series(); });
}

// The rows of the wanted ids, in the file's order; none when a row does not decode, so the
// caller rebuilds the file instead of failing on a file changed from outside.
template <typename T, typename Decode>
std::optional<QList<T>> wantedRows(const RememberedCache &cache, const QSet<qint64> &wanted, Decode decode)
{
    QList<T> out;
    for (const QJsonArray &row : cache.rows) {
        // The 0.5 avoids calling at(0) on an empty row. Both empty rows and rows whose first value
        // is not a whole number reject the file.
        const double id = row.isEmpty() ? 0.5 : row.at(0).toDouble();
        if (row.isEmpty() || !row.at(0).isDouble() || id != double(qint64(id)))
            return std::nullopt;
        // Rows of ids that are not wanted are still checked for a whole-number id but are never
        // decoded.
        if (!wanted.contains(qint64(id)))
            continue;
        std::optional<T> item = decode(row);
        if (!item)
            return std::nullopt;
        out.append(std::move(*item));
    }
    return out;
}

template <typename T, typename Decode>
QFuture<ProviderResult<QList<T>>> loadThroughCache(ChannelStore *store, QObject *context, const QString &kind,
                                                   const QString &profileId, const QList<qint64> &wanted,
                                                   std::function<QList<qint64>()> remembered,
                                                   std::function<QFuture<ProviderResult<QList<T>>>()> fetch,
                                                   Decode decode)
{
    using Result = ProviderResult<QList<T>>;
    const QSet<qint64> wantedSet(wanted.begin(), wanted.end());
    // Any missing id or bad row falls through to a fetch of the whole list.
    if (const auto cache = remembered::readCache(*store, kind, profileId); cache && cache->containsAll(wanted)) {
        if (auto hit = wantedRows<T>(*cache, wantedSet, decode))
            return readyFuture(Result::success(std::move(*hit)));
    }
    auto promise = startedPromise<Result>();
    whenFinished(fetch(), context, [store, kind, profileId, wanted, wantedSet, remembered, promise](const Result &r) {
        // A failed fetch is passed on unchanged and the file is left untouched.
        if (!r.ok()) {
            fulfil(promise, r);
            return;
        }
        // The wanted ids first, then the profile's remembered ones, each id once.
        RememberedCache cache;
        // Example: wanted [5, 3] and remembered [3, 9] give the ids [5, 3, 9].
        for (qint64 id : wanted + (remembered ? remembered() : QList<qint64>())) {
            if (!cache.ids.contains(id))
                cache.ids.append(id);
        }
        const QSet<qint64> keep(cache.ids.begin(), cache.ids.end());
        QList<T> answer;
        // Rows and the answer follow the provider's list order, not the order of wanted. Ids the
        // provider no longer lists get no row.
        for (const T &item : r.value) {
            if (!keep.contains(item.id))
                continue;
            cache.rows.append(item.toRow());
            if (wantedSet.contains(item.id))
                answer.append(item);
        }
        // The caller's promise is fulfilled only after the write has finished or failed.
        whenFinished(remembered::writeCache(*store, kind, profileId, cache), store,
                     [promise, answer] { fulfil(promise, Result::success(answer)); });
    });
    return promise->future();
}
} // namespace

// Without a connection source, an empty SourceConnection is used. The default list loaders capture
// the connection function and catalogue as they are at construction.
RememberedLists::RememberedLists(ChannelStore *store, Sources sources, QObject *parent)
    : QObject(parent), m_store(store), m_sources(std::move(sources))
{
    if (!m_sources.connection)
        m_sources.connection = [] { return SourceConnection(); };
    if (!m_sources.allSeries)
        m_sources.allSeries = [connection = m_sources.connection, catalogue = m_sources.catalogue] {
            return lineSeries(connection(), catalogue);
        };
    if (!m_sources.allMovies)
        m_sources.allMovies = [connection = m_sources.connection, catalogue = m_sources.catalogue] {
            return MovieListCache::loadWhole(connection(), catalogue);
        };
}

RememberedLists::~RememberedLists()
{
}

std::optional<RememberedCache> RememberedLists::readRememberedCache(const QString &kind) const
{
    return remembered::readCache(*m_store, kind, m_sources.profileId());
}

QFuture<void> RememberedLists::writeRememberedCache(const QString &kind, const RememberedCache &cache) const
{
    return remembered::writeCache(*m_store, kind, m_sources.profileId(), cache);
}

QFuture<RememberedLists::SeriesList> RememberedLists::loadRememberedSeries(const QList<qint64> &wanted)
{
    return loadThroughCache<Series>(m_store, this, remembered::kSeries, m_sources.profileId(), wanted,
                                    m_sources.seriesRemembered, m_sources.allSeries,
                                    [](const QJsonArray &row) { return Series::fromRow(row); });
}

// The connection is read once per call and used to decode every cached movie row.
QFuture<RememberedLists::MovieList> RememberedLists::loadMovieBookmarks(const QList<qint64> &wanted)
{
    const SourceConnection connection = m_sources.connection();
    return loadThroughCache<Movie>(m_store, this, remembered::kMovies, m_sources.profileId(), wanted,
                                   m_sources.moviesRemembered, m_sources.allMovies,
                                   [connection](const QJsonArray &row) { return Movie::fromRow(row, connection); });
}

// Only extends an existing remembered file and never creates one.
QFuture<void> RememberedLists::rememberSeries(const Series &series)
{
    return remembered::rememberInCache(*m_store, remembered::kSeries, m_sources.profileId(), series.id, series.toRow());
}

QFuture<void> RememberedLists::rememberMovie(const Movie &movie)
{
    return remembered::rememberInCache(*m_store, remembered::kMovies, m_sources.profileId(), movie.id, movie.toRow());
}
