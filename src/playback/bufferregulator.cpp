/*
 * Turns stutter reports and long calm into buffer changes. onStutter raises the seconds by
 * kRaiseFactor, and the single-shot quiet timer, re-armed every 12 minutes, lowers them by an
 * eighth when no counted stutter came in that time. Every change goes through setSeconds, which
 * clamps it, applies it to the player and stores it as learned. restart() resets the per-stream
 * state, and dispose() stops all further changes. All times come from the given Clock, or from the
 * system clock when none is given.
 */
#include "playback/bufferregulator.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "playback/playbacksettings.h"
#include "playback/playercontroller.h"

#include <algorithm>
#include <cmath>
#include <exception>

BufferRegulator::BufferRegulator(PlayerController &player, SettingsStore &settings, bool live, Clock *clock,
                                 QObject *parent)
    : QObject(parent), m_player(player), m_settings(settings), m_live(live),
      m_clock(clock ? clock : Clock::system()), m_seconds(bufferSecondsFor(settings.playback(), live))
{
    // The timer comes from the clock so that a test clock can fire it; it is parented to this
    // object.
    m_quietTimer = m_clock->createTimer(this);
    m_quietTimer->setSingleShot(true);
    connect(m_quietTimer, &ClockTimer::timeout, this, &BufferRegulator::onQuietTimer);
}

BufferRegulator::~BufferRegulator() = default;

bool BufferRegulator::automatic() const
{
    return m_settings.playback().bufferAutomatic;
}

bool BufferRegulator::quietTimerActive() const
{
    return m_quietTimer->isActive();
}

void BufferRegulator::armQuietTimer()
{
    m_quietTimer->stop();
    // kQuietUs is in microseconds and the timer takes milliseconds: 720000000 / 1000 = 720000 ms.
    // The stop() before it makes the interval start again from now.
    m_quietTimer->start(kQuietUs / 1000);
}

void BufferRegulator::restart(Feed feed)
{
    if (m_disposed)
        return;
    m_hasStreamStart = true;
    m_streamStartUs = m_clock->nowUs();
    m_stutters = 0;
    m_singleStepDone = false;
    // Only a regulated feed may be lowered by calm; a single-variant feed has its timer stopped.
    if (feed == Feed::regulated)
        armQuietTimer();
    else
        m_quietTimer->stop();
}

void BufferRegulator::onQuietTimer()
{
    // Returning here leaves the timer unarmed, so with automatic off no lowering happens until the
    // next restart().
    if (m_disposed || !automatic())
        return;
    // Example: 30 s loses lround(3.75) = 4 and becomes 26 s. At 4 s, lround(0.5) = 1 gives 3,
    // which is clamped back to 4, so nothing changes.
    if (m_clock->nowUs() - m_lastStutterUs >= kQuietUs)
        setSeconds(m_seconds - int(std::lround(m_seconds / 8.0)), QStringLiteral("ruhig seit 12 min"));
    armQuietTimer();
}

void BufferRegulator::onStutter()
{
    if (m_disposed || !automatic())
        return;
    const qint64 now = m_clock->nowUs();
    // Stutters that come before a restart(), in a stream's first 8 s or within 5 s of the last
    // counted one are neither counted nor timed.
    if (!m_hasStreamStart || now - m_streamStartUs < kStartGraceUs || now - m_lastStutterUs < kSpacingUs)
        return;
    m_lastStutterUs = now;
    ++m_stutters;
    // The first two stutters raise the buffer at once; later ones do so only 60 s after the last
    // change. Example: 30 → 48 → lround(76.8) = 77, which is clamped to 60.
    if (m_stutters <= 2 || now - m_lastChangeUs >= kRepeatUs)
        setSeconds(int(std::lround(m_seconds * kRaiseFactor)), QStringLiteral("Aussetzer #%1").arg(m_stutters));
}

void BufferRegulator::onLiveBuffering(bool severalVariants)
{
    if (m_disposed)
        return;
    if (m_player.pictureBottleneck()) {
        appendLog(QStringLiteral("PUFFER nicht erhoeht — Engpass ist das Bild, nicht die Leitung (Vorrat %1s)")
                      .arg(m_player.bufferSeconds()));
        return;
    }
    if (severalVariants) {
        onStutter();
        return;
    }
    if (m_singleStepDone)
        return;
    m_singleStepDone = true;
    const int start = m_player.bufferSeconds();
    // This is max(start, 8). The automatic setting is not checked on this path, and the value
    // bypasses setSeconds, so m_seconds and the learned buffer stay unchanged.
    const int value = start > kSingleVariantFloor - 1 ? start : kSingleVariantFloor;
    appendLog(QStringLiteral("PUFFER einmalig auf %1s (eine Stufe, keine weitere Regelung)").arg(value));
    try {
        m_player.setBufferSeconds(value);
    } catch (const std::exception &) {
        // A player that is gone or refuses keeps what it has; nothing to learn either way.
    }
}

void BufferRegulator::setSeconds(int value, const QString &reason)
{
    const int v = std::clamp(value, kMinSeconds, kMaxSeconds);
    if (v == m_seconds)
        return;
    m_seconds = v;
    // The change time is taken before the player is asked, so a refused value still delays the
    // next raise by kRepeatUs.
    m_lastChangeUs = m_clock->nowUs();
    appendLog(QStringLiteral("Puffer %1: %2 s (%3)").arg(m_live ? QStringLiteral("live") : QStringLiteral("vod")).arg(v).arg(reason));
    try {
        m_player.setBufferSeconds(v);
    } catch (const std::exception &) {
        return; // the value stays in force here, but nothing is learned from it
    }
    m_settings.setLearnedBuffer(m_live, v);
}

void BufferRegulator::dispose()
{
    m_disposed = true;
    m_quietTimer->stop();
}
