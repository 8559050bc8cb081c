#pragma once
// The programmes the guide fetched, kept in epg_vorrat.json in the data folder so that after
// a restart the channels seen in the last 12 hours show their programmes without asking the
// provider. The stock belongs to one line at a time (tagged with its access key) and forgets
// its content lazily, at the next lookup or put, once another line is active.

#include "live/programme.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class ActiveLine;
class Clock;
class ClockTimer;

struct EpgStockEntry
{
    QList<Programme> programmes;
    qint64 fetchedAtMs = 0; // 0: no time recorded, never too old
};

struct EpgStockContent
{
    QString accessKey;
    QHash<int, EpgStockEntry> entries;
};

// The file's text: {"zugang", "sender": {id: {"geholt", "eintraege": [{"t","s","e","d"}]}}},
// compact, streams whose programmes have all ended before `nowMs` left out.
QByteArray encodeEpgStock(const EpgStockContent &content, qint64 nowMs);
// A file's text read back. Nothing when it is not an object or its key is empty or not
// `currentKey`; members that are no stream skipped; a field of the wrong type empties it all.
EpgStockContent decodeEpgStock(const QByteArray &text, const QString &currentKey, qint64 nowMs);

class EpgStock : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kFileName = "epg_vorrat.json";
    static constexpr qint64 kMaxAgeMs = 12LL * 3600 * 1000;
    static constexpr qint64 kMinAheadMs = 30LL * 60 * 1000;
    static constexpr qint64 kSaveDelayMs = 5000;

    EpgStock(QString dataFolder, const ActiveLine &line, Clock *clock, QObject *parent = nullptr);
    ~EpgStock() override;

    // The one load of this run, started by the first call.
    QFuture<void> ready();
    // The stream's programmes when fetched at most 12 hours ago and the last one ends at
    // least 30 minutes from now.
    std::optional<QList<Programme>> entryIfFresh(int streamId);
    // Keeps a fetched list (an empty one is ignored) and saves 5 s after the last put.
    void put(int streamId, const QList<Programme> &programmes);
    // Writes when something changed since the last save; a failure keeps the content for
    // the next change.
    QFuture<void> save();
    // The same at once on this thread, queued before it returns: when the app goes to the
    // background or closes, the closing waits for queued writes.
    void flush();

    QString filePath() const;
    // The save under way (or the last one, finished).
    QFuture<void> pendingSave() const { return m_pendingSave; }
    bool isDirty() const { return m_dirty; }
    const EpgStockContent &content() const { return m_content; }

private:
    void checkAccess();
    void saveSoon();

    QString m_folder;
    const ActiveLine &m_line;
    Clock *m_clock;
    EpgStockContent m_content;
    std::optional<QFuture<void>> m_loadFuture;
    bool m_loaded = false;
    ClockTimer *m_saveTimer = nullptr;
    bool m_dirty = false;
    QFuture<void> m_pendingSave;
};
