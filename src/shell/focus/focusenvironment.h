#pragma once
// What the focus machinery needs from the rest of the application, set by the start-up:
// whether TV mode is on, whether the UI language reads right to left, the clock for every
// retry and key-repeat spacing, where the focus diagnostics go, and the page navigator.
// Tests build their own values here instead of starting the whole application.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <functional>

class Clock;
class QQuickItem;

class FocusEnvironment : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY tvModeChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY rightToLeftChanged)
public:
    static FocusEnvironment *instance();
    static FocusEnvironment *create(QQmlEngine *, QJSEngine *);

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool on);
    bool rightToLeft() const { return m_rightToLeft; }
    void setRightToLeft(bool on);

    // The key as the focused control reads it: Left and Right exchanged in right-to-left layouts.
    Q_INVOKABLE int mirrorArrowKey(int key) const;

    Clock *clock() const;
    void setClock(Clock *clock) { m_clock = clock; }

    // The focus diagnostics ("FOKUS: ", "NAVIGATION: ") are written only while a sink is
    // set; the start-up connects it to the log once the crash log is open.
    void setLogSink(std::function<void(const QString &)> sink) { m_logSink = std::move(sink); }
    bool hasLogSink() const { return bool(m_logSink); }
    void log(const QString &line) const;

    // The window whose frames the retries wait for, when the node in question has none yet.
    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *w) { m_window = w; }

    // The page navigator: can the top page be closed, and close it.
    std::function<bool()> canPopPage;
    std::function<void()> popPage;

Q_SIGNALS:
    void tvModeChanged();
    void rightToLeftChanged();

private:
    // One instance for C++ and QML: without a public default constructor the QML engine
    // takes create() instead of making its own copy.
    FocusEnvironment() = default;
    bool m_tvMode = false;
    bool m_rightToLeft = false;
    Clock *m_clock = nullptr;
    std::function<void(const QString &)> m_logSink;
    QPointer<QQuickWindow> m_window;
};
