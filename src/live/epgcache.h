#pragma once
// The one application-wide source of programmes per stream id. Results are kept for 2 hours
// in memory; before the network the stock of the last run is asked; callers that ask for the
// same stream at the same time share one fetch; at most 4 guide requests are under way, the
// rest wait their turn in the order they asked. Every change the settings announce (a
// switch of line among them) empties the cache.

#include "live/programme.h"
#include "sources/providers/xtreamsource.h"

#include <QFuture>
#include <QHash>
#include <QObject>

#include <deque>
#include <memory>
#include <optional>

class ActiveLine;
class Clock;
class EpgStock;
template <typename T> class QPromise;

// What a lookup brings: the programmes, and whether the request cap refused the lookup (a
// refused lookup is not an empty guide; it is tried again at the next lookup).
struct EpgAnswer
{
    QList<Programme> programmes;
    bool refused = false;
};

class EpgCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kFreshMs = 2LL * 3600 * 1000;
    static constexpr int kSlots = 4;
    static constexpr int kLimit = 60;

    EpgCache(const ActiveLine &line, EpgStock &stock, CatalogueSources services, QObject *parent = nullptr);
    ~EpgCache() override;

    // The stored list while fresh (it may be empty); none otherwise.
    std::optional<QList<Programme>> cached(int streamId) const;
    // The preferred stream's list when it is not empty or the ids are equal, else the own.
    std::optional<QList<Programme>> cachedEither(int preferredId, int ownId) const;

    // Never fails: a failed or refused fetch answers an empty list that is not kept.
    QFuture<EpgAnswer> programmesFor(int streamId);
    // The preferred stream's programmes; the own stream's when those are empty.
    QFuture<EpgAnswer> programmesForEither(int preferredId, int ownId);

    void purge();
    void clearAll();

    int activeFetches() const { return m_activeFetches; }
    int waitingFetches() const { return int(m_waiters.size()); }

private:
    QFuture<void> acquireSlot();
    void releaseSlot();
    void fetch(int streamId, std::shared_ptr<QPromise<EpgAnswer>> promise);
    void finishFetch(int streamId, quint64 generation, const QString &accessKey,
                     const ProviderResult<QList<Programme>> &result,
                     const std::shared_ptr<QPromise<EpgAnswer>> &promise);
    bool isFresh(int streamId) const;

    const ActiveLine &m_line;
    EpgStock &m_stock;
    CatalogueSources m_services;
    Clock *m_clock;
    QHash<int, QFuture<EpgAnswer>> m_inFlight;
    QHash<int, QList<Programme>> m_lists;
    QHash<int, qint64> m_fetchedAtMs;
    int m_activeFetches = 0;
    std::deque<std::shared_ptr<QPromise<void>>> m_waiters;
    // Raised by clearAll, so that a fetch begun before it neither stores its result nor
    // drops a newer fetch of the same stream.
    quint64 m_generation = 0;
};
