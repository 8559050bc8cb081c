#pragma once
// The two small files beside the downloads: how many downloads each line started today
// (downloads_tag.json) and who owns each recorded or downloaded file, with what to show for
// it (recordings_meta.json; the older recordings_index.json is read when that is missing).

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "core/jsonfile.h"

class Clock;
class SettingsStore;

// "dlmax" of the active line: missing or no number 10, below 0 0, above 999 999; 0 = no limit.
int dailyDownloadLimit(const SettingsStore &settings);

class DailyDownloadCounter
{
public:
    DailyDownloadCounter(QString dataFolder, const SettingsStore &settings, Clock &clock);

    // How many of n downloads may start now on the active line; counts them.
    int reserve(int n);
    // Gives one counted download back to the line it was taken from.
    void release(const QString &lineKey);
    // The line the next reserve counts for.
    QString lineKey() const;

private:
    void load();
    void save();
    QString today() const;

    QString m_file;
    const SettingsStore &m_settings;
    Clock &m_clock;
    QHash<QString, int> m_counts;
    QString m_day;
    bool m_loaded = false;
};

struct RecordingMetaEntry
{
    QString owner;
    QString title;
    QString cover;
    std::optional<int> durationSecs;
    std::optional<int> ageRating;
};

class RecordingMetaStore
{
public:
    explicit RecordingMetaStore(QString dataFolder);

    // Stores the entry of a file and writes recordings_meta.json; the future tells the write.
    QFuture<WriteResult> write(const QString &file, const RecordingMetaEntry &entry);
    std::optional<QJsonObject> metaOf(const QString &file);
    std::optional<QString> ownerOf(const QString &file);

private:
    void load();

    QString m_dataFolder;
    QJsonObject m_cache;
    bool m_loaded = false;
};
