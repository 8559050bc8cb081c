#pragma once
// FocusHighlightScope wraps one scrolling list or grid and draws a single focus frame for all
// TvFocusable items inside it. When focus moves from one item to the next, the frame slides
// from the old rectangle to the new one while the list scrolls the new item to the middle of
// the viewport. Moves that follow each other within 250 ms (a held key) slide and scroll
// linearly in 1.25 times the key interval, so the frame keeps pace with the remote.
//
// The frame is painted by FocusHighlightScope.qml from `frameRect`, `frameVisible` and
// `frameRadius`, on a layer above the list that takes no pointer input; the list itself is
// never repainted for the frame.

#include <QEasingCurve>
#include <QPointer>
#include <QQuickItem>

#include <optional>

class QPropertyAnimation;
class QVariantAnimation;
class TvFocusable;

class FocusHighlightScope : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FocusHighlightScopeBase)
    Q_PROPERTY(QQuickItem *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QRectF frameRect READ frameRect NOTIFY frameChanged)
    Q_PROPERTY(bool frameVisible READ frameVisible NOTIFY frameChanged)
    Q_PROPERTY(qreal frameRadius READ frameRadius NOTIFY frameChanged)
    Q_PROPERTY(QQuickItem *currentItem READ currentItemObject NOTIFY currentItemChanged)
    Q_PROPERTY(int slideDuration READ slideDuration NOTIFY moved)
    Q_PROPERTY(bool slideLinear READ slideLinear NOTIFY moved)
    Q_PROPERTY(int moveCounter READ moveCounter NOTIFY moved)
    Q_PROPERTY(int repaintCounter READ repaintCounter NOTIFY frameChanged)
public:
    explicit FocusHighlightScope(QQuickItem *parent = nullptr);
    ~FocusHighlightScope() override;

    // The list or grid (a Flickable) the scope scrolls.
    QQuickItem *controller() const { return m_controller; }
    void setController(QQuickItem *flickable);

    // An item gained focus; `attempt` counts the frames waited for its layout.
    void focusItem(TvFocusable *item, qreal radius, int attempt = 0);
    // An item lost focus.
    void unfocusItem(TvFocusable *item);
    TvFocusable *currentItem() const;
    QQuickItem *currentItemObject() const;

    // The owner's rectangle now, aimed at where it will stand when the scope's own scroll
    // arrives; none without a laid-out owner.
    std::optional<QRectF> measureTarget() const;
    // Where the frame stands now (the slide interpolated), in the scope's coordinates.
    std::optional<QRectF> currentRect() const;

    QRectF frameRect() const { return m_frameRect; }
    bool frameVisible() const { return m_frameVisible; }
    qreal frameRadius() const { return m_radius; }
    int slideDuration() const { return m_slideDuration; }
    bool slideLinear() const { return m_slideLinear; }
    int moveCounter() const { return m_moveCounter; }
    int repaintCounter() const { return m_repaintCounter; }
    std::optional<qreal> settledOffset() const { return m_settledOffset; }
    std::optional<qreal> scrollTarget() const { return m_scrollTarget; }

Q_SIGNALS:
    void controllerChanged();
    void frameChanged();
    void currentItemChanged();
    void moved();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private Q_SLOTS:
    void onScrollChanged();

private:
    void repaint();
    void updateFrame();
    bool mounted() const;
    void setOwner(TvFocusable *item, qreal radius);

    QPointer<QQuickItem> m_controller;
    QPointer<TvFocusable> m_owner;
    qreal m_radius = 0;
    std::optional<qreal> m_scrollTarget;
    int m_scrollGeneration = 0;
    std::optional<qreal> m_settledOffset;
    bool m_remeasurePending = false;
    QVariantAnimation *m_slide = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    QEasingCurve m_slideCurve;
    std::optional<QRectF> m_fromRect;
    std::optional<QRectF> m_savedRect;
    qint64 m_lastUnfocusMs;
    qint64 m_lastMoveMs;
    int m_slideDuration = 170;
    bool m_slideLinear = false;
    int m_moveCounter = 0;
    int m_repaintCounter = 0;
    QRectF m_frameRect;
    bool m_frameVisible = false;
    QMetaObject::Connection m_frameConnection;
    QList<QMetaObject::Connection> m_ownerConnections;
};

// The ease-out cubic curve (0.215, 0.61, 0.355, 1.0) of the slide and the scroll.
QEasingCurve easeOutCubicCurve();
