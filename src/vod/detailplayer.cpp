/*
 * Runs the player embedded in a movie page on top of PlayerController. init connects the engine's
 * notifications. startPlayback waits for any pending sync check, reads the resume point and opens
 * the stream. The handlers track position and length, apply a deferred start seek, save progress
 * and try another host when an error arrives. Opens are queued behind m_lastOpen and tagged with
 * m_openGeneration, so only the newest one is acted on. Positions are kept in ms, while the engine
 * gets µs. close stops every timer, saves the point and disposes the engine; after that most
 * handlers ignore further notifications.
 */
#include "vod/detailplayer.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "playback/bufferregulator.h"
#include "playback/playercontroller.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/qualityvariants.h"

namespace {
// Scan step sizes in ms, picked by m_seekStepIndex; seekScan never lets the index pass 2.
constexpr qint64 kSeekSteps[] = {1000, 10000, 60000};
} // namespace

QString formatPlayTime(qint64 ms)
{
    // Negative input clamps to 0, and the division truncates, so 59999 ms shows as 00:59. Example:
    // 3725000 ms gives total 3725, h=1, m=2, s=5, which prints "1:02:05"; hours are never padded.
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> ResumeRules::startPosition(std::optional<qint64> resumeMs)
{
    // Only a point strictly beyond kMinimumMs is used; exactly 30000, anything less, or none gives
    // nullopt, which means start from the beginning.
    if (resumeMs && *resumeMs > kMinimumMs)
        return resumeMs;
    return std::nullopt;
}

bool ResumeRules::isFinished(qint64 positionMs, qint64 durationMs)
{
    // An unknown length is never finished, which also keeps the division below from dividing by
    // zero.
    if (durationMs <= 0)
        return false;
    // 92 % always counts as finished.
    if (double(positionMs) / double(durationMs) >= 0.92)
        return true;
    const qint64 left = durationMs - positionMs;
    // Lengths strictly between 20 and 60 min also finish with at most 2 min left; this fires
    // before 92 % only below 25 min. Example: at 22 min (1320000), position 1200000 is 90.9 %, but
    // 120000 is left, so it is finished.
    if (durationMs > 1200000 && durationMs < 3600000)
        return left <= 120000;
    // From 60 min on, under 8 min left also finishes. Example: 90 min (5400000) at 4930000 is 91.3
    // %, but 470000 < 480000 is left, so it is finished.
    if (durationMs >= 3600000)
        return left < 480000;
    return false;
}

DetailPagePlayer::DetailPagePlayer(DetailPlayerServices services, Movie pageMovie, std::optional<bool> playerPath,
                                   QObject *parent)
    : QObject(parent), m_s(std::move(services)), m_clock(m_s.clock ? m_s.clock : Clock::system()),
      m_pageMovie(pageMovie), m_current(std::move(pageMovie)), m_playerPath(playerPath)
{
    PlayerOptions options;
    // The safe-picture setting is read once, when the player is built.
    options.safePicturePath = m_s.environment.settings().safeFilm();
    m_controller = std::make_unique<PlayerController>(options, m_s.environment);
    m_buffer = std::make_unique<BufferRegulator>(*m_controller, m_s.settings, false, m_clock);
    // Makes a timer parented to this player and connected to a member slot. The seek-stop timer is
    // wired by hand below because stopSeek takes a bool and does not fit this slot type.
    auto timer = [this](qint64 ms, bool single, void (DetailPagePlayer::*slot)()) {
        ClockTimer *t = m_clock->createTimer(this);
        t->setInterval(ms);
        t->setSingleShot(single);
        connect(t, &ClockTimer::timeout, this, slot);
        return t;
    };
    m_startGuard = timer(kStartGuardMs, true, &DetailPagePlayer::onStartGuard);
    m_scanTimer = timer(kScanTickMs, false, &DetailPagePlayer::seekScanStep);
    m_seekStopTimer = m_clock->createTimer(this);
    m_seekStopTimer->setSingleShot(true);
    connect(m_seekStopTimer, &ClockTimer::timeout, this, [this] { stopSeek(); });
    m_hideTimer = timer(kControlsHideMs, true, &DetailPagePlayer::hideControls);
}

DetailPagePlayer::~DetailPagePlayer()
{
    // When called from this base destructor, saveOnClose resolves to the base version, so a
    // subclass that saves differently must call close in its own destructor.
    close();
}

QString DetailPagePlayer::positionText() const
{
    return formatPlayTime(m_positionMs);
}

QString DetailPagePlayer::durationText() const
{
    return formatPlayTime(m_durationMs);
}

double DetailPagePlayer::progress() const
{
    // Clamped so the bar stays within 0..1; it is 0 while the length is unknown.
    return m_durationMs > 0 ? std::clamp(double(m_positionMs) / double(m_durationMs), 0.0, 1.0) : 0.0;
}

int DetailPagePlayer::currentVariant() const
{
    // Finds the playing item among the variants by id; the result is -1 when it is not one of
    // them, as before setVariants.
    for (qsizetype i = 0; i < m_variants.size(); ++i)
        if (m_variants[i].id == m_current.id)
            return int(i);
    return -1;
}

QVariantList DetailPagePlayer::variantsVariant() const
{
    QVariantList out;
    // Fewer than two variants give an empty list.
    if (m_variants.size() < 2)
        return out;
    for (const Movie &m : m_variants) {
        // A variant without a category, or whose category id has no entry in the names, passes an
        // empty category to the height lookup.
        const QString category = m.categoryId ? m_categoryNames.value(*m.categoryId) : QString();
        out << QVariantMap{{QStringLiteral("label"),
                            QualityVariants::heightLabel(QualityVariants::qualityHeight(m.name, category))},
                           {QStringLiteral("title"), m.name}};
    }
    return out;
}

void DetailPagePlayer::setVariants(const QList<Movie> &variants, const QHash<QString, QString> &categoryNames)
{
    m_variants = variants;
    m_categoryNames = categoryNames;
    emit changed();
}

// --- start and stop ---------------------------------------------------------------------------

void DetailPagePlayer::init(bool autoplay)
{
    // A ready or closed player ignores the call. If the engine's init throws, m_ready stays false
    // and a later init can try again; the sync check is not started twice, because m_syncCheck is
    // already set when one was started.
    if (m_ready || m_closed)
        return;
    if (!m_syncCheck)
        startSyncCheck();
    try {
        m_controller->init();
    } catch (const std::exception &e) {
        m_errorText = QString::fromUtf8(e.what());
        emit changed();
        return;
    }
    // The signals are connected only after a successful init, and m_ready blocks any later init,
    // so each one is connected exactly once.
    PlayerController *c = m_controller.get();
    connect(c, &PlayerController::playingChanged, this, &DetailPagePlayer::onPlaying);
    connect(c, &PlayerController::bufferingChanged, this, &DetailPagePlayer::onBuffering);
    connect(c, &PlayerController::errorOccurred, this, &DetailPagePlayer::onError);
    connect(c, &PlayerController::durationChanged, this, &DetailPagePlayer::onDuration);
    connect(c, &PlayerController::positionChanged, this, &DetailPagePlayer::onPosition);
    connect(c, &PlayerController::completedChanged, this, &DetailPagePlayer::onCompleted);
    m_ready = true;
    emit changed();
    if (autoplay)
        startPlayback();
}

// Sync's check, given at most kSyncCheckMs: one that has not finished by then is left to
// run on without the page. Either way the page redraws, so that a resume point pulled from
// another device shows.
void DetailPagePlayer::startSyncCheck()
{
    // Without a check function, m_syncCheck stays empty and startPlayback does not wait.
    if (!m_s.syncCheck)
        return;
    // done is finished by whichever comes first, the check or the limit timer; the isFinished test
    // makes the later caller do nothing, so changed is emitted at most once.
    auto done = startedPromise<void>();
    auto end = [this, done] {
        if (done->future().isFinished())
            return;
        done->finish();
        if (!m_closed)
            emit changed();
    };
    ClockTimer *limit = m_clock->createTimer(this);
    limit->setSingleShot(true);
    connect(limit, &ClockTimer::timeout, this, end);
    // The timer deletes itself after it fires; if the check ends first, the timer is deleted there
    // instead. The QPointer keeps that path from touching a timer that is already gone.
    connect(limit, &ClockTimer::timeout, limit, &QObject::deleteLater);
    // The bounded future is stored rather than the check itself, so startPlayback waits at most
    // kSyncCheckMs.
    m_syncCheck = done->future();
    const QFuture<void> check = m_s.syncCheck();
    limit->start(kSyncCheckMs);
    whenFinished(check, this, [end, limit = QPointer<ClockTimer>(limit)] {
        if (limit)
            limit->deleteLater();
        end();
    });
}

void DetailPagePlayer::startPlayback()
{
    if (!m_ready || m_closed)
        return;
    // A start made during the check is put off and runs again once the check is done. m_syncCheck
    // is cleared first so it does not wait again. The re-run repeats the ready and closed tests.
    if (m_syncCheck && !m_syncCheck->isFinished()) {
        QPointer<DetailPagePlayer> self = this;
        whenFinished(*m_syncCheck, this, [this] {
            m_syncCheck.reset();
            startPlayback();
        });
        return;
    }
    stopSeek(false);
    // Each start clears the finished flag, the error, the stutter count and the stutter offer. The
    // resume point is looked up by the current item's id, with the page movie's name and year.
    m_finishedSaved = false;
    std::optional<qint64> resume;
    if (std::optional<ResumePoint> point = m_s.profiles.history().movieResume(m_current.id, m_pageMovie.name, m_pageMovie.year))
        resume = point->pos;
    // m_pendingStart is used up by onDuration; m_openStart keeps the start for restartPosition.
    m_pendingStart = ResumeRules::startPosition(resume);
    m_openStart = m_pendingStart;
    m_deferredStart.reset();
    m_playbackMode = true;
    m_errorText.clear();
    m_fullScreen = true;
    m_stutters = 0;
    m_stutterOffer = false;
    emit changed();
    emit focusRequested(QStringLiteral("video"));
    showControls();
    m_buffer->restart();
    openStream(m_current.url, m_pendingStart);
    armStartGuard();
}

void DetailPagePlayer::openStream(const QString &url, std::optional<qint64> startMs)
{
    // The failover may rewrite the host; the rewritten address is the one remembered for
    // failoverUrl and reportUrlSuccess.
    const QString address = m_s.failover ? m_s.failover->rewrite(url) : url;
    m_currentUrl = address;
    m_openStart = startMs;
    // Each open takes a new generation; a queued open or a result from an older generation is
    // dropped. The start goes to the engine in µs.
    const int generation = ++m_openGeneration;
    std::optional<qint64> startUs;
    if (startMs)
        startUs = *startMs * 1000;
    // Opens go to the engine one after another: an earlier open that is still resolving
    // its address finishes first, so a late one never leaves the wrong stream playing.
    auto issue = [this, address, startUs, generation] {
        if (m_closed || generation != m_openGeneration)
            return; // a newer open replaced this one before it reached the engine
        QFuture<void> opened = m_controller->open(address, true, startUs);
        m_lastOpen = opened;
        // The result is checked only for the newest open. Waiting on a finished future that holds
        // an exception rethrows it, which turns a failed open into masked error text.
        whenFinished(opened, this, [this, opened, generation] {
            if (m_closed || generation != m_openGeneration)
                return;
            try {
                QFuture<void>(opened).waitForFinished();
            } catch (const std::exception &e) {
                m_errorText = maskSecrets(QString::fromUtf8(e.what()));
                emit changed();
            }
        });
    };
    // If the previous open is still running, this one waits for it; otherwise it goes to the
    // engine at once.
    if (m_lastOpen && !m_lastOpen->isFinished())
        whenFinished(*m_lastOpen, this, issue);
    else
        issue();
}

void DetailPagePlayer::armStartGuard()
{
    // Stopping before starting restarts the full window from now, even when the guard is already
    // running.
    m_startGuard->stop();
    m_startGuard->start();
}

void DetailPagePlayer::onStartGuard()
{
    // Acts only on a start that shows no progress: under 2 s, no known length, and no error
    // already shown. Any one of these means the stream got going or already failed.
    if (m_closed || !m_playbackMode || m_positionMs >= 2000 || m_durationMs != 0 || !m_errorText.isEmpty())
        return;
    // The log gives the title and the player-path flag, which counts as true when it is unset.
    appendLog(QStringLiteral("START-WAECHTER: \"%1\" steht nach 15s bei null (exohalf=%2) — Rettung")
                  .arg(m_current.name, m_playerPath.value_or(true) ? QStringLiteral("true") : QStringLiteral("false")));
    const auto l = L::current();
    // The text depends on whether the engine reports that the film is more than the device's
    // decoder can handle.
    m_errorText = m_controller->exceedsDeviceDecoder() ? l->filmTooLargeForDevice() : l->filmCannotPlayNow();
    emit changed();
}

void DetailPagePlayer::stopPlayback()
{
    m_startGuard->stop();
    m_deferredStart.reset();
    // Saves before the engine stops, and before m_playbackMode is cleared, because saveProgress
    // needs playback mode.
    saveProgress();
    if (m_controller->isInitialized())
        m_controller->stop();
    m_playbackMode = false;
    m_fullScreen = false;
    emit changed();
}

void DetailPagePlayer::close()
{
    if (m_closed)
        return;
    // The flag is set first so that notifications arriving during disposal are ignored. The engine
    // is disposed last, after saveOnClose has read the position and length.
    m_closed = true;
    m_startGuard->stop();
    m_scanTimer->stop();
    m_seekStopTimer->stop();
    m_hideTimer->stop();
    m_buffer->dispose();
    saveOnClose();
    m_controller->dispose();
}

void DetailPagePlayer::saveOnClose()
{
    // Saves only beyond 30 s with a known length. A finished film is stored at its full length.
    if (m_playbackMode && m_durationMs > 0 && m_positionMs > ResumeRules::kMinimumMs)
        m_s.profiles.history().saveMovieResume(m_current.id, isFinished() ? m_durationMs : m_positionMs, m_durationMs,
                                     m_pageMovie.name, m_pageMovie.year);
}

// --- notifications ------------------------------------------------------------------------------

void DetailPagePlayer::onPlaying(bool playing)
{
    if (m_closed)
        return;
    m_playing = playing;
    // Playing clears any error that is showing.
    if (playing)
        m_errorText.clear();
    emit changed();
}

void DetailPagePlayer::onBuffering(bool buffering)
{
    // The stutter still reaches the buffer regulator after close; only the state update stops.
    // Stutters are counted only while playing, and the offer stays up until keepStutter or the
    // next startPlayback clears it.
    if (buffering) {
        m_buffer->onStutter();
        // A picture that keeps stalling: offer the other way of playing.
        if (m_playing && ++m_stutters >= kStuttersForOffer)
            m_stutterOffer = true;
    }
    if (m_closed)
        return;
    m_buffering = buffering;
    emit changed();
}

void DetailPagePlayer::onError(const QString &text)
{
    if (m_closed)
        return;
    // Every error first tries the next host, and only when none is left is it handled here.
    // Stalled-decoding errors then show no text; one specific code maps to localized text, and any
    // other text is shown with secrets masked.
    if (failoverRetry())
        return;
    if (text.contains(QLatin1String("VIDEO_DECODING_STALLED")))
        return;
    m_errorText = text == QLatin1String("HEVC_OHNE_GPU") ? L::current()->livePlayerHevcWithoutGpu() : maskSecrets(text);
    emit changed();
}

bool DetailPagePlayer::failoverRetry()
{
    if (!m_s.failover)
        return false;
    // With no URL remembered, the failover is asked with an empty string. A restart of 0 opens
    // with no start position.
    const std::optional<QString> next = m_s.failover->failoverUrl(m_currentUrl.value_or(QString()));
    if (!next)
        return false;
    const qint64 restart = restartPosition();
    m_controller->stop();
    m_buffering = true;
    m_errorText.clear();
    emit changed();
    openStream(*next, restart > 0 ? std::optional<qint64>(restart) : std::nullopt);
    armStartGuard();
    return true;
}

qint64 DetailPagePlayer::restartPosition() const
{
    // Early failures restart where the open began. Example: a resume at 600000 that fails at 2000
    // restarts at 600000, not 2000; at 10000 or later, the reported position is used.
    if (m_positionMs < 10000 && m_openStart)
        return *m_openStart;
    return m_positionMs;
}

void DetailPagePlayer::onDuration(qint64 us)
{
    // The engine reports µs. A positive length confirms the host works and applies the pending
    // resume: a start before the end goes to m_deferredStart for onPosition to check, while one at
    // or beyond the end plays from 0 (e.g. pending 3000000 with length 2000000).
    m_durationMs = us / 1000;
    if (m_durationMs > 0) {
        if (m_s.failover)
            m_s.failover->reportUrlSuccess(m_currentUrl.value_or(QString()));
        if (m_pendingStart) {
            const qint64 start = *m_pendingStart;
            m_pendingStart.reset();
            if (start < m_durationMs)
                m_deferredStart = start;
            else
                seekMs(0);
        }
    }
    // Sent on every length report, without the redraw throttle.
    emit positionChanged();
}

void DetailPagePlayer::onPosition(qint64 us)
{
    m_positionMs = us / 1000;
    // The start was passed with the open. If the first position is still more than 10 s before it,
    // the engine ignored it and the seek is made here. Example: target 600000 and first position 0
    // seeks to 600000; first position 595000 is left alone.
    if (m_deferredStart) {
        const qint64 target = *m_deferredStart;
        m_deferredStart.reset();
        if (m_positionMs < target - 10000) {
            appendLog(QStringLiteral("Direktstart ignoriert — springe nach dem Laden von %1s an %2s")
                          .arg(m_positionMs / 1000)
                          .arg(target / 1000));
            seekMs(target);
        }
    }
    // Every position report can save; saveProgress limits the writes to 5 s steps.
    saveProgress();
    // Redraws only while the controls show, at most once every kRedrawSpacingMs.
    if (m_controlsVisible && !m_closed) {
        const qint64 now = m_clock->monotonicMs();
        if (now - m_lastRedrawMs > kRedrawSpacingMs) {
            m_lastRedrawMs = now;
            emit positionChanged();
        }
    }
}

void DetailPagePlayer::onCompleted(bool completed)
{
    // Completion outside playback mode is ignored. The full length is saved once before the page
    // is told.
    if (!completed || !m_playbackMode)
        return;
    saveFinishedOnce();
    if (!m_closed)
        emit endOfMedia();
}

void DetailPagePlayer::saveFinishedOnce()
{
    // The flag is set before writing; startPlayback clears it again.
    if (m_finishedSaved)
        return;
    m_finishedSaved = true;
    m_s.profiles.history().saveMovieResume(m_current.id, m_durationMs, m_durationMs, m_pageMovie.name, m_pageMovie.year);
}

void DetailPagePlayer::saveProgress()
{
    // Nothing is saved before 30 s or without a length. Before the finished line, a write happens
    // only when the position has moved at least 5 s from the last save in either direction, so a
    // backward seek also saves. Once finished, a single write at the full length follows.
    if (!m_playbackMode || m_durationMs == 0 || m_positionMs < ResumeRules::kMinimumMs)
        return;
    if (!isFinished()) {
        if (std::abs(m_positionMs - m_lastSavedMs) >= ResumeRules::kSaveStepMs) {
            m_lastSavedMs = m_positionMs;
            m_s.profiles.history().saveMovieResume(m_current.id, m_positionMs, m_durationMs, m_pageMovie.name, m_pageMovie.year);
        }
        return;
    }
    saveFinishedOnce();
}

// --- controls -----------------------------------------------------------------------------------

void DetailPagePlayer::showControls()
{
    // Restarting the timer on every call keeps the controls up until kControlsHideMs after the
    // last interaction; changed is emitted only when the visibility flips.
    m_hideTimer->stop();
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        emit changed();
    }
    m_hideTimer->start();
}

void DetailPagePlayer::hideControls()
{
    if (m_closed)
        return;
    if (!m_playing) {
        // A paused picture keeps its controls.
        m_hideTimer->start();
        return;
    }
    m_controlsVisible = false;
    emit changed();
    // In full screen the focus goes to the video, otherwise to the poster's play node.
    emit focusRequested(m_fullScreen ? QStringLiteral("video") : QStringLiteral("poster-play"));
}

void DetailPagePlayer::onVideoTap()
{
    if (m_controlsVisible) {
        m_hideTimer->stop();
        m_controlsVisible = false;
        emit changed();
        emit focusRequested(m_fullScreen ? QStringLiteral("video") : QStringLiteral("poster-play"));
    } else {
        showControls();
    }
}

void DetailPagePlayer::seekMs(qint64 ms)
{
    // Negative targets clamp to 0, and the value goes to the engine in µs; before init, nothing is
    // sent.
    if (m_controller->isInitialized())
        m_controller->seek(std::max<qint64>(0, ms) * 1000);
}

void DetailPagePlayer::stopSeek(bool redraw)
{
    // Clears every piece of scan and overlay state; with redraw false, no changed signal is sent
    // here.
    m_seekStopTimer->stop();
    m_scanTimer->stop();
    m_seekDirection = 0;
    m_seekStepIndex = 0;
    m_seekOverlay.clear();
    if (redraw)
        emit changed();
}

void DetailPagePlayer::toStart()
{
    stopSeek();
    seekMs(0);
    showControls();
}

void DetailPagePlayer::toEnd()
{
    stopSeek();
    // Lands 5 s before the end; with 5 s or less, or an unknown length, there is no seek.
    if (m_durationMs > 5000)
        seekMs(m_durationMs - 5000);
    showControls();
}

void DetailPagePlayer::playPause()
{
    stopSeek();
    if (m_controller->isInitialized())
        m_controller->playOrPause();
    showControls();
}

void DetailPagePlayer::showOverlay(const QString &text)
{
    m_seekOverlay = text;
    emit changed();
}

void DetailPagePlayer::jump(int direction)
{
    // A jump of 10 s; near the end it lands 3 s before it, an unknown length has no limit.
    stopSeek(false);
    qint64 target = m_positionMs + 10000 * direction;
    // Example: length 600000 at 595000, forward: 605000 is capped to 597000.
    if (m_durationMs > 0 && target > m_durationMs - 3000)
        target = m_durationMs - 3000;
    target = std::max<qint64>(0, target);
    seekMs(target);
    showOverlay((direction < 0 ? QStringLiteral("−10 s  ") : QStringLiteral("+10 s  ")) + formatPlayTime(target));
    // The overlay clears when the seek-stop timer fires.
    m_seekStopTimer->start(kJumpOverlayMs);
}

void DetailPagePlayer::seekScan(int direction)
{
    // Pressing again in the same direction while scanning moves up a step: 1 s, 10 s, 60 s, and a
    // fourth press stops. Another direction, or no scan running, starts over at 1 s. Each press
    // resets the 3 s stop timer, and one step is taken at once, then one every kScanTickMs.
    if (m_seekDirection == direction && m_scanTimer->isActive()) {
        // Pressed again: the next step, and after the largest one the scan stops.
        if (m_seekStepIndex >= 2) {
            stopSeek();
            return;
        }
        ++m_seekStepIndex;
    } else {
        stopSeek(false);
        m_seekDirection = direction;
        m_seekStepIndex = 0;
        m_scanTimer->start();
    }
    m_seekStopTimer->start(kScanStopMs);
    showControls();
    seekScanStep();
}

void DetailPagePlayer::seekScanHeld(int direction)
{
    // A held key only starts a scan that is not yet running in this direction; otherwise it keeps
    // the scan alive without moving up a step.
    if (m_seekDirection != direction || !m_scanTimer->isActive())
        seekScan(direction);
    else
        m_seekStopTimer->start(kScanStopMs);
}

void DetailPagePlayer::seekScanStep()
{
    if (m_seekDirection == 0)
        return;
    // Steps from m_positionMs and updates it too, so ticks add up before the engine reports the
    // new position.
    const qint64 step = kSeekSteps[m_seekStepIndex];
    const qint64 target = m_positionMs + step * m_seekDirection;
    const QString arrow = m_seekDirection < 0 ? QStringLiteral("◀◀ ") : QStringLiteral("▶▶ ");
    if (target > 0) {
        // Forward stops 3 s before the end: at 580000 of 600000 with a 60 s step, the target
        // 640000 becomes a seek to 597000 and the scan stops. With an unknown length there is no
        // forward limit.
        if (m_durationMs <= 0 || m_seekDirection < 0 || target < m_durationMs - 3000) {
            seekMs(target);
            m_positionMs = target;
            showOverlay(arrow + QString::number(step / 1000) + QStringLiteral(" s  ") + formatPlayTime(target));
            return;
        }
        seekMs(m_durationMs - 3000);
        stopSeek();
        return;
    }
    // A target at or below 0 seeks to the start and ends the scan.
    seekMs(0);
    stopSeek();
}

void DetailPagePlayer::seekToFraction(double value)
{
    if (m_durationMs <= 0)
        return;
    stopSeek(false);
    // The value is clamped to 0..1. Example: 0.5 of 600000 seeks to 300000.
    seekMs(qRound64(m_durationMs * std::clamp(value, 0.0, 1.0)));
    showControls();
}

void DetailPagePlayer::toggleFullScreen()
{
    m_fullScreen = !m_fullScreen;
    emit changed();
    showControls();
    if (m_fullScreen)
        emit focusRequested(QStringLiteral("video"));
}

void DetailPagePlayer::exitFullScreen()
{
    // In TV mode, leaving full screen ends playback; otherwise the player only leaves full screen.
    if (m_s.settings.look().tvMode) {
        stopSeek(false);
        stopPlayback();
        return;
    }
    m_fullScreen = false;
    emit changed();
}

void DetailPagePlayer::switchVariant(int index)
{
    // An index out of range, or the item already playing, does nothing. During playback the
    // current position becomes the pending start, so the new variant opens where the old one was.
    // Outside playback only the item changes, and the next startPlayback uses it with its own
    // resume point.
    if (index < 0 || index >= m_variants.size() || m_variants[index].id == m_current.id)
        return;
    stopSeek(false);
    if (m_playbackMode)
        m_pendingStart = m_positionMs;
    m_deferredStart.reset();
    m_current = m_variants[index];
    emit changed();
    if (!m_playbackMode)
        return;
    m_buffer->restart();
    openStream(m_current.url, m_pendingStart);
    armStartGuard();
}
