/*
 * Reads the platform's memory map on a repeating timer, logs it, passes it to PerformanceLevel for
 * the image-cache budget and level raises, and empties the image cache when the app nears its
 * device class or its resident size passes an emergency limit. start connects the timer to check
 * and, if given, lifecycle changes to onLifecycle. Both paths end in releaseImages, which drops
 * unforced releases that come too soon and logs the effect a few seconds later. m_level is shared
 * state: check stores each map there, and onLifecycle reads the last one back when the app goes to
 * the background.
 */
#include "diagnostics/memorywatch.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "diagnostics/frametimingwatch.h"
#include "diagnostics/performancelevel.h"

namespace {

// A missing key gives an empty string, so its placeholder in the state line stays blank instead of
// breaking the line.
QString valueText(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

// The screen part is appended only when the map has "screenW", so maps without screen data give
// the shorter line.
QString memoryStateLine(const QVariantMap &map)
{
    if (map.isEmpty())
        return QStringLiteral("SPEICHER-STAND nicht verfuegbar");
    // All eight values go through one multi-argument arg call, which replaces in a single pass, so
    // a value that itself contains "%3" is not expanded again.
    QString line = QStringLiteral("SPEICHER-STAND App %1MB (nativ %2, Grafik %3, Dalvik %4) Geraeteklasse %5MB "
                                  "\u00B7 System frei %6/%7MB (Schwelle %8MB")
                       .arg(valueText(map, "totalPssMb"), valueText(map, "nativePssMb"), valueText(map, "graphicsMb"),
                            valueText(map, "dalvikPssMb"), valueText(map, "geraeteKlasseMb"), valueText(map, "availMb"),
                            valueText(map, "totalMb"), valueText(map, "thresholdMb"));
    // The warning needs a value whose type is Bool and which is true; a string or a number under
    // "lowMemory" adds nothing.
    if (map.value(QStringLiteral("lowMemory")).metaType().id() == QMetaType::Bool
        && map.value(QStringLiteral("lowMemory")).toBool())
        line += QStringLiteral(", SYSTEM IST KNAPP");
    // The parenthesis opened before the threshold is closed after the optional warning, so the
    // warning sits inside it.
    line += QLatin1Char(')');
    if (map.contains(QStringLiteral("screenW")))
        line += QStringLiteral(" \u00B7 Schirm %1x%2@%3 (%4dpi) \u00B7 Videoflaechen %5")
                    .arg(valueText(map, "screenW"), valueText(map, "screenH"), valueText(map, "density"),
                         valueText(map, "densityDpi"), valueText(map, "videoViews"));
    return line;
}

// A null clock falls back to Clock::system(), so callers pass one only when they need to control
// time.
MemoryWatch::MemoryWatch(SettingsStore &settings, Clock *clock, PerformanceLevel &level, ImageCacheControl &images,
                         PlatformMemory &platform, std::function<int()> residentMb, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_clock(clock ? clock : Clock::system()),
      m_level(level),
      m_images(images),
      m_platform(platform),
      m_residentMb(std::move(residentMb))
{
}

void MemoryWatch::start(AppLifecycle *lifecycle)
{
    // m_timer doubles as the started flag, so a second call returns without adding a second
    // lifecycle connection or timer.
    if (m_timer)
        return;
    if (lifecycle)
        connect(lifecycle, &AppLifecycle::changed, this, &MemoryWatch::onLifecycle);
    // The cache is sized at once from a fresh map rather than waiting 120 s for the first check.
    m_level.setImageCacheBudget(m_platform.memoryMap());
    m_timer = m_clock->createTimer(this);
    m_timer->setInterval(kCheckIntervalMs);
    connect(m_timer, &ClockTimer::timeout, this, &MemoryWatch::check);
    m_timer->start();
}

void MemoryWatch::check()
{
    // The map is remembered before anything else, so PerformanceLevel::applyToImageCache and
    // onLifecycle see the newest reading.
    const QVariantMap map = m_platform.memoryMap();
    m_level.rememberMemoryMap(map);
    appendLog(memoryStateLine(map));
    m_level.setImageCacheBudget(map);
    const auto pss = wholeValue(map, QStringLiteral("totalPssMb"));
    const auto cls = wholeValue(map, QStringLiteral("geraeteKlasseMb"));
    // The platform figures decide only when total PSS and a positive device class are whole
    // numbers; otherwise the check falls back to the resident size and the emergency limit below.
    if (pss && cls && *cls > 0) {
        // A missing "availMb" becomes 0, which onLowSystemMemory's availMb > 0 test excludes from
        // the near-threshold raise.
        const qint64 avail = wholeValue(map, QStringLiteral("availMb")).value_or(0);
        m_settings.availableMemoryMb = int(avail);
        const QVariant low = map.value(QStringLiteral("lowMemory"));
        onLowSystemMemory(avail, wholeValue(map, QStringLiteral("thresholdMb")).value_or(0),
                          low.metaType().id() == QMetaType::Bool && low.toBool());
        // Integer form of "PSS at 75% or more of the device class": with PSS 300 and class 384,
        // 30000 >= 28800, so the cache is emptied hard and forced.
        if (*pss * 100 >= *cls * 75)
            releaseImages(QStringLiteral("App bei %1MB von %2MB").arg(*pss).arg(*cls), true, true);
        emit usageChanged();
        return;
    }
    const int rss = m_residentMb();
    const int limit = emergencyLimitMb();
    // A negative value from m_residentMb never triggers a release; in TV mode a resident size of
    // exactly 700 MB already does.
    if (rss >= 0 && rss >= limit)
        releaseImages(QStringLiteral("ueber Notgrenze (%1MB > %2MB)").arg(rss).arg(limit), true, true);
    emit usageChanged();
}

bool MemoryWatch::imageCacheIsEmpty() const
{
    const ImageCacheControl::Usage u = m_images.usage();
    // Only all four counters at zero count as empty, so pending or live images alone keep a
    // release going ahead.
    return u.images == 0 && u.pending == 0 && u.live == 0 && u.bytes == 0;
}

// Unforced calls within kReleaseSpacingMs of the last release are dropped; forced calls skip that
// gate but, like all calls, stop at an empty cache. Usage and resident size are read before
// clearing so the delayed line can show how far they fell.
void MemoryWatch::releaseImages(const QString &reason, bool hard, bool force)
{
    const qint64 now = m_clock->nowMs();
    if (!force && now - m_lastReleaseMs < kReleaseSpacingMs)
        return;
    // Returning before m_lastReleaseMs is stamped keeps a call on an empty cache from holding back
    // the next real release.
    if (imageCacheIsEmpty())
        return;
    m_lastReleaseMs = now;
    const ImageCacheControl::Usage before = m_images.usage();
    const int rssBefore = m_residentMb();
    m_images.clear(hard);
    emit usageChanged();
    // The line is written kReleaseLineDelayMs later so the resident size is measured again after
    // memory had time to fall; the lambda copies reason and the before values, so a second release
    // within the delay does not change this line.
    m_clock->singleShot(kReleaseLineDelayMs, this, [this, reason, hard, before, rssBefore] {
        appendLog(QStringLiteral("SPEICHER [%1] freigegeben: %2 Bilder / %3 MB \u00B7 RSS %4MB \u2192 %5MB%6")
                      .arg(reason)
                      .arg(before.images)
                      .arg(oneDecimal(double(before.bytes) / 1048576.0))
                      .arg(rssBefore)
                      .arg(m_residentMb())
                      .arg(hard ? QStringLiteral(" (hart)") : QString()));
        emit usageChanged();
    });
}

void MemoryWatch::onLowSystemMemory(qint64 availMb, qint64 thresholdMb, bool lowMemory)
{
    // The platform's own low-memory flag raises the level at once and records the time returned by
    // lastLowMemoryMs; the near-threshold case below does not record it.
    if (lowMemory) {
        m_lastLowMemoryMs = m_clock->nowMs();
        m_level.raise(QStringLiteral("System ist knapp (nur noch %1 MB frei)").arg(availMb));
        return;
    }
    // availMb <= 1.2 x threshold, in whole numbers
    if (thresholdMb > 0 && availMb > 0 && availMb * 5 <= thresholdMb * 6)
        m_level.raise(QStringLiteral("System wird knapp (%1 MB frei, Schwelle %2 MB)").arg(availMb).arg(thresholdMb));
}

int MemoryWatch::emergencyLimitMb() const
{
    // The limit is read from the settings on every check, so a change of TV mode counts from the
    // next check on.
    return m_settings.look().tvMode ? 700 : 1400;
}

void MemoryWatch::releaseImagesOnSystemWarning()
{
    // Forced, so a system warning empties the cache even right after another release.
    releaseImages(QStringLiteral("Systemwarnung"), true, true);
}

// Only the step into the background (paused or hidden after any other state, or as the first state
// seen) logs the last memory state and empties the cache; hidden after paused does nothing more.
void MemoryWatch::onLifecycle(LifecycleState state)
{
    const auto background = [](std::optional<LifecycleState> s) {
        return s && (*s == LifecycleState::paused || *s == LifecycleState::hidden);
    };
    const bool wasBackground = background(m_lastState);
    m_lastState = state;
    // Resumed, paused and detached clear the live window setting; hidden does not.
    if (state == LifecycleState::resumed || state == LifecycleState::paused || state == LifecycleState::detached)
        m_settings.setLiveWindow(false, std::nullopt); // saves only when it was set; a failure is ignored
    if (!background(state) || wasBackground)
        return;
    // With no remembered map yet, or one without a whole "availMb", the line is skipped but the
    // cache is still emptied.
    if (const auto &map = m_level.lastMemoryMap()) {
        if (wholeValue(*map, QStringLiteral("availMb"))) {
            QString line = QStringLiteral("SPEICHER letzter Stand vor dem Hintergrund: App %1MB (Geraeteklasse %2MB) "
                                          "\u00B7 System frei %3/%4MB (Schwelle %5MB")
                               .arg(valueText(*map, "totalPssMb"), valueText(*map, "geraeteKlasseMb"),
                                    valueText(*map, "availMb"), valueText(*map, "totalMb"),
                                    valueText(*map, "thresholdMb"));
            if (map->value(QStringLiteral("lowMemory")).toBool())
                line += QStringLiteral(", SYSTEM IST KNAPP");
            appendLog(line + QLatin1Char(')'));
        }
    }
    // Forced, so going to the background empties the cache even within the spacing of an earlier
    // release.
    releaseImages(QStringLiteral("in den Hintergrund"), true, true);
}
