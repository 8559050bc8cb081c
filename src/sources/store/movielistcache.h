#pragma once
// The active line's whole movie list, loaded once and shared by the movie screens, the
// metadata collectors, the search and the start page. It holds the pending or finished
// load, so callers that ask while the download runs share it.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"
#include "sources/providers/xtreamsource.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <functional>

class Clock;
class ClockTimer;

class MovieListCache : public QObject
{
    Q_OBJECT
public:
    using MovieList = ProviderResult<QList<Movie>>;
    static constexpr qint64 kDropAfterMs = 180000;

    struct Sources
    {
        std::function<int()> changeCounter;     // the settings change counter
        std::function<int()> availableMemoryMb; // last reading of the memory watch; 0: none yet
        std::function<QFuture<MovieList>()> load; // the whole list of the active line
    };

    // Sources left out: no change counter, no memory reading, nothing to load.
    explicit MovieListCache(Clock *clock = nullptr, Sources sources = {}, QObject *parent = nullptr);

    // A line's whole movie list, straight from its provider.
    static QFuture<MovieList> loadWhole(const SourceConnection &connection, const CatalogueSources &services);

    QFuture<MovieList> movies();
    void clear();
    bool memoryIsShort() const;

    bool hasCachedLoad() const { return m_cached.has_value(); }

private:
    void onLoaded(quint64 load, bool startDropTimer);
    void onLoadFailed(quint64 load);

    Clock *m_clock;
    Sources m_sources;
    std::optional<QFuture<MovieList>> m_cached;
    quint64 m_loadId = 0; // identity of the cached load
    int m_counterAtLoad = -1;
    ClockTimer *m_dropTimer = nullptr;
};
