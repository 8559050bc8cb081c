/*
 * Tracks focus entering and leaving the wrapper's subtree through itemChange and turns it into
 * frame drawing. With an enclosing FocusHighlightScope, the wrapper registers itself and its
 * corner radius with the scope. Otherwise it raises showOwnFrame and may scroll itself into view
 * after the next frame.
 */
#include "shell/focus/tvfocusable.h"

#include "shell/focus/focushighlightscope.h"
#include "shell/focus/focusutil.h"

TvFocusable::TvFocusable(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope, true);
    // Not tab-focusable and a scope, so FocusUtil never picks the wrapper itself, only the
    // controls inside it.
    setActiveFocusOnTab(false);
}

TvFocusable::~TvFocusable()
{
    // A scope must never keep a removed wrapper as the item it draws for.
    if (m_scope && m_scope->currentItem() == this)
        m_scope->unfocusItem(this);
}

void TvFocusable::setBorderRadius(qreal r)
{
    if (qFuzzyCompare(m_borderRadius, r))
        return;
    m_borderRadius = r;
    Q_EMIT borderRadiusChanged();
}

void TvFocusable::setScrollIntoView(bool on)
{
    if (m_scrollIntoView == on)
        return;
    m_scrollIntoView = on;
    Q_EMIT scrollIntoViewChanged();
}

void TvFocusable::setPadding(qreal p)
{
    if (qFuzzyCompare(m_padding, p))
        return;
    m_padding = p;
    Q_EMIT paddingChanged();
}

FocusHighlightScope *TvFocusable::findScope() const
{
    for (QQuickItem *p = parentItem(); p; p = p->parentItem())
        if (auto *s = qobject_cast<FocusHighlightScope *>(p))
            return s;
    return nullptr;
}

void TvFocusable::refreshFrame()
{
    const bool own = hasActiveFocus() && !(m_scope && m_scope->currentItem() == this);
    if (own == m_showOwnFrame)
        return;
    m_showOwnFrame = own;
    Q_EMIT showOwnFrameChanged();
}

void TvFocusable::itemChange(ItemChange change, const ItemChangeData &data)
{
    // Calls the base first, then reacts; a reparent re-finds the scope so a moved wrapper reports
    // to its new one.
    QQuickItem::itemChange(change, data);
    if (change == ItemActiveFocusHasChanged)
        focusChanged(data.boolValue);
    else if (change == ItemParentHasChanged)
        m_scope = findScope();
}

void TvFocusable::focusChanged(bool inside)
{
    m_scope = findScope();
    if (!m_scope) {
        refreshFrame();
        if (inside && m_scrollIntoView) {
            QPointer<TvFocusable> self(this);
            // Waits a frame so size and position are settled. The QPointer and the size check skip
            // a deleted or zero-sized wrapper, and alignment 0.1 with duration 0 jumps it near the
            // leading edge.
            FocusUtil::afterNextFrame(window(), this, [self] {
                if (self && self->window() && self->width() > 0 && self->height() > 0)
                    FocusUtil::scrollIntoView(self, 0.1, 0);
            });
        }
        return;
    }
    if (inside)
        m_scope->focusItem(this, m_borderRadius);
    else
        m_scope->unfocusItem(this);
    // Refreshed after the scope takes or drops the wrapper, since the scope's currentItem decides
    // the own frame.
    refreshFrame();
}
