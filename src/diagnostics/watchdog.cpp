/*
 * Watches the UI thread from a separate thread and writes its findings into crash.log. The UI-side
 * Watchdog counts drawn frames and, on its heartbeat timer, posts either a heartbeat list or a
 * sleep message through WatchdogThread::post. On the watchdog thread, WatchdogReceiver feeds each
 * message to WatchdogMonitor::onMessage and calls WatchdogMonitor::tick on its own timer,
 * appending every returned line to the log with a stamp. The monitor keeps the times of the last
 * heartbeat, last good frame and last tick, with flags so that each alarm is written once until a
 * recovery, a sleep or a slept gap clears it.
 */
#include "diagnostics/watchdog.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "diagnostics/crashlog.h"
#include "diagnostics/frametimingwatch.h"
#include "diagnostics/memorywatch.h"

#include <QDateTime>
#include <QTimer>

namespace {

const QString kSleep = QStringLiteral("SCHLAF");

qint64 seconds(qint64 ms)
{
    // Integer division truncates, so 9999 ms gives 9.
    return ms / 1000;
}

} // namespace

QVariantList heartbeatMessage(qint64 sentMs, const QString &label, int frames, int memoryMb, bool frameDue)
{
    return {sentMs, label, frames, memoryMb, frameDue};
}

QVariantList sleepMessage()
{
    return {kSleep};
}

WatchdogMonitor::WatchdogMonitor(qint64 nowMs, WatchdogTimings timings)
    : m_t(timings), m_lastBeat(nowMs), m_lastFrame(nowMs), m_lastTick(nowMs)
{
}

QStringList WatchdogMonitor::onMessage(const QVariantList &message)
{
    QStringList lines;
    // An empty message is ignored and changes no state.
    if (message.isEmpty())
        return lines;
    // The sleep message clears both reported flags, so no recovery line follows for an alarm
    // raised before the sleep.
    if (message.first().toString() == kSleep) {
        m_asleep = true;
        m_stillReported = false;
        m_noPictureReported = false;
        return lines;
    }
    // A heartbeat needs at least sent time, label, frames and memory; shorter lists are dropped
    // before any field is read.
    if (message.size() < 4)
        return lines;
    const qint64 t = message.at(0).toLongLong();
    const QString label = message.at(1).toString();
    const int frames = message.at(2).toInt();
    m_lastLabel = label;
    m_lastMemory = message.at(3).toInt();
    // A four-element heartbeat counts as if a frame was due.
    const bool frameDue = message.size() < 5 || message.at(4).toBool();
    // After a sleep, the beat and frame times restart at this heartbeat's time, so the time spent
    // asleep never counts toward stillness or a missing picture.
    if (m_asleep) {
        m_asleep = false;
        m_lastBeat = t;
        m_lastFrame = t;
        m_stillReported = false;
        m_noPictureReported = false;
    }
    if (m_stillReported) {
        // m_lastBeat still holds the previous heartbeat's time here and is updated only at the
        // end, so the printed gap is how long the UI thread was silent, e.g. beats at 10000 and
        // 22500 ms print 12s.
        lines.append(QStringLiteral("WACHHUND WIEDER DA nach %1s \u00B7 %2").arg(seconds(t - m_lastBeat)).arg(label));
        m_stillReported = false;
    }
    if (frames >= 1) {
        if (m_noPictureReported) {
            lines.append(
                QStringLiteral("WACHHUND BILD WIEDER DA nach %1s \u00B7 %2").arg(seconds(t - m_lastFrame)).arg(label));
            m_noPictureReported = false;
        }
        m_lastFrame = t;
    } else if (!frameDue) {
        m_lastFrame = t; // nothing needed drawing
    }
    m_lastBeat = t;
    return lines;
}

QStringList WatchdogMonitor::tick(qint64 now, int memoryMb)
{
    QStringList lines;
    const qint64 gap = now - m_lastTick;
    m_lastTick = now;
    // Ticks come every tickMs; a gap above sleptGapMs means the whole process was stopped. With
    // the defaults, a tick 45000 ms after the previous one writes one slept line of 45s, and all
    // times restart at now so the same tick does not also report stillness.
    if (gap > m_t.sleptGapMs) {
        lines.append(QStringLiteral("WACHHUND SCHLIEF %1s (Prozess stand \u2014 Standby, kein Haenger) \u00B7 %2")
                         .arg(seconds(gap))
                         .arg(m_lastLabel));
        m_lastBeat = now;
        m_lastFrame = now;
        m_stillReported = false;
        m_noPictureReported = false;
        m_verdict = Verdict::calm;
        return lines;
    }
    // While asleep no verdict is formed and lastVerdict keeps its previous value.
    if (m_asleep)
        return lines;
    // A memory of -1 from the caller falls back to the last heartbeat's memory.
    const int memory = memoryMb >= 0 ? memoryMb : m_lastMemory;
    // Stillness wins over no-picture, and no-picture is not judged while the heartbeat label names
    // a playback. With stillMs 8000, a heartbeat 8001 ms old gives the still verdict.
    if (now - m_lastBeat > m_t.stillMs)
        m_verdict = Verdict::still;
    else if (!m_lastLabel.contains(QLatin1String("Wiedergabe")) && now - m_lastFrame > m_t.noPictureMs)
        m_verdict = Verdict::noPicture;
    else
        m_verdict = Verdict::calm;
    // Each alarm is written once; its flag stays set until a recovery, a sleep or a slept gap
    // clears it.
    if (m_verdict == Verdict::noPicture && !m_noPictureReported) {
        m_noPictureReported = true;
        lines.append(QStringLiteral("WACHHUND OHNE BILD seit %1s, Hauptthread laeuft \u00B7 zuletzt: %2 \u00B7 RSS %3MB")
                         .arg(seconds(now - m_lastFrame))
                         .arg(m_lastLabel)
                         .arg(memory));
    }
    if (m_verdict == Verdict::still && !m_stillReported) {
        m_stillReported = true;
        lines.append(QStringLiteral("WACHHUND STILL Hauptthread antwortet seit %1s nicht \u00B7 zuletzt: %2 \u00B7 RSS %3MB")
                         .arg(seconds(now - m_lastBeat))
                         .arg(m_lastLabel)
                         .arg(memory));
    }
    return lines;
}

// --- the thread --------------------------------------------------------------------------

namespace {

// Lives on the watchdog thread: owns the monitor and writes its lines.
class WatchdogReceiver : public QObject
{
public:
    // The receiver is constructed inside WatchdogThread::run, so it and its timer belong to the
    // watchdog thread; ticks, including the m_residentMb call, run there whether or not the UI
    // thread answers.
    WatchdogReceiver(QString path, std::function<int()> residentMb, WatchdogTimings timings)
        : m_path(std::move(path)),
          m_residentMb(std::move(residentMb)),
          m_monitor(QDateTime::currentMSecsSinceEpoch(), timings)
    {
        m_timer.setInterval(int(timings.tickMs));
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            write(m_monitor.tick(QDateTime::currentMSecsSinceEpoch(), m_residentMb()));
        });
        m_timer.start();
    }
    void onMessage(const QVariantList &message) { write(m_monitor.onMessage(message)); }

private:
    void write(const QStringList &lines)
    {
        for (const QString &line : lines) // a failed write is not retried
            CrashLog::appendStampedLine(m_path, line);
    }
    QString m_path;
    std::function<int()> m_residentMb;
    WatchdogMonitor m_monitor;
    QTimer m_timer;
};

} // namespace

WatchdogThread::WatchdogThread(QString crashLogPath, std::function<int()> residentMb, WatchdogTimings timings,
                               QObject *parent)
    : QThread(parent), m_path(std::move(crashLogPath)), m_residentMb(std::move(residentMb)), m_timings(timings)
{
    setObjectName(QStringLiteral("wachhund"));
}

WatchdogThread::~WatchdogThread()
{
    // Ending the event loop and waiting lets run() destroy the receiver on its own thread before
    // this object goes away.
    quit();
    wait();
}

void WatchdogThread::run()
{
    WatchdogReceiver receiver(m_path, m_residentMb, m_timings);
    {
        // The pointer is stored and waiters are woken under the same lock that waitUntilReady
        // holds while checking, so a waiter cannot miss the wake-up.
        QMutexLocker lock(&m_readyLock);
        m_receiver.store(&receiver);
        m_ready.wakeAll();
    }
    exec();
    // Once the loop has ended, post sees null and drops its message.
    m_receiver.store(nullptr);
}

void WatchdogThread::waitUntilReady()
{
    QMutexLocker lock(&m_readyLock);
    // The pointer is checked again after every wake, which covers spurious wake-ups.
    while (!m_receiver.load())
        m_ready.wait(&m_readyLock);
}

void WatchdogThread::post(const QVariantList &message)
{
    QObject *receiver = m_receiver.load();
    // Messages posted before the receiver exists or after the loop ended are dropped.
    if (!receiver)
        return;
    // With the receiver as context and a queued connection, the lambda runs on the watchdog
    // thread's event loop.
    QMetaObject::invokeMethod(
        receiver, [receiver, message] { static_cast<WatchdogReceiver *>(receiver)->onMessage(message); },
        Qt::QueuedConnection);
}

// --- the UI thread's side ----------------------------------------------------------------

Watchdog::Watchdog(Clock *clock, const DisplayFrames &display, const FrameTimingWatch &frameWatch, MemoryWatch &memory,
                   SettingsStore &settings, std::function<int()> residentMb, WatchdogTimings timings, QObject *parent)
    : QObject(parent),
      m_clock(clock ? clock : Clock::system()),
      m_display(display),
      m_frameWatch(frameWatch),
      m_memory(memory),
      m_settings(settings),
      m_residentMb(std::move(residentMb)),
      m_timings(timings)
{
}

Watchdog::~Watchdog()
{
    delete m_thread;
}

void Watchdog::start(const QString &crashLogPath, AppLifecycle *lifecycle)
{
    // A second start, or an empty path, does nothing.
    if (m_thread || crashLogPath.isEmpty())
        return;
    m_thread = new WatchdogThread(crashLogPath, m_residentMb, m_timings);
    m_thread->start();
    // Blocking until the receiver exists keeps post from dropping the first heartbeats.
    m_thread->waitUntilReady();
    m_timer = m_clock->createTimer(this);
    m_timer->setInterval(m_timings.heartbeatMs);
    connect(m_timer, &ClockTimer::timeout, this, &Watchdog::heartbeat);
    m_timer->start();
    m_lifecycle = lifecycle;
    if (lifecycle)
        connect(lifecycle, &AppLifecycle::changed, this, &Watchdog::onLifecycle);
}

void Watchdog::onFrame(const FrameTiming &)
{
    // Relaxed ordering suffices for a plain counter; heartbeat reads and resets it with exchange.
    m_frames.fetch_add(1, std::memory_order_relaxed);
}

QString Watchdog::heartbeatLabel() const
{
    return m_activity + QLatin1Char('/') + m_frameWatch.situationLabel();
}

void Watchdog::send(const QVariantList &message)
{
    if (m_thread)
        m_thread->post(message);
}

void Watchdog::heartbeat()
{
    // Without a lifecycle object, or after it is destroyed (it is held by QPointer), the state is
    // empty and heartbeats are always sent.
    const auto state = m_lifecycle ? m_lifecycle->state() : std::nullopt;
    if (state == LifecycleState::hidden || state == LifecycleState::paused || state == LifecycleState::detached) {
        send(sleepMessage());
        return;
    }
    // Swapping in zero makes each heartbeat carry only the frames counted since the previous one.
    const int frames = m_frames.exchange(0);
    send(heartbeatMessage(m_clock->nowMs(), heartbeatLabel(), frames, m_residentMb(), m_display.framesWaiting() > 0));
}

void Watchdog::onLifecycle(LifecycleState state)
{
    // The sleep message goes out at once on the state change instead of at the next heartbeat; the
    // next heartbeat in a visible state wakes the monitor.
    if (state == LifecycleState::hidden || state == LifecycleState::paused || state == LifecycleState::detached)
        send(sleepMessage());
}

void Watchdog::notePlaybackStarted()
{
    ++m_running;
    emit runningPlaybacksChanged();
    // Only the change from no playback to one releases images; the third argument is true for a
    // memory class from 1 to 512 MB.
    if (m_running == 1) {
        const int cls = m_settings.memoryClassMb;
        m_memory.releaseImages(QStringLiteral("Wiedergabe beginnt"), true, cls >= 1 && cls <= 512);
    }
    // This label also keeps the monitor from judging a missing picture while a playback runs.
    m_activity = QStringLiteral("Wiedergabe(%1)").arg(m_running);
}

void Watchdog::notePlaybackEnded()
{
    // End calls without a matching start leave the count at zero.
    if (m_running > 0) {
        --m_running;
        emit runningPlaybacksChanged();
    }
    m_activity = m_running > 0 ? QStringLiteral("Wiedergabe(%1)").arg(m_running) : QStringLiteral("Menue");
}
