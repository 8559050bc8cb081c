/*
 * Backs two QML views of the programme guide. ProgrammeLine finds the programme running now for a
 * channel row, and ProgrammeGuide finds the running programme and the next three for the preview
 * panel. Both react to inputsChanged from their properties. They use the EpgCache answer at once
 * when it already holds one, and otherwise load asynchronously and drop answers that arrive after
 * the inputs moved on. The line delays its load with a timer, and the guide redraws every minute
 * so the running programme and its progress move on.
 */
#include "live/screens/programmeviews.h"

#include "core/clock.h"
#include "core/futures.h"
#include "l10n/l.h"
#include "live/epgcache.h"

#include <algorithm>

namespace {
const Programme *firstRunning(const QList<Programme> &list, const Clock &clock)
{
    // The first match in list order wins when entries overlap; null when nothing runs.
    for (const Programme &p : list)
        if (isProgrammeRunningNow(p, clock))
            return &p;
    return nullptr;
}

QString timeRange(const Programme &p)
{
    return formatClockTime(p.start()) + QStringLiteral("–") + formatClockTime(p.end());
}
} // namespace

// --- the row's now line --------------------------------------------------------------------

ProgrammeLine::ProgrammeLine(QObject *parent) : QObject(parent)
{
    connect(this, &ProgrammeLine::inputsChanged, this, &ProgrammeLine::update);
}

ProgrammeLine::~ProgrammeLine() = default;

QString ProgrammeLine::timeLine() const
{
    return m_running ? L::current()->programmeNowLine(timeRange(*m_running)) : QString();
}

void ProgrammeLine::show(const QList<Programme> &programmes)
{
    const Programme *now = m_source ? firstRunning(programmes, m_source->clock) : nullptr;
    m_running = now ? std::optional<Programme>(*now) : std::nullopt;
    emit shownChanged();
}

void ProgrammeLine::update()
{
    if (!m_source || m_channelId <= 0)
        return;
    // The preferred id, meaning the played variant, is tried first, with the row's own id as the
    // fallback; 0 or less means none.
    const int preferred = m_preferredId > 0 ? m_preferredId : m_channelId;
    if (preferred == m_shownPreferred && m_channelId == m_shownOwn)
        return; // a rebuild with the same two ids changes nothing
    m_shownPreferred = preferred;
    m_shownOwn = m_channelId;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    // A cached answer is shown at once and cancels any pending load.
    if (const auto cached = m_source->cache.cachedEither(preferred, m_channelId)) {
        m_pendingId.reset();
        show(*cached);
        return;
    }
    // The old programme is cleared at once, so the row does not show the previous channel's line
    // while it waits.
    m_pendingId = preferred;
    if (m_running) {
        m_running.reset();
        emit shownChanged();
    }
    m_timer = m_source->clock.createTimer(this);
    m_timer->setSingleShot(true);
    const int own = m_channelId;
    // The cache is asked only after the delay, so a row that moves on within 500 ms never
    // requests; the next update deletes this timer.
    connect(m_timer, &ClockTimer::timeout, this, [this, preferred, own] {
        m_timer->deleteLater();
        m_timer = nullptr;
        if (!m_source)
            return;
        whenFinished(m_source->cache.programmesForEither(preferred, own), this, [this, preferred](const EpgAnswer &a) {
            if (m_pendingId != preferred)
                return; // the row shows another channel now
            m_pendingId.reset();
            show(a.programmes);
        });
    });
    m_timer->start(kLoadDelayMs);
}

// --- the panel's guide ---------------------------------------------------------------------

ProgrammeGuide::ProgrammeGuide(QObject *parent) : QObject(parent)
{
    connect(this, &ProgrammeGuide::inputsChanged, this, &ProgrammeGuide::update);
}

ProgrammeGuide::~ProgrammeGuide() = default;

qint64 ProgrammeGuide::nowMs() const
{
    return m_source ? m_source->clock.nowMs() : Clock::system()->nowMs();
}

QString ProgrammeGuide::tileLine(const Programme &p, qint64 nowMs)
{
    // Integer division truncates: 90 s left gives 1 minute, and 59 s gives 0, which uses the
    // ending-now text.
    const qint64 minutes = (p.endMs - nowMs) / 60000;
    const QString remaining = minutes >= 1 ? L::current()->programmeMinutesLeft(int(minutes)) : L::current()->programmeEndingNow();
    return timeRange(p) + QStringLiteral("   ·   ") + remaining;
}

double ProgrammeGuide::elapsedShare(const Programme &p, qint64 nowMs)
{
    // Both sides are in whole seconds, and a total under one second returns 0 instead of dividing
    // by zero. For example, a 3600 s programme 900 s in gives 0.25; before the start or after the
    // end the share clamps to 0 or 1.
    const qint64 total = (p.endMs - p.startMs) / 1000;
    if (total < 1)
        return 0.0;
    return std::clamp(double((nowMs - p.startMs) / 1000) / double(total), 0.0, 1.0);
}

QString ProgrammeGuide::nowTile() const
{
    return m_now ? tileLine(*m_now, nowMs()) : QString();
}

double ProgrammeGuide::progress() const
{
    return m_now ? elapsedShare(*m_now, nowMs()) : 0.0;
}

QVariantList ProgrammeGuide::next() const
{
    QVariantList out;
    const qint64 now = nowMs();
    for (const Programme &p : m_programmes) {
        // Programmes already started are skipped; at most three later ones are returned, in list
        // order.
        if (p.startMs <= now)
            continue;
        out.append(QVariantMap{{QStringLiteral("time"), formatClockTime(p.start())}, {QStringLiteral("title"), p.title}});
        if (out.size() == 3)
            break;
    }
    return out;
}

QString ProgrammeGuide::emptyText() const
{
    if (m_now)
        return {};
    return m_loading ? L::current()->guideLoading() : L::current()->guideNotAvailable();
}

void ProgrammeGuide::redraw()
{
    const Programme *now = m_source ? firstRunning(m_programmes, m_source->clock) : nullptr;
    m_now = now ? std::optional<Programme>(*now) : std::nullopt;
    emit shownChanged();
}

void ProgrammeGuide::update()
{
    if (!m_source)
        return;
    // Made once, on the first update that has a source.
    if (!m_minuteTimer) {
        m_minuteTimer = m_source->clock.createTimer(this);
        connect(m_minuteTimer, &ClockTimer::timeout, this, &ProgrammeGuide::redraw);
        m_minuteTimer->start(60000);
    }
    if (m_channelId <= 0) {
        m_programmes.clear();
        m_loading = false;
        // Setting -1 forgets the loaded channel, so a later valid id loads again.
        m_loadedFor = -1;
        redraw();
        return;
    }
    // Only the row's channel id is compared, so a change of playId alone does not reload.
    if (m_loadedFor == m_channelId)
        return;
    m_loadedFor = m_channelId;
    const int played = m_playId > 0 ? m_playId : m_channelId;
    // Each load gets a new request number, and an answer whose number is no longer current is
    // dropped.
    const quint64 request = ++m_request;
    if (const auto cached = m_source->cache.cachedEither(played, m_channelId)) {
        m_programmes = *cached;
        m_loading = false;
        redraw();
        return;
    }
    m_programmes.clear();
    m_loading = true;
    redraw();
    whenFinished(m_source->cache.programmesForEither(played, m_channelId), this, [this, request](const EpgAnswer &a) {
        if (request != m_request)
            return;
        m_programmes = a.programmes;
        m_loading = false;
        redraw();
    });
}
