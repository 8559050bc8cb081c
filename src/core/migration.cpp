/*
 * Copies the top-level files of an older data folder that sits beside the data folder into it,
 * once, and writes a marker file so that later calls return -1 at once. Every error inside
 * migrateOldDataFolderNow is thrown, then turned into a log line and -2. The marker is written
 * last, so a failed run is tried again on the next call. migrateOldDataFolder runs the same work
 * on the global thread pool.
 */
#include "core/migration.h"

#include "core/jsonfile.h"
#include "core/log.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <stdexcept>

namespace {

// The marker goes to a temporary file first, on the disk, and is renamed into place: a
// marker cut short would still stop every later start from trying again.
void writeMarker(const QDir &data, const QString &text)
{
    const QString path = data.filePath(QLatin1String(kMigrationMarker));
    const QString tmp = path + QStringLiteral(".tmp");
    const QByteArray bytes = text.toUtf8();
    QString why;
    {
        QFile marker(tmp);
        bool ok = openOwnerOnly(marker, QIODevice::WriteOnly | QIODevice::Truncate);
        // A requested fault writes half the bytes and then counts as a failure, so the cleanup
        // path below runs.
        if (ok && writeFaultRequested(WriteStep::Temp, path)) {
            marker.write(bytes.left(bytes.size() / 2));
            ok = false;
        }
        if (!(ok && marker.write(bytes) == bytes.size() && platform::syncToDisk(marker)))
            why = marker.error() == QFileDevice::NoError ? QStringLiteral("Markierung nicht geschrieben")
                                                         : marker.errorString();
    }
    // The rename is tried only once the temp file is synced; a reason from replaceFile wins over
    // the fixed text.
    if (why.isEmpty() && (writeFaultRequested(WriteStep::Rename, path) || !platform::replaceFile(tmp, path, &why)))
        why = why.isEmpty() ? QStringLiteral("Markierung nicht umbenannt") : why;
    if (!why.isEmpty()) {
        QFile::remove(tmp);
        throw std::runtime_error(why.toStdString());
    }
}

} // namespace

int migrateOldDataFolderNow(const QString &dataFolder)
{
    try {
        const QDir data(dataFolder);
        if (QFile::exists(data.filePath(QLatin1String(kMigrationMarker))))
            return -1;
        if (!QDir().mkpath(dataFolder))
            throw std::runtime_error("Datenordner nicht anlegbar");

        // For a data folder /x/data the candidates are /x/VRK, then /x/zezi_zoruvi; the first one
        // that is a directory wins.
        const QDir parent = QFileInfo(QDir::cleanPath(data.absolutePath())).dir();
        QString oldFolder;
        for (const char *name : {"VRK", "zezi_zoruvi"}) {
            const QFileInfo candidate(parent.filePath(QLatin1String(name)));
            if (candidate.isDir()) {
                oldFolder = candidate.absoluteFilePath();
                break;
            }
        }
        if (oldFolder.isEmpty()) {
            writeMarker(data, QStringLiteral("kein alter Ordner"));
            return 0;
        }

        // With settings.json already present, existing files of the same name are kept; otherwise
        // the old copies replace them.
        const bool keepExisting = QFile::exists(data.filePath(QStringLiteral("settings.json")));
        // Only plain files at the top level are taken, hidden and system ones included; subfolders
        // are not carried over.
        const QFileInfoList entries = QDir(oldFolder).entryInfoList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        int copied = 0;
        for (const QFileInfo &entry : entries) {
            const QString name = entry.fileName();
            if (name == QLatin1String("crash.log"))
                continue;
            const QString target = data.filePath(name);
            if (QFile::exists(target)) {
                if (keepExisting)
                    continue;
                // QFile::copy does not overwrite, so the target is removed first; a removal that
                // fails aborts the run.
                if (!QFile::remove(target))
                    throw std::runtime_error(QStringLiteral("%1 nicht ersetzbar").arg(name).toStdString());
            }
            QFile source(entry.absoluteFilePath());
            if (!source.copy(target))
                throw std::runtime_error(QStringLiteral("%1: %2").arg(name, source.errorString()).toStdString());
            ++copied;
        }
        // A marker that cannot be written sends the run to the catch, so it returns -2 even though
        // the files were copied.
        writeMarker(data, QStringLiteral("uebernommen: %1 Dateien").arg(copied));
        appendLog(QStringLiteral("Windows-Datenumzug: %1 Dateien aus %2")
                      .arg(copied)
                      .arg(QDir::toNativeSeparators(oldFolder)));
        return copied;
    } catch (const std::exception &e) {
        appendLog(QStringLiteral("Windows-Datenumzug fehlgeschlagen: %1").arg(QString::fromStdString(e.what())));
        return -2;
    }
}

QFuture<void> migrateOldDataFolder(const QString &dataFolder)
{
    return QtConcurrent::run([dataFolder] { migrateOldDataFolderNow(dataFolder); });
}

std::optional<QString> extraMigrationMessage()
{
    return std::nullopt;
}
