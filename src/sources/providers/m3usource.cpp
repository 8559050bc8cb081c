/*
 * Serves the catalogue of one M3U playlist address: load downloads the list, parses it on a worker
 * thread and caches the result per address for kCacheMs of monotonic time. Every catalogue call
 * goes through fromResult, so categories, channels, movies, series and episodes are all picked
 * from that same parse result. The cache is one static table shared by all instances and emptied
 * only by clearCaches. Callbacks hold shared_from_this, so instances are made through create.
 */
#include "sources/providers/m3usource.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "core/log.h"
#include "core/release.h"
#include "sources/providers/othersources.h"
#include "sources/providers/playaddress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// One cached parse, stamped with the monotonic time at which it was stored.
struct CachedList
{
    M3uParseResult result;
    qint64 fetchedAtMs = 0;
};

// list address → parse result and the (monotonic) time of its download
QHash<QString, CachedList> &resultCache()
{
    static QHash<QString, CachedList> cache;
    return cache;
}

} // namespace

std::shared_ptr<M3uSource> M3uSource::create(const SourceConnection &connection, Clock *clock)
{
    // The object must be owned by a shared_ptr before load can call shared_from_this.
    return std::shared_ptr<M3uSource>(new M3uSource(connection, clock));
}

M3uSource::M3uSource(const SourceConnection &connection, Clock *clock)
    : m_connection(connection), m_clock(clock ? clock : Clock::system())
{
    registerOtherSourceCaches();
    HttpClientOptions o;
    o.connectTimeoutMs = kConnectTimeoutMs;
    o.receiveTimeoutMs = kReceiveTimeoutMs;
    o.defaultHeaders = {{"User-Agent", kUserAgent}};
    m_http = makeSourceHttpClient(o);
}

M3uSource::~M3uSource() = default;

QString M3uSource::listUrl() const { return m_connection.listUrl.trimmed(); }

// The table is swapped for an empty one at once, so the next load downloads again, and the old
// results are freed in the background.
void M3uSource::clearCaches() { releaseInBackground(std::exchange(resultCache(), {})); }

QFuture<ProviderResult<M3uParseResult>> M3uSource::load()
{
    using R = ProviderResult<M3uParseResult>;
    const QString address = listUrl();
    // No address gives an empty catalogue without any request.
    if (address.isEmpty())
        return readyFuture(R::success(M3uParseResult()));
    const auto cached = resultCache().constFind(address);
    // Example: an entry stored at monotonic 1000 is reused until 1000 + kCacheMs; at exactly that
    // time the list is fetched again.
    if (cached != resultCache().constEnd() && m_clock->monotonicMs() - cached->fetchedAtMs < kCacheMs)
        return readyFuture(R::success(cached->result));

    auto promise = startedPromise<R>();
    auto self = shared_from_this();
    // Shared by both callbacks: networkMs is read before the parse, the total after it.
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    whenFinished(m_http->get(QUrl(address)), m_http.get(), [self, promise, address, stopwatch](const HttpResponse &reply) {
        // A failed download is logged and reported; nothing is cached, so the next call tries
        // again.
        if (!reply.ok()) {
            appendLog(QStringLiteral("LADEN M3U fehlgeschlagen: ") + ProviderError::fromResponse(reply).text);
            fulfil(promise, R::failure(ProviderError::fromResponse(reply)));
            return;
        }
        const QByteArray body = reply.body;
        // A whitespace-only body is an empty catalogue and is not cached.
        if (body.trimmed().isEmpty()) {
            fulfil(promise, R::success(M3uParseResult()));
            return;
        }
        const qint64 networkMs = stopwatch->elapsed();
        whenFinished(QtConcurrent::run([body] { return parseM3u(body); }), self->m_http.get(),
                     [self, promise, address, stopwatch, networkMs, size = body.size()](const M3uParseResult &result) {
            if (result.refusedAddresses > 0)
                logRefusedPlayAddress(QStringLiteral("M3U"), result.firstRefusedAddress, result.refusedAddresses);
            const int items = int(result.channels.size() + result.movies.size() + result.series.size());
            appendLog(catalogueLoadLine(QStringLiteral("M3U"), items, size, networkMs, stopwatch->elapsed()));
            // Only a finished parse is cached, so two loads started before it completes both
            // download.
            resultCache().insert(address, CachedList{result, self->m_clock->monotonicMs()});
            fulfil(promise, R::success(result));
        });
    });
    return promise->future();
}

template <typename T, typename F>
QFuture<ProviderResult<T>> M3uSource::fromResult(F &&pick)
{
    return pickFromResult<T>(load(), m_http.get(), shared_from_this(), std::forward<F>(pick));
}

// Counts a section's items per trimmed category id, skipping items without one; any section other
// than "live" or "vod" counts series. Example: "News", " News" and "art" give art with 1 and News
// with 2. Sorting compares lower-cased names, and being stable it keeps first-seen order among
// equal ones.
QList<Category> m3uCategories(const M3uParseResult &result, const QString &section)
{
    QMap<QString, int> counts;
    QStringList order;
    auto count = [&](const std::optional<QString> &categoryId) {
        const QString id = categoryId.value_or(QString()).trimmed();
        if (id.isEmpty())
            return;
        auto it = counts.find(id);
        if (it == counts.end()) {
            counts.insert(id, 1);
            order.append(id);
        } else {
            ++*it;
        }
    };
    if (section == QLatin1String("live"))
        for (const Channel &c : result.channels)
            count(c.categoryId);
    else if (section == QLatin1String("vod"))
        for (const Movie &m : result.movies)
            count(m.categoryId);
    else
        for (const Series &s : result.series)
            count(s.categoryId);
    QList<Category> out;
    for (const QString &id : order)
        out.append(Category{id, id, counts.value(id), false});
    std::stable_sort(out.begin(), out.end(), [](const Category &a, const Category &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

QFuture<ProviderResult<QList<Category>>> M3uSource::categories(const QString &section)
{
    return fromResult<QList<Category>>([section](const M3uParseResult &r) { return m3uCategories(r, section); });
}

QFuture<ProviderResult<QList<Channel>>> M3uSource::allChannels()
{
    return fromResult<QList<Channel>>([](const M3uParseResult &r) { return r.channels; });
}

QFuture<ProviderResult<QList<Movie>>> M3uSource::allMovies()
{
    return fromResult<QList<Movie>>([](const M3uParseResult &r) { return r.movies; });
}

QFuture<ProviderResult<QList<Series>>> M3uSource::allSeries()
{
    return fromResult<QList<Series>>([](const M3uParseResult &r) { return r.series; });
}

QFuture<ProviderResult<QList<Episode>>> M3uSource::episodes(int seriesId)
{
    // A series id not in the result gives an empty list.
    return fromResult<QList<Episode>>([seriesId](const M3uParseResult &r) { return r.episodes.value(seriesId); });
}
