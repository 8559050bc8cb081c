#pragma once
// The watchdog: a thread of its own ("wachhund") that gets a heartbeat from the UI thread
// every 2 s, checks every 2 s on its own timer whether heartbeats and drawn frames keep
// coming, and writes what it finds straight into crash.log: the whole process stood still
// (standby), the UI thread stopped answering, or the UI thread runs but a wanted frame is not
// drawn; and when the UI thread or the picture is back. The UI thread keeps the activity label
// every heartbeat carries: whether and how many playbacks run, and the section shown.

#include "core/applifecycle.h"
#include "diagnostics/diagnosticsports.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <QVariantList>

#include <atomic>
#include <functional>

class Clock;
class ClockTimer;
class FrameTimingWatch;
class MemoryWatch;
class SettingsStore;

struct WatchdogTimings
{
    qint64 heartbeatMs = 2000;
    qint64 tickMs = 2000;
    qint64 sleptGapMs = 10000;  // a tick gap above this: the process stood still
    qint64 stillMs = 8000;      // a heartbeat older than this: the UI thread does not answer
    qint64 noPictureMs = 10000; // a good picture older than this: no picture
};

// The watchdog thread's judgement, fed by messages and ticks; gives the lines to write.
class WatchdogMonitor
{
public:
    enum class Verdict { calm, still, noPicture };

    WatchdogMonitor(qint64 nowMs, WatchdogTimings timings = {});

    // A heartbeat [sent ms, label, frames, memory MB, frame due] or ["SCHLAF"].
    QStringList onMessage(const QVariantList &message);
    // `memoryMb` is the measured memory, -1 when it cannot be measured.
    QStringList tick(qint64 nowMs, int memoryMb);

    Verdict lastVerdict() const { return m_verdict; }

private:
    WatchdogTimings m_t;
    qint64 m_lastBeat;
    qint64 m_lastFrame;
    qint64 m_lastTick;
    QString m_lastLabel = QStringLiteral("Start");
    int m_lastMemory = -1;
    bool m_asleep = false;
    bool m_stillReported = false;
    bool m_noPictureReported = false;
    Verdict m_verdict = Verdict::calm;
};

// The heartbeat message of the UI thread and the sleep message.
QVariantList heartbeatMessage(qint64 sentMs, const QString &label, int frames, int memoryMb, bool frameDue);
QVariantList sleepMessage();

class WatchdogThread;

// What the players call when their playback starts and ends.
class PlaybackActivity
{
public:
    virtual ~PlaybackActivity() = default;
    virtual void notePlaybackStarted() = 0;
    virtual void notePlaybackEnded() = 0;
};

// The UI thread's side: heartbeats, sleep messages, the activity label and the frame count.
class Watchdog : public QObject, public FrameSink, public PlaybackActivity
{
    Q_OBJECT
    Q_PROPERTY(int runningPlaybacks READ runningPlaybacks NOTIFY runningPlaybacksChanged)
public:
    Watchdog(Clock *clock, const DisplayFrames &display, const FrameTimingWatch &frameWatch, MemoryWatch &memory,
             SettingsStore &settings, std::function<int()> residentMb, WatchdogTimings timings = {},
             QObject *parent = nullptr);
    ~Watchdog() override;

    // Starts the watchdog thread writing to `crashLogPath`; once (a second call does nothing).
    void start(const QString &crashLogPath, AppLifecycle *lifecycle);
    bool started() const { return m_thread != nullptr; }

    void onFrame(const FrameTiming &timing) override;
    void notePlaybackStarted() override;
    void notePlaybackEnded() override;
    int runningPlaybacks() const { return m_running; }
    QString activityLabel() const { return m_activity; }
    // The heartbeat's label: "<activity>/<section>".
    QString heartbeatLabel() const;

    void heartbeat();
    void onLifecycle(LifecycleState state);

Q_SIGNALS:
    void runningPlaybacksChanged();

private:
    void send(const QVariantList &message);

    Clock *m_clock;
    const DisplayFrames &m_display;
    const FrameTimingWatch &m_frameWatch;
    MemoryWatch &m_memory;
    SettingsStore &m_settings;
    std::function<int()> m_residentMb;
    WatchdogTimings m_timings;
    WatchdogThread *m_thread = nullptr;
    ClockTimer *m_timer = nullptr;
    QPointer<AppLifecycle> m_lifecycle;
    std::atomic<int> m_frames{0};
    int m_running = 0;
    QString m_activity = QStringLiteral("Menue");
};

// The thread itself, with its own event loop and timer.
class WatchdogThread : public QThread
{
    Q_OBJECT
public:
    WatchdogThread(QString crashLogPath, std::function<int()> residentMb, WatchdogTimings timings,
                   QObject *parent = nullptr);
    ~WatchdogThread() override;
    // Queued to the thread; safe from any thread.
    void post(const QVariantList &message);
    // Waits until the thread's receiver is ready for messages.
    void waitUntilReady();

protected:
    void run() override;

private:
    QString m_path;
    std::function<int()> m_residentMb;
    WatchdogTimings m_timings;
    std::atomic<QObject *> m_receiver{nullptr};
    QMutex m_readyLock;
    QWaitCondition m_ready;
};
