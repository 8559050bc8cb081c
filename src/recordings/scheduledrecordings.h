#pragma once
// Recordings planned for a time window on a live channel, kept in scheduled_recordings.json.
// Each plan arms a start timer; when its window begins it becomes a live recording with an end
// timer. Timers do not run while the machine sleeps, so a periodic look at the wall clock
// starts and stops what fell due meanwhile. Every live recording goes through here.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "core/jsonfile.h"

class Clock;
class ClockTimer;
class DownloadManager;
class RecordingTask;
class SettingsStore;

struct ScheduledRecording
{
    QString id;
    QString channelName;
    int streamId = 0;
    QString streamUrl; // empty when the stream id stands for the channel
    QString lineId;    // the line the stream id belongs to
    QString title;
    QDateTime start;
    QDateTime end;
    QString owner; // the profile that planned it; empty in files written before owners were kept

    QJsonObject toJson() const;
    // None for an entry that cannot be used; never throws.
    static std::optional<ScheduledRecording> fromJson(const QJsonValue &value);
};

enum class ScheduleOutcome { started, planned, failed };

struct ScheduleResult
{
    ScheduleOutcome outcome = ScheduleOutcome::failed;
    RecordingTask *task = nullptr; // when started
    QString error;
};

class ScheduledRecordings : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWallClockCheckMs = 30000;

    ScheduledRecordings(QString dataFolder, Clock &clock, SettingsStore &settings, DownloadManager &downloads,
                        int wallClockCheckMs = kWallClockCheckMs, QObject *parent = nullptr);

    // Reads the file, drops past plans, arms the rest and saves (once, at start-up).
    void load();
    QFuture<WriteResult> save();

    QFuture<ScheduleResult> schedule(const QString &channelName, const QDateTime &end, const QDateTime &start,
                                     int streamId, const QString &streamUrl, const QString &title);
    void remove(const QString &id);

    const QList<ScheduledRecording> &entries() const { return m_entries; }
    // The address a plan records, from the settings at the moment of its start.
    QString liveStreamUrl(const ScheduledRecording &entry) const;

Q_SIGNALS:
    void entriesChanged();

private:
    void arm(const ScheduledRecording &entry);
    QFuture<RecordingTask *> startNow(const ScheduledRecording &entry);
    void checkWallClock();
    void dropEntry(const QString &id);
    QString newId();

    QString m_file;
    Clock &m_clock;
    SettingsStore &m_settings;
    DownloadManager &m_downloads;
    QList<ScheduledRecording> m_entries;
    QHash<QString, ClockTimer *> m_startTimers;
    QHash<QString, ClockTimer *> m_endTimers;
    QHash<QString, QPointer<RecordingTask>> m_running;
    QHash<QString, QDateTime> m_runningEnds;
    QHash<QString, bool> m_starting;
    ClockTimer *m_wallClock = nullptr;
    qint64 m_lastId = 0;
};
