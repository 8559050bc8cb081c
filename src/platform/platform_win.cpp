#include "platform/platform.h"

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
