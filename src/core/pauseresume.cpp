/*
 * Records when the app went to the background, bumps a counter when it returns after at least five
 * minutes, and caches the status fetch future.
 */
#include "core/pauseresume.h"

#include "core/clock.h"

#include <QPointer>


PauseResume::PauseResume(Clock *clock, QObject *parent) : QObject(parent), m_clock(clock) {}

void PauseResume::rememberFirstTime()
{
    // Only the first hide or pause is stamped; the next resume clears the stamp.
    if (!m_pauseStampUs)
        m_pauseStampUs = m_clock->nowUs();
}

bool PauseResume::noteResumedAfterPause()
{
    const std::optional<qint64> stamp = m_pauseStampUs;
    m_pauseStampUs.reset();
    if (!stamp)
        return false;
    // The stamp is cleared first, so each pause counts once. Hidden at 0 s and back at 299 s gives
    // false.
    if (m_clock->nowUs() - *stamp < kAwayForRecheckUs)
        return false;
    ++m_resumeCounter;
    emit resumeCounterChanged();
    return true;
}

QFuture<std::optional<QJsonObject>> PauseResume::fetchStatusCached(bool force)
{
    if (!force && m_cachedFetch)
        return *m_cachedFetch;
    ++m_fetchCount;
    m_cachedFetch = optionalServiceProbe();
    return *m_cachedFetch;
}

QFuture<std::optional<QJsonObject>> optionalServiceProbe()
{
    return QtFuture::makeReadyFuture(std::optional<QJsonObject>());
}

QFuture<void> resumeProbe(PauseResume &state, bool force)
{
    // A status would be acted on here; this build never has one.
    return state.fetchStatusCached(force).then([](const std::optional<QJsonObject> &) {});
}
