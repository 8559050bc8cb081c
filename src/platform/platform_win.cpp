#include "platform/platform.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <windows.h>
#include <psapi.h>
#include <io.h>

namespace platform {

QString applicationSupportFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("Telvar"));
}

QString userCacheFolder()
{
    // The user's local (not roaming) application data.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("Telvar"));
}

qint64 residentMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc))
        return -1;
    return static_cast<qint64>(pmc.WorkingSetSize);
}

qint64 peakResidentMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc))
        return -1;
    return static_cast<qint64>(pmc.PeakWorkingSetSize);
}

qint64 msSinceProcessStart()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME &t) { return (qint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(now) - ticks(created)) / 10000; // 100 ns units
}

qint64 threadCpuTimeNs()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return -1;
    auto ticks = [](const FILETIME &t) { return (qint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) * 100; // 100 ns units
}

bool resetPeakResidentMemory()
{
    return false; // Windows keeps the peak working set for the life of the process
}

void releasePages(void *data, qsizetype size)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const quintptr page = info.dwPageSize;
    if (page == 0 || size <= 0)
        return;
    const quintptr begin = (reinterpret_cast<quintptr>(data) + page - 1) & ~(page - 1);
    const quintptr end = (reinterpret_cast<quintptr>(data) + quintptr(size)) & ~(page - 1);
    if (end > begin)
        DiscardVirtualMemory(reinterpret_cast<void *>(begin), SIZE_T(end - begin));
}

bool populatePages(void *, qsizetype)
{
    return false; // committed memory gets its pages on first touch; nothing maps them ahead
}

bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
    return _commit(file.handle()) == 0;
}

QVariantMap memoryMap()
{
    return {};
}

QVariantList previousExitReasons()
{
    return {};
}

QString deviceInformation()
{
    return QString(); // the PowerShell query of this platform is not part of this build
}

QString platformName()
{
    return QStringLiteral("windows");
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = QStringLiteral("MoveFileEx Fehler %1").arg(GetLastError());
    return false;
}

QString systemCaBundleFile()
{
    return {}; // the engine's TLS reads the Windows certificate store itself
}

bool keyringServicePresent()
{
    return true; // the credential store is part of every Windows installation
}

void setKeepAwake(bool on, const QString &)
{
    // Per thread; the marker calls this from the UI thread only.
    SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
}

// Windows asks a window to close (WM_CLOSE) before it destroys it; the toolkit handles that.
void watchNativeWindowDestroyed(quintptr, QObject *, std::function<void()>) {}

} // namespace platform

namespace platform {

QList<StorageVolume> storageVolumes()
{
    // C: is reached through the home folder.
    QList<StorageVolume> out;
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const QString path = QStringLiteral("%1:\\").arg(QLatin1Char(letter));
        if (QDir(path).exists())
            out.append({path, QString(QLatin1Char(letter))});
    }
    return out;
}

// Windows has no receiver for the self-start switches: they are stored, nothing else happens.
bool hasStartAtLogin()
{
    return false;
}

bool hasStartOnWake()
{
    return false;
}

bool setStartAtLogin(bool, const QString &)
{
    return false;
}

} // namespace platform
