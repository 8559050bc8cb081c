/*
 * Probes a playing stream on a staged timer: on play, a single-shot 5 s timer fires the first
 * probe, after which onProbeTimer swaps in a repeating 60 s timer and, after three minute probes,
 * a 300 s one. Each run reads engine figures, keeping the slow-changing ones in a per-stream
 * cache, logs them and feeds the frame-load learner, or emits softwareHevcRefused and stops there.
 * A separate repeating 30 s timer re-reads the cached container frame rate once per stream. stop
 * deletes both timers; resetStream clears the cache and the per-stream flags for the next stream.
 */
#include "playback/statusprobe.h"

#include "core/clock.h"
#include "core/log.h"
#include "playback/frameloadlearner.h"
#include "playback/playerenvironment.h"
#include "playback/playerregistry.h"
#include "playback/playerstream.h"

StatusProbe::StatusProbe(const PlayerStream &stream, FrameLoadLearner &frameLoad,
                         const PlaybackSettingsAccess &settings, const PlayerRegistry &registry, Clock *clock,
                         Platform platform, QObject *parent)
    : QObject(parent), m_stream(stream), m_frameLoad(frameLoad), m_settings(settings), m_registry(registry),
      m_clock(clock), m_platform(std::move(platform))
{
}

void StatusProbe::playingChanged(bool playing)
{
    if (!playing) {
        stop();
        return;
    }
    // Only a fresh start resets stage and count; a repeated playing=true while the probe timer
    // exists keeps the current stage.
    if (!m_probeTimer) {
        m_probeCount = 0;
        m_stage = Stage::First;
        startProbeTimer(5000, true);
    }
    if (!m_fpsTimer) {
        // The timer keeps ticking, but refreshFrameRate acts only until one refresh has succeeded
        // for the stream.
        m_fpsTimer = m_clock->createTimer(this);
        m_fpsTimer->setSingleShot(false);
        connect(m_fpsTimer, &ClockTimer::timeout, this, &StatusProbe::refreshFrameRate);
        m_fpsTimer->start(30000);
    }
}

void StatusProbe::resetStream()
{
    m_hevcLocked = false;
    m_fpsRefreshed = false;
    // With "width" gone from the cache, the next run reads the whole cached set again.
    m_streamCache.clear();
}

void StatusProbe::startProbeTimer(qint64 ms, bool singleShot)
{
    // The previous probe timer is destroyed before a new one is made, so at most one probe timer
    // exists.
    delete m_probeTimer;
    m_probeTimer = m_clock->createTimer(this);
    m_probeTimer->setSingleShot(singleShot);
    connect(m_probeTimer, &ClockTimer::timeout, this, &StatusProbe::onProbeTimer);
    m_probeTimer->start(ms);
}

void StatusProbe::onProbeTimer()
{
    // A timeout before the engine exists or after it is disposed does nothing and the stage does
    // not advance.
    if (!m_stream.isInitialized())
        return;
    switch (m_stage) {
    case Stage::First:
        run();
        m_stage = Stage::Minute;
        // The minute timer is set only when the stream still plays; otherwise the spent
        // single-shot timer brings no further probes until stop and a new start.
        if (m_probeTimer && m_stream.isPlaying())
            startProbeTimer(60000, false);
        break;
    case Stage::Minute:
        run();
        // m_probeCount goes 1, 2, 3 over the minute probes; at 3 the test passes, so exactly three
        // minute probes run before the five-minute stage.
        if (++m_probeCount > 2) {
            m_stage = Stage::FiveMinutes;
            if (m_probeTimer)
                startProbeTimer(300000, false);
        }
        break;
    case Stage::FiveMinutes:
        run();
        break;
    }
}

void StatusProbe::stop()
{
    if (m_probeTimer) {
        m_probeTimer->stop();
        m_probeTimer->deleteLater();
        m_probeTimer = nullptr;
    }
    if (m_fpsTimer) {
        m_fpsTimer->stop();
        m_fpsTimer->deleteLater();
        m_fpsTimer = nullptr;
    }
}

std::optional<QString> StatusProbe::cachedFigure(const char *name) const
{
    return m_streamCache.value(QString::fromLatin1(name), std::nullopt);
}

void StatusProbe::run()
{
    // Other engines report none of these figures: no log line and no learning.
    if (!m_stream.isLibmpvEngine())
        return;
    static const char *const cachedNames[] = {"hwdec-current", "hwdec", "video-codec", "width", "height",
                                              "container-fps", "video-params/pixelformat", "video-params/primaries",
                                              "video-params/gamma"};
    // "width" marks the set as read. If the engine has no width yet, none is stored, so the whole
    // set is read again on each probe until it has one; the per-probe figures below are read every
    // time.
    if (!cachedFigure("width")) {
        for (const char *name : cachedNames)
            m_streamCache.insert(QString::fromLatin1(name), m_stream.readProperty(QString::fromLatin1(name)));
    }
    const auto estimatedFps = m_stream.readProperty(QStringLiteral("estimated-vf-fps"));
    const auto dropCount = m_stream.readProperty(QStringLiteral("frame-drop-count"));
    const auto cacheDuration = m_stream.readProperty(QStringLiteral("demuxer-cache-duration"));
    // Kept for cacheSeconds() as well as passed to the learner.
    m_cacheSeconds = propertyDouble(cacheDuration);

    const QString unknown = QStringLiteral("?");
    const auto codec = cachedFigure("video-codec");
    const auto hwdecCurrent = cachedFigure("hwdec-current");
    // The refusal needs the platform setting, no earlier refusal for this stream, current hwdec
    // exactly "no", a codec containing "hevc" in any case and a playing or buffering stream.
    // m_hevcLocked makes it fire once until resetStream, and the return skips the log line and the
    // learning.
    if (m_platform.refuseSoftwareHevc && !m_hevcLocked && hwdecCurrent == QStringLiteral("no")
        && codec.value_or(QString()).toLower().contains(QLatin1String("hevc"))
        && (m_stream.isPlaying() || m_stream.isBuffering())) {
        m_hevcLocked = true;
        appendLog(QStringLiteral("HEVC-SOFTWARE gesperrt (%1): hwdec=no codec=%2 %3x%4")
                      .arg(m_platform.name, *codec, cachedFigure("width").value_or(unknown),
                           cachedFigure("height").value_or(unknown)));
        Q_EMIT softwareHevcRefused();
        return;
    }

    // Yields "/value", or nothing when the figure is unknown, so a missing figure adds no
    // separator.
    auto slashed = [](const std::optional<QString> &v) { return v ? QStringLiteral("/") + *v : QString(); };
    // The first arg call fills %1 to %9 with its nine values; the second fills the lowest
    // remaining placeholders, %10 to %14, in order, so the picture scale text lands at %14 right
    // after "stufe=", before the Automatik marker at %1.
    appendLog(QStringLiteral("PLAYER stufe=%14%1 hwdec=%2%3 codec=%4 %5x%6 format=%7%8%9 fps soll=%10 ist=%11 "
                             "verworfen vo=%12 vorrat=%13s")
                  .arg(m_settings.scale() == 0.0 ? QStringLiteral(" (Automatik)") : QString(),
                       hwdecCurrent.value_or(unknown), slashed(cachedFigure("hwdec")), codec.value_or(unknown),
                       cachedFigure("width").value_or(unknown), cachedFigure("height").value_or(unknown),
                       cachedFigure("video-params/pixelformat").value_or(unknown),
                       slashed(cachedFigure("video-params/primaries")), slashed(cachedFigure("video-params/gamma")))
                  .arg(cachedFigure("container-fps").value_or(unknown), estimatedFps.value_or(unknown),
                       dropCount.value_or(unknown), cacheDuration.value_or(unknown),
                       pictureScaleText(m_frameLoad.currentScale())));

    // Text that is not a number reaches the learner as none through the property converters.
    m_frameLoad.learn(propertyDouble(cachedFigure("container-fps")), asInt(propertyInt(cachedFigure("width"))),
                      asInt(propertyInt(cachedFigure("height"))), propertyInt(dropCount), m_cacheSeconds,
                      hwdecCurrent);
}

void StatusProbe::refreshFrameRate()
{
    if (!m_stream.isLibmpvEngine())
        return;
    // A skip here leaves m_fpsRefreshed false, so the next 30 s tick retries; after one refresh,
    // later ticks do nothing until resetStream.
    if (m_registry.appInBackground() || !m_registry.lifecycleResumed() || m_fpsRefreshed)
        return;
    m_fpsRefreshed = true;
    m_streamCache.insert(QStringLiteral("container-fps"), m_stream.readProperty(QStringLiteral("container-fps")));
}
