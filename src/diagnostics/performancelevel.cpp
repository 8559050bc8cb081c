/*
 * Keeps the automatic performance level in the settings and the rules that move it: evaluate
 * judges one frame interval, raise steps up at most once per kRaiseSpacingMs, and lowerWhenCalm
 * steps down after kCalmMs without raise requests or changes, never below the floor a weak device
 * sets. setLevel is the writer that logs, stamps the change time and, once the settings are saved,
 * applies the level to the image cache. setImageCacheBudget sizes the cache in megabytes and
 * entries from the device class and free memory, also from the map MemoryWatch remembered here.
 * PreloadBudget separately smooths a grid preload count from build times.
 */
#include "diagnostics/performancelevel.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/settingsstore.h"

#include <QtConcurrent>

#include <algorithm>
#include <cmath>

// Only integer-typed values count; a double or a numeric string gives no value, so callers treat
// such a key as missing.
std::optional<qint64> wholeValue(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    switch (it->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return it->toLongLong();
    default:
        return std::nullopt;
    }
}

// The target is how many frames of the measured average build time fit into 500 ms (both in
// microseconds); the new value is the mean of the old value and the target, clamped to 14..28.
// Example: 10 frames in 250 ms give target 20, and from 14 the value becomes 17.
void PreloadBudget::update(int frames, qint64 buildMs)
{
    if (frames <= 0 || buildMs <= 0)
        return;
    const qint64 target = std::llround(double(frames) * 500000.0 / double(buildMs * 1000));
    const int next = int(std::clamp<qint64>((m_value + target) / 2, kMin, kMax));
    if (next == m_value)
        return;
    // Small steps of up to 4 are applied without a log line.
    if (std::abs(next - m_value) > 4)
        appendLog(QStringLiteral("VORLADEN %1 \u2192 %2 (%3 in %4ms)").arg(m_value).arg(next).arg(frames).arg(buildMs));
    m_value = next;
}

PerformanceLevel::PerformanceLevel(SettingsStore &settings, Clock *clock, ImageCacheControl &images, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock ? clock : Clock::system()), m_images(images)
{
}

int PerformanceLevel::level() const
{
    return m_settings.playback().performanceLevel;
}

void PerformanceLevel::evaluate(qint64 elapsedMs, int frames, const QString &label, bool playerOpen,
                                int sluggishPercent, double budgetMs)
{
    // A zero or negative interval or a budget that is not positive (including NaN) makes no
    // judgement.
    if (elapsedMs <= 0 || !(budgetMs > 0))
        return;
    // Fewer than a third of the frames the display could have shown: the interface was idle.
    if (double(frames) < double(elapsedMs) / budgetMs / 3.0)
        return;
    const int lvl = level();
    // At level 0 a raise needs 18% sluggish frames, above it 40%; lowering needs under 18% up to
    // level 1 and under 40% above. So at level 1, 18..39% neither raises nor lowers.
    const int raiseAt = lvl <= 0 ? 18 : 40;
    const int calmBelow = lvl <= 1 ? 18 : 40;
    if (sluggishPercent >= raiseAt) {
        // With the player open a sluggish interval neither raises nor lowers the level.
        if (!playerOpen)
            raise(QStringLiteral("%1% zaehe Bilder in %2").arg(sluggishPercent).arg(label));
        return;
    }
    if (sluggishPercent < calmBelow)
        lowerWhenCalm();
}

void PerformanceLevel::raise(const QString &reason)
{
    const qint64 now = m_clock->nowMs();
    // The request time is stamped before the checks, so even refused raises (at the top or too
    // soon) restart the calm period lowerWhenCalm waits for.
    m_lastRaiseMs = now;
    const int lvl = level();
    if (lvl >= kMaxLevel)
        return;
    // Spacing counts from the last actual change, up or down, not from the last request.
    if (m_lastChangeMs && now - *m_lastChangeMs < kRaiseSpacingMs)
        return;
    setLevel(lvl + 1, reason);
}

void PerformanceLevel::lowerWhenCalm()
{
    const int lvl = level();
    if (lvl == 0)
        return;
    const qint64 now = m_clock->nowMs();
    // Both the last raise request and the last change must lie a full kCalmMs back.
    if (m_lastRaiseMs && now - *m_lastRaiseMs < kCalmMs)
        return;
    if (m_lastChangeMs && now - *m_lastChangeMs < kCalmMs)
        return;
    if (lvl > m_floor)
        setLevel(lvl - 1, QStringLiteral("seit einer Viertelstunde ruhig"));
}

void PerformanceLevel::markWeakDevice(int deviceClassMb)
{
    // The floor is only ever set, never reset, so a device once seen as weak keeps level 1 as its
    // minimum.
    if (deviceClassMb < 1 || deviceClassMb > 256)
        return;
    m_floor = 1;
    if (level() < 1)
        setLevel(1, QStringLiteral("Geraeteklasse %1MB \u2014 schwache Box").arg(deviceClassMb));
}

QFuture<void> PerformanceLevel::setLevel(int next, const QString &reason)
{
    // Clamping here also pulls a stored level outside 0..3 back into range on its next change.
    next = std::clamp(next, 0, kMaxLevel);
    const int old = level();
    // An unchanged level returns a ready future without logging, stamping or applying to the image
    // cache.
    if (next == old)
        return QtFuture::makeReadyFuture();
    appendLog(QStringLiteral("AUTOMATIK Leistungsstufe %1 \u2192 %2 (%3)").arg(old).arg(next).arg(reason));
    // The change time is stamped when the decision is made, before the save finishes, so raise's
    // spacing counts from here.
    m_lastChangeMs = m_clock->nowMs();
    // A failed save is logged by the store; the level is applied all the same.
    return m_settings.setPerformanceLevel(next).then(this, [this](WriteResult) { applyToImageCache(); });
}

// The budget is recomputed because it halves from level 2 on; from level 2 the cache is also
// cleared, with clear(false).
void PerformanceLevel::applyToImageCache()
{
    if (m_lastMemoryMap)
        setImageCacheBudget(*m_lastMemoryMap);
    if (level() >= 2)
        m_images.clear(false);
}

void PerformanceLevel::logStartLevel()
{
    if (level() > 0)
        appendLog(QStringLiteral("AUTOMATIK startet auf Leistungsstufe %1").arg(level()));
    applyToImageCache();
}

int PerformanceLevel::posterDecodeWidth() const
{
    const int cls = m_settings.memoryClassMb;
    return (level() >= 2 || (cls >= 1 && cls <= 512)) ? 256 : 320;
}

// Example: class 512 MB and 1200 MB free give min(60, 64) = 60 MB; at level 2 that halves to 30
// MB. The decode width is then 256, one entry takes 256 x 384 x 4 = 393216 bytes, and 30 MB hold
// 80 entries.
void PerformanceLevel::setImageCacheBudget(const QVariantMap &map)
{
    const auto cls = wholeValue(map, QStringLiteral("geraeteKlasseMb"));
    const auto avail = wholeValue(map, QStringLiteral("availMb"));
    if (!cls || !avail || *cls <= 0)
        return;
    markWeakDevice(int(*cls));
    // The class is stored before posterDecodeWidth below reads it from the settings.
    m_settings.memoryClassMb = int(*cls);
    qint64 mb = std::clamp<qint64>(std::min(*avail / 20, *cls / 8), 40, 128);
    if (level() >= 2)
        mb = std::clamp<qint64>(mb / 2, 24, 128);
    // A budget equal to the current limit in whole megabytes returns without setting limits or
    // logging.
    if (mb == m_images.usage().maxBytes / 1048576)
        return;
    const qint64 bytes = mb * 1048576;
    const qint64 w = posterDecodeWidth();
    const qint64 perEntry = w * (3 * w / 2) * 4;
    const int entries = int(std::clamp<qint64>(bytes / perEntry, 40, 600));
    m_images.setLimits(bytes, entries);
    appendLog(QStringLiteral("BILDSPEICHER auf %1MB / %2 Bilder (Geraeteklasse %3MB, System frei %4MB)")
                  .arg(mb).arg(entries).arg(*cls).arg(*avail));
}
