#pragma once
// Routes uncaught errors into crash.log: C++ exceptions that end the program (the "Zone"
// around the application body), Qt's fatal and critical messages and QML errors (the
// toolkit), exceptions thrown out of event handlers (the dispatcher), and fatal signals as far
// as a signal handler can safely write.

#include <QString>

class QQmlEngine;

namespace CrashHandlers {

inline constexpr const char *kZoneTag = "Zone";
inline constexpr const char *kToolkitTag = "Qt";
inline constexpr const char *kDispatcherTag = "PlatformDispatcher";

// Installs the terminate handler, the Qt message handler and the fatal-signal handlers.
// Called by CrashLog::init; later calls only refresh the signal handlers' file.
void install();

// QML errors of an engine are recorded as toolkit errors.
void watchQmlEngine(QQmlEngine *engine);

// The toolkit's error hook: records the error as a block.
void toolkitError(const QString &text, const QString &stack);

// An exception that escaped an event handler; the caller treats the event as handled.
void dispatcherError(const QString &text, const QString &stack);

// The current thread's call stack as text, one frame a line.
QString currentStack();

} // namespace CrashHandlers
