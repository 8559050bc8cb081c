/*
 * Turns Qt's application state and window visibility into one lifecycle state and acts on it.
 * LifecycleFeed reads both at follow and at each change, and reports the result to AppLifecycle.
 * AppLifecycleWatcher, attached to the changed signal, runs the background callbacks, logs a clean
 * end on detach, and spaces out the resume checks.
 */
#include "app/lifecycle.h"

#include "core/clock.h"
#include "core/log.h"

#include <QGuiApplication>

LifecycleState lifecycleFrom(Qt::ApplicationState application, QWindow::Visibility window)
{
    if (window == QWindow::Minimized || window == QWindow::Hidden || application == Qt::ApplicationHidden
        || application == Qt::ApplicationSuspended)
        return LifecycleState::paused;
    // A visible window in an application that is neither active nor hidden nor suspended, such as
    // Qt::ApplicationInactive, gives inactive.
    return application == Qt::ApplicationActive ? LifecycleState::resumed : LifecycleState::inactive;
}

LifecycleFeed::LifecycleFeed(AppLifecycle *lifecycle, QObject *parent) : QObject(parent), m_lifecycle(lifecycle) {}

void LifecycleFeed::follow(QGuiApplication *application, QWindow *window)
{
    m_application = application;
    m_window = window;
    if (application)
        connect(application, &QGuiApplication::applicationStateChanged, this, &LifecycleFeed::update);
    if (window)
        connect(window, &QWindow::visibilityChanged, this, &LifecycleFeed::update);
    // Reporting at once gives the lifecycle its first state without waiting for a change.
    update();
}

void LifecycleFeed::update()
{
    const Qt::ApplicationState app = m_application ? m_application->applicationState() : Qt::ApplicationActive;
    // Before the window is shown for the first time it is not the background yet.
    const QWindow::Visibility window = m_window ? m_window->visibility() : QWindow::Windowed;
    m_lifecycle->report(lifecycleFrom(app, window));
}

AppLifecycleWatcher::AppLifecycleWatcher(Clock *clock, QObject *parent) : QObject(parent), m_clock(clock) {}

void AppLifecycleWatcher::handle(LifecycleState state)
{
    if (state == LifecycleState::paused || state == LifecycleState::detached) {
        for (const auto &f : onBackground)
            f();
    }
    if (state == LifecycleState::detached)
        logSessionEndClean();
    if (state == LifecycleState::resumed) {
        const qint64 now = m_clock->nowUs();
        // The first resume always runs the checks. A resume within the spacing skips them rather
        // than postponing them, and the time is stored only when they run, so the spacing counts
        // from the last run.
        if (m_lastChecksUs && now - *m_lastChecksUs < kChecksSpacingUs)
            return;
        m_lastChecksUs = now;
        for (const auto &f : resumeChecks)
            f();
    }
}

void AppLifecycleWatcher::attach(AppLifecycle *lifecycle)
{
    connect(lifecycle, &AppLifecycle::changed, this, &AppLifecycleWatcher::handle);
}

void logSessionEndClean()
{
    appendLog(QStringLiteral("SITZUNG ENDE sauber"));
}
