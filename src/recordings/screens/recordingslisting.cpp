/*
 * Lists the recordings folder and its series sub-folders, turns those paths into display entries,
 * and deletes recorded files under strict checks. The disk listings only read the file system, so
 * the async variants can run them on a worker thread. The entry builders apply the metadata lookup
 * and the owner filter to the listed paths afterwards. Deletion compares canonical paths, so a
 * file goes only when it lies in the root or one series folder below it, is no link, has metadata,
 * and matches the owner when one is set. Small helpers format names, durations and sizes.
 */
#include "recordings/screens/recordingslisting.h"

#include "l10n/l.h"
#include "recordings/recordingfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
// Files ending in this suffix are skipped in folder listings. Top-level ones are dropped later, in
// recordingsEntries.
const QString kMetaSuffix = QStringLiteral(".meta.json");
// The download manager writes into "<file>.part" and renames it when the transfer is whole.
const QString kPartSuffix = QStringLiteral(".part");

bool isSidecar(const QString &name)
{
    return name.endsWith(kMetaSuffix);
}

bool isPartial(const QString &name)
{
    return name.endsWith(kPartSuffix);
}

// Only a JSON number counts. For example, 5400.9 becomes 5400, while the string "90" or a missing
// key gives nullopt.
std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return int(value.toDouble()); // cut toward zero
}

bool ownedBy(const RecordingMetaLookup &meta, const QString &file, const QString &owner)
{
    const std::optional<QJsonObject> m = meta(file);
    // A file with no metadata, or whose owner is missing or not a string, counts as owned by
    // nobody. So a restricted profile never sees it.
    return m && m->value(QStringLiteral("owner")).isString() && m->value(QStringLiteral("owner")).toString() == owner;
}

RecordingsFolderEntry fileEntry(const QString &file, const RecordingMetaLookup &meta)
{
    RecordingsFolderEntry e;
    e.file = file;
    // Without metadata the entry carries only the path: cover is empty, and durationSecs and fsk
    // stay nullopt.
    if (const std::optional<QJsonObject> m = meta(file)) {
        e.cover = m->value(QStringLiteral("cover")).toString();
        e.durationSecs = wholeNumber(m->value(QStringLiteral("dur")));
        e.fsk = wholeNumber(m->value(QStringLiteral("fsk")));
    }
    return e;
}

// A plain file the app recorded, lying right in `folder` (no link on the way).
bool removableFile(const QString &folder, const QString &file, const RecordingMetaLookup &meta,
                   const std::optional<QString> &owner)
{
    const QFileInfo info(file);
    // The canonical parent must equal the canonical folder. A file reached through a linked
    // directory resolves elsewhere and is refused.
    if (info.isSymLink() || !info.isFile() || QFileInfo(info.absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath())
        return false;
    // Having metadata is the proof that the app recorded the file. A foreign file is never
    // removed.
    if (!meta(file))
        return false;
    return !owner || ownedBy(meta, file, *owner);
}

// A real sub-folder of `root` (no link), one level down.
bool seriesFolderOf(const QString &root, const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return false;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // An empty canonical root means the root is missing or unset. Such a root matches nothing, so
    // an unresolvable path can never pass as the root.
    return !canonicalRoot.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == canonicalRoot;
}
} // namespace

QList<RecordingsDiskChild> listRecordingsDisk(const QString &folder)
{
    QList<RecordingsDiskChild> out;
    const QDir dir(folder);
    if (!dir.exists())
        return out;
    const QFileInfoList children = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &child : children) {
        RecordingsDiskChild c;
        c.path = child.absoluteFilePath();
        if (child.isDir()) {
            c.folder = true;
            // The inner listing is unsorted, and files keep that order. recordingsEntries takes a
            // folder's cover from the first of them.
            const QFileInfoList inner = QDir(c.path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
            for (const QFileInfo &f : inner) {
                if (isSidecar(f.fileName()))
                    continue;
                if (isPartial(f.fileName()))
                    c.writing.append(f.absoluteFilePath().chopped(kPartSuffix.size()));
                else
                    c.files.append(f.absoluteFilePath());
            }
        } else if (!child.isFile() || isPartial(child.fileName())) {
            continue;
        }
        out.append(c);
    }
    // Sorts in descending order of full path, so "/r/b" comes before "/r/a".
    std::sort(out.begin(), out.end(), [](const RecordingsDiskChild &a, const RecordingsDiskChild &b) { return a.path > b.path; });
    return out;
}

QFuture<QList<RecordingsDiskChild>> listRecordingsDiskAsync(const QString &folder)
{
    // The folder is captured by value, so the worker thread uses its own copy.
    return QtConcurrent::run([folder] { return listRecordingsDisk(folder); });
}

QStringList listFolderFiles(const QString &folder)
{
    QStringList files;
    const QFileInfoList inner = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &f : inner)
        if (!isSidecar(f.fileName()) && !isPartial(f.fileName()))
            files.append(f.absoluteFilePath());
    std::sort(files.begin(), files.end());
    return files;
}

QFuture<QStringList> listFolderFilesAsync(const QString &folder)
{
    return QtConcurrent::run([folder] { return listFolderFiles(folder); });
}

QList<RecordingsFolderEntry> recordingsEntries(const QList<RecordingsDiskChild> &children, const RecordingMetaLookup &meta,
                                               const std::optional<QString> &owner)
{
    QList<RecordingsFolderEntry> out;
    for (const RecordingsDiskChild &child : children) {
        if (child.folder) {
            // An episode being downloaded already makes its series folder and counts in it.
            const QStringList files = child.files + child.writing;
            if (files.isEmpty())
                continue;
            if (owner && std::none_of(files.begin(), files.end(), [&](const QString &f) { return ownedBy(meta, f, *owner); }))
                continue;
            RecordingsFolderEntry e;
            e.folder = child.path;
            e.fileCount = int(files.size());
            // Finished files come before ".part" names in this list, so the cover comes from a
            // finished file whenever the folder has one.
            if (const std::optional<QJsonObject> m = meta(files.first()))
                e.cover = m->value(QStringLiteral("cover")).toString();
            out.append(e);
            continue;
        }
        if (isSidecar(QFileInfo(child.path).fileName()))
            continue;
        if (owner && !ownedBy(meta, child.path, *owner))
            continue;
        out.append(fileEntry(child.path, meta));
    }
    return out;
}

QList<RecordingsFolderEntry> folderFileEntries(const QStringList &files, const RecordingMetaLookup &meta,
                                               const std::optional<QString> &owner)
{
    QList<RecordingsFolderEntry> out;
    for (const QString &file : files)
        if (!owner || ownedBy(meta, file, *owner))
            out.append(fileEntry(file, meta));
    return out;
}

bool deleteRecordingFile(const QString &root, const QString &file, const RecordingMetaLookup &meta,
                         const std::optional<QString> &owner)
{
    const QString parent = QFileInfo(file).absolutePath();
    const bool inRoot = QFileInfo(parent).canonicalFilePath() == QFileInfo(root).canonicalFilePath();
    // Only a file in the root itself, or in a direct sub-folder of it, goes further. Deeper paths
    // are refused.
    if (!inRoot && !seriesFolderOf(root, parent))
        return false;
    if (!removableFile(parent, file, meta, owner))
        return false;
    return QFile::remove(file);
}

int deleteSeriesFolder(const QString &root, const QString &folder, const RecordingMetaLookup &meta,
                       const std::optional<QString> &owner)
{
    if (!seriesFolderOf(root, folder))
        return 0;
    int removed = 0;
    const QFileInfoList inner = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &f : inner)
        if (removableFile(folder, f.absoluteFilePath(), meta, owner) && QFile::remove(f.absoluteFilePath()))
            ++removed;
    // Only an empty folder goes: whatever the app did not write stays, and so does its folder.
    QDir().rmdir(folder);
    return removed;
}

QString fileBaseName(const QString &path)
{
    QString name = path;
    // Both separators are handled. For example, "C:\\a/b\\show.s01.mkv" becomes "show.s01".
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString folderName(const QString &path)
{
    // "/rec/Series/" gives "Series". A path made only of separators, such as "/", is returned
    // unchanged.
    const QStringList parts = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

QString formatHoursMinutes(const L &l, int seconds)
{
    // Leftover seconds are dropped: 5430 gives h 1, m 30, and 59 gives 0 min.
    const int h = seconds / 3600;
    const int m = (seconds % 3600) / 60;
    return h < 1 ? l.durationMinutes(m) : l.durationHoursMinutes(h, m);
}

QString formatDuration(qint64 ms)
{
    // Negative input is clamped to zero. For example, 3723456 ms gives "1:02:03" and 59999 ms
    // gives "00:59".
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

qint64 recordingFileSize(const QString &file)
{
    return fileSizeOr(file, 0);
}
