/*
 * Fills in the defaults for PlayerEnvironment fields left unset: the system clock, a User-Agent
 * built from the application version, the system CA bundle, a libmpv engine, and the platform name
 * and HEVC refusal read from the operating system.
 */
#include "playback/playerenvironment.h"

#include "core/clock.h"
#include "playback/mpvengine.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QSysInfo>

QString telvarVersionText()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("1.19.369") : v;
}

Clock *PlayerEnvironment::effectiveClock() const
{
    return clock ? clock : Clock::system();
}

QString PlayerEnvironment::effectiveUserAgent() const
{
    return userAgent.isEmpty() ? QStringLiteral("Telvar/") + telvarVersionText() : userAgent;
}

QString PlayerEnvironment::effectiveTlsCaFile() const
{
    // A tlsCaFile set to an empty path still counts as set; only an absent one falls back to the
    // system bundle.
    return tlsCaFile ? *tlsCaFile : platform::systemCaBundleFile();
}

std::unique_ptr<MediaEngine> PlayerEnvironment::makeEngine() const
{
    if (engineFactory)
        return engineFactory();
    return std::make_unique<MpvEngine>();
}

bool PlayerEnvironment::defaultRefuseSoftwareHevc()
{
    return QSysInfo::productType() == QLatin1String("windows");
}

QString PlayerEnvironment::defaultPlatformName()
{
    const QString type = QSysInfo::productType();
    if (type == QLatin1String("windows"))
        return QStringLiteral("windows");
    if (type == QLatin1String("macos") || type == QLatin1String("osx"))
        return QStringLiteral("macos");
    // Any other system reports its kernel type, such as "linux".
    return QSysInfo::kernelType(); // "linux" here
}
