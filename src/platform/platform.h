#pragma once
// The only place that knows which operating system Telvar runs on. Everything else asks
// here for what the platform has to tell (folders, process memory, durable file writes).

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>

class QFile;
class QObject;

namespace platform {

// The per-user folder where Telvar keeps its JSON stores and crash.log
// (roaming application data on Windows, ~/.local/share/Telvar on Linux).
QString applicationSupportFolder();
// The per-user folder for data that may be thrown away (pictures fetched once): the XDG
// cache home on Linux, local application data on Windows.
QString userCacheFolder();

// Resident memory of the whole process in bytes (the working set on Windows); -1 when the
// platform does not tell.
qint64 residentMemoryBytes();
// The highest resident memory the process has had so far in bytes (the peak working set on
// Windows); -1 when the platform does not tell.
qint64 peakResidentMemoryBytes();

// The platform's memory map for the diagnostics: the device's memory class, the free system
// memory and a low-memory flag where the platform grants applications such a budget. Empty on
// the desktop platforms, which have neither.
QVariantMap memoryMap();

// What the platform recorded about how earlier runs of the program ended, newest first, as
// maps with "reason", "reasonText", "timestamp", "rssKb", "pssKb", "status", "description" and
// "trace". Empty on the desktop platforms, which keep no such record.
QVariantList previousExitReasons();

// What this machine is, as key=value lines: "os" (name and version), "ramTotalMb" and
// "ramFreiMb" (MiB), "modell" (maker and model), "cpu" (processor name), "gpu" (first graphics
// adapter), "romTotalBytes" and "romFreiBytes" (the system drive). A line is left out where the
// system does not tell; any failure gives what was read before it.
QString deviceInformation();

// The platform's name for the start line of the log: "linux" or "windows".
QString platformName();

// Milliseconds since this process was started by the system (before the dynamic linker
// loaded any library, so earlier than main()); -1 when the platform does not tell. On Linux
// the start is known to the 10 ms tick of /proc/self/stat.
qint64 msSinceProcessStart();

// CPU time the calling thread has used, in nanoseconds; -1 when the platform does not tell.
qint64 threadCpuTimeNs();

// Sets the highest resident memory back to what the process uses now, so that a later
// peakResidentMemoryBytes() tells the peak of the work that followed. False where the
// platform cannot (the peak then counts from the start of the process).
bool resetPeakResidentMemory();

// Hands the whole pages inside [data, data + size) back to the system while the allocation
// stays the caller's. What those pages hold afterwards is undefined: pass only memory that is
// never read again before it is freed.
void releasePages(void *data, qsizetype size);

// Makes the pages inside [data, data + size) resident and writable without changing what
// they hold, so that a later first write into them does not stop for the system. Safe while
// another thread writes there. False when the platform cannot.
bool populatePages(void *data, qsizetype size);

// Forces what was written to an open file onto the disk. False when the platform refused.
bool syncToDisk(QFile &file);

// Renames `from` to `to`, replacing `to` in one step where the file system allows it.
// On failure returns false and sets `error` to the platform's reason.
bool replaceFile(const QString &from, const QString &to, QString *error);

// Whether the machine offers a keyring service for small secrets at all (the Secret Service
// or KWallet on the session bus on Linux; the credential store on Windows). False means no
// keyring can answer here, as on a headless machine; true does not promise it is unlocked.
bool keyringServicePresent();

// The file of the certificate authorities the system trusts, as one PEM bundle, for the
// media engine's TLS (the HTTP client trusts the same authorities through Qt). Empty where
// the platform keeps them elsewhere (the Windows certificate store, which the engine's TLS
// reads itself) or no bundle is found.
QString systemCaBundleFile();

// Keeps the display awake (true) or lets it sleep again (false). Asynchronous where the
// platform answers later; any failure is ignored, and where nothing answers it does nothing.
// `reason` is the user's text that the platform may show for the inhibition.
void setKeepAwake(bool on, const QString &reason = QString());

// Calls `gone` once when the window system destroys the native window `windowId` from outside
// the application (a tool or session manager removing it outright instead of asking it to
// close). Without this the process would go on without any window. Nothing happens where the
// platform has no such event; the watch ends with `context`.
void watchNativeWindowDestroyed(quintptr windowId, QObject *context, std::function<void()> gone);

} // namespace platform
