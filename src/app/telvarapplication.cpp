/*
 * Catches any exception that escapes event delivery and reports it as a dispatcher error with the
 * current stack, so a single failing handler does not end the application.
 */
#include "app/telvarapplication.h"

#include "diagnostics/crashhandlers.h"

#include <exception>

TelvarApplication::TelvarApplication(int &argc, char **argv) : QGuiApplication(argc, argv) {}

bool TelvarApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        CrashHandlers::dispatcherError(QString::fromUtf8(e.what()), CrashHandlers::currentStack());
    } catch (...) {
        CrashHandlers::dispatcherError(QStringLiteral("unbekannte Ausnahme"), CrashHandlers::currentStack());
    }
    // This is reached only after one of the catches, and returning true marks the failed event as
    // handled.
    return true;
}
