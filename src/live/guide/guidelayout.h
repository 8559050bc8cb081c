#pragma once
// The geometry of the TV guide grid as plain functions: the 27-hour window that starts an
// hour before the current hour, x positions at 5 pixels per whole minute, the hour ruler's
// slots with the date at midnight, the cells of one channel's row with their gaps and
// clipping, the channel order with the selected channel first, and the horizontal scroll
// that keeps a span in view.

#include "live/programme.h"
#include "sources/providers/catalogue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace guide {

inline constexpr int kPixelsPerMinute = 5;
inline constexpr int kHours = 27;
inline constexpr int kRowHeight = 56;
inline constexpr int kChannelColumnWidth = 150;
inline constexpr int kRulerHeight = 30;
inline constexpr int kHourWidth = 60 * kPixelsPerMinute;
// The current time stands this far from the left edge when the guide opens.
inline constexpr int kNowInset = 120;
// A search result's start stands this far from the left edge.
inline constexpr int kResultInset = 60;

struct Window
{
    qint64 startMs = 0; // the current local hour minus one hour
    qint64 endMs = 0;   // start plus 27 hours
};

// The window for a moment: the local hour of `nowMs` (minutes and below set to zero) minus
// one hour, and 27 hours from there.
Window windowAt(qint64 nowMs);

// Whole minutes from `fromMs` to `toMs`, cut toward zero.
qint64 wholeMinutes(qint64 fromMs, qint64 toMs);

// x of a time: whole minutes from the window's start, times 5 (negative before it).
int xOf(const Window &window, qint64 timeMs);
int areaWidth(const Window &window);

struct HourSlot
{
    int x = 0;
    QString label; // "13:00", or "24.12. 00:00" at midnight
};
QList<HourSlot> hourSlots(const Window &window);

struct Cell
{
    int programme = 0; // index into the sorted programmes of the row
    int x = 0;
    int width = 0;
};

struct Row
{
    QList<Programme> programmes; // those that touch the window, by start
    QList<Cell> cells;
};

// Keeps the programmes that end after the window's start and begin before its end, sorted by
// start, and lays them out left to right from a cursor at the window's start: a gap of the
// whole minutes up to a programme's clipped start, then a cell of the whole minutes to its
// clipped end. A programme shorter than a minute gets no cell; one that overlaps the previous
// follows it without a gap.
Row layoutRow(const QList<Programme> &programmes, const Window &window);

// The channels with the selected one first, then those after it, then those before it; the
// given order when there is no selection, it is not in the list, or it is already first.
QList<Channel> channelsSelectedFirst(const QList<Channel> &channels, std::optional<int> selectedStreamId);

// The scroll offset nearest to `offset` at which [spanStart, spanEnd) is visible in a view
// `viewWidth` wide (the span's start when it is wider than the view), within 0 and `maxOffset`.
double keepInView(double offset, double viewWidth, double spanStart, double spanEnd, double maxOffset);

// The cell of a row under x, else the nearest one; -1 without cells.
int cellAt(const QList<Cell> &cells, int x);

// "{start}–{end}" in clock times.
QString timeRange(const Programme &programme);

} // namespace guide
