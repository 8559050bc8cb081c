#pragma once
// The performance level: 0 (all effects) to 3 (most reduced), kept in the settings as
// "leistungsStufe". It rises when the interface draws sluggishly, when the system runs short of
// memory, on a weak device and after a crash of the previous run, and comes down one step after
// each calm quarter of an hour. Applying a level sizes and, from level 2, clears the image
// cache. The image-cache budget follows the platform's memory map, so it lives here too.

#include "diagnostics/diagnosticsports.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class Clock;
class SettingsStore;

// How many items the movie and series grids build first: 14..28, from the build times.
class PreloadBudget
{
public:
    static constexpr int kMin = 14;
    static constexpr int kMax = 28;
    int value() const { return m_value; }
    // `frames` drawn with `buildMs` of build time in all.
    void update(int frames, qint64 buildMs);

private:
    int m_value = kMin;
};

class PerformanceLevel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxLevel = 3;
    static constexpr qint64 kRaiseSpacingMs = 120000;
    static constexpr qint64 kCalmMs = 900000;

    PerformanceLevel(SettingsStore &settings, Clock *clock, ImageCacheControl &images, QObject *parent = nullptr);

    // The stored level, as loaded (it may lie outside 0..3 until it is changed here).
    int level() const;
    int levelFloor() const { return m_floor; }

    // The level rule of one interval: `frames` drawn in `elapsedMs`, `sluggishPercent` of
    // them over 1.5 frame budgets.
    void evaluate(qint64 elapsedMs, int frames, const QString &label, bool playerOpen, int sluggishPercent,
                  double budgetMs);
    void raise(const QString &reason);
    void lowerWhenCalm();
    // A device class of 1..256 MB is weak: the level never goes below 1 from then on.
    void markWeakDevice(int deviceClassMb);
    // Clamps to 0..3, logs, stores; finishes once the settings file was written and the level
    // applied to the image cache.
    QFuture<void> setLevel(int level, const QString &reason);
    void applyToImageCache();
    void logStartLevel();

    // Poster decode width: 256 px at level 2 or more or on a device class of 1..512 MB.
    int posterDecodeWidth() const;
    // Sizes the image cache from a platform memory map (nothing without class and free memory).
    void setImageCacheBudget(const QVariantMap &map);
    // The map the memory watch read last; none before its first check.
    void rememberMemoryMap(const QVariantMap &map) { m_lastMemoryMap = map; }
    const std::optional<QVariantMap> &lastMemoryMap() const { return m_lastMemoryMap; }

    PreloadBudget &preloadBudget() { return m_preload; }
    std::optional<qint64> lastRaiseRequestMs() const { return m_lastRaiseMs; }

private:
    SettingsStore &m_settings;
    Clock *m_clock;
    ImageCacheControl &m_images;
    PreloadBudget m_preload;
    int m_floor = 0;
    std::optional<qint64> m_lastRaiseMs;
    std::optional<qint64> m_lastChangeMs;
    std::optional<QVariantMap> m_lastMemoryMap;
};
