#pragma once
// Wraps a page whose picture plays. While at least one marker on screen is active the display
// stays awake; each marker counts at most once, whichever screen it is on.

#include <QQmlEngine>
#include <QQuickItem>

#include <functional>

class KeepAwakeMarker : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit KeepAwakeMarker(QQuickItem *parent = nullptr);
    ~KeepAwakeMarker() override;

    bool active() const { return m_active; }
    void setActive(bool on);

    // The number of markers on screen whose flag is on.
    static int activeCount();
    // Where the decision goes; the platform's keep-awake unless a test sets its own.
    static void setApplier(std::function<void(bool)> apply);

Q_SIGNALS:
    void activeChanged();

protected:
    void componentComplete() override;

private:
    void update();
    static void applyKeepAwake();

    bool m_active = false;
    bool m_lastActive = false;
    bool m_inserted = false;
};
