/*
 * Runs movie and episode downloads and live recordings as RecordingTask objects whose state
 * changes go out through publish and statusChanged. downloadMovie and enqueueEpisodes reserve
 * quota, choose a free target name, create the task and write its metadata before enqueue.
 * runQueue takes one queued item, resolves its address, and downloadLoop and downloadStep transfer
 * it into a ".part" file, resuming from that file's size, until it completes, is cancelled or
 * fails. Each of those outcomes calls runQueue again; m_busy keeps to one chain. recordLive skips
 * the quota and the queue: liveLoop appends section after section until a cancel, the end time or
 * repeated stalls, and liveEnd then settles the result.
 */
#include "recordings/downloadmanager.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "l10n/l.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "recordings/downloadstores.h"
#include "recordings/recordingfiles.h"
#include "sources/providers/hostfailover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A download progress event fires every 1 MiB received.
constexpr qint64 kDownloadEventStep = 1024 * 1024;
// Live sections report every 512 KiB.
constexpr qint64 kLiveEventStep = 512 * 1024;
// The number of attempts in a row without file growth before a download or recording ends in
// error.
constexpr int kMaxMisses = 5;

QString userAgent()
{
    return QStringLiteral("Telvar/1.19.369");
}

// Downloads are written under this name and renamed to the real target only when complete.
QString partOf(const QString &file)
{
    return file + QStringLiteral(".part");
}
} // namespace

RecordingTask::RecordingTask(QString title, QString sourceUrl, RecordingType kind, QString file, QDateTime startedAt,
                             QString owner, QObject *parent)
    : QObject(parent), m_title(std::move(title)), m_sourceUrl(std::move(sourceUrl)), m_kind(kind),
      m_file(std::move(file)), m_startedAt(std::move(startedAt)), m_owner(std::move(owner))
{
}

void RecordingTask::stopByUser()
{
    // Only a running task is cancelled; the loops notice the token and end it.
    if (isRunning())
        m_cancel->cancel(QString::fromLatin1(DownloadManager::kStoppedByUser));
}

void RecordingTask::publish(RecordingStatus status)
{
    // A total of 0 or less becomes none, so totalOrZero reads 0 for it.
    if (status.total && *status.total <= 0)
        status.total.reset();
    m_status = std::move(status);
    emit statusChanged();
}

// Shared by the async callbacks of one download; the QPointer turns null if the task is deleted
// meanwhile.
struct DownloadManager::DownloadRun
{
    QPointer<RecordingTask> task;
    QString sourceUrl;
    QString address; // resolved once per run
    // Attempts in a row that ended without the part file growing.
    int misses = 0;
};

struct DownloadManager::LiveRun
{
    QPointer<RecordingTask> task;
    QString address;
    QDateTime end;
    // Bytes received over all sections of the recording.
    qint64 bytes = 0;
    // File size at the last stall check.
    qint64 lastSize = 0;
    int misses = 0;
    // The first section does not append; later ones do.
    bool first = true;
};

DownloadManager::DownloadManager(Clock &clock, ProfileServices &profiles, HostFailover *failover,
                                 RecordingsFolder &folder, DailyDownloadCounter &quota, RecordingMetaStore &meta,
                                 PlayAddressResolver *resolver, DownloadTimings timings, QObject *parent)
    : QObject(parent), m_clock(clock), m_profiles(profiles), m_failover(failover), m_folder(folder), m_quota(quota),
      m_meta(meta), m_resolver(resolver), m_timings(timings), m_transfers(userAgent(), timings.transfer)
{
}

DownloadManager::~DownloadManager()
{
    // Whatever still runs stops; the transfer thread ends with its member.
    for (RecordingTask *task : std::as_const(m_tasks))
        task->cancelToken()->cancel(QString::fromLatin1(kStoppedByUser));
}

RecordingTask *DownloadManager::runningVodTask(const QString &sourceUrl) const
{
    // Only running VOD tasks match; live tasks carry an empty source URL.
    for (RecordingTask *task : m_tasks)
        if (task->kind() == RecordingType::vod && task->sourceUrl() == sourceUrl && task->isRunning())
            return task;
    return nullptr;
}

std::optional<QString> DownloadManager::recordingsFolder() const
{
    return m_folder.folder();
}

std::optional<QJsonObject> DownloadManager::metaOf(const QString &file) const
{
    return m_meta.metaOf(file);
}

std::optional<QString> DownloadManager::ownerOf(const QString &file) const
{
    return m_meta.ownerOf(file);
}

QString DownloadManager::activeOwner() const
{
    return m_profiles.list().activeProfileId();
}

bool DownloadManager::ownerRestricted() const
{
    return m_profiles.list().activeProfile().isKids;
}

QStringList DownloadManager::claimedFiles() const
{
    QStringList files;
    // These target names of running tasks go to uniqueTarget, so a new download or recording is
    // not given a name a running task still writes to.
    for (const RecordingTask *task : m_tasks)
        if (task->isRunning())
            files.append(task->file());
    return files;
}

void DownloadManager::publishTasks()
{
    emit tasksChanged();
}

RecordingTask *DownloadManager::createTask(const QString &title, const QString &sourceUrl, RecordingType kind,
                                           const QString &file)
{
    // The owner is the profile active at creation; prepending keeps the list newest first.
    auto *task = new RecordingTask(title, sourceUrl, kind, file, m_clock.now(), m_profiles.list().activeProfileId(), this);
    m_tasks.prepend(task);
    publishTasks();
    return task;
}

QFuture<bool> DownloadManager::storeMeta(RecordingTask *task, const QString &cover, std::optional<int> duration,
                                         std::optional<int> rating)
{
    auto promise = startedPromise<bool>();
    const RecordingMetaEntry entry{task->owner(), task->title(), cover, duration, rating};
    // Reduces the store's write result to a plain success flag.
    whenFinished(m_meta.write(task->file(), entry), this, [promise](const WriteResult &written) {
        fulfil(promise, written.ok);
    });
    return promise->future();
}

QFuture<DownloadStart> DownloadManager::downloadMovie(const QString &cover, std::optional<int> durationSecs,
                                                      std::optional<int> ageRating, const QString &sourceUrl,
                                                      const QString &title)
{
    // The line is read before reserving, so the task can later give its quota back to that line.
    const QString line = m_quota.lineKey();
    // reserve answers how many it granted; none reports quotaUsedUp with no task.
    if (m_quota.reserve(1) < 1)
        return readyFuture(DownloadStart{nullptr, true, {}});
    const std::optional<QString> folder = m_folder.folder();
    const std::optional<QString> file =
        folder ? uniqueTarget(*folder, sanitiseFileName(title), downloadExtension(sourceUrl), claimedFiles()) : std::nullopt;
    // Reached when the folder or a free name is missing; the message then names an empty folder if
    // there was none.
    if (!file)
        return readyFuture(DownloadStart{nullptr, false, L::current()->nothingCouldBeWritten(folder.value_or(QString()))});
    RecordingTask *task = createTask(title, sourceUrl, RecordingType::vod, *file);
    task->m_quotaLine = line;
    auto promise = startedPromise<DownloadStart>();
    QPointer<RecordingTask> guard(task);
    whenFinished(storeMeta(task, cover, durationSecs, ageRating), this, [this, promise, guard, sourceUrl](bool ok) {
        // The task was deleted while the metadata was written; an empty result is returned.
        if (!guard)
            return fulfil(promise, DownloadStart{});
        if (!ok) {
            // The task stays in the list in error and is never queued.
            guard->publish({RecordingState::error, 0, {}, L::current()->nothingCouldBeWritten(QFileInfo(guard->file()).path())});
            publishTasks();
            return fulfil(promise, DownloadStart{nullptr, false, guard->message()});
        }
        enqueue(guard, sourceUrl);
        fulfil(promise, DownloadStart{guard, false, {}});
    });
    return promise->future();
}

QFuture<int> DownloadManager::enqueueEpisodes(const QString &cover, const QList<EpisodeDownloadEntry> &entries,
                                              std::optional<int> ageRating, const QString &seriesName)
{
    const QString line = m_quota.lineKey();
    // Only the first granted entries are handled: 5 entries with 3 granted queue entries 0 to 2.
    const int granted = m_quota.reserve(int(entries.size()));
    if (granted < 1)
        return readyFuture(0);
    const std::optional<QString> folder = m_folder.folder();
    if (!folder)
        return readyFuture(0);
    const QString seriesFolder = *folder + QLatin1Char('/') + sanitiseFileName(seriesName);
    // Refuses a series folder that cannot be made or does not resolve inside the recordings
    // folder; a child path is probed for this.
    if (!QDir().mkpath(seriesFolder) || !liesInside(*folder, seriesFolder + QStringLiteral("/x")))
        return readyFuture(0);
    auto promise = startedPromise<int>();
    // Counts entries not yet settled; whichever path brings it to 0, a skipped name or a metadata
    // callback, fulfils the promise with the queued count.
    auto pending = std::make_shared<int>(granted);
    auto queued = std::make_shared<int>(0);
    for (int i = 0; i < granted; ++i) {
        const EpisodeDownloadEntry &entry = entries.at(i);
        QString ext = entry.extension;
        // An extension that is empty, longer than 4 characters, or not returned unchanged by
        // downloadExtension becomes mp4; "webm2" is one example.
        if (ext.isEmpty() || ext.size() > 4 || downloadExtension(QStringLiteral("http://x/a.") + ext) != ext)
            ext = QStringLiteral("mp4");
        const std::optional<QString> file = uniqueTarget(seriesFolder, sanitiseFileName(entry.title), ext, claimedFiles());
        if (!file) {
            if (--*pending == 0)
                fulfil(promise, *queued);
            continue;
        }
        RecordingTask *task = createTask(entry.title, entry.sourceUrl, RecordingType::vod, *file);
        task->m_quotaLine = line;
        QPointer<RecordingTask> guard(task);
        // Queued in list order: each waits for its own metadata write, and the writes of one
        // file complete in the order asked.
        whenFinished(storeMeta(task, cover, entry.durationSecs, ageRating), this,
                     [this, promise, pending, queued, guard, url = entry.sourceUrl](bool ok) {
                         if (guard && ok) {
                             enqueue(guard, url);
                             ++*queued;
                         } else if (guard) {
                             guard->publish({RecordingState::error, 0, {}, L::current()->nothingCouldBeWritten(QFileInfo(guard->file()).path())});
                         }
                         if (--*pending == 0)
                             fulfil(promise, *queued);
                     });
    }
    return promise->future();
}

void DownloadManager::enqueue(RecordingTask *task, const QString &sourceUrl)
{
    m_queue.append({task, sourceUrl});
    // Starts a chain only when none runs; otherwise the running chain reaches this item.
    if (!m_busy) {
        m_busy = true;
        runQueue();
    }
}

void DownloadManager::runQueue()
{
    while (!m_queue.isEmpty()) {
        const auto [task, url] = m_queue.takeFirst();
        // A deleted task is dropped from the queue.
        if (!task)
            continue;
        if (task->cancelToken()->isCancelled()) {
            // Stopped before its turn: the quota goes back to its line and no transfer is made.
            m_quota.release(task->m_quotaLine);
            task->publish({RecordingState::cancelled, 0, {}, {}});
            // Any part file left for this target is deleted.
            QFile::remove(partOf(task->file()));
            continue;
        }
        auto run = std::make_shared<DownloadRun>();
        run->task = task;
        run->sourceUrl = url;
        // The address is resolved once; every retry of this run reuses it.
        whenFinished(resolved(url), this, [this, run](const QString &address) {
            run->address = address;
            downloadLoop(run);
        });
        return; // downloadLoop calls runQueue again when it ends
    }
    // The queue is empty, so the next enqueue starts a new chain.
    m_busy = false;
    publishTasks();
}

QFuture<QString> DownloadManager::resolved(const QString &url)
{
    // With no resolver, or for an http or https address, the input is used as it is.
    if (!m_resolver || url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return readyFuture(url);
    return m_resolver->resolve(url);
}

QUrl DownloadManager::rewritten(const QString &url) const
{
    // Called on every attempt, so each retry goes through the failover's current rewrite.
    return QUrl(m_failover ? m_failover->rewrite(url) : url);
}

void DownloadManager::downloadLoop(const std::shared_ptr<DownloadRun> &run)
{
    RecordingTask *task = run->task;
    // The task was deleted, so the chain moves on to the next item.
    if (!task) {
        runQueue();
        return;
    }
    if (task->cancelToken()->isCancelled())
        return finishCancelled(run);
    downloadStep(run);
}

void DownloadManager::downloadStep(const std::shared_ptr<DownloadRun> &run)
{
    RecordingTask *task = run->task;
    const QString part = partOf(task->file());
    // Resumes from the part's length: a part of 4194304 bytes makes the request start there.
    const qint64 start = fileSizeOr(part, 0);
    TransferJob job;
    job.mode = TransferJob::Mode::Download;
    job.url = rewritten(run->address);
    job.file = part;
    job.start = start;
    job.progressStep = kDownloadEventStep;
    job.cancel = task->cancelToken();
    QPointer<RecordingTask> guard(task);
    auto progress = [guard](qint64 received, qint64) {
        // Keeps the total already known and publishes only while running, so a late event cannot
        // overwrite an ended state.
        if (guard && guard->isRunning())
            guard->publish({RecordingState::running, received, guard->status().total, {}});
    };
    whenFinished(m_transfers.run(job, this, progress), this, [this, run, start, part](const TransferResult &r) {
        RecordingTask *task = run->task;
        if (!task) {
            runQueue();
            return;
        }
        if (task->cancelToken()->isCancelled())
            return finishCancelled(run);
        auto end = [this] {
            publishTasks();
            runQueue();
        };
        // A refusal ends the download without retry; the part is deleted only when this attempt
        // began from nothing, so earlier data is kept.
        if (!r.refusal.isEmpty()) {
            if (start == 0)
                QFile::remove(part);
            task->publish({RecordingState::error, start, {}, r.refusal});
            return end();
        }
        const qint64 now = fileSizeOr(part, 0);
        // Done when the transfer reports the range complete, or when it succeeded and either the
        // total is unknown or reached: total 1000 with 1000 on disk.
        const bool complete = r.rangeComplete || (r.ok && (r.total < 1 || now >= r.total));
        if (complete) {
            // The finished file takes its name only now; a name taken meanwhile gets a suffix.
            QString target = task->file();
            // An existing target or a failed rename ends the task in error, leaving the part file
            // in place.
            if (QFileInfo::exists(target) || !QFile::rename(part, target)) {
                task->publish({RecordingState::error, now, r.total, L::current()->nothingCouldBeWritten(QFileInfo(target).path())});
                return end();
            }
            task->publish({RecordingState::done, now, r.total > 0 ? std::optional<qint64>(r.total) : std::nullopt, {}});
            return end();
        }
        // Growth resets the count; the fifth attempt in a row without growth ends in error and
        // removes a part that is still empty.
        if (now > start) {
            run->misses = 0;
        } else if (++run->misses >= kMaxMisses) {
            if (now == 0)
                QFile::remove(part);
            task->publish({RecordingState::error, now, r.total > 0 ? std::optional<qint64>(r.total) : std::nullopt,
                           L::current()->downloadDroppedFiveTimes()});
            return end();
        }
        // Otherwise the task stays running with a reconnect note, and after retryWaitMs the next
        // step resumes from the new part size.
        task->publish({RecordingState::running, now, r.total > 0 ? std::optional<qint64>(r.total) : std::nullopt,
                       L::current()->connectionLostResuming()});
        m_clock.singleShot(m_timings.retryWaitMs, this, [this, run] { downloadLoop(run); });
    });
}

void DownloadManager::finishCancelled(const std::shared_ptr<DownloadRun> &run)
{
    if (RecordingTask *task = run->task) {
        const QString part = partOf(task->file());
        // The cancelled state reports the size the part had reached before it is deleted.
        task->publish({RecordingState::cancelled, fileSizeOr(part, 0), {}, {}});
        QFile::remove(part);
    }
    publishTasks();
    runQueue();
}

QFuture<RecordingTask *> DownloadManager::recordLive(const QString &streamUrl, const QString &name,
                                                     const QDateTime &end)
{
    const std::optional<QString> folder = m_folder.folder();
    // The name and a stamp of the start time form the target base, later "{base}.ts".
    const QString base = sanitiseFileName(name) + QLatin1Char('_') + recordingFileStamp(m_clock.now());
    const std::optional<QString> file = folder ? uniqueTarget(*folder, base, QStringLiteral("ts"), claimedFiles()) : std::nullopt;
    if (!file)
        return readyFuture<RecordingTask *>(nullptr);
    // A live task gets no source URL, takes no quota and never enters the queue.
    RecordingTask *task = createTask(name, QString(), RecordingType::live, *file);
    auto promise = startedPromise<RecordingTask *>();
    QPointer<RecordingTask> guard(task);
    whenFinished(storeMeta(task, QString(), std::nullopt, std::nullopt), this,
                 [this, promise, guard, streamUrl, end](bool ok) {
                     if (!guard)
                         return fulfil<RecordingTask *>(promise, nullptr);
                     if (!ok) {
                         // Never left running: without its metadata the recording does not start.
                         guard->publish({RecordingState::error, 0, {},
                                         L::current()->nothingCouldBeWritten(QFileInfo(guard->file()).path())});
                         publishTasks();
                         return fulfil<RecordingTask *>(promise, nullptr);
                     }
                     // Runs beside the queue; the promise is fulfilled with the task before the
                     // address is resolved.
                     auto run = std::make_shared<LiveRun>();
                     run->task = guard;
                     run->end = end;
                     whenFinished(resolved(streamUrl), this, [this, run](const QString &address) {
                         run->address = address;
                         liveLoop(run);
                     });
                     fulfil<RecordingTask *>(promise, guard);
                 });
    return promise->future();
}

void DownloadManager::liveLoop(const std::shared_ptr<LiveRun> &run)
{
    RecordingTask *task = run->task;
    if (!task)
        return;
    if (task->cancelToken()->isCancelled())
        return liveEnd(run);
    TransferJob job;
    job.mode = TransferJob::Mode::Live;
    job.url = rewritten(run->address);
    job.file = task->file();
    // The first section writes the file afresh; later ones append to it.
    job.append = !run->first;
    job.progressStep = kLiveEventStep;
    job.cancel = task->cancelToken();
    run->first = false;
    // The bytes before this section, to which its received count is added.
    const qint64 before = run->bytes;
    QPointer<RecordingTask> guard(task);
    auto progress = [guard](qint64, qint64 size) {
        if (guard && guard->isRunning())
            guard->publish({RecordingState::running, size, {}, {}});
    };
    whenFinished(m_transfers.run(job, this, progress), this, [this, run, before](const TransferResult &r) {
        RecordingTask *task = run->task;
        if (!task)
            return;
        run->bytes = before + r.received;
        const bool cancelled = task->cancelToken()->isCancelled();
        // Only a failed section is logged, with the cancel reason or the transfer error and the
        // size on disk.
        if (!r.ok) {
            appendLog(QStringLiteral("AUFNAHME Abschnitt endete: %1 (Ziel %2, auf der Platte %3 Byte)")
                          .arg(cancelled ? task->cancelToken()->reason() : r.errorText, task->file())
                          .arg(fileSizeOr(task->file(), 0)));
        }
        // A stop ends the recording as done, with the file's size, or the bytes received when that
        // cannot be read.
        if (cancelled) {
            task->publish({RecordingState::done, fileSizeOr(task->file(), run->bytes), {}, {}});
            return liveEnd(run);
        }
        // Past the end time, liveEnd marks the running task done.
        if (m_clock.now() >= run->end)
            return liveEnd(run);
        // A missing file reads as -1, so it counts as no growth.
        const qint64 size = fileSizeOr(task->file(), -1);
        if (size > run->lastSize) {
            run->misses = 0;
            run->lastSize = size;
        } else if (++run->misses >= kMaxMisses) {
            task->publish({RecordingState::error, run->bytes, {}, L::current()->channelDroppedFiveTimes()});
            return liveEnd(run);
        }
        // Any section that ends without stop, end time or stall reconnects after retryWaitMs, even
        // a successful one.
        task->publish({RecordingState::running, run->bytes, {}, L::current()->connectionLostReconnecting()});
        m_clock.singleShot(m_timings.retryWaitMs, this, [this, run] { liveLoop(run); });
    });
}

void DownloadManager::liveEnd(const std::shared_ptr<LiveRun> &run)
{
    RecordingTask *task = run->task;
    if (!task)
        return;
    const qint64 size = fileSizeOr(task->file(), run->bytes);
    // An empty file that is not being discarded ends in error and is logged; otherwise a task
    // still running ends done.
    if (size < 1 && !task->discard()) {
        const QString folder = QFileInfo(task->file()).path();
        task->publish({RecordingState::error, 0, {}, L::current()->nothingCouldBeWritten(folder)});
        appendLog(QStringLiteral("AUFNAHME OHNE DATEI: %1 — %2 Byte kamen an, 0 liegen da").arg(task->file()).arg(run->bytes));
    } else if (task->isRunning()) {
        task->publish({RecordingState::done, size, {}, {}});
    }
    // A discarded recording's file is deleted whatever state it ended in.
    if (task->discard())
        QFile::remove(task->file());
    publishTasks();
}
