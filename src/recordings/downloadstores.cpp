/*
 * Keeps two JSON records in the data folder: per-line counts of downloads started on the current
 * local day, capped by the active line's "dlmax", and per-file metadata keyed by a file's parent
 * folder and name. Both classes read their file lazily, once, then work from memory and rewrite
 * the whole file through writeFileQueued after each change. A damaged main file falls back to its
 * ".bak" copy. With an empty data folder both work in memory only.
 */
#include "recordings/downloadstores.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "recordings/recordingfiles.h"

#include <QDate>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>

namespace {
// Takes the main file when its text passes isJsonObjectText, else the backup under the same test;
// none when neither passes.
std::optional<QJsonObject> readObject(const QString &file)
{
    const std::optional<QString> text = readValidated(file, isJsonObjectText);
    if (text)
        return QJsonDocument::fromJson(text->toUtf8()).object();
    // A damaged main file: its backup stands in.
    const std::optional<QString> backup = readValidated(file + QStringLiteral(".bak"), isJsonObjectText);
    if (backup)
        return QJsonDocument::fromJson(backup->toUtf8()).object();
    return std::nullopt;
}

// True when either the main file or its backup is present, so a store whose main file is gone
// still reads the backup.
bool exists(const QString &file)
{
    return QFile::exists(file) || QFile::exists(file + QStringLiteral(".bak"));
}
} // namespace

// Only the line whose "id" equals activeId counts. Example: " 25 " gives 25, "abc" gives 10, "-3"
// gives 0 and "5000" gives 999; no matching line also gives 10.
int dailyDownloadLimit(const SettingsStore &settings)
{
    const LineSettings &lines = settings.lines();
    for (const LineMap &line : lines.all) {
        if (line.value(QStringLiteral("id")) != lines.activeId)
            continue;
        bool ok = false;
        const int value = line.value(QStringLiteral("dlmax")).trimmed().toInt(&ok);
        if (!ok)
            return 10;
        return std::clamp(value, 0, 999);
    }
    return 10;
}

DailyDownloadCounter::DailyDownloadCounter(QString dataFolder, const SettingsStore &settings, Clock &clock)
    : m_file(dataFolder.isEmpty() ? QString() : dataFolder + QStringLiteral("/downloads_tag.json")),
      m_settings(settings), m_clock(clock)
{
}

QString DailyDownloadCounter::today() const
{
    const QDate d = m_clock.now().toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString DailyDownloadCounter::lineKey() const
{
    return m_settings.activeSourceKey();
}

// The file is read on the first call only, and non-number counts in "zaehler" are skipped. Every
// call then compares the stored day with today and clears all counts when they differ, so counts
// from an earlier day, on disk or in memory, never carry over.
void DailyDownloadCounter::load()
{
    if (!m_loaded) {
        m_loaded = true;
        if (!m_file.isEmpty() && exists(m_file)) {
            if (const auto object = readObject(m_file)) {
                m_day = object->value(QStringLiteral("tag")).toVariant().toString();
                const QJsonObject counts = object->value(QStringLiteral("zaehler")).toObject();
                for (auto it = counts.begin(); it != counts.end(); ++it)
                    if (it.value().isDouble())
                        m_counts.insert(it.key(), int(it.value().toDouble()));
            }
        }
    }
    const QString now = today();
    if (m_day != now) {
        m_day = now;
        m_counts.clear();
    }
}

// Writes the whole state as {"tag": day, "zaehler": {line: count}}.
void DailyDownloadCounter::save()
{
    if (m_file.isEmpty())
        return;
    QJsonObject counts;
    for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
        counts.insert(it.key(), it.value());
    const QJsonObject object{{QStringLiteral("tag"), m_day}, {QStringLiteral("zaehler"), counts}};
    writeFileQueued(m_file, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Example: limit 10, 8 used and n = 5 give 2 free, so 2 are granted and 10 stored; a further call
// returns 0. A limit of 0 grants all n and counts nothing.
int DailyDownloadCounter::reserve(int n)
{
    if (n <= 0)
        return 0;
    const int limit = dailyDownloadLimit(m_settings);
    if (limit < 1)
        return n;
    load();
    const QString key = lineKey();
    const int used = m_counts.value(key, 0);
    const int free = limit - used;
    if (free <= 0)
        return 0;
    const int granted = std::min(n, free);
    m_counts.insert(key, used + granted);
    save();
    return granted;
}

// Lowers the line's count by one, never below 0. After a day change, load has cleared the counts,
// so a release then leaves 0.
void DailyDownloadCounter::release(const QString &lineKey)
{
    if (dailyDownloadLimit(m_settings) <= 0)
        return;
    load();
    m_counts.insert(lineKey, std::max(0, m_counts.value(lineKey, 0) - 1));
    save();
}

RecordingMetaStore::RecordingMetaStore(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

// Runs once. recordings_meta.json or its backup wins whenever present, even when neither can be
// read. Only without it is recordings_index.json read, where each string value becomes an entry
// holding just "owner".
void RecordingMetaStore::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_dataFolder.isEmpty())
        return;
    const QString meta = m_dataFolder + QStringLiteral("/recordings_meta.json");
    if (exists(meta)) {
        // Values that are no object are skipped when read, but kept in the file.
        if (const auto object = readObject(meta))
            m_cache = *object;
        return;
    }
    const QString index = m_dataFolder + QStringLiteral("/recordings_index.json");
    if (!QFile::exists(index))
        return;
    if (const auto object = readObject(index)) {
        for (auto it = object->begin(); it != object->end(); ++it)
            if (it.value().isString())
                m_cache.insert(it.key(), QJsonObject{{QStringLiteral("owner"), it.value().toString()}});
    }
}

// Loads first so the file's other entries survive when the whole cache is written. Example key:
// "/x/IPTV-Aufnahmen/Film.mp4" is stored as "IPTV-Aufnahmen/Film.mp4". Without a data folder the
// entry stays in memory and a default WriteResult is returned at once.
QFuture<WriteResult> RecordingMetaStore::write(const QString &file, const RecordingMetaEntry &entry)
{
    load();
    QJsonObject object{{QStringLiteral("owner"), entry.owner}, {QStringLiteral("title"), entry.title}};
    if (!entry.cover.isEmpty())
        object.insert(QStringLiteral("cover"), entry.cover);
    if (entry.durationSecs && *entry.durationSecs > 0)
        object.insert(QStringLiteral("dur"), *entry.durationSecs);
    if (entry.ageRating && *entry.ageRating >= 0)
        object.insert(QStringLiteral("fsk"), *entry.ageRating);
    m_cache.insert(shortPathLabel(file), object);
    if (m_dataFolder.isEmpty())
        return readyFuture(WriteResult{});
    return writeFileQueued(m_dataFolder + QStringLiteral("/recordings_meta.json"),
                           QString::fromUtf8(QJsonDocument(m_cache).toJson(QJsonDocument::Compact)));
}

// None when the key is missing or its value is not an object.
std::optional<QJsonObject> RecordingMetaStore::metaOf(const QString &file)
{
    load();
    const QJsonValue value = m_cache.value(shortPathLabel(file));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QString> RecordingMetaStore::ownerOf(const QString &file)
{
    const auto meta = metaOf(file);
    if (!meta || !meta->value(QStringLiteral("owner")).isString())
        return std::nullopt;
    return meta->value(QStringLiteral("owner")).toString();
}
