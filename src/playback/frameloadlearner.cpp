/*
 * Chooses the player's hardware decoding mode once and learns, per decoder path, a minimum pixel
 * rate the device handles without drops and an upper limit where it dropped frames, both kept in
 * the settings. hwdecMode compares the learned minimums of both paths; startStream fixes the scale
 * for each stream. learn turns two samples at least 5 s apart into a drop rate and moves the
 * minimum or the limit of the path in use.
 */
#include "playback/frameloadlearner.h"

#include "core/clock.h"
#include "core/log.h"

#include <algorithm>

namespace {

// Pixels per second as whole megapixels, e.g. 124416000 gives "124".
QString mpix(double rate)
{
    return QString::number(rate / 1000000.0, 'f', 0);
}

} // namespace

QString pictureScaleText(double scale)
{
    // Three significant digits: 0.75 gives "0.75" and 0.6666 gives "0.667".
    return scale >= 1.0 ? QStringLiteral("1.0") : QString::number(scale, 'g', 3);
}

FrameLoadLearner::FrameLoadLearner(bool isLive, bool safePicturePath, PlaybackSettingsAccess &settings, Clock *clock)
    : m_isLive(isLive), m_safePicturePath(safePicturePath), m_settings(settings), m_clock(clock)
{
}

QString FrameLoadLearner::hwdecMode()
{
    // Cached, so the path stays fixed for the player's life even when the learned rates change.
    if (!m_hwdecMode) {
        if (!m_safePicturePath) {
            m_hwdecMode = QStringLiteral("mediacodec");
        } else {
            const double direct = m_settings.learnedRate(QStringLiteral("direct"));
            const double copy = m_settings.learnedRate(QStringLiteral("copy"));
            // Direct 60e6 and copy 25e6 choose direct (above 50e6 and at least 50e6). Direct 60e6
            // and copy 40e6 choose copy.
            m_hwdecMode = (direct > 50000000.0 && direct >= 2.0 * copy) ? QStringLiteral("mediacodec")
                                                                         : QStringLiteral("mediacodec-copy");
        }
    }
    return *m_hwdecMode;
}

QString FrameLoadLearner::decoderPathName()
{
    return hwdecMode() == QLatin1String("mediacodec-copy") ? QStringLiteral("copy") : QStringLiteral("direct");
}

double FrameLoadLearner::pictureScale()
{
    // Only live TV on the safe picture path is drawn smaller: there the frames pass through
    // memory, where drawing fewer pixels is what a weak device needs; films and series, and
    // the automatic choice, stay at full size.
    const double chosen = m_settings.scale();
    // The negated test also turns NaN, zero or a negative choice into 1.0. A choice of 0.3 is
    // raised to 0.4.
    if (!m_isLive || decoderPathName() != QLatin1String("copy") || !(chosen > 0.0))
        return 1.0;
    return std::clamp(chosen, 0.4, 1.0);
}

double FrameLoadLearner::startStream()
{
    m_currentScale = pictureScale();
    return m_currentScale;
}

void FrameLoadLearner::learn(std::optional<double> fps, std::optional<int> width, std::optional<int> height,
                             std::optional<qint64> dropCount, std::optional<double> cacheSeconds,
                             const std::optional<QString> &hwdecCurrent)
{
    if (!fps || !width || !height)
        return;
    // For example, 1920x1080 at 50 fps gives a load of 103,680,000 pixels per second.
    const double load = (*width > 0 && *height > 0 && *fps > 0) ? double(*width) * double(*height) * *fps : 0.0;
    if (load <= 0 || !dropCount)
        return;
    const qint64 now = m_clock->monotonicMs();
    const auto prevDrops = m_prevDropCount;
    const auto prevMs = m_prevSampleMs;
    // The baseline is replaced before the checks below, so a rejected sample becomes the start of
    // the next interval.
    m_prevDropCount = dropCount;
    m_prevSampleMs = now;
    if (!prevDrops || !prevMs)
        return;
    // A count below the previous one gives no rate; the new count is already the baseline.
    if (*dropCount < *prevDrops)
        return;
    const double seconds = double(now - *prevMs) / 1000.0;
    if (seconds < 5.0)
        return;
    const double dropped = double(*dropCount - *prevDrops) / seconds;
    // Drops above 10% of the frame rate while more than 2 s is buffered mean the picture, not the
    // stream's supply, falls behind.
    m_pictureBottleneck = dropped > 0.1 * *fps && cacheSeconds.value_or(0.0) > 2.0;
    PixelRateSample sample{*width, *height, *fps, dropped, hwdecCurrent};
    m_lastSample = sample;
    const QString sampleText = QStringLiteral("%1x%2@%3, Stufe %5, verworfen %4/s")
                                   .arg(*width)
                                   .arg(*height)
                                   .arg(QString::number(*fps, 'f', 0), QString::number(dropped, 'f', 1),
                                        pictureScaleText(m_currentScale));
    const QString path = decoderPathName();
    PlaybackSettingsAccess &settings = m_settings;

    const double old = settings.learnedRate(path);
    // Under 1% drops, the load becomes the new minimum if it exceeds the old one or none was
    // learned.
    if (dropped < 0.01 * *fps && (old == 0 || load > old)) {
        appendLog(QStringLiteral("BILDLAST[%1] Mindestwert: %2 MPixel/s (vorher %3) — %4")
                      .arg(path, mpix(load), mpix(old), sampleText));
        settings.setLearnedRate(path, load);
    }
    const double limit = settings.limit(path);
    // A drop-free load at or above the limit shows the limit was too low, so it is removed and
    // nothing more is learned from this sample.
    if (limit > 0 && dropped < 0.01 * *fps && load >= limit) {
        appendLog(QStringLiteral("BILDLAST[%1] Obergrenze aufgehoben (%2 MPixel/s waren zu wenig) — %3")
                      .arg(path, mpix(limit), sampleText));
        settings.setLimit(path, std::nullopt);
        return;
    }
    if (dropped > 0.1 * *fps) {
        // Pixels per frame times frames actually shown: 1920x1080 at 50 fps with 10 dropped/s
        // gives 2073600 × 40 = 82,944,000. The limit only ever moves down.
        const double candidate = load / *fps * std::max(*fps - dropped, 0.0);
        if (candidate > 0 && (limit == 0 || candidate < limit)) {
            appendLog(QStringLiteral("BILDLAST gelernt [%1] Obergrenze: %2 MPixel/s (vorher %3) — %4")
                          .arg(path, mpix(candidate), mpix(limit), sampleText));
            settings.setLimit(path, candidate);
        }
    }
}
