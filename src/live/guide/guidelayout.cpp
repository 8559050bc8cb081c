/*
 * Computes the guide grid's positions from millisecond times in local time. windowAt fixes the
 * span, wholeMinutes and xOf turn times into pixels, and layoutRow places one channel's programmes
 * inside the span. The other helpers order the channels, pick the cell under a point, steer the
 * scroll offset and format labels. All are stateless, so callers must pass the same Window
 * everywhere for x values to agree.
 */
#include "live/guide/guidelayout.h"

#include <algorithm>
#include <cstdlib>

namespace guide {

Window windowAt(qint64 nowMs)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    // Minutes and seconds are dropped. Example: at 14:37 the hour is 14:00 and the start is 13:00;
    // the end adds a fixed 97,200,000 ms.
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    const QDateTime start = hour.addSecs(-3600);
    return Window{start.toMSecsSinceEpoch(), start.toMSecsSinceEpoch() + qint64(kHours) * 3600 * 1000};
}

qint64 wholeMinutes(qint64 fromMs, qint64 toMs)
{
    // Examples: 119,000 ms gives 1 minute, and -90,000 ms gives -1 minute.
    return (toMs - fromMs) / 60000; // integer division cuts toward zero
}

int xOf(const Window &window, qint64 timeMs)
{
    return int(wholeMinutes(window.startMs, timeMs) * kPixelsPerMinute);
}

int areaWidth(const Window &window)
{
    return xOf(window, window.endMs);
}

QList<HourSlot> hourSlots(const Window &window)
{
    QList<HourSlot> hours;
    // One slot per 3,600,000 ms from the start. x is the slot index times kHourWidth (300), so
    // slots sit at 0, 300, 600 and onward.
    for (qint64 t = window.startMs; t < window.endMs; t += 3600 * 1000) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(t);
        const bool midnight = local.time().hour() == 0 && local.time().minute() == 0;
        hours.append({int(hours.size()) * kHourWidth,
                      midnight ? local.toString(QStringLiteral("dd.MM.")) + QStringLiteral(" 00:00")
                               : formatClockTime(local)});
    }
    return hours;
}

Row layoutRow(const QList<Programme> &programmes, const Window &window)
{
    Row row;
    for (const Programme &p : programmes)
        if (p.endMs > window.startMs && p.startMs < window.endMs)
            row.programmes.append(p);
    std::stable_sort(row.programmes.begin(), row.programmes.end(),
                     [](const Programme &a, const Programme &b) { return a.startMs < b.startMs; });
    qint64 cursor = window.startMs;
    int x = 0;
    for (int i = 0; i < row.programmes.size(); ++i) {
        const Programme &p = row.programmes.at(i);
        // A programme that began before the window or before the cursor gets a zero or negative
        // gap, so no gap is added. Example: window from 13:00 and a programme from 12:30 to 13:45
        // gives left 13:00 and width 225.
        const qint64 left = std::max(p.startMs, window.startMs);
        const qint64 gap = wholeMinutes(cursor, left);
        const qint64 right = std::min(p.endMs, window.endMs);
        const int width = int(wholeMinutes(left, right) * kPixelsPerMinute);
        // Zero width, such as under one minute after clipping, leaves no cell. Cells keep the
        // index into row.programmes, so these indices may skip values.
        if (width <= 0)
            continue; // the cursor stays; so does a gap before it
        if (gap > 0)
            x += int(gap * kPixelsPerMinute);
        row.cells.append({i, x, width});
        x += width;
        cursor = right;
    }
    return row;
}

QList<Channel> channelsSelectedFirst(const QList<Channel> &channels, std::optional<int> selectedStreamId)
{
    if (!selectedStreamId)
        return channels;
    const auto it = std::find_if(channels.cbegin(), channels.cend(),
                                 [id = *selectedStreamId](const Channel &c) { return c.id == id; });
    if (it == channels.cend() || it == channels.cbegin())
        return channels;
    const qsizetype at = it - channels.cbegin();
    return channels.mid(at) + channels.mid(0, at);
}

double keepInView(double offset, double viewWidth, double spanStart, double spanEnd, double maxOffset)
{
    double target = offset;
    // The span's start is aligned to the left edge when the span is wider than the view or starts
    // left of it. It is aligned to the right edge when it ends past the view.
    if (spanEnd - spanStart > viewWidth || spanStart < offset)
        target = spanStart;
    else if (spanEnd > offset + viewWidth)
        target = spanEnd - viewWidth;
    return std::clamp(target, 0.0, std::max(0.0, maxOffset));
}

int cellAt(const QList<Cell> &cells, int x)
{
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < cells.size(); ++i) {
        const Cell &c = cells.at(i);
        if (x >= c.x && x < c.x + c.width)
            return i;
        // The distance runs to the nearer edge of the cell. On a tie the earlier cell is kept,
        // because only a strictly smaller distance replaces it.
        const int distance = x < c.x ? c.x - x : x - (c.x + c.width - 1);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QString timeRange(const Programme &programme)
{
    return formatClockTime(programme.start()) + QStringLiteral("–") + formatClockTime(programme.end());
}

} // namespace guide
