#pragma once
// TvFocusable: the wrapper that makes a control usable with the remote control. It never
// takes focus itself; it is a focus scope so that it knows when focus is anywhere inside its
// child. Inside a FocusHighlightScope it hands its rectangle to the scope, which paints one
// sliding frame for the whole list; elsewhere it shows its own frame (TvFocusable.qml paints
// it from `showOwnFrame`) and, when asked, scrolls itself into view.

#include <QPointer>
#include <QQuickItem>

class FocusHighlightScope;

class TvFocusable : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TvFocusableBase)
    Q_PROPERTY(qreal borderRadius READ borderRadius WRITE setBorderRadius NOTIFY borderRadiusChanged)
    Q_PROPERTY(bool scrollIntoView READ scrollIntoView WRITE setScrollIntoView NOTIFY scrollIntoViewChanged)
    Q_PROPERTY(qreal padding READ padding WRITE setPadding NOTIFY paddingChanged)
    Q_PROPERTY(bool showOwnFrame READ showOwnFrame NOTIFY showOwnFrameChanged)
public:
    explicit TvFocusable(QQuickItem *parent = nullptr);
    ~TvFocusable() override;

    // Corners of the frame; every corner is a circle of 10 px unless set.
    qreal borderRadius() const { return m_borderRadius; }
    void setBorderRadius(qreal r);
    bool scrollIntoView() const { return m_scrollIntoView; }
    void setScrollIntoView(bool on);
    // Space between the frame's 4 px inner line and the child.
    qreal padding() const { return m_padding; }
    void setPadding(qreal p);

    // Focus is inside and no enclosing scope draws the frame for this wrapper.
    bool showOwnFrame() const { return m_showOwnFrame; }

    // The enclosing scope, looked up anew whenever focus changes.
    FocusHighlightScope *scope() const { return m_scope; }
    // Re-evaluates whether the wrapper draws its own frame (the scope calls it when it takes
    // or lets go of this wrapper).
    void refreshFrame();

Q_SIGNALS:
    void borderRadiusChanged();
    void scrollIntoViewChanged();
    void paddingChanged();
    void showOwnFrameChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void focusChanged(bool inside);
    FocusHighlightScope *findScope() const;

    qreal m_borderRadius = 10;
    bool m_scrollIntoView = true;
    qreal m_padding = 4;
    bool m_showOwnFrame = false;
    QPointer<FocusHighlightScope> m_scope;
};
