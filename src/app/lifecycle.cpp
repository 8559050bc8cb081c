#include "app/lifecycle.h"

#include "core/clock.h"
#include "core/log.h"

#include <QGuiApplication>

LifecycleState lifecycleFromQt(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: return LifecycleState::resumed;
    case Qt::ApplicationInactive: return LifecycleState::inactive;
    case Qt::ApplicationHidden: return LifecycleState::hidden;
    case Qt::ApplicationSuspended: return LifecycleState::paused;
    }
    return LifecycleState::inactive;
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
        if (m_lastChecksUs && now - *m_lastChecksUs < kChecksSpacingUs)
            return;
        m_lastChecksUs = now;
        for (const auto &f : resumeChecks)
            f();
    }
}

void AppLifecycleWatcher::attach(QObject *application)
{
    if (auto *app = qobject_cast<QGuiApplication *>(application)) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { handle(lifecycleFromQt(s)); });
    }
    if (auto *core = qobject_cast<QCoreApplication *>(application))
        connect(core, &QCoreApplication::aboutToQuit, this, [this] { handle(LifecycleState::detached); });
}

void logSessionEndClean()
{
    appendLog(QStringLiteral("SITZUNG ENDE sauber"));
}
