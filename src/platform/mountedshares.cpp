/*
 * Maps Windows network paths to local folders. opensNetworkPaths answers per build target whether
 * the system opens \\SERVER\share paths itself. Elsewhere mountedShareFolder rewrites the path's
 * server and share to the //server/share form and searches the mount table for a cifs, smb3 or
 * smbfs mount of it. It then appends the remaining path parts to that mount point.
 * unescapeMountField undoes the table's octal escapes in the device and mount-point fields.
 */
#include "platform/mountedshares.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace platform {

bool opensNetworkPaths()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

namespace {

// The mount table escapes blanks and a few other characters as \ooo.
QString unescapeMountField(const QString &field)
{
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash; e.g. \040 parses as octal 32, a blank, and
        // all four characters are consumed. A non-octal sequence keeps the backslash as it is.
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

} // namespace

std::optional<QString> mountedShareFolder(const QString &networkPath, const QString &mountTable)
{
    // \\SERVER\share\rest → server, share, rest
    QString path = networkPath.trimmed();
    if (!path.startsWith(QLatin1String("\\\\")))
        return std::nullopt;
    // E.g. \\SRV\data\a\b gives SRV, data, a, b; repeated backslashes yield no empty parts, and
    // fewer than two parts means no share.
    const QStringList parts = path.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    const QString share = QStringLiteral("//") + parts.at(0) + QLatin1Char('/') + parts.at(1);
    // An empty table argument reads the current process's own mount table.
    QFile table(mountTable.isEmpty() ? QStringLiteral("/proc/self/mounts") : mountTable);
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // Fields are device, mount point and type; the first matching line wins.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        const QString device = unescapeMountField(fields.at(0));
        const QString type = fields.at(2);
        if (!type.startsWith(QLatin1String("cifs")) && type != QLatin1String("smb3") && type != QLatin1String("smbfs"))
            continue;
        QString d = device;
        // Trailing slashes are dropped so that a device of //srv/data/ matches //SRV/data, and the
        // comparison ignores case.
        while (d.endsWith(QLatin1Char('/')))
            d.chop(1);
        if (d.compare(share, Qt::CaseInsensitive) != 0)
            continue;
        QString folder = unescapeMountField(fields.at(1));
        // The parts after the share become subfolders, and cleanPath removes doubled slashes and
        // dot segments.
        for (int i = 2; i < parts.size(); ++i)
            folder += QLatin1Char('/') + parts.at(i);
        return QDir::cleanPath(folder);
    }
    return std::nullopt;
}

} // namespace platform
