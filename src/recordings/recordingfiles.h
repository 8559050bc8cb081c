#pragma once
// Names, places and the write probe of recordings and downloads. Every name that reaches the
// disk passes through here: outside input (titles, channel names, URLs) never picks a path.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsStore;

// A title as a file or folder name: characters outside letters, digits, blanks and a few
// harmless marks become "_", blanks collapse, the ends are trimmed; "", "." and ".." become
// "_", and the name is cut to `maxBytes` of UTF-8 without splitting a character.
QString sanitiseFileName(const QString &text, int maxBytes = 200);

// The extension of the URL's path: kept when it is 1 to 4 letters or digits, else "mp4".
QString downloadExtension(const QString &url);

// "2025-03-07_20-05" in local time.
QString recordingFileStamp(const QDateTime &when);

// "{parent}/{name}" of a path; a path of one part gives that part.
QString shortPathLabel(const QString &path);

// The file's size when it exists, 0 when it does not, `fallback` when it cannot be read.
qint64 fileSizeOr(const QString &file, qint64 fallback);

// True when `path`, made canonical as far as it exists, lies inside `folder`.
bool liesInside(const QString &folder, const QString &path);

// A target "{folder}/{name}{suffix}.{ext}" that no file has yet: the suffix is empty, else
// " (2)", " (3)" and so on. `claimed` are targets of transfers that have not written yet.
// None when the result would leave the folder.
std::optional<QString> uniqueTarget(const QString &folder, const QString &name, const QString &ext,
                                    const QStringList &claimed = {});

// Where recordings and downloads go: the chosen folder, else "IPTV-Aufnahmen" under the
// Downloads folder, else under the data folder; created when missing.
class RecordingsFolder
{
public:
    static constexpr const char *kDefaultName = "IPTV-Aufnahmen";

    RecordingsFolder(SettingsStore &settings, QString downloadsFolder, QString dataFolder);

    // The folder to write to, created with its parents; none when it cannot be made.
    std::optional<QString> folder() const;

private:
    SettingsStore &m_settings;
    QString m_downloads;
    QString m_data;
};

// Writes ".telvar_probe_{micros}" holding "O" into the folder (made when missing) and
// removes it again: true when the probe reached the disk. Honours the write-fault seam of
// the file storage, so tests (which run as root) can make a folder refuse.
bool isRecordingsFolderWritable(const QString &folder);
