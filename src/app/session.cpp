#include "app/session.h"

#include "platform/platform.h"

#include "app/approot.h"
#include "app/telvarapplication.h"
#include "core/applifecycle.h"
#include "core/jsonfile.h"
#include "diagnostics/crashlog.h"
#include "shell/focus/focusenvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>
#include <cstdio>

TelvarSession::TelvarSession(StartupConfig config, QObject *parent)
    : QObject(parent), m_startup(std::make_unique<AppStartup>(std::move(config)))
{
    connect(m_startup.get(), &AppStartup::quitRequested, this, &TelvarSession::quitRequested);
    connect(m_startup.get(), &AppStartup::firstFrame, this, &TelvarSession::firstFrame);
}

TelvarSession::~TelvarSession()
{
    end();
}

QFuture<void> TelvarSession::start()
{
    return m_startup->run();
}

void TelvarSession::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // Closing: players halt and the clean-exit line is logged while everything still exists.
    if (AppLifecycle *lifecycle = m_startup->appLifecycle())
        lifecycle->report(LifecycleState::detached);
    waitForPendingFileWrites();
    CrashLog::flushNow();

    // The pages first: their bindings read the services and the engine's singletons.
    if (AppRoot *root = m_startup->root())
        root->navigator()->clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing may reach into this run from the shared focus layer once it is gone.
    FocusEnvironment *focus = FocusEnvironment::instance();
    focus->canPopPage = nullptr;
    focus->popPage = nullptr;
    focus->setWindow(nullptr);
    m_startup->releaseEngine();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_startup.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What the services wrote on their way out.
    waitForPendingFileWrites();
    CrashLog::flushNow();
}

int runTelvar(int argc, char **argv)
{
    const qint64 atMain = platform::msSinceProcessStart();
    // libmpv renders through OpenGL; the scene graph has to use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setApplicationName(QStringLiteral("Telvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Telvar"));

    TelvarApplication app(argc, argv);
    // libmpv parses numbers with the C library and refuses to start under a locale whose
    // decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");

    int exitCode = 0;
    {
        TelvarSession session(StartupConfig{});
        QObject::connect(&session, &TelvarSession::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        QObject::connect(&session, &TelvarSession::firstFrame, &app, [atMain] {
            // Counted from the start of the process: the loading of the shared libraries
            // before main() belongs to the start-up as much as what follows.
            if (qEnvironmentVariableIsSet("TELVAR_FIRST_FRAME_TIME"))
                std::fprintf(stderr, "first frame after %lld ms from process start (main() at %lld ms)\n",
                             static_cast<long long>(platform::msSinceProcessStart()),
                             static_cast<long long>(atMain));
        });
        AppStartup *startup = session.startup();
        session.start().then(&app, [startup] {
            // Without a root window there is nothing to run.
            if (!startup->engine() || startup->engine()->rootObjects().isEmpty())
                QCoreApplication::exit(1);
        });
        exitCode = app.exec();
        session.end();
    }
    return exitCode;
}
