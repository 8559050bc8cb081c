/*
 * Keeps one shared future of the active line's movie list and reloads it when the change counter
 * moves. movies() returns the cached future while the counter equals its value at load time;
 * otherwise it starts a load tagged with a new m_loadId, so callbacks of older loads leave a newer
 * cache alone. When memory was short at load start, a single-shot timer drops the list
 * kDropAfterMs later; a failed load is forgotten so the next call tries again.
 */
#include "sources/store/movielistcache.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/release.h"
#include "sources/providers/xtreamsource.h"

#include <QPromise>

QFuture<MovieListCache::MovieList> MovieListCache::loadWhole(const SourceConnection &connection,
                                                             const CatalogueSources &services)
{
    // An unusable server address fails at once, before any source is opened.
    if (!XtreamSource::serverUsable(connection.server))
        return readyFuture(MovieListCache::MovieList::failure(ProviderError::badReply(QStringLiteral("Serveradresse unbrauchbar"))));
    return askOnce<QList<Movie>>(services.open(connection), [](CatalogueSource &source) { return source.movies(); });
}

MovieListCache::MovieListCache(Clock *clock, Sources sources, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::system()), m_sources(std::move(sources))
{
    if (!m_sources.changeCounter)
        m_sources.changeCounter = [] { return 0; };
    if (!m_sources.availableMemoryMb)
        m_sources.availableMemoryMb = [] { return 0; };
    if (!m_sources.load)
        m_sources.load = [] { return loadWhole({}, {}); };
}

bool MovieListCache::memoryIsShort() const
{
    const int mb = m_sources.availableMemoryMb();
    // 0 or less reads as unknown and never counts as short. 300 MB is short; 500 MB is not.
    return mb >= 1 && mb <= 499;
}

QFuture<MovieListCache::MovieList> MovieListCache::movies()
{
    const int counter = m_sources.changeCounter();
    // A cached future may still be running; callers then share that one request.
    if (m_cached && counter == m_counterAtLoad)
        return *m_cached;
    m_counterAtLoad = counter;
    releaseInBackground(m_cached); // the previous line's list
    const quint64 load = ++m_loadId;
    // Memory is judged when the load starts, not when it ends.
    const bool shortOfMemory = memoryIsShort();
    QFuture<MovieList> future = m_sources.load();
    m_cached = future;
    whenFinished(future, this, [this, load, shortOfMemory](const MovieList &r) {
        if (r.ok())
            onLoaded(load, shortOfMemory);
        else
            onLoadFailed(load);
    });
    return future;
}

void MovieListCache::onLoaded(quint64 load, bool startDropTimer)
{
    if (!startDropTimer)
        return;
    if (m_dropTimer)
        m_dropTimer->deleteLater();
    m_dropTimer = m_clock->createTimer(this);
    m_dropTimer->setSingleShot(true);
    connect(m_dropTimer, &ClockTimer::timeout, this, [this, load] {
        // m_loadId has moved on once a newer load has started, so this timer never drops a list it
        // did not load.
        if (m_cached && m_loadId == load)
            releaseInBackground(m_cached);
    });
    m_dropTimer->start(kDropAfterMs);
}

void MovieListCache::onLoadFailed(quint64 load)
{
    // Only the load that failed is forgotten; a newer one started meanwhile stays.
    if (m_cached && m_loadId == load)
        m_cached.reset();
}

void MovieListCache::clear()
{
    releaseInBackground(m_cached);
}
