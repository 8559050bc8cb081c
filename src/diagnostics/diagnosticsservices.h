#pragma once
// The diagnostics of one run, made together by the start-up: frame timing and the performance
// level, the memory watch, the watchdog, the session report and the device information. Each
// takes what it needs of the others and of the application in its constructor.

#include "diagnostics/diagnosticsports.h"
#include "diagnostics/frametimingwatch.h"
#include "diagnostics/livetexturejudge.h"
#include "diagnostics/memorywatch.h"
#include "diagnostics/performancelevel.h"
#include "diagnostics/quickframesource.h"
#include "diagnostics/watchdog.h"

#include <QObject>

class AppLifecycle;
class Clock;
class PlayerRegistry;
class QQuickWindow;
class SettingsStore;

// What the platform layer tells about memory (an empty map on the desktop platforms).
class SystemPlatformMemory : public PlatformMemory
{
public:
    QVariantMap memoryMap() override;
};

class DiagnosticsServices : public QObject
{
    Q_OBJECT
public:
    DiagnosticsServices(SettingsStore &settings, Clock *clock, ImageCacheControl &images, PlayerRegistry &players,
                        QObject *parent = nullptr);
    ~DiagnosticsServices() override;

    // The window whose frames are measured.
    void attachWindow(QQuickWindow *window);
    // After the root view, in this order: frame timing and its start level, then the memory watch.
    void startPerformanceWatches(AppLifecycle *lifecycle);
    // Then, after the player registry follows the lifecycle: the watchdog on crash.log.
    void startWatchdog(const QString &crashLogPath, AppLifecycle *lifecycle);
    // The shell showed a section: the evaluation with its key, then the section's image release.
    void sectionChanged(const QString &key);

    QuickFrameSource &frames() { return m_frames; }
    PerformanceLevel &level() { return m_level; }
    FrameTimingWatch &frameTiming() { return m_frameTiming; }
    MemoryWatch &memory() { return m_memory; }
    Watchdog &watchdog() { return m_watchdog; }
    LiveTextureJudge &liveTextureJudge() { return m_judge; }

private:
    SettingsStore &m_settings;
    SystemPlatformMemory m_platformMemory;
    QuickFrameSource m_frames;
    LiveTextureJudge m_judge;
    PerformanceLevel m_level;
    FrameTimingWatch m_frameTiming;
    MemoryWatch m_memory;
    Watchdog m_watchdog;
};
