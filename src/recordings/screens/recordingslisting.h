#pragma once
// What the recordings folder holds, as the recordings pages show it, and the two deletions
// they offer. Listing the disk runs off the UI thread and yields plain paths; who owns a file
// and what it shows come from the recording metadata afterwards, on the UI thread.
//
// Deleting is narrow on purpose: only a regular file that the metadata lists (so the app
// wrote it) inside the recordings folder goes, never through a link, and a series folder
// loses only such files and is removed only when nothing else is left in it.

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class L;

// The recording metadata as the listings read it: none for a file the app did not record.
using RecordingMetaLookup = std::function<std::optional<QJsonObject>(const QString &file)>;

// One direct child of the recordings folder as the disk showed it.
struct RecordingsDiskChild
{
    QString path;
    bool folder = false;
    QStringList files;   // a folder's files without ".meta.json" ones, in listing order
    QStringList writing; // a folder's downloads still in their ".part" file, under their final names
};

struct RecordingsFolderEntry
{
    QString file;   // exactly one of file and folder is set
    QString folder;
    QString cover;
    std::optional<int> durationSecs;
    std::optional<int> fsk;
    int fileCount = 0;
};

// The direct children of `folder`, newest name first (full paths in descending order); empty
// when the folder cannot be listed. A download's ".part" file is no recording yet: it is
// left out, except that a series folder counts it (and is shown for it) under its final name.
QList<RecordingsDiskChild> listRecordingsDisk(const QString &folder);
QFuture<QList<RecordingsDiskChild>> listRecordingsDiskAsync(const QString &folder);
// The files of one sub-folder (without ".meta.json" and ".part" ones), in ascending path order.
QStringList listFolderFiles(const QString &folder);
QFuture<QStringList> listFolderFilesAsync(const QString &folder);

// The entries the recordings page shows; with `owner` set (a kids profile) only files that
// profile owns, and folders holding at least one of them.
QList<RecordingsFolderEntry> recordingsEntries(const QList<RecordingsDiskChild> &children, const RecordingMetaLookup &meta,
                                               const std::optional<QString> &owner);
// The file entries of one sub-folder, with the same owner rule.
QList<RecordingsFolderEntry> folderFileEntries(const QStringList &files, const RecordingMetaLookup &meta,
                                               const std::optional<QString> &owner);

// Deletes one recorded file of `root` (directly or in a series folder of it); false when it
// was refused or failed.
bool deleteRecordingFile(const QString &root, const QString &file, const RecordingMetaLookup &meta,
                         const std::optional<QString> &owner);
// Deletes the recorded files of one series folder of `root`, then the folder when it is
// empty; the number of files deleted.
int deleteSeriesFolder(const QString &root, const QString &folder, const RecordingMetaLookup &meta,
                       const std::optional<QString> &owner);

// The last component of a path without its extension (a leading "." is no extension).
QString fileBaseName(const QString &path);
// The last non-empty component of a folder path.
QString folderName(const QString &path);
// "{m} min" below an hour, else "{h} h {m} min".
QString formatHoursMinutes(const L &l, int seconds);
// "mm:ss", from one hour on "h:mm:ss".
QString formatDuration(qint64 ms);
// The file's length in bytes, 0 when it cannot be read.
qint64 recordingFileSize(const QString &file);
