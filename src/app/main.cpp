#include "app/telvarapplication.h"

#include "core/jsonfile.h"
#include "core/log.h"
#include "diagnostics/crashhandlers.h"
#include "diagnostics/crashlog.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>

int main(int argc, char *argv[])
{
    // libmpv renders through OpenGL; the scene graph has to use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setApplicationName(QStringLiteral("Telvar"));
    QCoreApplication::setOrganizationName(QStringLiteral("Telvar"));

    TelvarApplication app(argc, argv);
    // libmpv parses numbers with the C library and refuses to start under a locale whose
    // decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");

    CrashLog::init();

    // On a normal quit the lines of the last second still reach crash.log, and queued store
    // writes finish before the process ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        waitForPendingFileWrites();
        CrashLog::flushNow();
    });

    QQmlApplicationEngine engine;
    CrashHandlers::watchQmlEngine(&engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Telvar/App/qml/Main.qml")));
    return app.exec();
}
