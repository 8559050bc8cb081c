/*
 * Sends the program's fatal ends to crash.log through CrashLog::record. install() puts a terminate
 * handler and a Qt message handler in front of the previous ones. It then copies crash.log's
 * encoded path and the local UTC offset into static storage, so the fatal-signal handler can write
 * without allocating. Terminate records the exception text under the Zone tag, critical and fatal
 * Qt messages and QML errors go under the toolkit tag, and fatal signals write a stamped line and
 * raw frames directly before re-raising.
 */
#include "diagnostics/crashhandlers.h"

#include "core/log.h"
#include "diagnostics/crashlog.h"

#include <QFile>
#include <QQmlEngine>
#include <QQmlError>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>

#if defined(__GLIBC__)
#include <execinfo.h>
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace CrashHandlers {

namespace {

QtMessageHandler g_previousHandler = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
// An empty first byte makes the signal handler skip the file entirely.
char g_signalPath[4096] = {0}; // crash.log, opened only when a signal arrives
// Read once at install because localtime cannot run in a signal handler; the offset stays as it
// was then.
long g_utcOffsetSeconds = 0;
bool g_installed = false;
thread_local bool t_inHandler = false; // a record that itself logs must not recurse

void onTerminate()
{
    QString what = QStringLiteral("std::terminate ohne Ausnahme");
    // With nothing in flight the default text stays; rethrowing inside try is the only way to read
    // what an exception_ptr holds.
    if (std::exception_ptr ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
            what = QStringLiteral("unbekannte Ausnahme");
        }
    }
    CrashLog::record(QString::fromLatin1(kZoneTag), what, currentStack());
    // std::abort still ends the process if the previous handler returns.
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The previous handler runs first, so normal output is unchanged.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !t_inHandler) {
        t_inHandler = true;
        // Only fatal messages carry a stack; critical ones get the text null.
        toolkitError(message, type == QtFatalMsg ? currentStack() : QStringLiteral("null"));
        t_inHandler = false;
    }
}

#if !defined(_WIN32)
// Everything below runs inside a signal handler: only write(2), no allocation, no locks.
void putDigits(char *&p, long value, int width)
{
    char tmp[24];
    int n = 0;
    // Digits go into tmp lowest first, are zero-padded up to width, then copied out reversed:
    // value 7, width 2 writes 07. The do loop writes 0 for zero.
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 20);
    while (n < width)
        tmp[n++] = '0';
    while (n > 0)
        *p++ = tmp[--n];
}

void putText(char *&p, const char *s)
{
    while (*s)
        *p++ = *s++;
}

// Local civil time from seconds since the epoch (Howard Hinnant's days-from-civil inverse).
void formatSignalTime(char *&p)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long long secs = static_cast<long long>(ts.tv_sec) + g_utcOffsetSeconds;
    long long days = secs / 86400;
    long long rem = secs % 86400;
    // Division truncates toward zero, so times before the epoch need the remainder moved into
    // 0..86399.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Counts days from a March-based era so leap days fall at a year's end. Secs 0 gives era 4,
    // doe 135080, yoe 369, doy 306, mp 10, day 1, month 1, year 1969 then 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    // Months from mp 10 on are January and February of the next civil year.
    if (m <= 2)
        ++y;
    putDigits(p, static_cast<long>(y), 4);
    *p++ = '-';
    putDigits(p, static_cast<long>(m), 2);
    *p++ = '-';
    putDigits(p, static_cast<long>(d), 2);
    *p++ = 'T';
    putDigits(p, static_cast<long>(rem / 3600), 2);
    *p++ = ':';
    putDigits(p, static_cast<long>((rem / 60) % 60), 2);
    *p++ = ':';
    putDigits(p, static_cast<long>(rem % 60), 2);
    *p++ = '.';
    // Milliseconds always get three digits; the microsecond digits follow only when not all zero:
    // 123456 writes .123456, 123000 writes .123.
    const long micros = ts.tv_nsec / 1000;
    putDigits(p, micros / 1000, 3);
    if (micros % 1000)
        putDigits(p, micros % 1000, 3);
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGBUS: return "SIGBUS";
    default: return "SIGNAL";
    }
}

void onFatalSignal(int sig)
{
    // O_APPEND puts the line after anything CrashLog already wrote; mode 0600 keeps the file
    // owner-only.
    const int fd = g_signalPath[0] ? ::open(g_signalPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        char line[160];
        char *p = line;
        *p++ = '[';
        formatSignalTime(p);
        putText(p, "] Signal: ");
        putText(p, signalName(sig));
        *p++ = '\n';
        ssize_t ignored = ::write(fd, line, static_cast<size_t>(p - line));
#if defined(__GLIBC__)
        void *frames[32];
        const int n = backtrace(frames, 32);
        // Writes straight to the descriptor without allocating, at most 16 of the captured frames.
        backtrace_symbols_fd(frames, n < 16 ? n : 16, fd);
#endif
        ignored = ::write(fd, "---\n", 4);
        (void)ignored;
        ::fsync(fd);
        ::close(fd);
    }
    // Restoring the default action and re-raising lets the process die with the original signal
    // and its usual status.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void installSignalHandlers()
{
    const QString file = CrashLog::path();
    if (file.isEmpty())
        return;
    const QByteArray encoded = QFile::encodeName(file);
    // A path too long for the buffer with its terminating zero leaves signals uncaught rather than
    // cut.
    if (encoded.size() >= static_cast<qsizetype>(sizeof g_signalPath))
        return;
    std::memcpy(g_signalPath, encoded.constData(), static_cast<size_t>(encoded.size()) + 1);
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;
#if defined(__GLIBC__)
    void *warm[1];
    backtrace(warm, 1); // loads libgcc now; doing it first inside the handler could allocate
#endif
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        std::signal(sig, onFatalSignal);
}
#else
void installSignalHandlers() {}
#endif

} // namespace

QString currentStack()
{
#if defined(__GLIBC__)
    void *frames[64];
    const int n = backtrace(frames, 64);
    // One allocated block, freed with free; null means it could not be allocated.
    char **symbols = backtrace_symbols(frames, n);
    if (!symbols)
        return QStringLiteral("null");
    QStringList lines;
    for (int i = 1; i < n; ++i) // frame 0 is this function
        lines.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return QStringLiteral("null");
#endif
}

void install()
{
    // Chaining twice would store onQtMessage as its own previous handler.
    if (!g_installed) {
        g_installed = true;
        g_previousHandler = qInstallMessageHandler(onQtMessage);
        g_previousTerminate = std::set_terminate(onTerminate);
    }
    // Runs on every call so the signal handler picks up the current crash.log path.
    installSignalHandlers();
}

void toolkitError(const QString &text, const QString &stack)
{
    CrashLog::record(QString::fromLatin1(kToolkitTag), text, stack.isEmpty() ? QStringLiteral("null") : stack);
}

void dispatcherError(const QString &text, const QString &stack)
{
    CrashLog::record(QString::fromLatin1(kDispatcherTag), text, stack);
}

void watchQmlEngine(QQmlEngine *engine)
{
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &errors) {
        for (const QQmlError &e : errors) {
            // A plain warning also counts when its description contains Error.
            if (e.messageType() == QtCriticalMsg || e.messageType() == QtFatalMsg
                || e.description().contains(QLatin1String("Error")))
                toolkitError(e.toString(), QStringLiteral("null"));
        }
    });
}

} // namespace CrashHandlers
