#pragma once
// The diagnostics of one run, made together by the start-up: frame timing and the performance
// level, the memory watch, the watchdog, the session report, the device information and the
// decoder list. Each
// takes what it needs of the others and of the application in its constructor.

#include "diagnostics/decodercapabilities.h"
#include "diagnostics/deviceinfo.h"
#include "diagnostics/diagnosticsports.h"
#include "diagnostics/frametimingwatch.h"
#include "diagnostics/livetexturejudge.h"
#include "diagnostics/memorywatch.h"
#include "diagnostics/performancelevel.h"
#include "diagnostics/quickframesource.h"
#include "diagnostics/sessionreport.h"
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

// What the platform layer recorded about the ends of earlier runs.
class SystemExitRecords : public ExitRecordSource
{
public:
    QVariantList previousExitReasons() override;
};

class DiagnosticsServices : public QObject
{
    Q_OBJECT
public:
    DiagnosticsServices(SettingsStore &settings, Clock *clock, const QString &dataFolder, ImageCacheControl &images,
                        PlayerRegistry &players, ReportSender &reports, QObject *parent = nullptr);
    ~DiagnosticsServices() override;

    // The window whose frames are measured.
    void attachWindow(QQuickWindow *window);
    // After the root view, in this order: frame timing and its start level, the reaction to the
    // previous run's end (not waited for), then the memory watch.
    void startPerformanceWatches(AppLifecycle *lifecycle);
    // Then, after the player registry follows the lifecycle: the watchdog on crash.log.
    void startWatchdog(const QString &crashLogPath, AppLifecycle *lifecycle);
    // Then the session report (not waited for).
    void startSessionReport();
    // The shell showed a section: the evaluation with its key, then the section's image release.
    void sectionChanged(const QString &key);

    QuickFrameSource &frames() { return m_frames; }
    PerformanceLevel &level() { return m_level; }
    FrameTimingWatch &frameTiming() { return m_frameTiming; }
    MemoryWatch &memory() { return m_memory; }
    Watchdog &watchdog() { return m_watchdog; }
    LiveTextureJudge &liveTextureJudge() { return m_judge; }
    SessionReport &sessionReport() { return m_session; }
    DeviceInfo &deviceInfo() { return m_deviceInfo; }
    DecoderCapabilities &decoders() { return m_decoders; }

private:
    SettingsStore &m_settings;
    SystemPlatformMemory m_platformMemory;
    SystemExitRecords m_exits;
    QuickFrameSource m_frames;
    LiveTextureJudge m_judge;
    PerformanceLevel m_level;
    FrameTimingWatch m_frameTiming;
    MemoryWatch m_memory;
    Watchdog m_watchdog;
    SessionReport m_session;
    DeviceInfo m_deviceInfo;
    SystemDecoderSource m_decoderSource;
    DecoderCapabilities m_decoders;
};
