/*
 * Turns the store's playback values into what a player asks for. bufferSecondsFor and
 * pixelLimitFor hold the rules as free functions over a PlaybackSettings value.
 * StorePlaybackSettings reads the store's current playback values on each call, passes each write
 * to the store's setters, and takes the time for the limit's 24 h check from its clock.
 */
#include "playback/playbacksettings.h"

#include "core/clock.h"
#include "core/settingsstore.h"

#include <algorithm>

int bufferSecondsFor(const PlaybackSettings &values, bool isLive)
{
    if (values.bufferAutomatic) {
        const int learned = isLive ? values.learnedBufferLive : values.learnedBufferVod;
        // Nothing learned yet (0 or less) starts at 30 s. Otherwise the learned value is held to
        // 3..120, e.g. 150 gives 120 and 2 gives 3.
        if (learned < 1)
            return 30;
        return std::clamp(learned, 3, 120);
    }
    return std::clamp(values.bufferSeconds, 3, 120);
}

double pixelLimitFor(const PlaybackSettings &values, const QString &path, qint64 nowMs)
{
    constexpr qint64 kValidMs = 24LL * 60 * 60 * 1000;
    const double limit = values.pixelLimits.value(path, 0.0);
    const auto stamp = values.pixelLimitsSetAt.constFind(path);
    // A path with no positive limit, or with no time it was set, gives 0. An unknown path falls to
    // the value map's 0.0 default.
    if (!(limit > 0) || stamp == values.pixelLimitsSetAt.constEnd())
        return 0.0;
    // e.g. a limit set 25 h ago: nowMs - stamp = 90000000 > 86400000, so 0.0.
    return nowMs - *stamp <= kValidMs ? limit : 0.0;
}

StorePlaybackSettings::StorePlaybackSettings(SettingsStore &store, Clock *clock)
    : m_store(store), m_clock(clock ? clock : Clock::system())
{
}

int StorePlaybackSettings::bufferSeconds(bool isLive) const
{
    return bufferSecondsFor(m_store.playback(), isLive);
}

double StorePlaybackSettings::learnedRate(const QString &path) const
{
    return m_store.playback().learnedPixelRates.value(path, 0.0);
}

double StorePlaybackSettings::limit(const QString &path) const
{
    return pixelLimitFor(m_store.playback(), path, m_clock->nowMs());
}

void StorePlaybackSettings::setLearnedRate(const QString &path, double value)
{
    m_store.setLearnedPixelRate(path, value);
}

void StorePlaybackSettings::setLimit(const QString &path, std::optional<double> value)
{
    m_store.setPixelLimit(path, value);
}

double StorePlaybackSettings::scale() const
{
    return m_store.playback().videoScale;
}

bool StorePlaybackSettings::safeLive() const
{
    return m_store.playback().safeLiveDecoder;
}

bool StorePlaybackSettings::safeFilm() const
{
    return m_store.playback().safeMovieDecoder;
}
