#pragma once
// What the app knows about being away: when it went to the background, and a counter that
// grows each time it comes back after five minutes or more, so pages check their data again.
// Also the shared status fetch of the intro, the shell and the performance report; the status
// source is absent in this build, so every fetch completes without a status.

#include <QFuture>
#include <QJsonObject>
#include <QObject>

#include <optional>

class Clock;

class PauseResume : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int resumeCounter READ resumeCounter NOTIFY resumeCounterChanged)
public:
    static constexpr qint64 kAwayForRecheckUs = 300LL * 1000 * 1000;

    explicit PauseResume(Clock *clock, QObject *parent = nullptr);

    // The app became hidden or paused: the first of several such events counts.
    void rememberFirstTime();
    // The app is in front again. True when the counter was bumped.
    bool noteResumedAfterPause();

    int resumeCounter() const { return m_resumeCounter; }
    std::optional<qint64> pauseStampUs() const { return m_pauseStampUs; }

    // Without force, the fetch started before (finished or not); with force, a new one.
    QFuture<std::optional<QJsonObject>> fetchStatusCached(bool force = false);
    int fetchCount() const { return m_fetchCount; }

Q_SIGNALS:
    void resumeCounterChanged();

private:
    Clock *m_clock;
    std::optional<qint64> m_pauseStampUs;
    int m_resumeCounter = 0;
    std::optional<QFuture<std::optional<QJsonObject>>> m_cachedFetch;
    int m_fetchCount = 0;
};

// The optional status service is not part of this build: it always answers none.
QFuture<std::optional<QJsonObject>> optionalServiceProbe();
// Awaits the (cached or forced) fetch; with no status there is nothing more to do.
QFuture<void> resumeProbe(PauseResume &state, bool force = false);
