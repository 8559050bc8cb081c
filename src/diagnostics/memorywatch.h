#pragma once
// Keeps the application's memory in bounds: every 120 s it logs the memory, sizes the image
// cache from the platform's memory map and empties the cache when memory is short. Section
// and category changes, the first playback, the panic wipe and the memory tile ask it to
// empty the cache; going to the background and the system's memory warning do too.

#include "core/applifecycle.h"
#include "diagnostics/diagnosticsports.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class Clock;
class ClockTimer;
class PerformanceLevel;
class PlayerRegistry;
class SettingsStore;

// The memory-state line of a platform memory map ("SPEICHER-STAND nicht verfuegbar" for none).
QString memoryStateLine(const QVariantMap &map);

class MemoryWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kCheckIntervalMs = 120000;
    static constexpr qint64 kReleaseSpacingMs = 20000;
    static constexpr qint64 kReleaseLineDelayMs = 3000;

    // `residentMb` measures the process's memory (currentRssMb; tests hand in their own).
    MemoryWatch(SettingsStore &settings, Clock *clock, PerformanceLevel &level, ImageCacheControl &images,
                PlatformMemory &platform, std::function<int()> residentMb, QObject *parent = nullptr);

    // Once per process: follows the lifecycle, sizes the cache from the platform's map, and
    // checks every 120 s from then on.
    void start(AppLifecycle *lifecycle);
    bool started() const { return m_timer != nullptr; }
    void check();

    Q_INVOKABLE void releaseImages(const QString &reason, bool hard = false, bool force = false);
    bool imageCacheIsEmpty() const;
    void onLowSystemMemory(qint64 availMb, qint64 thresholdMb, bool lowMemory);
    int emergencyLimitMb() const;
    void releaseImagesOnSystemWarning();
    void onLifecycle(LifecycleState state);

    std::optional<qint64> lastLowMemoryMs() const { return m_lastLowMemoryMs; }

Q_SIGNALS:
    void usageChanged();

private:
    SettingsStore &m_settings;
    Clock *m_clock;
    PerformanceLevel &m_level;
    ImageCacheControl &m_images;
    PlatformMemory &m_platform;
    std::function<int()> m_residentMb;
    ClockTimer *m_timer = nullptr;
    qint64 m_lastReleaseMs = 0; // the epoch: the first release is never held back
    std::optional<qint64> m_lastLowMemoryMs;
    std::optional<LifecycleState> m_lastState;
};
