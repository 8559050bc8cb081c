#pragma once
// Focus regions and the containers that decide what the arrow keys do at their edges.
//
// FocusRegion: a focus scope that bounds directional moves (a page, the rail, a section).
// ContentFocusScope: the content of a section or settings group; registers how focus is put
//   into it and sends Left at its edge on to the section's categories or to the rail.
// FocusRail: the scrolling column of a detail page; Up and Down move between controls or
//   scroll the page in steps of 320 px, Left at the edge leaves toward the rail or closes it.
// ToolbarEscape: gives Up a way out of the content's top row into the section's toolbar.
//
// They only see the keys that the controls and navigators inside left unhandled.

#include <QPointer>
#include <QQuickItem>

#include "shell/focus/focusregistry.h"

class FocusRegion : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FocusRegion(QQuickItem *parent = nullptr);
};

class ContentFocusScope : public FocusRegion
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
public:
    explicit ContentFocusScope(QQuickItem *parent = nullptr);
    ~ContentFocusScope() override;

    QString key() const { return m_key; }
    void setKey(const QString &key);

    // Focuses the first control of the content (top first; on one line, the one at the start
    // of the reading direction); false when there is none.
    Q_INVOKABLE bool focusFirst();
    bool handleKey(int key);

Q_SIGNALS:
    void keyChanged();
    // Focus was put into the content by the registry, or the pointer touched it.
    void activate();

protected:
    void componentComplete() override;
    void keyPressEvent(QKeyEvent *event) override;
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void registerKey();
    void unregisterKey();

    QString m_key;
    QString m_registeredKey;
    FocusRegistry::Handle m_handle = 0;
};

class FocusRail : public FocusRegion
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool handleKeys READ handleKeys WRITE setHandleKeys NOTIFY handleKeysChanged)
public:
    explicit FocusRail(QQuickItem *parent = nullptr);

    QQuickItem *controller() const { return m_controller; }
    void setController(QQuickItem *flickable);
    bool handleKeys() const { return m_handleKeys; }
    void setHandleKeys(bool on);
    bool handleKey(int key);

Q_SIGNALS:
    void controllerChanged();
    void handleKeysChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QQuickItem> m_controller;
    bool m_handleKeys = true;
};

class ToolbarEscape : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sectionKey READ sectionKey WRITE setSectionKey NOTIFY sectionKeyChanged)
public:
    explicit ToolbarEscape(QQuickItem *parent = nullptr);

    QString sectionKey() const { return m_sectionKey; }
    void setSectionKey(const QString &key);
    bool handleKey(int key);

Q_SIGNALS:
    void sectionKeyChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_sectionKey;
};

// Focuses `node` when it is attached and can take focus.
bool requestFocusIfAttached(QQuickItem *node);
