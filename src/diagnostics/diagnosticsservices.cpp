/*
 * Builds all diagnostics of a run in the constructor and wires the window's frames to both frame
 * consumers. Members are initialised in their declaration order in the header. That is why
 * m_frames, m_judge and m_level exist before the watches that take them by reference. The start
 * methods only forward to the parts, in the order the start-up calls them.
 */
#include "diagnostics/diagnosticsservices.h"

#include "diagnostics/crashlog.h"
#include "platform/platform.h"

QVariantMap SystemPlatformMemory::memoryMap()
{
    return platform::memoryMap();
}

QVariantList SystemExitRecords::previousExitReasons()
{
    return platform::previousExitReasons();
}

DiagnosticsServices::DiagnosticsServices(SettingsStore &settings, Clock *clock, const QString &dataFolder,
                                         ImageCacheControl &images, PlayerRegistry &players, ReportSender &reports,
                                         QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_judge(settings),
      m_level(settings, clock, images),
      m_frameTiming(clock, m_level, images, m_frames, players, m_judge),
      m_memory(settings, clock, m_level, images, m_platformMemory, [] { return currentRssMb(); }),
      m_watchdog(clock, m_frames, m_frameTiming, m_memory, settings, [] { return currentRssMb(); }),
      m_session(settings, clock, dataFolder, m_level, reports, m_platformMemory, m_exits),
      m_decoders(m_decoderSource)
{
    // If a player is already open, the reading starts here at once; otherwise it waits for the
    // first one.
    m_decoders.readWithFirstPlayer(players);
    // The frame timing and the watchdog both receive each frame of the window attached through
    // m_frames.
    m_frames.addSink(&m_frameTiming);
    m_frames.addSink(&m_watchdog);
}

DiagnosticsServices::~DiagnosticsServices() = default;

void DiagnosticsServices::attachWindow(QQuickWindow *window)
{
    m_frames.attach(window);
}

void DiagnosticsServices::startPerformanceWatches(AppLifecycle *lifecycle)
{
    m_frameTiming.start();
    m_level.logStartLevel();
    const QVariantList exits = m_exits.previousExitReasons();
    // Only the first recorded exit is passed on; with no record the session gets nullopt.
    m_session.reactToPreviousExit(exits.isEmpty() ? std::nullopt : std::optional<QVariantMap>(exits.first().toMap()));
    m_memory.start(lifecycle);
}

void DiagnosticsServices::startWatchdog(const QString &crashLogPath, AppLifecycle *lifecycle)
{
    m_watchdog.start(crashLogPath, lifecycle);
}

void DiagnosticsServices::startSessionReport()
{
    m_session.run();
}

void DiagnosticsServices::sectionChanged(const QString &key)
{
    m_frameTiming.sectionChanged(key);
    // The release is logged with the arrow text and the section key as its reason.
    m_memory.releaseImages(QStringLiteral("Bereichswechsel \u2192 ") + key);
}
