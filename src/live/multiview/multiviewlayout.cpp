/*
 * Turns multiview choices into numbers: log names for layouts and tile errors, how many places
 * each layout has, which layouts a device limit allows, place rectangles as fractions of the
 * stage, arrow-key moves between places, the order that closes gaps among maximised small places,
 * error classification from a player's message, and tile clock text. Every function is pure and
 * standalone; `tileRects` feeds `neighbourTile`, and `placesOf` feeds `visibleTiles`, `choices`
 * and so `next`.
 */
#include "live/multiview/multiviewlayout.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

QString layoutLogName(MultiviewLayout layout)
{
    switch (layout) {
    case MultiviewLayout::pictureInPicture: return QStringLiteral("bildImBild");
    case MultiviewLayout::sideBySide: return QStringLiteral("nebeneinander");
    case MultiviewLayout::oneLargeTwoSmall: return QStringLiteral("einsGrossZweiKlein");
    case MultiviewLayout::grid: return QStringLiteral("raster");
    case MultiviewLayout::maximised: return QStringLiteral("maximiert");
    }
    // Reached only for a value outside the enumerators, which yields an empty name.
    return {};
}

QString tileErrorName(TileError error)
{
    switch (error) {
    case TileError::providerRefused: return QStringLiteral("anbieterLehntAb");
    case TileError::tryOtherPath: return QStringLiteral("anderenUnterbauVersuchen");
    case TileError::deviceFull: return QStringLiteral("geraetVoll");
    case TileError::other: return QStringLiteral("sonstiges");
    }
    return {};
}

namespace Multiview {

int clampCount(int manual)
{
    return std::clamp(manual, 2, 4);
}

static int placesOf(MultiviewLayout layout)
{
    switch (layout) {
    case MultiviewLayout::pictureInPicture:
    case MultiviewLayout::sideBySide: return 2;
    case MultiviewLayout::oneLargeTwoSmall: return 3;
    case MultiviewLayout::grid:
    case MultiviewLayout::maximised: return 4;
    }
    return 2;
}

// `maximised` shows as many places as the limit allows (2 to 4); every other layout shows its
// fixed place count.
int visibleTiles(MultiviewLayout layout, int limit)
{
    if (layout == MultiviewLayout::maximised)
        return std::clamp(limit, 2, 4);
    return placesOf(layout);
}

// The order of this list is the order `next` cycles through, e.g. limit 3 offers pictureInPicture,
// sideBySide, oneLargeTwoSmall.
QList<MultiviewLayout> choices(int limit)
{
    QList<MultiviewLayout> out;
    for (auto layout : {MultiviewLayout::pictureInPicture, MultiviewLayout::sideBySide,
                        MultiviewLayout::oneLargeTwoSmall, MultiviewLayout::grid})
        if (placesOf(layout) <= limit)
            out << layout;
    return out;
}

MultiviewLayout next(MultiviewLayout layout, int limit)
{
    const QList<MultiviewLayout> list = choices(limit);
    if (list.isEmpty())
        return MultiviewLayout::pictureInPicture;
    const qsizetype at = list.indexOf(layout);
    // A layout not on offer, such as `maximised`, restarts the cycle at the first choice.
    if (at < 0)
        return list.first();
    return list.at((at + 1) % list.size());
}

MultiviewLayout startingLayout(int count, int limit)
{
    // Four or more sources under a limit of 3 fall through to pictureInPicture, not
    // oneLargeTwoSmall.
    if (count >= 4 && limit == 4)
        return MultiviewLayout::grid;
    if (count == 3 && limit >= 3)
        return MultiviewLayout::oneLargeTwoSmall;
    return MultiviewLayout::pictureInPicture;
}

static QRectF box(double left, double top, double right, double bottom)
{
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QList<QRectF> tileRects(MultiviewLayout layout, double aspect)
{
    if (!(aspect > 0))
        aspect = 16.0 / 9.0;
    // The margin is scaled by the aspect so that, in pixels, the bottom gap equals the 0.025-wide
    // right gap: at 16/9, m is about 0.044 of the height.
    const double m = 0.025 * aspect;
    switch (layout) {
    case MultiviewLayout::pictureInPicture: {
        // The height fraction is scaled the same way, so the small tile stays 16:9 in pixels; at
        // 16/9 it is 0.32 of the height and 0.32 of the width.
        const double h = 0.32 * aspect * 9.0 / 16.0;
        return {box(0, 0, 1, 1), box(0.655, 1 - m - h, 0.975, 1 - m)};
    }
    case MultiviewLayout::sideBySide:
        return {box(0, 0, 0.5, 1), box(0.5, 0, 1, 1)};
    case MultiviewLayout::oneLargeTwoSmall:
        return {box(0, 0, 2.0 / 3.0, 1), box(2.0 / 3.0, 0, 1, 0.5), box(2.0 / 3.0, 0.5, 1, 1)};
    case MultiviewLayout::grid:
        return {box(0, 0, 0.5, 0.5), box(0.5, 0, 1, 0.5), box(0, 0.5, 0.5, 1), box(0.5, 0.5, 1, 1)};
    case MultiviewLayout::maximised: {
        const double h = 0.24 * aspect * 9.0 / 16.0;
        QList<QRectF> out{box(0, 0, 1, 1)};
        for (int k = 1; k <= 3; ++k) {
            // Small tiles run right to left: k=1 spans 0.735–0.975, k=2 0.48–0.72, k=3
            // 0.225–0.465, with 0.015 between them.
            const double left = 0.975 - k * 0.24 - (k - 1) * 0.015;
            out << box(left, 1 - m - h, left + 0.24, 1 - m);
        }
        return out;
    }
    }
    return {};
}

int neighbourTile(MultiviewLayout layout, int place, TileDirection direction, int visible)
{
    // Rectangles at 16/9 suffice here, because only the relative positions of the centres are
    // compared.
    const QList<QRectF> rects = tileRects(layout, 16.0 / 9.0);
    const int n = std::min<int>(visible, int(rects.size()));
    if (place < 0 || place >= n)
        return place;
    if (layout == MultiviewLayout::maximised) {
        if (place == 0)
            return direction == TileDirection::down && n > 1 ? 1 : 0;
        switch (direction) {
        case TileDirection::up: return 0;
        // Because place 1 is the rightmost small tile, moving right lowers the index and moving
        // left raises it, stopping at either end.
        case TileDirection::right: return std::max(1, place - 1);
        case TileDirection::left: return place + 1 < n ? place + 1 : place;
        case TileDirection::down: return place;
        }
        return place;
    }
    if (layout == MultiviewLayout::pictureInPicture) {
        if (n <= 1)
            return place;
        if (place == 0 && (direction == TileDirection::right || direction == TileDirection::down))
            return 1;
        if (place == 1 && (direction == TileDirection::left || direction == TileDirection::up))
            return 0;
        return place;
    }
    // Other layouts pick, among the centres lying more than 0.01 in the direction, the one with
    // the least distance along the axis plus twice the distance across it; for example, moving
    // right from grid place 0 scores place 1 at 0.5 and place 3 at 1.5, so place 1 wins.
    const QPointF from = rects.at(place).center();
    int best = place;
    double bestScore = 0;
    for (int i = 0; i < n; ++i) {
        if (i == place)
            continue;
        const QPointF to = rects.at(i).center();
        const double dx = to.x() - from.x();
        const double dy = to.y() - from.y();
        bool inDirection = false;
        double score = 0;
        switch (direction) {
        case TileDirection::left: inDirection = dx < -0.01; score = std::abs(dx) + 2 * std::abs(dy); break;
        case TileDirection::right: inDirection = dx > 0.01; score = std::abs(dx) + 2 * std::abs(dy); break;
        case TileDirection::up: inDirection = dy < -0.01; score = std::abs(dy) + 2 * std::abs(dx); break;
        case TileDirection::down: inDirection = dy > 0.01; score = std::abs(dy) + 2 * std::abs(dx); break;
        }
        if (!inDirection)
            continue;
        // On a tie the lower index keeps the place, and with no tile in the direction the focus
        // stays put.
        if (best == place || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

bool isSmallPlace(MultiviewLayout layout, int place)
{
    return (layout == MultiviewLayout::pictureInPicture && place == 1)
        || (layout == MultiviewLayout::maximised && place >= 1);
}

std::array<int, kPlaces> compactedOrder(const std::array<bool, kPlaces> &occupied, int visible)
{
    // Place 0 always comes first; only places 1 up to `visible`−1 are sorted by occupancy, for
    // example occupied {0,0,1,0} with visible 4 gives 0,2,1,3.
    visible = std::clamp(visible, 1, kPlaces);
    std::array<int, kPlaces> order{};
    int at = 0;
    order[at++] = 0;
    for (int i = 1; i < visible; ++i)
        if (occupied[i])
            order[at++] = i;
    for (int i = 1; i < visible; ++i)
        if (!occupied[i])
            order[at++] = i;
    for (int i = visible; i < kPlaces; ++i)
        order[at++] = i;
    return order;
}

TileError classifyTileError(const QString &text, bool othersRunning)
{
    static const QRegularExpression refusal(QStringLiteral("\\b(401|403|429|458|509)\\b"));
    // Upper-casing makes every match below case-insensitive.
    const QString upper = text.toUpper();
    // A refusal needs both one of the listed codes as a whole word and a word naming an HTTP
    // status; a bare code alone does not count.
    if (refusal.match(upper).hasMatch()
        && (upper.contains(QLatin1String("HTTP")) || upper.contains(QLatin1String("RESPONSE CODE"))
            || upper.contains(QLatin1String("STATUS"))))
        return TileError::providerRefused;
    for (const char *word : {"DECOD", "NO_EXCEEDS_CAPABILITIES", "MEDIACODEC", "HWDEC", "INSUFFICIENT_RESOURCES",
                             "NO_MEMORY"})
        if (upper.contains(QLatin1String(word)))
            return othersRunning ? TileError::deviceFull : TileError::tryOtherPath;
    return TileError::other;
}

QString formatTileTime(qint64 ms)
{
    // Negative times are clamped to zero, so they read "0:00"; 59999 ms truncates to 59 s, "0:59".
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s));
    return QStringLiteral("%1:%2").arg(m).arg(two(s));
}

} // namespace Multiview
