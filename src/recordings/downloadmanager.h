#pragma once
// The one engine that writes media to files: movie and episode downloads go through a queue
// that transfers one item at a time, with resume from the file's length, retries and a stall
// watchdog; live recordings run beside it, any number at once, reconnecting and appending
// until they are stopped. The bytes are written on the transfer thread; the loops that
// decide what comes next run here, on the UI thread.

#include "core/canceltoken.h"
#include "core/enums.h"
#include "recordings/transfer.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class Clock;
class DailyDownloadCounter;
class HostFailover;
class ProfileServices;
class RecordingMetaStore;
class RecordingsFolder;


struct RecordingStatus
{
    RecordingState state = RecordingState::running;
    qint64 bytes = 0;
    std::optional<qint64> total; // none when unknown or not above 0
    QString message;             // the reason in `error`, a note while reconnecting
};

class RecordingTask : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString file READ file CONSTANT)
    Q_PROPERTY(bool running READ isRunning NOTIFY statusChanged)
    Q_PROPERTY(qint64 bytes READ bytes NOTIFY statusChanged)
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)
    Q_PROPERTY(qint64 total READ totalOrZero NOTIFY statusChanged) // 0 while unknown
    Q_PROPERTY(bool live READ isLive CONSTANT)
public:
    RecordingTask(QString title, QString sourceUrl, RecordingType kind, QString file, QDateTime startedAt,
                  QString owner, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString sourceUrl() const { return m_sourceUrl; }
    RecordingType kind() const { return m_kind; }
    QString file() const { return m_file; }
    QDateTime startedAt() const { return m_startedAt; }
    QString owner() const { return m_owner; }
    const RecordingStatus &status() const { return m_status; }
    bool isRunning() const { return m_status.state == RecordingState::running; }
    qint64 bytes() const { return m_status.bytes; }
    QString message() const { return m_status.message; }
    qint64 totalOrZero() const { return m_status.total.value_or(0); }
    bool isLive() const { return m_kind == RecordingType::live; }
    const CancelTokenPtr &cancelToken() const { return m_cancel; }

    // A running task is stopped: a download ends cancelled and its file goes, a live
    // recording ends done with what it has.
    void stopByUser();
    // A live recording whose discard is set deletes its file when it ends.
    void setDiscard(bool discard) { m_discard = discard; }
    bool discard() const { return m_discard; }

Q_SIGNALS:
    void statusChanged();

private:
    friend class DownloadManager;
    void publish(RecordingStatus status);

    QString m_title;
    QString m_sourceUrl;
    RecordingType m_kind;
    QString m_file;
    QDateTime m_startedAt;
    QString m_owner;
    RecordingStatus m_status;
    CancelTokenPtr m_cancel = std::make_shared<CancelToken>();
    bool m_discard = false;
    QString m_quotaLine; // the line whose quota this download took
};

// Turns a portal or library address into one that can be fetched; answers the input when it
// finds nothing to do.
class PlayAddressResolver
{
public:
    virtual ~PlayAddressResolver() = default;
    virtual QFuture<QString> resolve(const QString &address) = 0;
};

struct DownloadTimings
{
    int retryWaitMs = 3000;
    TransferTimings transfer;
};

struct DownloadStart
{
    RecordingTask *task = nullptr; // none: nothing was queued
    bool quotaUsedUp = false;
    QString error; // the folder or the metadata failed
};

struct EpisodeDownloadEntry
{
    std::optional<int> durationSecs;
    QString extension;
    QString title;
    QString sourceUrl;
};

class DownloadManager : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kStoppedByUser = "vom Nutzer gestoppt";
    static constexpr const char *kStalled = "Stillstand ohne Daten";

    DownloadManager(Clock &clock, ProfileServices &profiles, HostFailover *failover, RecordingsFolder &folder,
                    DailyDownloadCounter &quota, RecordingMetaStore &meta, PlayAddressResolver *resolver,
                    DownloadTimings timings = {}, QObject *parent = nullptr);
    ~DownloadManager() override;

    // Newest first; never shrinks while the program runs.
    const QList<RecordingTask *> &tasks() const { return m_tasks; }
    RecordingTask *runningVodTask(const QString &sourceUrl) const;

    // The folder recordings go to (made when missing); none when it cannot be made.
    std::optional<QString> recordingsFolder() const;
    // What the metadata holds of a file the app recorded or downloaded; none for any other.
    std::optional<QJsonObject> metaOf(const QString &file) const;
    std::optional<QString> ownerOf(const QString &file) const;
    // The profile new recordings and downloads belong to.
    QString activeOwner() const;
    // Whether the active profile is a kids profile, which sees only what it owns.
    bool ownerRestricted() const;

    QFuture<DownloadStart> downloadMovie(const QString &cover, std::optional<int> durationSecs,
                                         std::optional<int> ageRating, const QString &sourceUrl,
                                         const QString &title);
    // How many were queued (0 when the quota granted nothing or the folder failed).
    QFuture<int> enqueueEpisodes(const QString &cover, const QList<EpisodeDownloadEntry> &entries,
                                 std::optional<int> ageRating, const QString &seriesName);

    // Starts a live recording of `streamUrl` into "{folder}/{name}_{stamp}.ts" that reconnects
    // until it is stopped or `end` has passed; none when the folder or the metadata failed
    // (the task then stays in the list, ended in error).
    QFuture<RecordingTask *> recordLive(const QString &streamUrl, const QString &name, const QDateTime &end);

Q_SIGNALS:
    void tasksChanged();

private:
    struct LiveRun;
    struct DownloadRun;

    RecordingTask *createTask(const QString &title, const QString &sourceUrl, RecordingType kind, const QString &file);
    QFuture<bool> storeMeta(RecordingTask *task, const QString &cover, std::optional<int> duration,
                            std::optional<int> rating);
    void enqueue(RecordingTask *task, const QString &sourceUrl);
    void runQueue();
    void downloadLoop(const std::shared_ptr<DownloadRun> &run);
    void downloadStep(const std::shared_ptr<DownloadRun> &run);
    void finishCancelled(const std::shared_ptr<DownloadRun> &run);
    void liveLoop(const std::shared_ptr<LiveRun> &run);
    void liveEnd(const std::shared_ptr<LiveRun> &run);
    QFuture<QString> resolved(const QString &url);
    QUrl rewritten(const QString &url) const;
    void publishTasks();
    QStringList claimedFiles() const;

    Clock &m_clock;
    ProfileServices &m_profiles;
    HostFailover *m_failover;
    RecordingsFolder &m_folder;
    DailyDownloadCounter &m_quota;
    RecordingMetaStore &m_meta;
    PlayAddressResolver *m_resolver;
    DownloadTimings m_timings;
    TransferThread m_transfers;
    QList<RecordingTask *> m_tasks;
    QList<QPair<QPointer<RecordingTask>, QString>> m_queue;
    bool m_busy = false;
};
