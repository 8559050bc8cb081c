/*
 * Keeps one focus frame per scrolling list. focusItem makes the newly focused item the owner,
 * scrolls the list so the owner's centre sits in the middle of the viewport, and starts m_slide, a
 * 0-to-1 timeline that currentRect eases between the old rectangle and the owner's measured one.
 * updateFrame turns that rectangle into the frameRect and frameVisible properties; it runs on
 * every slide step, every owner geometry change, every scroll change and, through the window's
 * afterAnimating signal, every frame. onScrollChanged records the list's offset once per frame, so
 * focusItem can undo a scroll that someone else made in the current frame. unfocusItem keeps the
 * last rectangle so that a focusItem within 100 ms can slide from it.
 */
#include "shell/focus/focushighlightscope.h"

#include "core/clock.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusutil.h"
#include "shell/focus/tvfocusable.h"

#include <QPropertyAnimation>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <cmath>
#include <limits>

namespace {
// Halved so that `now - kFarPast` cannot overflow. As the initial last-move and last-unfocus time
// it makes the first move count as a long pause, and it keeps any saved rectangle from being
// reused.
constexpr qint64 kFarPast = std::numeric_limits<qint64>::min() / 2;
// Default length of the slide and the scroll, and also the upper bound for the shorter key-repeat
// durations.
constexpr int kSlideMs = 170;

// A NaN or infinite coordinate makes a rectangle unusable for interpolation, so it is treated as
// no rectangle.
bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
        && std::isfinite(r.height());
}

// An item counts as laid out only when it is in a window, visible, and of positive width and
// height; a zero-size item would give an empty frame.
bool laidOut(const QQuickItem *item)
{
    return item && item->window() && item->isVisible() && item->width() > 0 && item->height() > 0;
}

// Every timestamp comes from the environment's clock, so whoever sets that clock controls the 250
// ms and 100 ms windows.
qint64 nowMs()
{
    return FocusEnvironment::instance()->clock()->monotonicMs();
}
} // namespace

QEasingCurve easeOutCubicCurve()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1, 1));
    return c;
}

FocusHighlightScope::FocusHighlightScope(QQuickItem *parent)
    : QQuickItem(parent), m_slideCurve(easeOutCubicCurve()), m_lastUnfocusMs(kFarPast),
      m_lastMoveMs(kFarPast)
{
    setClip(true);
    m_slide = new QVariantAnimation(this);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::Linear); // the slide curve is applied when measuring
    // The animation only supplies the raw progress t. Each of its steps re-evaluates the frame
    // through currentRect.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this] { updateFrame(); });
}

FocusHighlightScope::~FocusHighlightScope()
{
    disconnect(m_frameConnection);
    // Stopping it also deletes it, because it was started with DeleteWhenStopped.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
}

void FocusHighlightScope::setController(QQuickItem *flickable)
{
    // Setting the same list again keeps its connections and the settled offset.
    if (m_controller == flickable)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = flickable;
    if (m_controller) {
        // String-based connections are used because the controller is typed as a plain QQuickItem.
        // The object must offer contentX and contentY change signals, as a Flickable does.
        connect(m_controller, SIGNAL(contentYChanged()), this, SLOT(onScrollChanged()));
        connect(m_controller, SIGNAL(contentXChanged()), this, SLOT(onScrollChanged()));
    }
    // An offset recorded for the old list means nothing for the new one. focusItem falls back to
    // the live offset until onScrollChanged records a new one.
    m_settledOffset.reset();
    Q_EMIT controllerChanged();
}

bool FocusHighlightScope::mounted() const
{
    return window() != nullptr;
}

TvFocusable *FocusHighlightScope::currentItem() const
{
    return m_owner.data();
}

QQuickItem *FocusHighlightScope::currentItemObject() const
{
    return m_owner.data();
}

void FocusHighlightScope::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange)
        return;
    // On each scene change the hook on the old window is dropped, and the new window, if there is
    // one, is hooked.
    disconnect(m_frameConnection);
    if (data.window) {
        // The owner is measured anew on every frame, so the frame follows it when the list
        // lays its rows out again without scrolling.
        m_frameConnection = connect(data.window, &QQuickWindow::afterAnimating, this, [this] {
            // Runs while there is an owner, and once more after the owner is gone, so frameVisible
            // can drop to false.
            if (m_owner || m_frameVisible)
                updateFrame();
        });
    }
}

void FocusHighlightScope::onScrollChanged()
{
    if (m_owner)
        updateFrame();
    // Scroll changes are coalesced: at most one re-measure per frame is queued. The offset it
    // records after that frame is the one focusItem treats as settled.
    if (m_remeasurePending)
        return;
    m_remeasurePending = true;
    QPointer<FocusHighlightScope> self(this);
    FocusUtil::afterNextFrame(window(), this, [self] {
        self->m_remeasurePending = false;
        if (self->mounted() && self->m_controller)
            self->m_settledOffset = FocusUtil::scrollOffset(self->m_controller);
    });
}

void FocusHighlightScope::setOwner(TvFocusable *item, qreal radius)
{
    // The previous owner's geometry hooks are dropped first, so its moves no longer redraw the
    // frame.
    for (const auto &c : std::as_const(m_ownerConnections))
        disconnect(c);
    m_ownerConnections.clear();
    TvFocusable *previous = m_owner;
    m_owner = item;
    // Clearing the owner keeps the old radius, so a frame still shown at its last place keeps its
    // corners.
    m_radius = item ? radius : m_radius;
    if (item) {
        for (auto sig : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                         &QQuickItem::heightChanged, &QQuickItem::visibleChanged})
            m_ownerConnections.append(connect(item, sig, this, [this] { updateFrame(); }));
    }
    // The old and the new owner are asked to refresh only when the owner really changes.
    if (previous != item) {
        Q_EMIT currentItemChanged();
        if (previous)
            previous->refreshFrame();
        if (item)
            item->refreshFrame();
    }
}

void FocusHighlightScope::focusItem(TvFocusable *item, qreal radius, int attempt)
{
    // A detached scope or a null item is ignored.
    if (!mounted() || !item)
        return;
    if (!laidOut(item)) {
        // A row that a lazy list has just created may get its size a frame or two later.
        if (attempt < 2) {
            QPointer<TvFocusable> target(item);
            FocusUtil::afterNextFrame(window(), this, [this, target, radius, attempt] {
                // An item that lost focus meanwhile must not become the owner.
                if (target && target->hasActiveFocus())
                    focusItem(target, radius, attempt + 1);
            });
        }
        return;
    }

    std::optional<QRectF> from;
    const qint64 now = nowMs();
    // The slide starts from where the frame stands now, even in the middle of a slide. Without an
    // owner it starts from the rectangle saved by unfocusItem if that was under 100 ms ago: an
    // unfocus at 1000 ms followed by a focus at 1040 ms slides, while a focus at 1120 ms just
    // appears.
    if (m_owner)
        from = currentRect();
    else if (m_savedRect && now - m_lastUnfocusMs < 100)
        from = m_savedRect;

    setOwner(item, radius);

    QQuickItem *content = m_controller ? FocusUtil::contentItemOf(m_controller) : nullptr;
    // Scrolling and sliding happen only for items inside the controller's content. Any other item
    // gets the frame at once, with no slide.
    if (m_controller && m_controller->window() && content && content->isAncestorOf(item)) {
        QObject *list = m_controller;
        const qreal minOff = FocusUtil::minScrollOffset(list);
        const qreal maxOff = FocusUtil::maxScrollOffset(list);
        // Undo a scroll made within this frame by someone else before scrolling ourselves.
        const qreal settled = m_settledOffset.value_or(FocusUtil::scrollOffset(list));
        // A live offset more than half a pixel away from the settled one means the list moved
        // within this frame. It is put back, clamped to the scroll range, before the target is
        // computed.
        if (std::abs(FocusUtil::scrollOffset(list) - settled) > 0.5) {
            if (m_scrollAnimation)
                m_scrollAnimation->stop();
            FocusUtil::setScrollOffset(m_controller, qBound(minOff, settled, maxOff));
        }
        const bool horizontal = FocusUtil::isHorizontal(list);
        const QPointF centre = item->mapToItem(content, QPointF(item->width() / 2, item->height() / 2));
        const qreal viewport = FocusUtil::viewportExtent(list);
        // The target offset centres the item: a centre at 900 in a 600 viewport gives 600, which
        // is then clamped. qMax keeps the upper bound at least minOff when the content is shorter
        // than the viewport.
        const qreal target = qBound(minOff, (horizontal ? centre.x() : centre.y()) - viewport / 2,
                                    qMax(minOff, FocusUtil::maxScrollOffset(list)));

        const qint64 elapsed = now - m_lastMoveMs;
        m_lastMoveMs = now;
        int duration = kSlideMs;
        // Moves closer than 250 ms apart run linear in 1.25 times the gap, bounded to 50–170 ms. A
        // gap of 120 ms gives 150 ms, 30 ms gives 50 ms and 200 ms gives 170 ms.
        if (elapsed < 250) {
            duration = int(qBound<qreal>(50, qreal(elapsed) * 1.25, kSlideMs));
            m_slideCurve = QEasingCurve(QEasingCurve::Linear);
            m_slideLinear = true;
        } else {
            m_slideCurve = easeOutCubicCurve();
            m_slideLinear = false;
        }
        m_slideDuration = duration;
        ++m_moveCounter;

        const qreal current = FocusUtil::scrollOffset(list);
        const qreal distance = std::abs(target - current);
        // The generation lets only the newest scroll's finish clear the target and repaint. A
        // finish from an older animation leaves the target alone.
        const int generation = ++m_scrollGeneration;
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        // A target farther away than one viewport makes the list jump, and the frame appears at
        // the owner with no slide. A distance under half a pixel scrolls nothing.
        if (distance > viewport) {
            FocusUtil::setScrollOffset(m_controller, target);
            m_scrollTarget.reset();
            from.reset();
        } else if (distance >= 0.5) {
            // m_scrollTarget makes measureTarget aim at the owner's position after the scroll, so
            // the frame slides straight there instead of chasing the moving row.
            m_scrollTarget = target;
            auto *anim = new QPropertyAnimation(m_controller, horizontal ? "contentX" : "contentY", this);
            anim->setDuration(duration);
            anim->setEasingCurve(m_slideCurve);
            anim->setEndValue(target);
            QPointer<FocusHighlightScope> self(this);
            connect(anim, &QAbstractAnimation::finished, this, [self, generation] {
                if (self && self->mounted() && self->m_scrollGeneration == generation) {
                    self->m_scrollTarget.reset();
                    self->repaint();
                }
            });
            m_scrollAnimation = anim;
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            m_scrollTarget.reset();
        }
        m_fromRect = from;
        m_slide->stop();
        m_slide->setDuration(duration);
        // Without a start rectangle the slide is set to its end, so currentRect returns the target
        // at once.
        if (!m_fromRect)
            m_slide->setCurrentTime(duration);
        else
            m_slide->start();
        Q_EMIT moved();
    } else {
        // Outside the content, any earlier scroll aim and slide are dropped, so the frame snaps to
        // the owner.
        m_scrollTarget.reset();
        m_fromRect.reset();
        m_slide->stop();
    }
    repaint();
}

void FocusHighlightScope::unfocusItem(TvFocusable *item)
{
    // Only the current owner can unfocus; a late unfocus from an earlier owner is ignored.
    if (!item || item != m_owner)
        return;
    // The frame's current rectangle is saved together with the time, so a focusItem within 100 ms
    // can slide from here.
    m_savedRect = currentRect();
    m_lastUnfocusMs = nowMs();
    m_fromRect.reset();
    setOwner(nullptr, 0);
    if (mounted())
        repaint();
}

std::optional<QRectF> FocusHighlightScope::measureTarget() const
{
    if (!m_owner || !m_owner->window() || !window() || !laidOut(m_owner))
        return std::nullopt;
    // The owner's bounds, mapped into the scope's coordinates.
    QRectF r(m_owner->mapToItem(this, QPointF(0, 0)), QSizeF(m_owner->width(), m_owner->height()));
    if (m_scrollTarget && m_controller) {
        // During the scope's own scroll, the owner is shifted by the live offset minus the target.
        // With offset 100, target 300 and the item at y 500, it is measured at y 300, where it
        // will stand when the scroll ends.
        const qreal shift = FocusUtil::scrollOffset(m_controller) - *m_scrollTarget;
        if (FocusUtil::isHorizontal(m_controller))
            r.translate(shift, 0);
        else
            r.translate(0, shift);
    }
    if (!isFinite(r))
        return std::nullopt;
    return r;
}

std::optional<QRectF> FocusHighlightScope::currentRect() const
{
    const auto target = measureTarget();
    if (!target)
        return std::nullopt;
    // Without a finite start rectangle there is nothing to interpolate.
    if (!m_fromRect || !isFinite(*m_fromRect))
        return target;
    const qreal t = m_slide->currentValue().toReal();
    // Written as !(t >= 1) so that a NaN progress also interpolates, as t = 0. The easing curve is
    // applied here because the animation itself runs linear.
    if (!(t >= 1.0)) {
        const qreal k = m_slideCurve.valueForProgress(std::isnan(t) ? 0.0 : t);
        const QRectF &a = *m_fromRect;
        const QRectF &b = *target;
        auto lerp = [k](qreal x, qreal y) { return x + (y - x) * k; };
        return QRectF(QPointF(lerp(a.left(), b.left()), lerp(a.top(), b.top())),
                      QPointF(lerp(a.right(), b.right()), lerp(a.bottom(), b.bottom())));
    }
    return target;
}

void FocusHighlightScope::repaint()
{
    ++m_repaintCounter;
    updateFrame();
}

void FocusHighlightScope::updateFrame()
{
    const auto r = currentRect();
    const bool visible = r.has_value();
    // Without a rectangle the frame keeps its last place and only turns invisible, so it is hidden
    // where it stood.
    const QRectF rect = r.value_or(m_frameRect);
    // frameChanged fires only when the visibility or the rectangle really changes.
    if (visible == m_frameVisible && rect == m_frameRect)
        return;
    m_frameVisible = visible;
    m_frameRect = rect;
    Q_EMIT frameChanged();
}
