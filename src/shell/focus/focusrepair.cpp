/*
 * In TV mode, re-homes focus a short while after a page is pushed or replaced. schedule arms two
 * delayed checks for each page route. check moves focus to the first control below the top bar
 * when the window's focus sits on a focus scope.
 */
#include "shell/focus/focusrepair.h"

#include "core/clock.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusutil.h"

#include <QQuickWindow>

#include <algorithm>

namespace {
// Controls under a top bar of this height are left to the page's own bar handling.
constexpr qreal kTopBarHeight = 56;
} // namespace

FocusRepair::FocusRepair(std::function<QQuickItem *()> currentRoute, QObject *parent)
    : QObject(parent), m_currentRoute(std::move(currentRoute))
{
}

void FocusRepair::didPush(QQuickItem *route, bool isPageRoute)
{
    schedule(route, isPageRoute);
}

void FocusRepair::didReplace(QQuickItem *newRoute, bool isPageRoute)
{
    schedule(newRoute, isPageRoute);
}

void FocusRepair::schedule(QQuickItem *route, bool isPageRoute)
{
    if (!isPageRoute || !route || !FocusEnvironment::instance()->tvMode())
        return;
    QPointer<QQuickItem> r(route);
    Clock *clock = FocusEnvironment::instance()->clock();
    // Two checks, because a page may still be building its controls at 400 ms. Each one fires only
    // while this route is still on top, and the QPointer drops it once the route item is deleted.
    for (int delay : {400, 900}) {
        clock->singleShot(delay, this, [this, r] {
            if (r && m_currentRoute && m_currentRoute() == r)
                check(r);
        });
    }
}

void FocusRepair::check(QQuickItem *route)
{
    QQuickWindow *w = route ? route->window() : FocusEnvironment::instance()->window();
    QQuickItem *focus = FocusUtil::primaryFocus(w);
    if (!focus || !(focus->flags() & QQuickItem::ItemIsFocusScope))
        return;
    QList<QQuickItem *> list;
    if (focus->isVisible() && focus->isEnabled()) {
        for (QQuickItem *c : FocusUtil::candidates(focus)) {
            const QRectF r = FocusUtil::sceneRect(c);
            // Skips zero-height controls and any whose top lies inside the top bar; e.g. a control
            // at y 40 is left out, one at y 56 is kept.
            if (r.height() > 0 && r.top() >= kTopBarHeight)
                list.append(c);
        }
    }
    if (list.isEmpty())
        return;
    // Orders by top edge, then left edge; the sort is stable, so equal rectangles keep traversal
    // order.
    std::stable_sort(list.begin(), list.end(), [](QQuickItem *a, QQuickItem *b) {
        const QRectF ra = FocusUtil::sceneRect(a), rb = FocusUtil::sceneRect(b);
        if (ra.top() != rb.top())
            return ra.top() < rb.top();
        return ra.left() < rb.left();
    });
    list.first()->forceActiveFocus(Qt::OtherFocusReason);
}
