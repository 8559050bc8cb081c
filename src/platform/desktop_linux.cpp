#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

namespace platform {

namespace {

QString autostartEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart/telvar.desktop"));
}

// The program as one quoted argument of an Exec line: inside the quotes ", `, $ and \ take a
// backslash, and the desktop file's string rules double every backslash once more; % is the
// field-code sign.
QString execArgument(const QString &program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QStringLiteral("\\\\");
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

} // namespace

QList<StorageVolume> storageVolumes()
{
    QList<StorageVolume> out;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        const bool userPlace = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/mnt/"))
                               || root.startsWith(QLatin1String("/run/media/"));
        if (!volume.isValid() || !volume.isReady() || !userPlace)
            continue;
        QString label = volume.name();
        if (label.isEmpty())
            label = QFileInfo(root).fileName();
        out.append({root, label});
    }
    return out;
}

bool hasStartAtLogin()
{
    return true;
}

bool hasStartOnWake()
{
    return false;
}

bool setStartAtLogin(bool on, const QString &program)
{
    const QString path = autostartEntryPath();
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    // A line break would end the Exec line and start a key of its own.
    if (program.isEmpty() || !QDir::isAbsolutePath(program) || program.contains(u'\n') || program.contains(u'\r'))
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Telvar\nExec=%1\n"
                                         "Terminal=false\nX-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(program));
    file.write(entry.toUtf8());
    return file.commit();
}

} // namespace platform
