/*
 * Serves a stream's short programme guide. A list fetched less than kFreshMs ago comes from
 * memory, and a request already under way is shared. Otherwise the persistent EpgStock is asked
 * first, and the network only when the stock has nothing fresh. Network fetches wait for one of
 * kSlots slots, handed out in queue order. A generation counter, raised by clearAll on every line
 * change, together with the line's access key keeps answers from an earlier line out of the cache.
 */
#include "live/epgcache.h"

#include "core/clock.h"
#include "core/futures.h"
#include "sources/lines/activeline.h"
#include "live/epgstock.h"

#include <QPointer>

EpgCache::EpgCache(const ActiveLine &line, EpgStock &stock, CatalogueSources services, QObject *parent)
    : QObject(parent), m_line(line), m_stock(stock), m_services(services),
      m_clock(services.clock ? services.clock : Clock::system())
{
    connect(&line, &ActiveLine::changed, this, &EpgCache::clearAll);
}

EpgCache::~EpgCache()
{
    // Finishing each queued waiter keeps its future from staying pending when the cache goes away.
    for (auto &waiter : m_waiters)
        waiter->finish();
}

bool EpgCache::isFresh(int streamId) const
{
    const auto it = m_fetchedAtMs.constFind(streamId);
    // A list is fresh while its age is strictly below kFreshMs; a stream never fetched is not.
    return it != m_fetchedAtMs.constEnd() && m_clock->nowMs() - *it < kFreshMs;
}

std::optional<QList<Programme>> EpgCache::cached(int streamId) const
{
    if (!isFresh(streamId))
        return std::nullopt;
    return m_lists.value(streamId);
}

std::optional<QList<Programme>> EpgCache::cachedEither(int preferredId, int ownId) const
{
    const auto preferred = cached(preferredId);
    // The own stream is tried only when the preferred one has no list or an empty one. Equal ids
    // return the preferred result as is, even when it is empty.
    if ((preferred && !preferred->isEmpty()) || preferredId == ownId)
        return preferred;
    return cached(ownId);
}

void EpgCache::purge()
{
    for (auto it = m_fetchedAtMs.begin(); it != m_fetchedAtMs.end();) {
        if (m_clock->nowMs() - *it >= kFreshMs) {
            m_lists.remove(it.key());
            // A finished fetch leaves its future in m_inFlight. Dropping it with the stale list
            // makes the next lookup start a new fetch instead of returning the old answer.
            m_inFlight.remove(it.key());
            it = m_fetchedAtMs.erase(it);
        } else {
            ++it;
        }
    }
}

void EpgCache::clearAll()
{
    m_inFlight.clear();
    m_lists.clear();
    m_fetchedAtMs.clear();
    // Fetches started before this bump see a different generation and keep nothing.
    ++m_generation;
}

QFuture<EpgAnswer> EpgCache::programmesFor(int streamId)
{
    // Purging first means a stale entry cannot be served from the cache or from a finished
    // in-flight future.
    purge();
    if (auto list = cached(streamId))
        return readyFuture(EpgAnswer{*list, false});
    const auto it = m_inFlight.constFind(streamId);
    if (it != m_inFlight.constEnd())
        return *it;
    auto promise = startedPromise<EpgAnswer>();
    const QFuture<EpgAnswer> future = promise->future();
    // Registered before fetching, so other callers for this stream share this future instead of
    // fetching again.
    m_inFlight.insert(streamId, future);
    fetch(streamId, promise);
    return future;
}

QFuture<EpgAnswer> EpgCache::programmesForEither(int preferredId, int ownId)
{
    if (preferredId == ownId)
        return programmesFor(ownId);
    auto promise = startedPromise<EpgAnswer>();
    QPointer<EpgCache> self(this);
    whenFinished(programmesFor(preferredId), this, [self, promise, ownId](const EpgAnswer &first) {
        // An empty answer, which includes a failed one, falls back to the stream's own id. If the
        // cache is gone, the first answer is passed on.
        if (!first.programmes.isEmpty() || !self) {
            fulfil(promise, first);
            return;
        }
        whenFinished(self->programmesFor(ownId), self.data(),
                     [promise](const EpgAnswer &own) { fulfil(promise, own); });
    });
    return promise->future();
}

QFuture<void> EpgCache::acquireSlot()
{
    if (m_activeFetches < kSlots) {
        ++m_activeFetches;
        // Below the limit a slot is taken at once; past it the caller queues and is served oldest
        // first.
        return readyFuture();
    }
    auto waiter = startedPromise<void>();
    m_waiters.push_back(waiter);
    return waiter->future();
}

void EpgCache::releaseSlot()
{
    if (!m_waiters.empty()) {
        // The slot goes straight to the oldest waiter; the count stays.
        auto next = m_waiters.front();
        m_waiters.pop_front();
        next->finish();
        return;
    }
    // The guard keeps the count from going below zero on an unmatched release.
    if (m_activeFetches > 0)
        --m_activeFetches;
}

void EpgCache::fetch(int streamId, std::shared_ptr<QPromise<EpgAnswer>> promise)
{
    const quint64 generation = m_generation;
    QPointer<EpgCache> self(this);
    whenFinished(m_stock.ready(), this, [self, streamId, promise, generation] {
        if (!self)
            return;
        if (generation == self->m_generation) {
            // A fresh stock entry answers without a network slot, but only if no line change
            // happened while the stock was loading.
            if (auto stored = self->m_stock.entryIfFresh(streamId)) {
                self->m_lists.insert(streamId, *stored);
                self->m_fetchedAtMs.insert(streamId, self->m_clock->nowMs());
                fulfil(promise, EpgAnswer{*stored, false});
                return;
            }
        }
        whenFinished(self->acquireSlot(), self.data(), [self, streamId, promise, generation] {
            if (!self)
                return;
            // The line of this moment: the request and the key its answer is kept under.
            const SourceConnection connection = self->m_line.connection();
            const QString accessKey = self->m_line.accessKey();
            // Capturing client in the continuation below keeps a shared owner of the source for
            // that continuation.
            const std::shared_ptr<XtreamSource> client = self->m_services.openXtream(connection);
            whenFinished(fetchShortEpg(*client, streamId, kLimit), self.data(),
                         [self, client, streamId, promise, generation,
                          accessKey](const ProviderResult<QList<Programme>> &result) {
                             if (self)
                                 self->finishFetch(streamId, generation, accessKey, result, promise);
                             else
                                 fulfil(promise, EpgAnswer{});
                         });
        });
    });
}

void EpgCache::finishFetch(int streamId, quint64 generation, const QString &accessKey,
                           const ProviderResult<QList<Programme>> &result,
                           const std::shared_ptr<QPromise<EpgAnswer>> &promise)
{
    // The slot is released first, on every outcome, so a failure or a stale answer cannot hold up
    // queued fetches.
    releaseSlot();
    const bool sameLine = generation == m_generation && accessKey == m_line.accessKey();
    if (!result.ok() || !sameLine) {
        // Nothing is kept: the next lookup asks again. A list of a line that is no longer
        // active never lands under the new line's streams.
        if (generation == m_generation)
            m_inFlight.remove(streamId);
        // The flag is set only when the fetch failed with a refused error; a stale but successful
        // answer reports no refusal.
        fulfil(promise, EpgAnswer{{}, !result.ok() && result.error.refused()});
        return;
    }
    m_lists.insert(streamId, result.value);
    m_fetchedAtMs.insert(streamId, m_clock->nowMs());
    // Kept in memory and in the stock, so a later run or a cleared cache can answer without the
    // network.
    m_stock.put(streamId, result.value);
    fulfil(promise, EpgAnswer{result.value, false});
}
