/*
 * Reads and writes the active profile's watch history, which is kept in the preferences document
 * behind ActivePreferences. Each lookup tries the numeric id first and then a key built by
 * resumeTitleKey from title and year. Entries whose del flag is set act as tombstones and read as
 * absent. Every write goes through one m_preferences.change call that updates the id map and the
 * title map together, then emits historyChanged. Removal writes a tombstone stamped with the
 * current time rather than erasing; only markEpisodeSeen with no next episode erases series
 * entries.
 */
#include "profiles/watchhistory.h"

#include "core/clock.h"
#include "profiles/activepreferences.h"

// A null clock falls back to Clock::system(), so m_clock is never null afterwards.
WatchHistory::WatchHistory(ActivePreferences &preferences, Clock *clock, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_clock(clock ? clock : Clock::system())
{
    // Forwards prefsChanged, so a change to the preferences made outside this class also reaches
    // historyChanged listeners.
    connect(&preferences, &ActivePreferences::prefsChanged, this, &WatchHistory::historyChanged);
}

const Preferences &WatchHistory::prefs() const { return m_preferences.prefs(); }
qint64 WatchHistory::nowMs() const { return m_clock->nowMs(); }

std::optional<ResumePoint> WatchHistory::movieResume(qint64 movieId, const QString &title,
                                                     std::optional<int> year) const
{
    // A match by id decides the answer: the title map is not consulted, even when the id entry
    // counts as done.
    if (const ResumePoint *p = prefs().movies.find(movieId))
        return isDone(*p) ? std::nullopt : std::optional<ResumePoint>(*p);
    const QString key = resumeTitleKey(title, year);
    // An empty key means no title match is attempted.
    if (key.isEmpty())
        return std::nullopt;
    if (const ResumePoint *p = prefs().moviesByTitle.find(key))
        return isDone(*p) ? std::nullopt : std::optional<ResumePoint>(*p);
    return std::nullopt;
}

std::optional<SeriesProgress> WatchHistory::seriesProgress(qint64 seriesId, const QString &title,
                                                           std::optional<int> year) const
{
    // An entry found by id wins over the title map, even when it is a tombstone.
    if (const SeriesProgress *s = prefs().series.find(seriesId))
        return s->del ? std::nullopt : std::optional<SeriesProgress>(*s);
    const QString key = resumeTitleKey(title, year);
    if (key.isEmpty())
        return std::nullopt;
    if (const SeriesProgress *s = prefs().seriesByTitle.find(key))
        return s->del ? std::nullopt : std::optional<SeriesProgress>(*s);
    return std::nullopt;
}

std::optional<ResumePoint> WatchHistory::episodeResume(qint64 episodeId) const
{
    const ResumePoint *p = prefs().episodes.find(episodeId);
    // Episodes use isEpisodeDone, not the movie test isDone.
    if (!p || isEpisodeDone(*p))
        return std::nullopt;
    return *p;
}

const ResumePoint *WatchHistory::episodePoint(qint64 episodeId) const
{
    return prefs().episodes.find(episodeId);
}

OrderedMap<qint64, ResumePoint> WatchHistory::continueWatchingMovies() const
{
    OrderedMap<qint64, ResumePoint> out;
    for (const auto &[id, p] : prefs().movies.items())
        if (!p.del && !isDone(p) && p.pos > 30000)
            out.insert(id, p);
    return out;
}

OrderedMap<qint64, SeriesProgress> WatchHistory::seriesInProgress() const
{
    OrderedMap<qint64, SeriesProgress> out;
    for (const auto &[id, s] : prefs().series.items())
        if (!s.del)
            out.insert(id, s);
    return out;
}

void WatchHistory::saveMovieResume(qint64 movieId, qint64 posMs, qint64 durMs, const QString &title,
                                   std::optional<int> year)
{
    // del is false, so saving over a tombstone brings the entry back.
    const ResumePoint p{posMs, durMs, nowMs(), false};
    const QString key = resumeTitleKey(title, year);
    m_preferences.change([&](Preferences &prefs) {
        prefs.movies.insert(movieId, p);
        if (!key.isEmpty())
            prefs.moviesByTitle.insert(key, p);
    });
    Q_EMIT historyChanged();
}

void WatchHistory::saveEpisodeProgress(qint64 seriesId, const EpisodeRef &episode, qint64 posMs, qint64 durMs,
                                       const QString &seriesTitle, std::optional<int> seriesYear)
{
    const qint64 now = nowMs();
    // The series entry names the episode being watched and its position, and it shares one
    // timestamp with the episode point.
    const SeriesProgress s{episode.id, episode.season, episode.number, episode.title, posMs, durMs, now, false};
    const QString key = resumeTitleKey(seriesTitle, seriesYear);
    m_preferences.change([&](Preferences &prefs) {
        prefs.episodes.insert(episode.id, ResumePoint{posMs, durMs, now, false});
        prefs.series.insert(seriesId, s);
        if (!key.isEmpty())
            prefs.seriesByTitle.insert(key, s);
    });
    Q_EMIT historyChanged();
}

void WatchHistory::markEpisodeSeen(qint64 seriesId, const EpisodeRef &episode, qint64 durMs,
                                   const std::optional<EpisodeRef> &next, const QString &seriesTitle,
                                   std::optional<int> seriesYear)
{
    const qint64 now = nowMs();
    qint64 len = durMs;
    // A missing duration falls back to the catalogue length: durMs 0 with durationSecs 1500 gives
    // len 1500000.
    if (len < 1)
        len = qint64(episode.durationSecs.value_or(0)) * 1000;
    const QString key = resumeTitleKey(seriesTitle, seriesYear);
    m_preferences.change([&](Preferences &prefs) {
        // With no length at all, the point is stored as position 0 of 1; otherwise position equals
        // duration, for example {1500000, 1500000}.
        if (len < 1)
            prefs.episodes.insert(episode.id, ResumePoint{0, 1, now, false});
        else
            prefs.episodes.insert(episode.id, ResumePoint{len, len, now, false});
        // With no next episode, the series is erased from both maps instead of getting a
        // tombstone.
        if (!next) {
            prefs.series.remove(seriesId);
            if (!key.isEmpty())
                prefs.seriesByTitle.remove(key);
        } else {
            // The next episode becomes the series entry at position 0, with its duration, or 0
            // when that is unknown.
            const SeriesProgress s{next->id, next->season, next->number, next->title, 0,
                                   qint64(next->durationSecs.value_or(0)) * 1000, now, false};
            prefs.series.insert(seriesId, s);
            if (!key.isEmpty())
                prefs.seriesByTitle.insert(key, s);
        }
    });
    Q_EMIT historyChanged();
}

void WatchHistory::removeMovieResume(qint64 movieId, const QString &title, std::optional<int> year)
{
    // A tombstone with position and duration 0 and del set; it replaces the point in both maps.
    const ResumePoint t{0, 0, nowMs(), true};
    const QString key = resumeTitleKey(title, year);
    m_preferences.change([&](Preferences &prefs) {
        prefs.movies.insert(movieId, t);
        if (!key.isEmpty())
            prefs.moviesByTitle.insert(key, t);
    });
    Q_EMIT historyChanged();
}

void WatchHistory::removeSeriesProgress(qint64 seriesId, const QString &title, std::optional<int> year)
{
    const qint64 now = nowMs();
    const SeriesProgress t{0, 0, 0, QString(), 0, 0, now, true};
    const QString key = resumeTitleKey(title, year);
    m_preferences.change([&](Preferences &prefs) {
        // The current episode is read before the series entry is overwritten below, so that its
        // point can get a tombstone too.
        if (const SeriesProgress *s = prefs.series.find(seriesId))
            prefs.episodes.insert(s->episodeId, ResumePoint{0, 0, now, true});
        prefs.series.insert(seriesId, t);
        if (!key.isEmpty())
            prefs.seriesByTitle.insert(key, t);
    });
    Q_EMIT historyChanged();
}
