#include "app/startup.h"
#include "app/telvarapplication.h"

#include "core/jsonfile.h"
#include "diagnostics/crashlog.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>
#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // libmpv renders through OpenGL; the scene graph has to use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setApplicationName(QStringLiteral("Telvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Telvar"));

    TelvarApplication app(argc, argv);
    // libmpv parses numbers with the C library and refuses to start under a locale whose
    // decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");

    // On a normal quit the lines of the last second still reach crash.log, and queued store
    // writes finish before the process ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        waitForPendingFileWrites();
        CrashLog::flushNow();
    });

    AppStartup startup(StartupConfig{});
    QObject::connect(&startup, &AppStartup::firstFrame, &app, [&sinceStart] {
        if (qEnvironmentVariableIsSet("TELVAR_FIRST_FRAME_TIME"))
            std::fprintf(stderr, "first frame after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
    });
    startup.run().then(&app, [&startup] {
        // Without a root window there is nothing to run.
        if (!startup.engine() || startup.engine()->rootObjects().isEmpty())
            QCoreApplication::exit(1);
    });
    return app.exec();
}
