#pragma once
// The application-wide lifecycle watcher: flushes data when the app goes to the background
// or closes, and runs the server checks when it comes back (at most once per 5 minutes).
// The flushes and checks are registered by the start-up as their services exist.
//
// Also the feed of the lifecycle from the toolkit: the application's state together with
// the root window's visibility, because a desktop system reports a minimised or hidden window
// only through the window.

#include "core/applifecycle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QGuiApplication>
#include <QWindow>

#include <functional>
#include <optional>

class Clock;

// The state the toolkit's values stand for: a minimised or hidden window, or an application
// the system hid or suspended, is paused; else an active application is resumed and any
// other inactive.
LifecycleState lifecycleFrom(Qt::ApplicationState application, QWindow::Visibility window);

class LifecycleFeed : public QObject
{
    Q_OBJECT
public:
    explicit LifecycleFeed(AppLifecycle *lifecycle, QObject *parent = nullptr);
    // Reports the current state at once and every change from then on.
    void follow(QGuiApplication *application, QWindow *window);

private:
    void update();
    AppLifecycle *m_lifecycle;
    QPointer<QGuiApplication> m_application;
    QPointer<QWindow> m_window;
};

class AppLifecycleWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kChecksSpacingUs = 300LL * 1000 * 1000;

    explicit AppLifecycleWatcher(Clock *clock, QObject *parent = nullptr);

    // Started without waiting when the app is paused or closes (sync flush, guide save).
    QList<std::function<void()>> onBackground;
    // Started without waiting, in order, on a resume (sync revision, remote setup, chat).
    QList<std::function<void()>> resumeChecks;

    void handle(LifecycleState state);
    std::optional<qint64> lastChecksUs() const { return m_lastChecksUs; }

    // Follows the application's lifecycle.
    void attach(AppLifecycle *lifecycle);

private:
    Clock *m_clock;
    std::optional<qint64> m_lastChecksUs;
};

void logSessionEndClean();
