#pragma once
// ArrowNavigator wraps a list, grid or row of TvFocusable controls and moves focus between
// them with the four arrow keys by geometry: Up and Down go to the nearest row above or below
// and there to the control whose centre is horizontally closest; Left and Right to the
// nearest control in the same row. Down wraps from the bottom to the top row and Up from the
// top to the bottom row (a lazily built list is jumped to its far end first), unless
// `escapeUp` lets Up leave the region; `pastEnd` is emitted when the key toward the end of the
// reading direction finds nothing further in the row.
//
// It never takes focus; it sees the key events that the controls inside leave unhandled.
// Held keys act at most every 45 ms inside a FocusHighlightScope, else every 100 ms.

#include <QPointer>
#include <QQuickItem>

class ArrowNavigator : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool escapeUp READ escapeUp WRITE setEscapeUp NOTIFY escapeUpChanged)
public:
    explicit ArrowNavigator(QQuickItem *parent = nullptr);

    QQuickItem *controller() const { return m_controller; }
    void setController(QQuickItem *flickable);
    bool escapeUp() const { return m_escapeUp; }
    void setEscapeUp(bool on);

    // The key handling itself, true when the event is handled.
    bool handleKey(int key, bool isRepeat);

Q_SIGNALS:
    void controllerChanged();
    void escapeUpChanged();
    void pastEnd();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool inScope() const;
    bool verticalMove(QQuickItem *current, bool down, const QList<QQuickItem *> &candidates);
    bool horizontalMove(QQuickItem *current, int key, const QList<QQuickItem *> &candidates);
    void wrap(bool toTop, qreal oldCentreX);
    void wrapUpAfterFrames(qreal oldCentreX, int framesLeft);

    QPointer<QQuickItem> m_controller;
    bool m_escapeUp = false;
    qint64 m_lastRepeatMs = 0;
};
