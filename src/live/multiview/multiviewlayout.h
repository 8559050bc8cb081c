#pragma once
// The pure rules of multiview: what a tile plays, the layouts and where their places lie,
// which place an arrow key reaches, how the small places close ranks, why a tile failed and
// how its time reads. The screen (MultiviewScreen) applies them.

#include <QList>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

enum class MultiviewKind { live, film, episode };

// One thing to show in a tile.
struct MultiviewSource
{
    MultiviewKind kind = MultiviewKind::live;
    QString title;
    QString url; // as the catalogue holds it, before the host rewrite
    std::optional<qint64> startMs; // none for live sources
};

enum class MultiviewLayout { pictureInPicture, sideBySide, oneLargeTwoSmall, grid, maximised };
enum class TileState { loading, running, failed };
enum class TileError { providerRefused, tryOtherPath, deviceFull, other };
enum class TileDirection { left, right, up, down };

// The names the log writes: "bildImBild" …, "anbieterLehntAb" …
QString layoutLogName(MultiviewLayout layout);
QString tileErrorName(TileError error);

namespace Multiview {
constexpr int kPlaces = 4;

// The manual setting held to 2..4 (0 = automatic gives 2).
int clampCount(int manual);
int visibleTiles(MultiviewLayout layout, int limit);
// The layouts the picker and the layout key offer for the limit (never `maximised`).
QList<MultiviewLayout> choices(int limit);
MultiviewLayout next(MultiviewLayout layout, int limit);
// The layout a screen opens with for `count` sources.
MultiviewLayout startingLayout(int count, int limit);
// The rectangles of the places as fractions of the stage; `aspect` is width / height
// (16/9 when not above 0).
QList<QRectF> tileRects(MultiviewLayout layout, double aspect);
int neighbourTile(MultiviewLayout layout, int place, TileDirection direction, int visible);
// Whether a place is drawn small (and so decodes into the small output).
bool isSmallPlace(MultiviewLayout layout, int place);
// The new order of the four places in `maximised`: place 0, the occupied small places,
// the empty small places, then the hidden ones — each group in its order.
std::array<int, kPlaces> compactedOrder(const std::array<bool, kPlaces> &occupied, int visible);
TileError classifyTileError(const QString &text, bool othersRunning);
// 65 s -> "1:05", 3725 s -> "1:02:05".
QString formatTileTime(qint64 ms);
} // namespace Multiview
