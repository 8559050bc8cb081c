/*
 * Moves focus among the candidate controls below the navigator by their scene rectangles.
 * handleKey takes only arrow keys, thins out auto-repeats, and acts only when the focused item is
 * one of the candidates; Up and Down go to verticalMove, Left and Right to horizontalMove. When
 * nothing lies beyond in the vertical direction, focus wraps to the opposite edge: with a
 * controller, the flickable is first scrolled to its far end and wrap runs a frame or more later,
 * once the delegates there exist; without one, wrap runs at once.
 */
#include "shell/focus/arrownavigator.h"

#include "core/clock.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focushighlightscope.h"
#include "shell/focus/focusutil.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

using FocusUtil::sceneRect;

ArrowNavigator::ArrowNavigator(QQuickItem *parent) : QQuickItem(parent)
{
    // Kept out of the Tab chain, so it only sees the key events that its focused descendants leave
    // unhandled.
    setActiveFocusOnTab(false);
}

void ArrowNavigator::setController(QQuickItem *flickable)
{
    if (m_controller == flickable)
        return;
    // The equality check above keeps controllerChanged from firing on a repeated assignment of the
    // same item.
    m_controller = flickable;
    // A ListView or GridView would otherwise take the arrow keys itself (it sees them before
    // the navigator does) and move its current index instead of the focus.
    if (m_controller && m_controller->property("keyNavigationEnabled").isValid())
        m_controller->setProperty("keyNavigationEnabled", false);
    Q_EMIT controllerChanged();
}

void ArrowNavigator::setEscapeUp(bool on)
{
    if (m_escapeUp == on)
        return;
    m_escapeUp = on;
    Q_EMIT escapeUpChanged();
}

bool ArrowNavigator::inScope() const
{
    // Any FocusHighlightScope ancestor counts, not just the direct parent. The answer sets the
    // repeat spacing and whether a move scrolls its target into view.
    for (QQuickItem *p = parentItem(); p; p = p->parentItem())
        if (qobject_cast<FocusHighlightScope *>(p))
            return true;
    return false;
}

void ArrowNavigator::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event->key(), event->isAutoRepeat()))
        event->accept();
    else
        event->ignore();
}

bool ArrowNavigator::handleKey(int key, bool isRepeat)
{
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right)
        return false;
    const bool scoped = inScope();
    // Only repeats are throttled, and m_lastRepeatMs is never reset by a fresh press. Inside a
    // scope, with the last accepted repeat at 1000 ms, a repeat at 1030 is swallowed (true, so it
    // does not bubble up) and one at 1050 acts.
    if (isRepeat) {
        const qint64 now = FocusEnvironment::instance()->clock()->nowMs();
        if (now - m_lastRepeatMs < (scoped ? 45 : 100))
            return true;
        m_lastRepeatMs = now;
    }
    QQuickItem *current = FocusUtil::primaryFocus(window());
    const QList<QQuickItem *> all = FocusUtil::candidates(this);
    // With focus outside the candidates, the key is left to the enclosing containers.
    if (all.isEmpty() || !all.contains(current))
        return false;
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        return verticalMove(current, key == Qt::Key_Down, all);
    // A held Left or Right moves only on its first press; the repeats are swallowed.
    if (isRepeat)
        return true;
    return horizontalMove(current, key, all);
}

bool ArrowNavigator::verticalMove(QQuickItem *current, bool down, const QList<QQuickItem *> &all)
{
    const QRectF cur = sceneRect(current);
    struct Entry
    {
        QQuickItem *item;
        QRectF rect;
        qint64 dx;
    };
    // The 2 px slack lets neighbours that overlap the current item slightly still count as above
    // or below it.
    QList<Entry> above, below;
    for (QQuickItem *c : all) {
        if (c == current)
            continue;
        const QRectF r = sceneRect(c);
        const qint64 dx = qRound64(std::abs(r.center().x() - cur.center().x()));
        if (r.bottom() <= cur.top() + 2)
            above.append({c, r, dx});
        else if (r.top() >= cur.bottom() - 2)
            below.append({c, r, dx});
    }
    std::stable_sort(below.begin(), below.end(), [](const Entry &a, const Entry &b) {
        if (a.rect.center().y() != b.rect.center().y())
            return a.rect.center().y() < b.rect.center().y();
        return a.dx < b.dx;
    });
    std::stable_sort(above.begin(), above.end(), [](const Entry &a, const Entry &b) {
        if (a.rect.center().y() != b.rect.center().y())
            return a.rect.center().y() > b.rect.center().y();
        return a.dx < b.dx;
    });
    const QList<Entry> &list = down ? below : above;
    QQuickItem *target = nullptr;
    // The first entry is the nearest row. Among entries that overlap that row vertically by more
    // than 2 px, the smallest horizontal centre distance wins. For a current centre x of 100 and
    // row items centred at 40 and 130, the distances are 60 and 30, so the item at 130 is chosen.
    if (!list.isEmpty()) {
        const QRectF first = list.first().rect;
        const Entry *best = nullptr;
        for (const Entry &e : list) {
            if (e.rect.top() < first.bottom() - 2 && e.rect.bottom() > first.top() + 2)
                if (!best || e.dx < best->dx)
                    best = &e;
        }
        target = best ? best->item : list.first().item;
    }

    // escapeUp lets Up leave the region, but only when nothing lies above.
    if (!target && !down && m_escapeUp)
        return FocusUtil::moveFocus(current, Qt::Key_Up);

    const qreal oldCentreX = cur.center().x();
    // Down scrolls to the start and wraps after one frame. Up scrolls to the end and may wait up
    // to eight frames for a lazily built list to finish growing.
    if (!target) {
        if (m_controller && m_controller->window()) {
            if (down) {
                FocusUtil::setScrollOffset(m_controller, FocusUtil::minScrollOffset(m_controller));
                QPointer<ArrowNavigator> self(this);
                FocusUtil::afterNextFrame(window(), this, [self, oldCentreX] {
                    self->wrap(true, oldCentreX);
                });
            } else {
                FocusUtil::setScrollOffset(m_controller, FocusUtil::maxScrollOffset(m_controller));
                wrapUpAfterFrames(oldCentreX, 8);
            }
        } else {
            wrap(down, oldCentreX);
        }
        return true;
    }

    target->forceActiveFocus(Qt::OtherFocusReason);
    // Outside a highlight scope, the scroll is deferred a frame, and the QPointer drops it if the
    // target is gone or has left its window.
    if (!inScope()) {
        QPointer<QQuickItem> t(target);
        FocusUtil::afterNextFrame(window(), this, [t] {
            if (t && t->window())
                FocusUtil::scrollIntoView(t, 0.5, 150);
        });
    }
    return true;
}

// Each frame in which the offset is still more than 0.5 px short of the maximum, the list is
// scrolled again and another frame is waited for. Starting at 8, that means at most seven
// re-scrolls before wrap runs regardless.
void ArrowNavigator::wrapUpAfterFrames(qreal oldCentreX, int framesLeft)
{
    QPointer<ArrowNavigator> self(this);
    FocusUtil::afterNextFrame(window(), this, [self, oldCentreX, framesLeft] {
        QQuickItem *list = self->m_controller;
        // A lazily built list grows while its last rows are created: follow its end.
        if (list && framesLeft > 1
            && FocusUtil::scrollOffset(list) < FocusUtil::maxScrollOffset(list) - 0.5) {
            FocusUtil::setScrollOffset(list, FocusUtil::maxScrollOffset(list));
            self->wrapUpAfterFrames(oldCentreX, framesLeft - 1);
            return;
        }
        self->wrap(false, oldCentreX);
    });
}

void ArrowNavigator::wrap(bool toTop, qreal oldCentreX)
{
    const QList<QQuickItem *> all = FocusUtil::candidates(this);
    if (all.isEmpty())
        return;
    // First finds the outermost edge over all candidates (the smallest top, or the largest
    // bottom). Then, among the items within 2 px of that edge, it takes the one whose centre is
    // closest to the old centre x.
    qreal edge = toTop ? sceneRect(all.first()).top() : sceneRect(all.first()).bottom();
    for (QQuickItem *c : all) {
        const QRectF r = sceneRect(c);
        edge = toTop ? qMin(edge, r.top()) : qMax(edge, r.bottom());
    }
    QQuickItem *target = nullptr;
    qreal bestDx = 0;
    for (QQuickItem *c : all) {
        const QRectF r = sceneRect(c);
        if (toTop ? r.top() > edge + 2 : r.bottom() < edge - 2)
            continue;
        const qreal dx = std::abs(r.center().x() - oldCentreX);
        if (!target || dx < bestDx) {
            target = c;
            bestDx = dx;
        }
    }
    // If no item passes the edge test, falls back to the first or last candidate in list order.
    if (!target)
        target = toTop ? all.first() : all.last();
    target->forceActiveFocus(Qt::OtherFocusReason);
    if (!inScope() && target->window())
        FocusUtil::scrollIntoView(target, toTop ? 0.0 : 1.0, 0);
}

bool ArrowNavigator::horizontalMove(QQuickItem *current, int key, const QList<QQuickItem *> &all)
{
    const QRectF cur = sceneRect(current);
    QQuickItem *target = nullptr;
    qreal best = 0;
    for (QQuickItem *c : all) {
        if (c == current)
            continue;
        const QRectF r = sceneRect(c);
        // Only items that strictly overlap the current item's vertical span count as being in the
        // same row.
        if (!(r.top() < cur.bottom() && r.bottom() > cur.top()))
            continue;
        // Right takes the smallest left edge at or beyond the current right edge, minus 2 px of
        // slack; Left takes the largest right edge.
        if (key == Qt::Key_Right && r.left() >= cur.right() - 2) {
            if (!target || r.left() < best) {
                target = c;
                best = r.left();
            }
        } else if (key == Qt::Key_Left && r.right() <= cur.left() + 2) {
            if (!target || r.right() > best) {
                target = c;
                best = r.right();
            }
        }
    }
    if (target) {
        target->forceActiveFocus(Qt::OtherFocusReason);
        return true;
    }
    static const QMetaMethod pastEndSignal = QMetaMethod::fromSignal(&ArrowNavigator::pastEnd);
    // pastEnd is emitted only when something is connected to it; otherwise false lets the key
    // bubble up to the containers.
    if (FocusUtil::mirrorArrowKey(key, current) == Qt::Key_Right && isSignalConnected(pastEndSignal)) {
        Q_EMIT pastEnd();
        return true;
    }
    return false;
}
