/*
 * Implements the focus helpers. Candidate search walks the item tree depth-first, and moveFocus
 * scores those candidates by rectangle geometry within a region. The scrolling helpers read and
 * write Flickable properties by name, so any ListView, GridView or Flickable works without a typed
 * dependency. afterNextFrame defers work until a frame has been shown, which lets callers read
 * geometry after layout settles.
 */
#include "shell/focus/focusutil.h"

#include "shell/focus/focuscontainers.h"
#include "shell/focus/focusenvironment.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

namespace FocusUtil {

bool isFocusable(const QQuickItem *item)
{
    return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled()
        && !(item->flags() & QQuickItem::ItemIsFocusScope) && item->window();
}

bool canTakeFocus(const QQuickItem *item)
{
    return item && item->window() && item->isVisible() && item->isEnabled();
}

static void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    const auto children = item->childItems();
    // Depth-first pre-order: a focusable child is added before its own descendants, and the
    // descendants of a focusable child are still searched.
    for (QQuickItem *child : children) {
        // An invisible or disabled subtree holds no control that may take focus.
        if (!child->isVisible() || !child->isEnabled())
            continue;
        if (isFocusable(child))
            out.append(child);
        collect(child, out);
    }
}

QList<QQuickItem *> candidates(QQuickItem *root)
{
    QList<QQuickItem *> out;
    // An invisible or disabled root yields an empty list.
    if (root && root->isVisible() && root->isEnabled())
        collect(root, out);
    return out;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QQuickItem *primaryFocus(const QQuickWindow *window)
{
    return window ? window->activeFocusItem() : nullptr;
}

bool contains(const QQuickItem *ancestor, const QQuickItem *item)
{
    return ancestor && item && (ancestor == item || ancestor->isAncestorOf(item));
}

QQuickItem *regionOf(QQuickItem *item)
{
    // Starts at the parent, so an item that is itself a FocusRegion is not its own region.
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (qobject_cast<FocusRegion *>(p))
            return p;
    return item && item->window() ? item->window()->contentItem() : nullptr;
}

bool moveFocus(QQuickItem *from, int key, QQuickItem *region)
{
    if (!from)
        return false;
    if (!region)
        region = regionOf(from);
    if (!region)
        return false;
    const QRectF cur = sceneRect(from);
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    QQuickItem *best = nullptr;
    bool bestInBand = false;
    qreal bestMain = 0, bestCross = 0;
    for (QQuickItem *c : candidates(region)) {
        if (c == from)
            continue;
        const QRectF r = sceneRect(c);
        const QPointF cc = r.center();
        qreal main = 0;
        // Each arrow keeps only candidates whose centre lies at or beyond the current control's
        // matching edge. main is the gap between facing edges; e.g. Right from x 100–150 to a
        // control at x 200–250 gives main 50.
        switch (key) {
        case Qt::Key_Left:
            if (cc.x() > cur.left())
                continue;
            main = cur.left() - r.right();
            break;
        case Qt::Key_Right:
            if (cc.x() < cur.right())
                continue;
            main = r.left() - cur.right();
            break;
        case Qt::Key_Up:
            if (cc.y() > cur.top())
                continue;
            main = cur.top() - r.bottom();
            break;
        case Qt::Key_Down:
            if (cc.y() < cur.bottom())
                continue;
            main = r.top() - cur.bottom();
            break;
        default:
            // Any key other than the four arrows gives false.
            return false;
        }
        // Overlapping controls have a negative gap; clamping makes them count as touching.
        main = qMax<qreal>(0, main);
        // Controls that share the current row (or column) win over nearer ones beside it.
        const bool inBand = horizontal ? (r.top() < cur.bottom() && r.bottom() > cur.top())
                                       : (r.left() < cur.right() && r.right() > cur.left());
        const qreal cross = horizontal ? std::abs(cc.y() - cur.center().y())
                                       : std::abs(cc.x() - cur.center().x());
        // Ranking: in-band beats out-of-band regardless of distance. Next, a gap smaller by more
        // than 0.5 px wins. Gaps within 0.5 px count as equal, and the smaller centre offset on
        // the cross axis decides. E.g. pressing Right from (100,100,50,50), a control at (400,110)
        // inside the band beats one at (200,300) with a gap of 50.
        const bool better = !best || (inBand && !bestInBand)
            || (inBand == bestInBand
                && (main < bestMain - 0.5 || (std::abs(main - bestMain) <= 0.5 && cross < bestCross)));
        if (better) {
            best = c;
            bestInBand = inBand;
            bestMain = main;
            bestCross = cross;
        }
    }
    if (!best)
        return false;
    best->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> fn)
{
    QObject *ctx = context ? context : window;
    // Without an exposed window no frame will come, so fn runs on the next event-loop turn, bound
    // to ctx when there is one.
    if (!window || !window->isExposed()) {
        if (ctx)
            QTimer::singleShot(0, ctx, std::move(fn));
        else
            QTimer::singleShot(0, std::move(fn));
        return;
    }
    // Shared so the lambda can hold its own connection and disconnect after the first frame, which
    // makes it a one-shot.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, ctx,
        [connection, fn = std::move(fn)] {
            QObject::disconnect(*connection);
            fn();
        },
        Qt::QueuedConnection);
    // Requests a frame so frameSwapped arrives even when nothing in the scene changed.
    window->update();
}

bool isFlickable(const QObject *item)
{
    return item && item->inherits("QQuickFlickable");
}

bool isHorizontal(const QObject *f)
{
    // Checked in order: an orientation property (ListView), then flow (GridView), then whether the
    // content overflows only sideways.
    const QVariant orientation = f->property("orientation");
    if (orientation.isValid())
        return orientation.toInt() == Qt::Horizontal;
    const QVariant flow = f->property("flow");
    if (flow.isValid())
        return flow.toInt() == 1; // GridView.FlowTopToBottom scrolls sideways
    return f->property("contentWidth").toReal() > f->property("width").toReal()
        && f->property("contentHeight").toReal() <= f->property("height").toReal();
}

qreal scrollOffset(const QObject *f)
{
    return f->property(isHorizontal(f) ? "contentX" : "contentY").toReal();
}

void setScrollOffset(QObject *f, qreal offset)
{
    f->setProperty(isHorizontal(f) ? "contentX" : "contentY", offset);
}

qreal minScrollOffset(const QObject *f)
{
    const bool h = isHorizontal(f);
    return f->property(h ? "originX" : "originY").toReal()
        - f->property(h ? "leftMargin" : "topMargin").toReal();
}

qreal maxScrollOffset(const QObject *f)
{
    const bool h = isHorizontal(f);
    // E.g. originY 0, contentHeight 1000, bottomMargin 0 and height 400 give 600. When the content
    // is shorter than the viewport the result drops below the minimum, and the minimum is
    // returned.
    const qreal max = f->property(h ? "originX" : "originY").toReal()
        + f->property(h ? "contentWidth" : "contentHeight").toReal()
        + f->property(h ? "rightMargin" : "bottomMargin").toReal()
        - f->property(h ? "width" : "height").toReal();
    return qMax(minScrollOffset(f), max);
}

qreal viewportExtent(const QObject *f)
{
    return f->property(isHorizontal(f) ? "width" : "height").toReal();
}

QQuickItem *contentItemOf(const QObject *f)
{
    return f->property("contentItem").value<QQuickItem *>();
}

void scrollIntoView(QQuickItem *item, qreal alignment, int durationMs)
{
    if (!item || !item->window())
        return;
    // Walks every enclosing flickable, innermost first, and scrolls each one whose content item
    // contains the item, so nested lists all move.
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!isFlickable(p))
            continue;
        QQuickItem *content = contentItemOf(p);
        if (!content || !content->isAncestorOf(item))
            continue;
        const bool h = isHorizontal(p);
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const qreal leading = h ? r.left() : r.top();
        const qreal extent = h ? r.width() : r.height();
        // E.g. alignment 0.1, viewport 400 and an item at 500 with extent 100 give 500 - 0.1 × 300
        // = 470, which is then clamped to the scrollable range.
        const qreal target = qBound(minScrollOffset(p),
                                    leading - alignment * (viewportExtent(p) - extent),
                                    maxScrollOffset(p));
        if (durationMs <= 0) {
            setScrollOffset(p, target);
        } else {
            // Parented to the flickable and deleted when stopped; it animates from the current
            // offset to target.
            auto *anim = new QPropertyAnimation(p, h ? "contentX" : "contentY", p);
            anim->setDuration(durationMs);
            QEasingCurve ease(QEasingCurve::BezierSpline);
            ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1, 1));
            anim->setEasingCurve(ease);
            anim->setEndValue(target);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

bool isRightToLeft()
{
    return FocusEnvironment::instance()->rightToLeft();
}

int mirrorArrowKey(int key, const QQuickItem *focused)
{
    // Mirroring follows the global direction from isRightToLeft; focused only has to be non-null.
    if (!focused || !isRightToLeft())
        return key;
    if (key == Qt::Key_Left)
        return Qt::Key_Right;
    if (key == Qt::Key_Right)
        return Qt::Key_Left;
    return key;
}

int directionToRail()
{
    return isRightToLeft() ? Qt::Key_Right : Qt::Key_Left;
}

int directionToContent()
{
    return isRightToLeft() ? Qt::Key_Left : Qt::Key_Right;
}

} // namespace FocusUtil
