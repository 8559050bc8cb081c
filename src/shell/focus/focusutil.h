#pragma once
// Small pieces the focus machinery shares: which items count as focusable controls, their
// rectangles, frames to wait for, directional moves, scrolling a control into view, and the
// arrow-key mirroring for right-to-left layouts.
//
// A focusable control is an item with activeFocusOnTab set that is visible, enabled and not
// a focus scope; wrappers, lists and regions are focus scopes and never count themselves.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace FocusUtil {

// A control that arrow keys and focus entry may pick.
bool isFocusable(const QQuickItem *item);
// A node that may be given focus by code: in a window, visible and enabled.
bool canTakeFocus(const QQuickItem *item);
// Focusable controls below `root`, in traversal (child) order.
QList<QQuickItem *> candidates(QQuickItem *root);
// The item's rectangle in window coordinates.
QRectF sceneRect(const QQuickItem *item);
// The item that holds the window's primary focus, or none.
QQuickItem *primaryFocus(const QQuickWindow *window);
// True when `ancestor` is `item` or encloses it.
bool contains(const QQuickItem *ancestor, const QQuickItem *item);

// The focus region enclosing `item` (the nearest FocusRegion above it), else the window's
// root item. Directional moves never leave it.
QQuickItem *regionOf(QQuickItem *item);

// Moves focus from `from` one step in the direction of `key` (Qt::Key_Left/Right/Up/Down)
// to the nearest control of its region; false when there is none.
bool moveFocus(QQuickItem *from, int key, QQuickItem *region = nullptr);

// Runs `fn` after the next frame of `window` has been drawn (asking for that frame), unless
// `context` is gone by then. Without a shown window it runs on the next turn of the event
// loop.
void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> fn);

// Scrolls every enclosing list so that `item` is visible. Alignment 0 puts its leading edge
// at the viewport's leading edge, 1 its trailing edge at the trailing edge, 0.5 centres it;
// a duration of 0 jumps.
void scrollIntoView(QQuickItem *item, qreal alignment, int durationMs);

// Flickable (ListView, GridView, Flickable) helpers, read through the item's properties.
bool isFlickable(const QObject *item);
bool isHorizontal(const QObject *flickable);
qreal scrollOffset(const QObject *flickable);
void setScrollOffset(QObject *flickable, qreal offset);
qreal minScrollOffset(const QObject *flickable);
qreal maxScrollOffset(const QObject *flickable);
qreal viewportExtent(const QObject *flickable);
QQuickItem *contentItemOf(const QObject *flickable);

// True while the UI language reads right to left.
bool isRightToLeft();
// Arrow left and right exchanged when the focused control's layout reads right to left;
// every other key, and every key while nothing holds focus, unchanged.
int mirrorArrowKey(int key, const QQuickItem *focused);
// The direction from the content toward the navigation rail (left, right when mirrored),
// and back.
int directionToRail();
int directionToContent();

} // namespace FocusUtil
