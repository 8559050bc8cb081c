/*
 * Containers that act on the arrow keys their children leave unhandled. Each keyPressEvent accepts
 * when handleKey returns true and ignores the event otherwise, so it travels on to the ancestors.
 * ContentFocusScope registers a callback under its key with the FocusRegistry so that others can
 * put focus into it, and it routes Left toward the categories or the rail. FocusRail moves focus
 * or scrolls its controller on Up and Down and may pop the page on Left. ToolbarEscape routes Up
 * from the content into its section's top row or toolbar.
 */
#include "shell/focus/focuscontainers.h"

#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusutil.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QQuickWindow>

#include <algorithm>

// Returns false for a null node or one that FocusUtil says cannot take focus, so callers can chain
// alternatives with ||.
bool requestFocusIfAttached(QQuickItem *node)
{
    if (!node || !FocusUtil::canTakeFocus(node))
        return false;
    node->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

FocusRegion::FocusRegion(QQuickItem *parent) : QQuickItem(parent)
{
    // As a focus scope, it keeps its own focused child and bounds moveFocus calls that name it as
    // the region.
    setFlag(ItemIsFocusScope, true);
    setActiveFocusOnTab(false);
}

// ---- ContentFocusScope ----

ContentFocusScope::ContentFocusScope(QQuickItem *parent) : FocusRegion(parent)
{
    // Filtering child mouse events lets a press anywhere inside emit activate without taking the
    // event (see childMouseEventFilter).
    setFiltersChildMouseEvents(true);
    setAcceptHoverEvents(true);
}

ContentFocusScope::~ContentFocusScope()
{
    unregisterKey();
}

void ContentFocusScope::setKey(const QString &key)
{
    if (m_key == key)
        return;
    m_key = key;
    // Before completion, componentComplete does the registration. A later key change re-registers
    // the scope under the new key.
    if (isComponentComplete())
        registerKey();
    Q_EMIT keyChanged();
}

void ContentFocusScope::componentComplete()
{
    FocusRegion::componentComplete();
    setObjectName(QStringLiteral("content-") + m_key);
    registerKey();
}

void ContentFocusScope::registerKey()
{
    // Unregisters under m_registeredKey, which still holds the old key after m_key has changed. An
    // empty key leaves the scope unregistered.
    unregisterKey();
    if (m_key.isEmpty())
        return;
    setObjectName(QStringLiteral("content-") + m_key);
    QPointer<ContentFocusScope> self(this);
    m_registeredKey = m_key;
    // The callback holds a QPointer, so it answers false once the scope is destroyed.
    m_handle = FocusRegistry::instance()->registerContent(m_key, [self] {
        return self && self->focusFirst();
    });
}

void ContentFocusScope::unregisterKey()
{
    if (m_handle)
        FocusRegistry::instance()->unregisterContent(m_registeredKey, m_handle);
    m_handle = 0;
}

bool ContentFocusScope::focusFirst()
{
    if (!window())
        return false;
    QList<QQuickItem *> list = FocusUtil::candidates(this);
    if (list.isEmpty())
        return false;
    const bool rtl = FocusUtil::isRightToLeft();
    // Sorted by top, then along the reading direction. Two controls with equal tops and left edges
    // at 10 and 200 give the one at 10 in left-to-right layouts; right-to-left layouts take the
    // larger right edge first.
    std::stable_sort(list.begin(), list.end(), [rtl](QQuickItem *a, QQuickItem *b) {
        const QRectF ra = FocusUtil::sceneRect(a), rb = FocusUtil::sceneRect(b);
        if (ra.top() != rb.top())
            return ra.top() < rb.top();
        return rtl ? ra.right() > rb.right() : ra.left() < rb.left();
    });
    list.first()->forceActiveFocus(Qt::OtherFocusReason);
    Q_EMIT activate();
    return true;
}

void ContentFocusScope::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event->key()))
        event->accept();
    else
        event->ignore();
}

bool ContentFocusScope::handleKey(int key)
{
    QQuickItem *focused = FocusUtil::primaryFocus(window());
    // Only a key that reads as Left for the focused item is handled. Steps, in order: move within
    // the scope toward the rail, then focus the section's categories, then call the rail callback.
    if (FocusUtil::mirrorArrowKey(key, focused) != Qt::Key_Left)
        return false;
    if (focused && focused != this && FocusUtil::moveFocus(focused, FocusUtil::directionToRail(), this))
        return true;
    // From the categories themselves the way leads on to the rail, not back onto them.
    QQuickItem *categories = FocusRegistry::instance()->categoryNode(m_key);
    // Skipping the categories when focus is already inside them keeps Left from landing back on
    // them.
    const bool inCategories = categories && FocusUtil::contains(categories, focused);
    if (!inCategories && FocusRegistry::instance()->focusCategories(m_key))
        return true;
    // The rail callback exists only while the main shell is built in TV mode.
    auto &rail = FocusRegistry::instance()->railFocusCallback;
    if (rail && FocusEnvironment::instance()->tvMode()) {
        rail(false);
        return true;
    }
    return false;
}

bool ContentFocusScope::childMouseEventFilter(QQuickItem *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        Q_EMIT activate();
        break;
    default:
        break;
    }
    // Returning false lets every event reach the content; the filter only observes.
    return false; // every event goes on to the content
}

void ContentFocusScope::hoverEnterEvent(QHoverEvent *event)
{
    Q_EMIT activate();
    // Ignored so the hover and wheel events still reach the content and its ancestors.
    event->ignore();
}

void ContentFocusScope::wheelEvent(QWheelEvent *event)
{
    Q_EMIT activate();
    event->ignore();
}

// ---- FocusRail ----

FocusRail::FocusRail(QQuickItem *parent) : FocusRegion(parent)
{
    setObjectName(QStringLiteral("detail-inhalt"));
}

void FocusRail::setController(QQuickItem *flickable)
{
    if (m_controller == flickable)
        return;
    m_controller = flickable;
    Q_EMIT controllerChanged();
}

void FocusRail::setHandleKeys(bool on)
{
    if (m_handleKeys == on)
        return;
    m_handleKeys = on;
    Q_EMIT handleKeysChanged();
}

void FocusRail::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeated keys are never handled here, so a held key always bubbles on.
    if (!event->isAutoRepeat() && handleKey(event->key()))
        event->accept();
    else
        event->ignore();
}

bool FocusRail::handleKey(int rawKey)
{
    if (!m_handleKeys)
        return false;
    QQuickItem *focused = FocusUtil::primaryFocus(window());
    const int key = FocusUtil::mirrorArrowKey(rawKey, focused);
    const bool inside = focused && focused != this && FocusUtil::contains(this, focused);
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (inside && FocusUtil::moveFocus(focused, key, this))
            return true;
        if (m_controller && m_controller->window()) {
            const qreal current = FocusUtil::scrollOffset(m_controller);
            // Scrolls by 320 px, clamped to [0, max]. From offset 100, Up targets 0 and animates.
            // At offset 0 the difference is below 1, so nothing animates and Up falls through to
            // the top-bar step.
            const qreal target = qBound<qreal>(0, current + (key == Qt::Key_Up ? -320 : 320),
                                               FocusUtil::maxScrollOffset(m_controller));
            if (std::abs(target - current) >= 1) {
                // The animated property follows the controller's orientation, and
                // DeleteWhenStopped frees the animation when it ends.
                auto *anim = new QPropertyAnimation(
                    m_controller, FocusUtil::isHorizontal(m_controller) ? "contentX" : "contentY", this);
                anim->setDuration(220);
                QEasingCurve ease(QEasingCurve::BezierSpline);
                ease.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
                anim->setEasingCurve(ease);
                anim->setEndValue(target);
                anim->start(QAbstractAnimation::DeleteWhenStopped);
                return true;
            }
        }
        if (key == Qt::Key_Up) {
            // Up at the top of the page: into the page's top bar, if the page has one.
            QQuickItem *outer = FocusUtil::regionOf(this);
            QQuickItem *from = inside ? focused : this;
            if (outer && FocusUtil::moveFocus(from, Qt::Key_Up, outer))
                return true;
        }
        return false;
    }
    if (key == Qt::Key_Left) {
        if (inside && FocusUtil::moveFocus(focused, FocusUtil::directionToRail(), this))
            return true;
        auto *env = FocusEnvironment::instance();
        // Both callbacks are checked before being called. Popping counts as handled even when
        // popPage is unset.
        if (env->canPopPage && env->canPopPage()) {
            if (env->popPage)
                env->popPage();
            return true;
        }
    }
    return false;
}

// ---- ToolbarEscape ----

ToolbarEscape::ToolbarEscape(QQuickItem *parent) : QQuickItem(parent)
{
    setActiveFocusOnTab(false);
}

void ToolbarEscape::setSectionKey(const QString &key)
{
    if (m_sectionKey == key)
        return;
    m_sectionKey = key;
    Q_EMIT sectionKeyChanged();
}

void ToolbarEscape::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event->key()))
        event->accept();
    else
        event->ignore();
}

bool ToolbarEscape::handleKey(int key)
{
    if (key != Qt::Key_Up)
        return false;
    QQuickItem *focused = FocusUtil::primaryFocus(window());
    // Up from outside this item is left alone.
    if (!focused || !isAncestorOf(focused))
        return false;
    FocusRegistry *reg = FocusRegistry::instance();
    QQuickItem *topRow = reg->lookup(m_sectionKey);
    QQuickItem *toolbar = reg->toolbarNode(m_sectionKey);
    if (topRow && FocusUtil::contains(topRow, focused)) {
        // Returns true even when the toolbar cannot take focus, so Up from the top row never
        // bubbles further.
        requestFocusIfAttached(toolbar);
        return true;
    }
    // A focused item that is itself a focus scope skips the directional move and goes straight to
    // the top row or toolbar.
    if (!(focused->flags() & ItemIsFocusScope) && FocusUtil::moveFocus(focused, Qt::Key_Up))
        return true;
    return requestFocusIfAttached(topRow) || requestFocusIfAttached(toolbar);
}
