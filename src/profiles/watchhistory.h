#pragma once
// The active profile's watch history: where each movie and episode stopped, and the episode of
// each series watched last. It lives in the profile's preferences document and is written
// through ActivePreferences.

#include "profiles/preferences.h"

#include <QObject>

#include <optional>

class ActivePreferences;
class Clock;

// A catalogue episode as the history needs it.
struct EpisodeRef
{
    int id = 0;
    QString title;
    int season = 1;
    int number = 0;
    std::optional<int> durationSecs;
};

class WatchHistory : public QObject
{
    Q_OBJECT

public:
    WatchHistory(ActivePreferences &preferences, Clock *clock, QObject *parent = nullptr);

    std::optional<ResumePoint> movieResume(qint64 movieId, const QString &title, std::optional<int> year) const;
    std::optional<SeriesProgress> seriesProgress(qint64 seriesId, const QString &title,
                                                 std::optional<int> year = std::nullopt) const;
    std::optional<ResumePoint> episodeResume(qint64 episodeId) const;
    // The stored point of an episode, finished or not.
    const ResumePoint *episodePoint(qint64 episodeId) const;
    OrderedMap<qint64, ResumePoint> continueWatchingMovies() const;
    OrderedMap<qint64, SeriesProgress> seriesInProgress() const;
    void saveMovieResume(qint64 movieId, qint64 posMs, qint64 durMs, const QString &title, std::optional<int> year);
    void saveEpisodeProgress(qint64 seriesId, const EpisodeRef &episode, qint64 posMs, qint64 durMs,
                             const QString &seriesTitle, std::optional<int> seriesYear);
    void markEpisodeSeen(qint64 seriesId, const EpisodeRef &episode, qint64 durMs,
                         const std::optional<EpisodeRef> &next, const QString &seriesTitle,
                         std::optional<int> seriesYear);
    void removeMovieResume(qint64 movieId, const QString &title, std::optional<int> year);
    void removeSeriesProgress(qint64 seriesId, const QString &title, std::optional<int> year);

Q_SIGNALS:
    // A point was saved or removed, or another profile's history was read.
    void historyChanged();

private:
    const Preferences &prefs() const;
    qint64 nowMs() const;

    ActivePreferences &m_preferences;
    Clock *m_clock;
};
