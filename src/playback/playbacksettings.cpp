#include "playback/playbacksettings.h"

#include "core/clock.h"
#include "core/settingsstore.h"

#include <QPointer>

#include <algorithm>

int bufferSecondsFor(const PlaybackSettings &values, bool isLive)
{
    if (values.bufferAutomatic) {
        const int learned = isLive ? values.learnedBufferLive : values.learnedBufferVod;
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
    if (!(limit > 0) || stamp == values.pixelLimitsSetAt.constEnd())
        return 0.0;
    return nowMs - *stamp <= kValidMs ? limit : 0.0;
}

PlaybackSettingsAccess playbackSettingsFrom(SettingsStore *store, Clock *clock)
{
    QPointer<SettingsStore> s(store);
    Clock *c = clock ? clock : Clock::system();
    PlaybackSettingsAccess a;
    a.bufferSecondsFor = [s](bool isLive) { return s ? bufferSecondsFor(s->playback(), isLive) : 30; };
    a.learnedPixelRateFor = [s](const QString &path) {
        return s ? s->playback().learnedPixelRates.value(path, 0.0) : 0.0;
    };
    a.pixelLimitFor = [s, c](const QString &path) { return s ? pixelLimitFor(s->playback(), path, c->nowMs()) : 0.0; };
    a.setLearnedPixelRate = [s](const QString &path, double value) {
        if (s)
            s->setLearnedPixelRate(path, value);
    };
    a.setPixelObergrenze = [s](const QString &path, std::optional<double> value) {
        if (s)
            s->setPixelLimit(path, value);
    };
    a.videoScale = [s] { return s ? s->playback().videoScale : 0.0; };
    a.safeLiveDecoder = [s] { return s ? s->playback().safeLiveDecoder : true; };
    a.safeFilmDecoder = [s] { return s ? s->playback().safeMovieDecoder : false; };
    return a;
}
