/*
 * Backs the recordings screens: the main recordings list, one series folder page, a player for
 * local files, the recordings-folder setting, and the download actions and progress of the movie
 * and series pages. The page states list the disk through the async listing functions. They then
 * build tile maps on the UI thread, and a generation counter drops results from superseded loads.
 * RecordingsAccess is the shared gate: when downloads are owner-restricted, every list, open, stop
 * and delete is narrowed to the active owner. The player must be started before it plays, sends
 * seeks through SeekCoalescer, and tears down once in close().
 */
#include "recordings/screens/recordingsscreens.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "playback/bufferregulator.h"
#include "playback/playercontroller.h"
#include "recordings/downloadmanager.h"
#include "recordings/downloadstores.h"
#include "recordings/recordingfiles.h"
#include "recordings/scheduledrecordings.h"
#include "shell/look/formatting.h"

#include <QFileInfo>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace {
Clock &clockOf(const RecordingsScreenServices &s)
{
    // A null clock in the services means the system clock.
    return s.clock ? *s.clock : *Clock::system();
}
} // namespace

// --- seeks ---------------------------------------------------------------------------------

SeekCoalescer::SeekCoalescer(Clock &clock, std::function<void(qint64)> seek, int spacingMs, QObject *parent)
    : QObject(parent), m_seek(std::move(seek)), m_timer(clock.createTimer(this))
{
    // The single-shot timer marks the spacing window that follows each seek.
    m_timer->setSingleShot(true);
    m_timer->setInterval(spacingMs);
    connect(m_timer, &ClockTimer::timeout, this, &SeekCoalescer::onSpacing);
}

// The first request seeks at once and opens the window. Later requests inside the window only
// overwrite m_pending. For example, requests for 1000, 2000 and 3000 seek 1000 now and 3000 when
// the window ends; 2000 is never sent.
void SeekCoalescer::request(qint64 ms)
{
    if (m_timer->isActive()) {
        m_pending = ms;
        return;
    }
    m_seek(ms);
    m_timer->start();
}

// When the window ends, the pending target is sent and the window reopens. A steady drag therefore
// yields at most one seek per spacing. If nothing is pending, the window simply ends.
void SeekCoalescer::onSpacing()
{
    if (!m_pending)
        return;
    const qint64 ms = *m_pending;
    m_pending.reset();
    m_seek(ms);
    m_timer->start();
}

// Stopping the timer means the next request seeks immediately. Any pending target is sent right
// away.
void SeekCoalescer::flush()
{
    m_timer->stop();
    if (m_pending) {
        const qint64 ms = *m_pending;
        m_pending.reset();
        m_seek(ms);
    }
}

// --- access --------------------------------------------------------------------------------

std::optional<QString> RecordingsAccess::restrictedOwner() const
{
    // nullopt means no restriction: all files, tasks and timers are visible.
    if (!m_downloads.ownerRestricted())
        return std::nullopt;
    return m_downloads.activeOwner();
}

bool RecordingsAccess::mayUse(const QString &file) const
{
    const std::optional<QString> owner = restrictedOwner();
    return !owner || m_downloads.ownerOf(file) == *owner;
}

RecordingMetaLookup RecordingsAccess::meta() const
{
    // The lookup captures a raw pointer to the DownloadManager, so it must not outlive that
    // manager.
    DownloadManager *downloads = &m_downloads;
    return [downloads](const QString &file) { return downloads->metaOf(file); };
}

QString RecordingsAccess::root() const
{
    // Gives an empty string when no folder is set. The delete functions refuse an empty root
    // because its canonical path is empty.
    return m_downloads.recordingsFolder().value_or(QString());
}

// --- local player --------------------------------------------------------------------------

LocalVideoPlayerState::LocalVideoPlayerState(const RecordingsScreenServices &services, QString file, QString url,
                                             QString title, std::optional<qint64> startMs, QObject *parent)
    : QObject(parent), m_s(services), m_file(std::move(file)), m_url(std::move(url)), m_title(std::move(title)),
      m_startMs(startMs)
{
    PlayerOptions options;
    options.safePicturePath = m_s.playerEnvironment.settings().safeFilm();
    options.localMedia = true;
    m_controller = std::make_unique<PlayerController>(options, m_s.playerEnvironment);
    // The seek converts ms to µs, the unit the controller's position signals use. It does nothing
    // until init has succeeded.
    m_seeks = new SeekCoalescer(clockOf(m_s), [this](qint64 ms) {
        if (m_controller->isInitialized())
            m_controller->seek(ms * 1000);
    }, SeekCoalescer::kSpacingMs, this);
    m_volume = new VolumeControl(*m_controller, m_s.settings, this);
}

LocalVideoPlayerState::~LocalVideoPlayerState()
{
    // Closing here disposes the controller even when the page never called close(). close()
    // returns early when called again.
    close();
}

// Tries, in order, the explicit title, the file's last path component with its extension kept, the
// URL's last decoded path segment, and finally the whole URL percent-decoded. For example, "/rec/a
// b.mkv" gives "a b.mkv".
QString LocalVideoPlayerState::displayTitleFor(const QString &file, const QString &url, const QString &title)
{
    if (!title.isEmpty())
        return title;
    if (!file.isEmpty()) {
        const qsizetype slash = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
        // With no separator, slash is -1 and mid(0) returns the whole name.
        return file.mid(slash + 1);
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid()) {
        const QStringList segments = parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty())
            return segments.last();
    }
    return QUrl::fromPercentEncoding(url.toUtf8());
}

double LocalVideoPlayerState::sliderValue() const
{
    if (m_durationMs <= 0)
        return 0.0;
    // Position as a fraction of duration, 0.0 to 1.0. It stays 0 while the duration is unknown.
    return std::clamp(double(m_positionMs) / double(m_durationMs), 0.0, 1.0);
}

void LocalVideoPlayerState::start()
{
    // Runs once at most, and never after close().
    if (m_started || m_closed)
        return;
    m_started = true;
    try {
        m_controller->init();
    } catch (const std::exception &e) {
        m_error = maskSecrets(QString::fromUtf8(e.what()));
        emit changed();
        return;
    }
    m_controller->setVolume(std::clamp(m_s.settings.playback().volume, 0.0, 100.0));
    PlayerController *c = m_controller.get();
    connect(c, &PlayerController::playingChanged, this, [this](bool on) {
        m_playing = on;
        if (on)
            m_error.clear();
        emit changed();
    });
    connect(c, &PlayerController::bufferingChanged, this, [this](bool on) {
        // A stutter is reported only when buffering begins. Before the regulator exists, m_buffer
        // is null and nothing is forwarded.
        if (on && m_buffer)
            m_buffer->onStutter();
        m_buffering = on;
        emit changed();
    });
    connect(c, &PlayerController::positionChanged, this, [this](qint64 us) {
        m_positionMs = us / 1000;
        emit positionChanged();
    });
    connect(c, &PlayerController::durationChanged, this, [this](qint64 us) {
        m_durationMs = us / 1000;
        emit positionChanged();
    });
    connect(c, &PlayerController::errorOccurred, this, [this](const QString &text) {
        // An empty error text is ignored, so the current message stays.
        if (text.isEmpty())
            return;
        m_error = maskSecrets(text);
        emit changed();
    });
    emit changed();
    m_buffer = std::make_unique<BufferRegulator>(*m_controller, m_s.settings, false, &clockOf(m_s));
    m_buffer->restart();
    // A local file takes precedence over the URL.
    const QString target = !m_file.isEmpty() ? m_file : m_url;
    const std::optional<qint64> startUs = m_startMs ? std::optional<qint64>(*m_startMs * 1000) : std::nullopt;
    try {
        QFuture<void> opened = m_controller->open(target, true, startUs);
        QPointer<LocalVideoPlayerState> self(this);
        opened.onFailed(this, [self](const std::exception &e) {
            // A refused open leaves the page black with idle controls; the reason is logged.
            appendLog(QStringLiteral("LOKALER PLAYER: Öffnen fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        });
    } catch (const std::exception &e) {
        // A synchronous throw from open() is logged the same way as a failed future.
        appendLog(QStringLiteral("LOKALER PLAYER: Öffnen fehlgeschlagen: ") + QString::fromUtf8(e.what()));
    }
}

void LocalVideoPlayerState::playPause()
{
    if (m_controller->isInitialized())
        m_controller->playOrPause();
}

void LocalVideoPlayerState::sliderMoved(double value)
{
    if (m_durationMs <= 0)
        return;
    // For example, a duration of 600000 ms and a value of 0.25 request a seek to 150000 ms.
    seekTo(qint64(std::llround(double(m_durationMs) * std::clamp(value, 0.0, 1.0))));
}

void LocalVideoPlayerState::seekTo(qint64 ms)
{
    m_seeks->request(ms);
}

void LocalVideoPlayerState::sliderReleased()
{
    // Releasing the slider sends the last dragged position at once instead of waiting out the
    // window.
    m_seeks->flush();
}

void LocalVideoPlayerState::requestClose()
{
    m_s.pages.close();
}

void LocalVideoPlayerState::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // The regulator exists only when start() got past init.
    if (m_buffer)
        m_buffer->dispose();
    m_controller->dispose();
}

// --- tiles ---------------------------------------------------------------------------------

QVariantMap recordingTileData(const RecordingsFolderEntry &entry)
{
    const auto l = L::current();
    QVariantMap map;
    map.insert(QStringLiteral("cover"), entry.cover);
    // Folder tiles carry no rating (fsk -1). Their cover comes from the first file of the folder.
    if (!entry.folder.isEmpty()) {
        const QString name = folderName(entry.folder);
        map.insert(QStringLiteral("kind"), QStringLiteral("folder"));
        map.insert(QStringLiteral("path"), entry.folder);
        map.insert(QStringLiteral("title"), name);
        map.insert(QStringLiteral("detail"), l->seriesEpisodeCount(entry.fileCount));
        map.insert(QStringLiteral("question"), l->episodesInParens(name, entry.fileCount));
        map.insert(QStringLiteral("fsk"), -1);
        return map;
    }
    QStringList detail;
    // Duration is shown only when known and positive. Size is always shown, and the parts are
    // joined with a bullet.
    if (entry.durationSecs && *entry.durationSecs > 0)
        detail << formatHoursMinutes(*l, *entry.durationSecs);
    detail << formatByteSize(recordingFileSize(entry.file));
    map.insert(QStringLiteral("kind"), QStringLiteral("file"));
    map.insert(QStringLiteral("path"), entry.file);
    map.insert(QStringLiteral("title"), fileBaseName(entry.file));
    map.insert(QStringLiteral("detail"), detail.join(QStringLiteral("  \u2022  ")));
    // Files ending in ".ts" are marked live.
    map.insert(QStringLiteral("live"), entry.file.endsWith(QLatin1String(".ts")));
    map.insert(QStringLiteral("fsk"), entry.fsk.value_or(-1));
    return map;
}

// --- folder page ---------------------------------------------------------------------------

RecordingsFolderPageState::RecordingsFolderPageState(const RecordingsScreenServices &services, QString folder,
                                                     QObject *parent)
    : QObject(parent), m_s(services), m_access(services.downloads), m_folder(std::move(folder))
{
}

void RecordingsFolderPageState::load()
{
    // Raising the generation makes any earlier, still-running load drop its result when it
    // arrives.
    const int generation = ++m_generation;
    m_loading = true;
    emit changed();
    whenFinished(listFolderFilesAsync(m_folder), this, [this, generation](const QStringList &files) {
        if (generation != m_generation)
            return;
        m_files.clear();
        // Metadata and the owner filter are applied here, on the UI thread, after the listing.
        for (const RecordingsFolderEntry &e : folderFileEntries(files, m_access.meta(), m_access.restrictedOwner()))
            m_files.append(recordingTileData(e));
        m_loading = false;
        emit changed();
    });
}

void RecordingsFolderPageState::deleteFile(const QString &file)
{
    // The result is ignored; reloading shows whether the file went.
    deleteRecordingFile(m_access.root(), file, m_access.meta(), m_access.restrictedOwner());
    load();
}

void RecordingsFolderPageState::openFile(const QString &file)
{
    // A file of another owner is refused silently.
    if (!m_access.mayUse(file))
        return;
    auto *player = new LocalVideoPlayerState(m_s, file, {}, {}, std::nullopt, this);
    // When the pages refuse the player, it is deleted; otherwise this state is its parent.
    if (!m_s.pages.openPlayer(player))
        player->deleteLater();
}

void RecordingsFolderPageState::requestClose()
{
    m_s.pages.close();
}

void RecordingsFolderPageState::close()
{
    // closed is emitted once. The recordings page reacts by deleting this page and reloading.
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
}

// --- recordings page -----------------------------------------------------------------------

RecordingsPageState::RecordingsPageState(const RecordingsScreenServices &services, QObject *parent)
    : QObject(parent), m_s(services), m_access(services.downloads), m_reloadTimer(clockOf(services).createTimer(this))
{
    // The reload runs a fixed delay after a stop, so the file that the stopped task leaves is
    // listed.
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(kReloadAfterStopMs);
    connect(m_reloadTimer, &ClockTimer::timeout, this, &RecordingsPageState::reload);
    connect(&m_s.downloads, &DownloadManager::tasksChanged, this, &RecordingsPageState::followTasks);
    connect(&m_s.plans, &ScheduledRecordings::entriesChanged, this, &RecordingsPageState::timersChanged);
    // Starts following existing tasks and loads the list immediately.
    followTasks();
    reload();
}

void RecordingsPageState::followTasks()
{
    // m_followed keeps each task from being connected twice.
    for (RecordingTask *task : m_s.downloads.tasks()) {
        if (m_followed.contains(task))
            continue;
        m_followed.append(task);
        // A task that stops running leaves the running rows and its file shows under Saved.
        connect(task, &RecordingTask::statusChanged, this, [this, task, was = task->isRunning()]() mutable {
            // Only a change of running state emits. Entries change too, because entries() hides
            // files of running tasks.
            if (task->isRunning() == was)
                return;
            was = task->isRunning();
            emit runningChanged();
            emit entriesChanged();
        });
    }
    // Emitted on every call, so newly added tasks show at once.
    emit runningChanged();
    emit entriesChanged();
}

QList<RecordingTask *> RecordingsPageState::runningTasks() const
{
    const std::optional<QString> owner = m_access.restrictedOwner();
    QList<RecordingTask *> out;
    for (RecordingTask *task : m_s.downloads.tasks())
        if (task->isRunning() && (!owner || task->owner() == *owner))
            out.append(task);
    return out;
}

QVariantList RecordingsPageState::timers() const
{
    const auto l = L::current();
    const std::optional<QString> owner = m_access.restrictedOwner();
    QVariantList out;
    for (const ScheduledRecording &e : m_s.plans.entries()) {
        // Timers of other owners are hidden while the profile is restricted.
        if (owner && e.owner != *owner)
            continue;
        const QDateTime start = e.start.toLocalTime();
        const QDateTime end = e.end.toLocalTime();
        // The start shows date and time; the end shows only the time.
        out.append(QVariantMap{{QStringLiteral("id"), e.id},
                               {QStringLiteral("title"), l->channelDashTitle(e.channelName, e.title)},
                               {QStringLiteral("subtitle"), l->timeSpanTo(start.toString(QStringLiteral("dd.MM. HH:mm")),
                                                                         end.toString(QStringLiteral("HH:mm")))}});
    }
    return out;
}

QVariantList RecordingsPageState::running() const
{
    QVariantList out;
    for (RecordingTask *task : runningTasks())
        out.append(QVariant::fromValue<QObject *>(task));
    return out;
}

QVariantList RecordingsPageState::entries() const
{
    // Files of running tasks are hidden, so a download does not appear both as running and as
    // saved. Folder entries are always kept.
    QStringList written;
    for (const RecordingTask *task : m_s.downloads.tasks())
        if (task->isRunning())
            written.append(task->file());
    QVariantList out;
    for (const RecordingsFolderEntry &e : m_entries)
        if (e.file.isEmpty() || !written.contains(e.file))
            out.append(recordingTileData(e));
    return out;
}

void RecordingsPageState::reload()
{
    const int generation = ++m_generation;
    m_loading = true;
    emit entriesChanged();
    const QString root = m_access.root();
    // Same generation scheme as the folder page. The root is read before the listing starts.
    whenFinished(listRecordingsDiskAsync(root), this, [this, generation](const QList<RecordingsDiskChild> &children) {
        if (generation != m_generation)
            return;
        m_entries = recordingsEntries(children, m_access.meta(), m_access.restrictedOwner());
        m_loading = false;
        emit entriesChanged();
    });
}

void RecordingsPageState::removeTimer(const QString &id)
{
    const std::optional<QString> owner = m_access.restrictedOwner();
    // Removes only an existing id that the active owner may see; otherwise nothing happens.
    for (const ScheduledRecording &e : m_s.plans.entries())
        if (e.id == id && (!owner || e.owner == *owner)) {
            m_s.plans.remove(id);
            return;
        }
}

void RecordingsPageState::stopTask(QObject *object)
{
    auto *task = qobject_cast<RecordingTask *>(object);
    // Only a task that runningTasks() lists, meaning running and visible to the owner, can be
    // stopped.
    if (!task || !runningTasks().contains(task))
        return;
    task->stopByUser();
    m_reloadTimer->start();
}

void RecordingsPageState::deleteFile(const QString &file)
{
    deleteRecordingFile(m_access.root(), file, m_access.meta(), m_access.restrictedOwner());
    reload();
}

void RecordingsPageState::deleteFolder(const QString &folder)
{
    // The deleted count is ignored; the reload shows the result.
    deleteSeriesFolder(m_access.root(), folder, m_access.meta(), m_access.restrictedOwner());
    reload();
}

void RecordingsPageState::openFile(const QString &file)
{
    if (!m_access.mayUse(file))
        return;
    auto *player = new LocalVideoPlayerState(m_s, file, {}, {}, std::nullopt, this);
    if (!m_s.pages.openPlayer(player))
        player->deleteLater();
}

void RecordingsPageState::openFolder(const QString &folder)
{
    auto *page = new RecordingsFolderPageState(m_s, folder, this);
    // The folder page may have deleted files, so the list is reloaded when it closes.
    connect(page, &RecordingsFolderPageState::closed, this, [this, page] {
        page->deleteLater();
        reload();
    });
    if (!m_s.pages.openFolder(page))
        page->deleteLater();
}

QString RecordingsPageState::taskDetail(QObject *object) const
{
    auto *task = qobject_cast<RecordingTask *>(object);
    if (!task)
        return {};
    const RecordingStatus &s = task->status();
    // With an unknown total, only the bytes so far are shown.
    if (!s.total)
        return formatByteSize(s.bytes);
    return L::current()->countOfTotal(formatByteSize(s.bytes), formatByteSize(*s.total));
}

double RecordingsPageState::taskFraction(QObject *object) const
{
    auto *task = qobject_cast<RecordingTask *>(object);
    // -1 stands for "not a task" or "total unknown".
    if (!task || !task->status().total)
        return -1.0;
    return std::clamp(double(task->status().bytes) / double(*task->status().total), 0.0, 1.0);
}

// --- folder settings -----------------------------------------------------------------------

RecordingsFolderSettingsState::RecordingsFolderSettingsState(const RecordingsScreenServices &services, QObject *parent)
    : QObject(parent), m_s(services), m_path(services.settings.content().recordingsPath.value_or(QString()))
{
}

QString RecordingsFolderSettingsState::subtitle() const
{
    // An empty path shows the default folder name instead.
    return m_path.isEmpty() ? L::current()->recordingsFolderDefault(QString::fromLatin1(RecordingsFolder::kDefaultName))
                            : m_path;
}

void RecordingsFolderSettingsState::choose()
{
    QPointer<RecordingsFolderSettingsState> self(this);
    // The guard drops the answer when this state is destroyed before the folder chooser finishes.
    whenFinished(m_s.pages.chooseFolder(m_path), this, [self](const QString &folder) {
        if (self)
            self->chosen(folder);
    });
}

void RecordingsFolderSettingsState::chosen(const QString &folder)
{
    // Ignored after close, or when no folder was chosen (empty).
    if (m_closed || folder.isEmpty())
        return;
    // An unwritable folder is logged and refused, and the setting stays unchanged.
    if (!isRecordingsFolderWritable(folder)) {
        appendLog(QStringLiteral("AUFNAHMEORT ABGELEHNT (nicht beschreibbar): ") + folder);
        emit refused(L::current()->folderNotWritableText(folder));
        return;
    }
    // Reads, modifies and writes back the whole content settings.
    ContentSettings content = m_s.settings.content();
    content.recordingsPath = folder;
    m_s.settings.setContent(content);
    m_path = folder;
    emit changed();
}

void RecordingsFolderSettingsState::requestClose()
{
    m_s.pages.close();
}

void RecordingsFolderSettingsState::reset()
{
    ContentSettings content = m_s.settings.content();
    // Clearing the path returns to the default folder.
    content.recordingsPath.reset();
    m_s.settings.setContent(content);
    m_path.clear();
    emit changed();
}

// --- section -------------------------------------------------------------------------------

RecordingsScreens::RecordingsScreens(RecordingsScreenServices services, QObject *parent)
    : QObject(parent), m_s(std::move(services))
{
}

RecordingsPageState *RecordingsScreens::makeRecordingsPage()
{
    return new RecordingsPageState(m_s); // owned by the page that asked (JavaScript ownership)
}

RecordingsFolderSettingsState *RecordingsScreens::makeFolderSettings()
{
    // Created without a parent, like the recordings page.
    return new RecordingsFolderSettingsState(m_s);
}

bool RecordingsScreens::openRecording(const QString &file)
{
    // The owner check happens before any player is created.
    if (!RecordingsAccess(m_s.downloads).mayUse(file))
        return false;
    auto *player = new LocalVideoPlayerState(m_s, file, {}, {}, std::nullopt, this);
    if (m_s.pages.openPlayer(player))
        return true;
    player->deleteLater();
    return false;
}

QString RecordingsScreens::folderSummary() const
{
    const std::optional<QString> path = m_s.settings.content().recordingsPath;
    // An empty stored path is treated like an unset one.
    return path && !path->isEmpty() ? *path
                                    : L::current()->recordingsFolderDefault(QString::fromLatin1(RecordingsFolder::kDefaultName));
}

// --- downloads of the movie and series pages ----------------------------------------------

namespace {
// Display times of notices, in ms.
constexpr int kStartedNoticeMs = 4000;
constexpr int kQuotaNoticeMs = 6000;
} // namespace

VodDownloads::VodDownloads(DownloadManager &downloads, SettingsStore &settings, QObject *parent)
    : QObject(parent), m_downloads(downloads), m_settings(settings)
{
    connect(&m_downloads, &DownloadManager::tasksChanged, this, &VodDownloads::followTasks);
    followTasks();
}

void VodDownloads::followTasks()
{
    for (RecordingTask *task : m_downloads.tasks()) {
        if (m_followed.contains(task))
            continue;
        m_followed.append(task);
        // Only a change of running state emits runningChanged.
        connect(task, &RecordingTask::statusChanged, this, [this, task, was = task->isRunning()]() mutable {
            if (task->isRunning() != was) {
                was = task->isRunning();
                emit runningChanged();
            }
        });
    }
    emit runningChanged();
}

bool VodDownloads::mayTouch(const RecordingTask *task) const
{
    // A null task is refused. Under restriction, the task's owner must be the active one.
    return task && (!m_downloads.ownerRestricted() || task->owner() == m_downloads.activeOwner());
}

RecordingTask *VodDownloads::runningTask(const QString &sourceUrl) const
{
    // The running download for that source is hidden when another owner's task has it.
    RecordingTask *task = m_downloads.runningVodTask(sourceUrl);
    return mayTouch(task) ? task : nullptr;
}

QFuture<RecordingTask *> VodDownloads::downloadMovie(QObject *page, const QString &cover, std::optional<int> durationSecs,
                                                     std::optional<int> ageRating, const QString &sourceUrl,
                                                     const QString &title)
{
    // The promise is fulfilled exactly once, in the callback, with nullptr when no task started.
    auto promise = startedPromise<RecordingTask *>();
    QPointer<QObject> asker(page);
    whenFinished(m_downloads.downloadMovie(cover, durationSecs, ageRating, sourceUrl, title), this,
                 [this, promise, asker](const DownloadStart &start) {
                     // Notices go out only while the asking page still exists. The promise is
                     // fulfilled either way.
                     if (asker) {
                         const auto l = L::current();
                         // Checked in order: a started task, then the exhausted quota, then an
                         // error text. Otherwise no notice is shown.
                         if (start.task)
                             emit notice(l->downloadStarted(start.task->file()), kStartedNoticeMs);
                         else if (start.quotaUsedUp)
                             emit notice(l->downloadQuotaUsedUp(dailyDownloadLimit(m_settings)), kQuotaNoticeMs);
                         else if (!start.error.isEmpty())
                             emit notice(start.error, kStartedNoticeMs);
                     }
                     fulfil(promise, static_cast<RecordingTask *>(start.task));
                 });
    return promise->future();
}

void VodDownloads::downloadEpisodes(QObject *page, const QString &cover, const QList<EpisodeDownloadEntry> &entries,
                                    std::optional<int> ageRating, const QString &seriesName, const QString &label)
{
    // An empty list starts nothing and shows no notice.
    if (entries.isEmpty())
        return;
    const int n = int(entries.size());
    QPointer<QObject> asker(page);
    whenFinished(m_downloads.enqueueEpisodes(cover, entries, ageRating, seriesName), this,
                 [this, asker, n, label](int granted) {
                     if (!asker)
                         return;
                     const auto l = L::current();
                     const int limit = dailyDownloadLimit(m_settings);
                     // For example, n=5 and granted=3 give the partly-queued notice with 3 queued
                     // and 2 refused. granted=0 shows the quota notice when a limit exists, and
                     // the write failure otherwise.
                     if (granted == n)
                         emit notice(l->downloadingToRecordings(label, granted, granted == 1 ? l->episodeWord() : l->episodesWord()),
                                     kStartedNoticeMs);
                     else if (granted > 0)
                         emit notice(l->episodesPartlyQueued(granted, n - granted, limit), kQuotaNoticeMs);
                     else if (limit > 0)
                         emit notice(l->downloadQuotaUsedUp(limit), kQuotaNoticeMs);
                     else
                         // No limit, so the quota did not refuse: the folder could not be written.
                         emit notice(l->nothingCouldBeWritten(m_downloads.recordingsFolder().value_or(QString())), kStartedNoticeMs);
                 });
}

void VodDownloads::stop(QObject *object)
{
    auto *task = qobject_cast<RecordingTask *>(object);
    if (mayTouch(task))
        task->stopByUser();
}

QString VodDownloads::episodeTitle(const QString &series, int season, int number, const QString &title)
{
    // "Show", season 1, episode 5, "Pilot" gives "Show S01E05 Pilot".
    return QStringLiteral("%1 S%2E%3 %4")
        .arg(series)
        .arg(season, 2, 10, QLatin1Char('0'))
        .arg(number, 2, 10, QLatin1Char('0'))
        .arg(title);
}

// --- download progress ---------------------------------------------------------------------

QObject *DownloadProgress::task() const
{
    return m_task.data();
}

void DownloadProgress::setTask(QObject *object)
{
    auto *task = qobject_cast<RecordingTask *>(object);
    // A non-task object becomes null. Setting the same task again emits nothing.
    if (task == m_task)
        return;
    // The previous task's connection is dropped before switching, so its updates stop arriving.
    disconnect(m_connection);
    m_task = task;
    if (task)
        m_connection = connect(task, &RecordingTask::statusChanged, this, &DownloadProgress::changed);
    emit changed();
}

bool DownloadProgress::running() const
{
    return m_task && m_task->isRunning();
}

std::optional<double> DownloadProgress::fraction() const
{
    // Only a running task reports a fraction.
    if (!running())
        return std::nullopt;
    return progressFraction(m_task->status().bytes, m_task->status().total);
}

QString DownloadProgress::percentText() const
{
    const std::optional<double> f = fraction();
    return f ? formatPercent(QLocale(L::current()->localeName()), *f) : QString();
}

std::optional<double> DownloadProgress::progressFraction(qint64 bytes, std::optional<qint64> total)
{
    if (!total || *total <= 0)
        return std::nullopt;
    // Capped at 0.99, so 100% never shows while the task runs. For example, 950/1000 gives 0.95
    // and 1000/1000 gives 0.99. A total that is missing or not positive gives nullopt.
    return std::clamp(double(bytes) / double(*total), 0.0, 0.99);
}

QString DownloadProgress::formatPercent(const QLocale &locale, double fraction)
{
    // Floors to a whole percent. The epsilon keeps 0.29 at 29, since 0.29 * 100 evaluates just
    // below 29.
    const int n = int(std::floor(fraction * 100.0 + 1e-9));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(icu::Locale(locale.name().toLatin1().constData()), status));
    if (U_SUCCESS(status) && format) {
        icu::UnicodeString out;
        format->format(double(n) / 100.0, out);
        // The ICU UTF-16 buffer is copied into a QString.
        return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
    }
    // When ICU cannot build the formatter, a plain number with " %" is returned.
    return QString::number(n) + QStringLiteral(" %");
}
