/*
 * Keeps the synced files of the data folder in step with the server bundle of the current
 * identity. Uploads are debounced by a single-shot quiet timer; they collect the files once
 * pending disk writes have finished, seal them and post them with the last known revision, and a
 * stale answer leads to a pull and one repeated upload. Pulls download and open the bundle, merge
 * it with the local files, write the result back and reload the profiles; lines.json goes through
 * the line merge and vpn.json through the stores instead of straight to disk. m_busy and m_pulling
 * keep runs of the same kind from overlapping, and m_pending carries unsent changes to a later
 * run. Backup listing, restore, import and deleting a profile everywhere reuse the same download,
 * merge and upload steps.
 */
#include "sync/syncservice.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/pendingwrites.h"
#include "core/log.h"
#include "core/orderedjson.h"
#include "core/settingsstore.h"
#include "sources/lines/linerecord.h"
#include "sources/lines/lineoperations.h"
#include "sync/filemerge.h"
#include "sync/linesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>
#include <QUrlQuery>

namespace {

const QLatin1String kProfilesFile("profiles.json");
const QLatin1String kLinesFile("lines.json");
const QLatin1String kVpnFile("vpn.json");

using Done = std::shared_ptr<QPromise<void>>;

// Some promises can be reached by more than one path, so finish is skipped once the future is
// already finished; a second call does nothing.
void finish(const Done &done)
{
    if (!done->future().isFinished())
        done->finish();
}

// Text that cannot be parsed gives an empty array. readable lets callers tell that case apart from
// a document that simply has no profiles.
QJsonArray profilesOf(const QString &text, bool *readable = nullptr)
{
    const std::optional<QJsonObject> doc = parseJsonObject(text);
    if (readable)
        *readable = doc.has_value();
    return doc ? doc->value(QLatin1String("profiles")).toArray() : QJsonArray();
}

// Only the JSON value true counts: "del": 1 or "del": "true" does not make a tombstone.
bool isTombstone(const QJsonObject &o)
{
    return o.value(QLatin1String("del")) == QJsonValue(true);
}

// One live profile, made by the program itself, and no tombstone: a fresh installation whose
// default must not overwrite what the server holds.
bool onlyAutoProfile(const FileSet &files)
{
    auto it = files.constFind(kProfilesFile);
    if (it == files.cend())
        return false;
    int live = 0;
    bool autoProfile = false;
    for (const QJsonValue &v : profilesOf(*it)) {
        const QJsonObject o = v.toObject();
        // A tombstone shows that this device has a history of deletions, so it is not treated as a
        // fresh installation.
        if (isTombstone(o))
            return false;
        ++live;
        // The flag is overwritten on each pass; with exactly one live profile, its final value is
        // that profile's own flag.
        autoProfile = o.value(QLatin1String("auto")) == QJsonValue(true);
    }
    return live == 1 && autoProfile;
}

QList<Profile> liveProfilesOf(const FileSet &files)
{
    QList<Profile> out;
    // The default "{}" parses as an object without profiles, so a set without profiles.json yields
    // an empty list.
    for (const QJsonValue &v : profilesOf(files.value(kProfilesFile, QStringLiteral("{}")))) {
        if (!v.isObject())
            continue;
        const std::optional<Profile> p = Profile::fromJson(v.toObject());
        if (p && !p->del)
            out.append(*p);
    }
    return out;
}

// The text is written to a .tmp sibling and then renamed over the target, so a failed write leaves
// the previous file in place instead of a truncated one.
bool writeTextFile(const QString &path, const QString &text)
{
    const QString tmp = path + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed flush removes the temporary file and returns false, leaving the
    // target untouched.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.close();
        QFile::remove(tmp);
        return false;
    }
    f.close();
    if (QFile::rename(tmp, path))
        return true;
    // QFile::rename does not replace an existing file, so when the first rename fails the old file
    // is removed and the rename is tried again.
    if (QFile::exists(path) && QFile::remove(path) && QFile::rename(tmp, path))
        return true;
    QFile::remove(tmp);
    return false;
}

QString compact(const QJsonObject &o)
{
    // Compact output is used for the profiles.json texts that restore, import and the tombstone
    // step build.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

SyncService::SyncService(Config config, Clock &clock, SettingsStore &settings, LineOperations &lines,
                         AccountIdentity &identity, SyncStores &stores, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock), m_settings(settings), m_lines(lines),
      m_identity(identity), m_stores(stores),
      m_client(std::make_unique<ServerClient>(ServerTimeouts::kDefault, ServerTimeouts::kDefault, m_config.server,
                                              &clock))
{
    // The timer is single-shot and each scheduleUpload restarts it, so the timer fires kQuietMs
    // after the most recent change instead of periodically.
    m_timer = m_clock.createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, &SyncService::startUploadFromTimer);
}

SyncService::~SyncService() = default;

qint64 SyncService::nowMs() const
{
    return m_clock.nowMs();
}

void SyncService::bump()
{
    // Every finished upload or pull bumps the counter, whether or not anything changed, so
    // observers can refresh.
    ++m_changeCounter;
    Q_EMIT changeCounterChanged();
}

// --- identity ------------------------------------------------------------------------------

SyncIdentityInput SyncService::identityInput() const
{
    // The input is read fresh on every call, so a changed password or account key is used at the
    // next derivation.
    SyncIdentityInput in;
    in.accountKey = m_identity.accountKey();
    in.user = m_settings.lines().user;
    in.password = m_settings.lines().password;
    in.host = m_settings.lines().host;
    return in;
}

std::optional<SyncScheme> SyncService::currentScheme()
{
    return m_derive.current(identityInput());
}

QString SyncService::accountTagForKey(const std::optional<QString> &key)
{
    return m_derive.accountTagForKey(key, m_identity.accountKey());
}

bool SyncService::isEnabled()
{
    // A configured line is required even when an account key is held, because hasLine is checked
    // separately from the scheme.
    return !m_stopped && m_settings.hasLine() && currentScheme().has_value();
}

bool SyncService::quietTimerActive() const
{
    return m_timer->isActive();
}

// --- scheduling ----------------------------------------------------------------------------

void SyncService::scheduleUpload()
{
    if (!isEnabled())
        return;
    // m_pending marks unsent changes even when no timer starts, so flush() or a later run still
    // sends them.
    m_pending = true;
    // During playback no timer runs and the start of the series is forgotten. The change stays
    // pending until scheduleUpload, uploadNow or flush is called again.
    if (m_stores.filmPlaying()) {
        m_timer->stop();
        m_firstPendingChange.reset();
        return;
    }
    const qint64 now = nowMs();
    if (!m_firstPendingChange)
        m_firstPendingChange = now;
    m_timer->stop();
    // This caps the debounce. If changes keep coming closer together than kQuietMs, the time of
    // the first one is kept, and once kSeriesLimitMs has passed since it, the upload runs at once
    // instead of the wait restarting yet again.
    if (now - *m_firstPendingChange >= kSeriesLimitMs) {
        m_firstPendingChange.reset();
        upload();
        return;
    }
    m_timer->start(kQuietMs);
}

void SyncService::startUploadFromTimer()
{
    // The series ends with this upload, so the next change starts a new one.
    m_firstPendingChange.reset();
    upload();
}

void SyncService::uploadNow()
{
    if (!isEnabled())
        return;
    m_pending = true;
    // Unlike scheduleUpload, this ignores playback and the quiet time.
    m_timer->stop();
    m_firstPendingChange.reset();
    upload();
}

QFuture<void> SyncService::flush()
{
    // A waiting timer is cancelled, and the upload runs at once only when something is pending;
    // otherwise the future is ready immediately.
    m_timer->stop();
    if (!m_pending)
        return readyFuture();
    return upload();
}

// --- upload --------------------------------------------------------------------------------

QFuture<void> SyncService::upload(bool retry)
{
    if (!isEnabled())
        return readyFuture();
    if (m_busy) {
        // Not queued; but a change that came during the run must not wait for the next one.
        m_changedDuringRun |= m_pending;
        return readyFuture();
    }
    // This is reset here so that only changes arriving during this run can trigger the follow-up
    // upload in endUpload.
    m_changedDuringRun = false;
    m_busy = true;
    // The flag is cleared before the files are collected. A change scheduled from now on sets it
    // again, and the busy branch above then records it in m_changedDuringRun.
    m_pending = false;
    Done done = startedPromise<void>();
    // With profiles write-protected, the run ends without sending anything; m_pending has already
    // been cleared above.
    if (m_stores.profilesWriteProtected()) {
        endUpload(done);
        return done->future();
    }
    whenFinished(collectFiles(), this, [this, retry, done](const FileSet &files) {
        if (files.isEmpty())
            return endUpload(done);
        // Anything other than a lone, automatically created profile is sent as it is.
        if (!onlyAutoProfile(files))
            return send(files, retry, done);
        // A fresh installation: what the server holds comes first.
        if (m_pulling) {
            // A pull is already running, so the upload is put off by leaving it pending instead of
            // racing that pull.
            m_pending = true;
            return endUpload(done);
        }
        whenFinished(pull(), this, [this, retry, done] {
            // A pull that did not reach the merge leaves the server's content unknown, so the
            // default profile is not sent yet.
            if (!m_lastPullCompleted) {
                m_pending = true;
                return endUpload(done);
            }
            // The files are collected again because the pull may have written the server's files
            // over the local ones.
            whenFinished(collectFiles(), this, [this, retry, done](const FileSet &again) {
                if (again.isEmpty())
                    return endUpload(done);
                send(again, retry, done);
            });
        });
    });
    return done->future();
}

void SyncService::send(const FileSet &files, bool retry, Done done)
{
    // The scheme is derived again at send time, so the bundle is sealed for the identity as it is
    // now, not as it was when the upload started.
    const std::optional<SyncScheme> scheme = currentScheme();
    if (!scheme) {
        m_pending = true;
        return endUpload(done);
    }
    // The same timestamp goes into the sealed bundle in milliseconds and into the request in
    // seconds; for example, 12345 ms is sent as 12.
    const qint64 ms = nowMs();
    const QString blob = sealToBase64(bundleText(files, ms), scheme->key);
    if (blob.isEmpty()) {
        m_pending = true;
        return endUpload(done);
    }
    // m_revision goes with the blob as the revision this device builds on; a stale answer means
    // the server refused the upload.
    whenFinished(post(*scheme, blob, ms / 1000, m_revision), this, [this, retry, done](const HttpResponse &r) {
        if (!r.ok()) {
            m_pending = true;
            return endUpload(done);
        }
        const QJsonObject answer = answerOf(r);
        if (answer.value(QLatin1String("stale")) == QJsonValue(true)) {
            // On the first stale answer, the server's bundle is pulled and merged, and the upload
            // then runs once more with retry off.
            if (!retry) {
                // Refused twice: what this device holds is still not on the server.
                m_pending = true;
                return endUpload(done);
            }
            whenFinished(pull(), this, [this, done] {
                // This run never reaches endUpload, so m_busy is cleared by hand; otherwise
                // upload(false) would return at once, and the nested run does the bump.
                m_busy = false;
                whenFinished(upload(false), this, [done] { finish(done); });
            });
            return;
        }
        // A successful answer without a numeric rev keeps the previous revision.
        if (answer.value(QLatin1String("rev")).isDouble())
            m_revision = qint64(answer.value(QLatin1String("rev")).toDouble());
        endUpload(done);
    });
}

void SyncService::endUpload(const Done &done)
{
    m_busy = false;
    bump();
    finish(done);
    // Only changes that arrived while the run was busy and are still unsent get a new debounced
    // upload. A pending flag left by a failure waits for the next trigger.
    if (m_changedDuringRun && m_pending) {
        m_changedDuringRun = false;
        scheduleUpload();
    }
}

// --- pull ----------------------------------------------------------------------------------

bool SyncService::hasSeveralProfiles() const
{
    // The check leans towards "several": a file that cannot be opened or parsed counts as several
    // profiles and keeps migration possible. Only a missing file, or at most one live profile,
    // counts as not several.
    QFile f(QDir(m_config.dataFolder).filePath(kProfilesFile));
    if (!f.exists())
        return false;
    if (!f.open(QIODevice::ReadOnly))
        return true;
    bool readable = false;
    const QJsonArray list = profilesOf(QString::fromUtf8(f.readAll()), &readable);
    if (!readable)
        return true;
    int live = 0;
    for (const QJsonValue &v : list)
        if (!isTombstone(v.toObject()))
            ++live;
    return live > 1;
}

bool SyncService::markerExists(const char *name) const
{
    return QFileInfo::exists(QDir(m_config.dataFolder).filePath(QLatin1String(name)));
}

void SyncService::writeMarker(const char *name)
{
    // A marker matters only by existing; an existing marker is left as it is.
    if (!markerExists(name))
        writeTextFile(QDir(m_config.dataFolder).filePath(QLatin1String(name)), QStringLiteral("1"));
}

QFuture<void> SyncService::pull()
{
    // A pull that is already running is not joined: the caller gets a ready future at once, before
    // that pull has finished.
    if (!isEnabled() || m_pulling)
        return readyFuture();
    m_pulling = true;
    // The flag is cleared first, so upload can tell whether this very pull reached the merge.
    m_lastPullCompleted = false;
    Done done = startedPromise<void>();
    // Preferences are flushed before the files are read, so the collected set includes the latest
    // settings.
    whenFinished(m_stores.flushPreferences(), this, [this, done] {
        const bool several = hasSeveralProfiles();
        // Migration means uploading after the merge. It is wanted once for a device with several
        // profiles, and the marker written after the merge records that it happened.
        const bool migrate = several && !markerExists(kMigratedMarker);
        whenFinished(collectFiles(), this, [this, done, several, migrate](const FileSet &local) {
            // A device with at most one profile needs no migration, so both markers are written at
            // once.
            if (!several) {
                writeMarker(kMigratedMarker);
                writeMarker(kLineTakenMarker);
            }
            const std::optional<SyncScheme> scheme = currentScheme();
            if (!scheme)
                return endPull(done);
            // With storeRevision true, the server's rev from this download becomes the base
            // revision for the next upload.
            whenFinished(download(*scheme, true), this, [this, done, local, migrate, scheme](const Download &d) {
                // A failed request ends the pull without merging, and m_lastPullCompleted stays
                // false.
                if (d.failed)
                    return endPull(done);
                // A refused or empty answer has no files and falls through to the legacy lookup
                // below.
                if (d.files && !d.files->isEmpty())
                    return mergeAndFinishPull(local, d.files, migrate, done);
                // Nothing under the current tag: a bundle of the earlier fast derivation is
                // read once and then stored under the current tag.
                const std::optional<SyncScheme> legacy = SyncIdentity::legacyCurrent(identityInput());
                // m_legacyRead limits the lookup to one attempt per legacy tag while this service
                // lives, so a missing legacy bundle does not cost a request on every pull.
                if (!legacy || m_legacyRead.contains(legacy->tag))
                    return mergeAndFinishPull(local, std::nullopt, migrate, done);
                m_legacyRead.insert(legacy->tag);
                whenFinished(download(*legacy), this, [this, done, local, migrate](const Download &old) {
                    if (old.failed || !old.files || old.files->isEmpty())
                        return mergeAndFinishPull(local, std::nullopt, migrate, done);
                    appendLog(QStringLiteral("ABGLEICH: alte Sicherung gefunden — wird neu abgelegt"));
                    // migrate is forced on so that the merged result is uploaded under the current
                    // tag.
                    mergeAndFinishPull(local, old.files, true, done);
                });
            });
        });
    });
    return done->future();
}

void SyncService::mergeAndFinishPull(const FileSet &local, const std::optional<FileSet> &remote, bool migrate,
                                     Done done)
{
    // Without remote files the local set is the merge result, and the sameFileSet check below then
    // skips the write.
    const FileSet merged = remote && !remote->isEmpty() ? mergeFileSets(local, *remote) : local;
    auto afterWrite = [this, done, migrate] {
        if (!migrate) {
            m_lastPullCompleted = true;
            return endPull(done);
        }
        writeMarker(kMigratedMarker);
        // This upload runs while m_pulling is still set. If the only profile is the automatic one,
        // it therefore leaves the change pending.
        whenFinished(upload(), this, [this, done] {
            m_lastPullCompleted = true;
            endPull(done);
        });
    };
    // When the merge changed nothing, no file is written, m_pulledChanges stays unset and no
    // profile reload follows.
    if (sameFileSet(local, merged))
        return afterWrite();
    whenFinished(writeFiles(merged), this, [this, afterWrite] {
        m_pulledChanges = true;
        afterWrite();
    });
}

void SyncService::endPull(const Done &done)
{
    // m_pulling is cleared before the pulled changes are applied; the counter bump and the promise
    // come only after that.
    m_pulling = false;
    whenFinished(applyPulledChanges(), this, [this, done] {
        bump();
        finish(done);
    });
}

QFuture<void> SyncService::applyPulledChanges()
{
    if (!m_pulledChanges)
        return readyFuture();
    // The flag is consumed even when profiles are not loaded yet, so no reload is owed later for
    // this pull.
    m_pulledChanges = false;
    if (!m_stores.profilesLoaded())
        return readyFuture();
    // m_appliedPulls lets pullAndReload see whether this pull has already reloaded.
    ++m_appliedPulls;
    m_stores.reloadProfiles(true);
    return readyFuture();
}

QFuture<void> SyncService::pullAndReload()
{
    if (!isEnabled())
        return readyFuture();
    const int before = m_appliedPulls;
    Done done = startedPromise<void>();
    whenFinished(pull(), this, [this, before, done] {
        // If the pull applied nothing, because nothing changed or another pull was already
        // running, the profiles are reloaded anyway with false.
        if (m_appliedPulls == before && m_stores.profilesLoaded())
            m_stores.reloadProfiles(false);
        finish(done);
    });
    return done->future();
}

QFuture<void> SyncService::checkRevision()
{
    if (!isEnabled() || m_pulling || m_busy)
        return readyFuture();
    const qint64 now = nowMs();
    // Checks are spaced kRevisionSpacingMs apart. If the clock went backwards, for example last
    // check at 5000 and now 4000, the difference is below the spacing but now >= last fails, so
    // the check goes ahead.
    if (m_lastRevisionCheck && now - *m_lastRevisionCheck < kRevisionSpacingMs && now >= *m_lastRevisionCheck)
        return readyFuture();
    // The stamp is set before the request, so a failed request still counts towards the spacing.
    m_lastRevisionCheck = now;
    const std::optional<SyncScheme> scheme = currentScheme();
    if (!scheme)
        return readyFuture();
    Done done = startedPromise<void>();
    whenFinished(get(*scheme, {{QStringLiteral("nur_rev"), QStringLiteral("1")}}), this,
                 [this, done](const HttpResponse &r) {
                     const QJsonObject answer = answerOf(r);
                     if (!r.ok() || answer.value(QLatin1String("ok")) != QJsonValue(true))
                         return finish(done);
                     // Only rev is read from this answer, and a missing rev reads as 0.
                     const qint64 server = qint64(answer.value(QLatin1String("rev")).toDouble(0));
                     // Any difference, higher or lower, triggers a pull, and that pull's download
                     // then sets m_revision.
                     if (server == m_revision)
                         return finish(done);
                     appendLog(QStringLiteral("ABGLEICH: Tresor neuer (%1 statt %2) — hole").arg(server).arg(m_revision));
                     whenFinished(pullAndReload(), this, [done] { finish(done); });
                 });
    return done->future();
}

QFuture<void> SyncService::stop()
{
    // m_stopped makes isEnabled false, so no new upload or pull starts while the running ones are
    // waited for.
    m_stopped = true;
    m_timer->stop();
    m_firstPendingChange.reset();
    m_pending = false;
    Done done = startedPromise<void>();
    auto tries = std::make_shared<int>(0);
    auto wait = std::make_shared<std::function<void()>>();
    *wait = [this, done, tries, wait] {
        // The running work is polled every 100 ms; after 100 waits, roughly 10 seconds, the future
        // finishes even if a run is still busy.
        if ((!m_busy && !m_pulling) || ++*tries > 100) {
            const Done finished = done;
            *wait = nullptr; // ends the cycle; this closure is gone from here on
            return finish(finished);
        }
        // The scheduled call checks *wait first, in case the cycle has already been ended.
        m_clock.singleShot(100, this, [wait] {
            if (*wait)
                (*wait)();
        });
    };
    (*wait)();
    return done->future();
}

void SyncService::resume()
{
    // Only the stop flag is cleared. Changes whose pending flag stop() cleared are not marked
    // pending again.
    m_stopped = false;
}

// --- files ---------------------------------------------------------------------------------

QFuture<FileSet> SyncService::collectFiles()
{
    // The saves that asked for this run may still be on their way to the disk.
    const QList<QFuture<void>> writes = pendingFileWritesIn(m_config.dataFolder);
    if (writes.isEmpty())
        return readFiles();
    auto promise = startedPromise<FileSet>();
    // This counts the pending writes down, and the folder is read once the last one finishes,
    // whatever order they finish in.
    auto left = std::make_shared<int>(int(writes.size()));
    for (const QFuture<void> &w : writes)
        whenFinished(w, this, [this, promise, left] {
            if (--*left == 0)
                whenFinished(readFiles(), this, [promise](const FileSet &files) { fulfil(promise, files); });
        });
    return promise->future();
}

QFuture<FileSet> SyncService::readFiles()
{
    FileSet files;
    const QDir dir(m_config.dataFolder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = info.fileName();
        // The lines.json on disk is ignored; exportLines builds the outgoing lines document from
        // the settings instead.
        if (name == kLinesFile || !isSyncedFile(name))
            continue;
        QFile f(info.filePath());
        // An unreadable file is left out of the set instead of failing the collection.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        files.insert(name, QString::fromUtf8(f.readAll()));
    }
    // Without an account id, no lines document goes into the set.
    if (const std::optional<QString> lines = exportLines())
        files.insert(kLinesFile, *lines);
    auto vpn = files.constFind(kVpnFile);
    if (vpn == files.cend())
        return readyFuture(files);
    auto promise = startedPromise<FileSet>();
    // vpn.json goes into the set only as openVpnPasswords returns it; if that text is empty, the
    // file is dropped instead of being sent as read from disk.
    whenFinished(m_stores.openVpnPasswords(*vpn), this, [files, promise](const QString &open) mutable {
        if (open.isEmpty())
            files.remove(kVpnFile);
        else
            files.insert(kVpnFile, open);
        fulfil(promise, files);
    });
    return promise->future();
}

std::optional<QString> SyncService::exportLines()
{
    const std::optional<QString> account = linesAccountId(m_identity.accountKey());
    if (!account)
        return std::nullopt;
    LineSettings lines = m_settings.lines();
    const LinesDocument doc = buildLinesDocument(nowMs(), *account, lines.all, lines.syncMarks);
    // Building the document can change the sync marks; they are saved back only when
    // buildLinesDocument reports a change.
    if (doc.marksChanged) {
        m_settings.setLines(lines);
        m_settings.save();
    }
    return doc.text;
}

bool SyncService::mergeSyncedLines(const QString &text)
{
    const std::optional<QString> account = linesAccountId(m_identity.accountKey());
    if (!account)
        return false;
    LineSettings v = m_settings.lines();
    // The active line's fingerprint is taken before the merge, so a change to its content can be
    // detected afterwards even when its id stays the same.
    const LineMap *before = activeLine(v);
    const std::optional<QString> activeFingerprint =
        before ? std::optional<QString>(lineFingerprint(*before)) : std::nullopt;
    // The merge updates v.syncMarks in place, and they are saved together with the merged lines.
    const LinesMergeResult result = mergeLineLists(v.activeId, text, *account, nowMs(), v.all, v.syncMarks);
    v.all = result.lines;
    m_settings.setLines(v);
    auto activate = [this](const QString &id) {
        for (const LineMap &l : m_settings.lines().all)
            if (l.value(QStringLiteral("id")) == id) {
                m_lines.activateLineMap(l);
                m_lines.applyHostsToFailover();
                return;
            }
    };
    // An activation named by the merge takes precedence. Otherwise the active line is activated
    // again only when its fingerprint changed.
    if (result.activate) {
        activate(*result.activate);
    } else if (activeFingerprint) {
        const LineMap *now = activeLine(m_settings.lines());
        if (now && lineFingerprint(*now) != *activeFingerprint)
            activate(now->value(QStringLiteral("id")));
    }
    m_settings.save();
    // The settings are saved in every case, but the settings change counter is bumped only when
    // the merge reported a change.
    if (result.changed)
        m_settings.bumpChangeCounter();
    return result.changed;
}

QFuture<void> SyncService::writeFiles(const FileSet &merged)
{
    const QDir dir(m_config.dataFolder);
    // When the merged set carries profiles.json, it is taken as complete. Any other synced file on
    // disk that the set lacks is deleted, except lines.json and profiles.json.
    if (merged.contains(kProfilesFile)) {
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString name = info.fileName();
            if (name == kLinesFile || name == kProfilesFile || !isSyncedFile(name) || merged.contains(name))
                continue;
            QFile::remove(info.filePath());
        }
    }
    std::optional<QString> vpnText;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        const QString &name = it.key();
        // Only bare file names are handled; a name that contains '/' or '\' is skipped.
        if (!isSyncedFile(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            continue;
        // lines.json goes into the settings through the line merge and vpn.json to the stores
        // after the loop; every other file is written to disk right here, synchronously.
        if (name == kLinesFile)
            mergeSyncedLines(it.value());
        else if (name == kVpnFile)
            vpnText = it.value();
        else
            writeTextFile(dir.filePath(name), it.value());
    }
    // The returned future waits only for the VPN write, since the other files are already on disk.
    if (!vpnText)
        return readyFuture();
    return m_stores.writeVpn(*vpnText);
}

// --- protocol ------------------------------------------------------------------------------

QUrl SyncService::endpoint(const QList<QPair<QString, QString>> &fields) const
{
    // kEndpoint is resolved against serverBase, and the fields become the query of the resolved
    // URL.
    QUrl url = m_config.serverBase.resolved(QUrl(QString::fromLatin1(kEndpoint)));
    QUrlQuery query;
    for (const auto &[k, v] : fields)
        query.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    url.setQuery(query);
    return url;
}

QFuture<HttpResponse> SyncService::get(const SyncScheme &scheme, const QList<QPair<QString, QString>> &extra)
{
    // Only the tag identifies the bundle in a request; scheme.key stays on the device to seal and
    // open the blob.
    QList<QPair<QString, QString>> fields{{QStringLiteral("key"), scheme.tag}};
    fields += extra;
    // Without a device token the field is left out of the query.
    if (const std::optional<QString> token = m_identity.deviceToken())
        fields.append({QStringLiteral("token"), *token});
    return m_client->get(endpoint(fields));
}

QFuture<HttpResponse> SyncService::post(const SyncScheme &scheme, const QString &blob, qint64 updatedAtSeconds,
                                        qint64 rev)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("key"), scheme.tag);
    body.insert(QStringLiteral("blob"), blob);
    // updatedAt in the body is in seconds, while the sealed bundle's own updatedAt is in
    // milliseconds.
    body.insert(QStringLiteral("updatedAt"), updatedAtSeconds);
    body.insert(QStringLiteral("rev"), rev);
    const std::optional<QString> token = m_identity.deviceToken();
    // Unlike get, which leaves the token out, the POST body carries an explicit null when there is
    // no device token.
    body.insert(QStringLiteral("token"), token ? OrderedJson(*token) : OrderedJson(QJsonValue(QJsonValue::Null)));
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint({});
    request.body = body.toJson();
    return m_client->send(request);
}

QJsonObject SyncService::answerOf(const HttpResponse &response)
{
    // The raw body is parsed when the client delivered no parsed object. Anything that is not an
    // object becomes an empty object, so every lookup on it yields undefined.
    if (response.json.isObject())
        return response.json.toObject();
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QFuture<SyncService::Download> SyncService::download(const SyncScheme &scheme, bool storeRevision)
{
    auto promise = startedPromise<Download>();
    whenFinished(get(scheme, {}), this, [this, promise, scheme, storeRevision](const HttpResponse &r) {
        // A download has three outcomes: failed (a transport error, or text that is not JSON),
        // refused (an answer without ok true), and neither, where files may still be absent.
        Download d;
        if (!r.ok()) {
            d.failed = true;
            return fulfil(promise, d);
        }
        const QJsonObject answer = answerOf(r);
        if (answer.value(QLatin1String("ok")) != QJsonValue(true)) {
            d.refused = true;
            return fulfil(promise, d);
        }
        // storeRevision decides whether the server's rev, read as 0 when missing, replaces
        // m_revision.
        if (storeRevision)
            m_revision = qint64(answer.value(QLatin1String("rev")).toDouble(0));
        const QJsonValue blob = answer.value(QLatin1String("blob"));
        // A missing or empty blob means nothing is stored under this tag: the result is neither
        // failed nor refused, and files stay none.
        if (!blob.isString() || blob.toString().isEmpty())
            return fulfil(promise, d);
        const std::optional<QString> text = openBase64(blob.toString(), scheme.key);
        // A blob that does not open under this key is treated like no bundle, not like a failure.
        if (!text)
            return fulfil(promise, d);
        const BundleFiles files = filesOfBundle(*text);
        // Only text that is not JSON at all counts as failed; JSON of another shape leaves files
        // none.
        d.failed = files.notJson;
        d.files = files.files;
        fulfil(promise, d);
    });
    return promise->future();
}

// --- backups, restore, import --------------------------------------------------------------

QFuture<std::optional<QList<BackupEntry>>> SyncService::listBackups()
{
    using Result = std::optional<QList<BackupEntry>>;
    const std::optional<SyncScheme> scheme = currentScheme();
    if (!isEnabled() || !scheme)
        return readyFuture<Result>(std::nullopt);
    auto promise = startedPromise<Result>();
    whenFinished(get(*scheme, {{QStringLiteral("do"), QStringLiteral("sicherungen")}}), this,
                 [promise](const HttpResponse &r) {
                     const QJsonObject answer = answerOf(r);
                     // A non-ok answer yields none, which callers can tell apart from an empty
                     // list of backups.
                     if (!r.ok() || answer.value(QLatin1String("ok")) != QJsonValue(true))
                         return fulfil(promise, Result());
                     QList<BackupEntry> list;
                     for (const QJsonValue &v : answer.value(QLatin1String("sicherungen")).toArray()) {
                         const QJsonObject o = v.toObject();
                         // Entries without a numeric id are skipped, and a missing gesichertAt
                         // reads as 0.
                         if (!o.value(QLatin1String("id")).isDouble())
                             continue;
                         BackupEntry e;
                         e.id = qint64(o.value(QLatin1String("id")).toDouble());
                         // beforeLoss is set only when grund is exactly "einbruch".
                         e.beforeLoss = o.value(QLatin1String("grund")).toString() == QLatin1String("einbruch");
                         e.savedAtSeconds = qint64(o.value(QLatin1String("gesichertAt")).toDouble(0));
                         list.append(e);
                     }
                     fulfil(promise, Result(list));
                 });
    return promise->future();
}

QFuture<std::optional<QList<Profile>>> SyncService::fetchBackup(qint64 id)
{
    using Result = std::optional<QList<Profile>>;
    const std::optional<SyncScheme> scheme = currentScheme();
    if (!isEnabled() || !scheme)
        return readyFuture<Result>(std::nullopt);
    auto promise = startedPromise<Result>();
    whenFinished(get(*scheme, {{QStringLiteral("do"), QStringLiteral("sicherung")}, {QStringLiteral("id"), QString::number(id)}}),
                 this, [this, promise, id, key = scheme->key](const HttpResponse &r) {
                     const QJsonObject answer = answerOf(r);
                     const QJsonValue blob = answer.value(QLatin1String("blob"));
                     if (!r.ok() || answer.value(QLatin1String("ok")) != QJsonValue(true) || !blob.isString())
                         return fulfil(promise, Result());
                     const std::optional<QString> text = openBase64(blob.toString(), key);
                     const BundleFiles files = text ? filesOfBundle(*text) : BundleFiles();
                     if (!files.files)
                         return fulfil(promise, Result());
                     // The whole file set is cached by id for restoreFromBackup, while the caller
                     // sees only the live profiles.
                     m_backupCache.insert(id, *files.files);
                     fulfil(promise, Result(liveProfilesOf(*files.files)));
                 });
    return promise->future();
}

QFuture<int> SyncService::restoreFromBackup(qint64 id, const QSet<QString> &chosen)
{
    auto cached = m_backupCache.constFind(id);
    // Only a backup fetched earlier by this service can be restored; without it, or with nothing
    // chosen, the result is 0.
    if (cached == m_backupCache.cend() || chosen.isEmpty() || !isEnabled())
        return readyFuture(0);
    const FileSet source = *cached;
    const qint64 now = nowMs();
    QJsonArray copies;
    FileSet built;
    for (const QJsonValue &v : profilesOf(source.value(kProfilesFile, QStringLiteral("{}")))) {
        QJsonObject o = v.toObject();
        const QString pid = o.value(QLatin1String("id")).toString();
        // Ids that are not strings, ids not chosen and tombstones are skipped, so only live chosen
        // profiles are copied.
        if (!o.value(QLatin1String("id")).isString() || !chosen.contains(pid) || isTombstone(o))
            continue;
        o.remove(QStringLiteral("del"));
        // The copy is stamped with the current time and loses del, so the restored record goes
        // into the merge as a fresh live entry.
        o.insert(QStringLiteral("at"), now);
        copies.append(o);
        // Each chosen profile brings its profile_<id>.json and category_order_<id>.json when the
        // backup holds them.
        for (const QString &name : {QStringLiteral("profile_%1.json").arg(pid), QStringLiteral("category_order_%1.json").arg(pid)})
            if (source.contains(name))
                built.insert(name, source.value(name));
    }
    if (copies.isEmpty())
        return readyFuture(0);
    QJsonObject doc;
    doc.insert(QStringLiteral("profiles"), copies);
    built.insert(kProfilesFile, compact(doc));
    const int count = int(copies.size());
    auto promise = startedPromise<int>();
    // The restore pulls first, so it merges into the server's latest state, then writes, reloads
    // and uploads. The future resolves with the number of profiles copied, not the number of
    // files.
    whenFinished(pull(), this, [this, promise, built, count] {
        whenFinished(collectFiles(), this, [this, promise, built, count](const FileSet &local) {
            whenFinished(writeFiles(mergeFileSets(local, built)), this, [this, promise, count] {
                if (m_stores.profilesLoaded())
                    m_stores.reloadProfiles(true);
                whenFinished(upload(), this, [promise, count] { fulfil(promise, count); });
            });
        });
    });
    return promise->future();
}

QFuture<QList<RestoreCandidate>> SyncService::findRestorableProfiles()
{
    using Result = QList<RestoreCandidate>;
    if (!isEnabled())
        return readyFuture(Result());
    const SyncIdentityInput in = identityInput();
    QList<SyncScheme> sources;
    // All six schemes are tried, the current ones before the legacy ones, and a scheme whose tag
    // is already listed is dropped. Without an account key, for example, current() has the line's
    // tag, so the line scheme is dropped and its profiles appear under the current label.
    for (const std::optional<SyncScheme> &s :
         {m_derive.current(in), m_derive.line(in), m_derive.old(in), SyncIdentity::legacyCurrent(in),
          SyncIdentity::legacyLine(in), SyncIdentity::legacyOld(in)}) {
        if (!s)
            continue;
        const bool seen = std::any_of(sources.cbegin(), sources.cend(), [&](const SyncScheme &o) { return o.tag == s->tag; });
        if (!seen)
            sources.append(*s);
    }
    // Profiles deleted on this device are left out of the candidates.
    const QStringList deletedList = m_stores.deletedProfileIds();
    const QSet<QString> deletedHere(deletedList.cbegin(), deletedList.cend());
    QSet<QString> localIds;
    {
        // The local ids mark which candidates already exist here; if the file cannot be opened,
        // none do.
        QFile f(QDir(m_config.dataFolder).filePath(kProfilesFile));
        if (f.open(QIODevice::ReadOnly))
            for (const QJsonValue &v : profilesOf(QString::fromUtf8(f.readAll())))
                if (!isTombstone(v.toObject()))
                    localIds.insert(v.toObject().value(QLatin1String("id")).toString());
    }
    auto promise = startedPromise<Result>();
    auto held = std::make_shared<Result>();
    auto next = std::make_shared<std::function<void(int)>>();
    *next = [this, promise, held, next, sources, deletedHere, localIds](int index) {
        if (index >= sources.size()) {
            // Profiles not yet on this device come first, then the rest by case-insensitive name;
            // stable_sort keeps source order among equals.
            std::stable_sort(held->begin(), held->end(), [](const RestoreCandidate &a, const RestoreCandidate &b) {
                if (a.presentHere != b.presentHere)
                    return !a.presentHere;
                return a.profile.name.toLower() < b.profile.name.toLower();
            });
            const auto finished = promise;
            const Result result = *held;
            *next = nullptr; // ends the cycle; this closure is gone from here on
            return fulfil(finished, result);
        }
        const SyncScheme scheme = sources.at(index);
        whenFinished(download(scheme), this, [=, this](const Download &d) {
            if (d.files && d.files->contains(kProfilesFile)) {
                bool readable = false;
                const QJsonArray list = profilesOf(d.files->value(kProfilesFile), &readable);
                // All candidates from one source share one copy of its file set, which
                // importProfiles uses to group them by source.
                auto shared = std::make_shared<const FileSet>(*d.files);
                for (const QJsonValue &v : list) {
                    if (!readable || !v.isObject())
                        continue;
                    const std::optional<Profile> p = Profile::fromJson(v.toObject());
                    if (!p || p->del || deletedHere.contains(p->id))
                        continue;
                    auto existing = std::find_if(held->begin(), held->end(),
                                                 [&](const RestoreCandidate &c) { return c.profile.id == p->id; });
                    if (existing != held->end()) {
                        if (existing->profile.at >= p->at)
                            continue;
                        held->erase(existing);
                    }
                    held->append(RestoreCandidate{*p, scheme.label, shared, localIds.contains(p->id)});
                }
            }
            if (*next)
                (*next)(index + 1);
        });
    };
    (*next)(0);
    return promise->future();
}

QFuture<int> SyncService::importProfiles(const QList<RestoreCandidate> &chosen)
{
    if (chosen.isEmpty() || !isEnabled())
        return readyFuture(0);
    auto promise = startedPromise<int>();
    whenFinished(collectFiles(), this, [this, promise, chosen](const FileSet &local) {
        FileSet result = local;
        // Candidates are grouped by the address of their shared file set, so each source is merged
        // once with all the profiles chosen from it.
        QList<const FileSet *> sources;
        for (const RestoreCandidate &c : chosen)
            if (!sources.contains(c.files.get()))
                sources.append(c.files.get());
        for (const FileSet *source : sources) {
            QJsonArray profiles;
            FileSet built;
            for (const RestoreCandidate &c : chosen) {
                if (c.files.get() != source)
                    continue;
                // The profile record goes in as held, together with its profile_<id>.json when the
                // source has one.
                profiles.append(c.profile.toJson());
                const QString prefs = QStringLiteral("profile_%1.json").arg(c.profile.id);
                if (source->contains(prefs))
                    built.insert(prefs, source->value(prefs));
            }
            QJsonObject doc;
            doc.insert(QStringLiteral("profiles"), profiles);
            built.insert(kProfilesFile, compact(doc));
            // Sources are merged into the local set in the order in which they were first seen
            // among the chosen candidates.
            result = mergeFileSets(result, built);
        }
        whenFinished(writeFiles(result), this, [this, promise, n = int(chosen.size())] {
            if (m_stores.profilesLoaded())
                m_stores.reloadProfiles(true);
            // The future resolves with the number of candidates chosen, after the upload has
            // finished.
            whenFinished(upload(), this, [promise, n] { fulfil(promise, n); });
        });
    });
    return promise->future();
}

QFuture<bool> SyncService::deleteEverywhere(const QString &profileId)
{
    const std::optional<SyncScheme> scheme = currentScheme();
    if (!isEnabled() || !scheme)
        return readyFuture(false);
    // retry true allows one repeat after a stale answer.
    return sendTombstone(*scheme, profileId, true);
}

// The server's bundle with the profile replaced by a tombstone, sent on the revision the
// download just learned: if another device uploaded in between, the upload is refused as
// stale and the whole step runs once more on the newer bundle, so nothing of theirs is lost.
QFuture<bool> SyncService::sendTombstone(const SyncScheme &scheme, const QString &profileId, bool retry)
{
    auto promise = startedPromise<bool>();
    whenFinished(download(scheme, true), this, [=, this](const Download &d) {
        // Without the server's current bundle nothing is sent, and the result is false.
        if (d.failed || d.refused) {
            appendLog(QStringLiteral("ABGLEICH: Löschen überall fehlgeschlagen: %1")
                          .arg(d.failed ? QStringLiteral("Abruf fehlgeschlagen") : QStringLiteral("vom Server abgelehnt")));
            return fulfil(promise, false);
        }
        // No bundle, none that opens here, or no profiles in it: no device gets the profile
        // from the server, so there is nothing to remove.
        if (!d.files || !d.files->contains(kProfilesFile))
            return fulfil(promise, true);
        const std::optional<QJsonObject> doc = parseJsonObject(d.files->value(kProfilesFile));
        if (!doc)
            return fulfil(promise, true);
        QJsonArray list;
        // Every record with this id, live or tombstone, is replaced by the single fresh tombstone
        // appended below.
        for (const QJsonValue &v : doc->value(QLatin1String("profiles")).toArray())
            if (v.toObject().value(QLatin1String("id")).toString() != profileId)
                list.append(v);
        QJsonObject tomb;
        tomb.insert(QStringLiteral("id"), profileId);
        tomb.insert(QStringLiteral("name"), QString());
        tomb.insert(QStringLiteral("at"), nowMs());
        tomb.insert(QStringLiteral("del"), true);
        list.append(tomb);
        FileSet copy = *d.files;
        // The profile's own settings file is dropped from the copy.
        copy.remove(QStringLiteral("profile_%1.json").arg(profileId));
        QJsonObject out;
        out.insert(QStringLiteral("profiles"), list);
        // The active entry is kept only when it names another profile; no other top-level field of
        // profiles.json is carried over.
        const QJsonValue active = doc->value(QLatin1String("active"));
        if (!active.isUndefined() && active.toString() != profileId)
            out.insert(QStringLiteral("active"), active);
        copy.insert(kProfilesFile, compact(out));
        const qint64 ms = nowMs();
        // The copy is sealed under the scheme that was downloaded; the local files are not touched
        // by this step.
        const QString blob = sealToBase64(bundleText(copy, ms), scheme.key);
        whenFinished(post(scheme, blob, ms / 1000, m_revision), this, [=, this](const HttpResponse &r) {
            const QJsonObject answer = answerOf(r);
            // A stale answer on the first try reruns the whole download and replacement; a stale
            // answer on the second try counts as a failure.
            if (r.ok() && answer.value(QLatin1String("stale")) == QJsonValue(true) && retry) {
                whenFinished(sendTombstone(scheme, profileId, false), this,
                             [promise](bool ok) { fulfil(promise, ok); });
                return;
            }
            // Success also needs a numeric rev, so an ok answer without one is logged as refused
            // by the server and reported as false.
            const bool ok = r.ok() && answer.value(QLatin1String("stale")) != QJsonValue(true)
                            && answer.value(QLatin1String("rev")).isDouble();
            if (ok)
                m_revision = qint64(answer.value(QLatin1String("rev")).toDouble());
            else
                appendLog(QStringLiteral("ABGLEICH: Löschen überall fehlgeschlagen: %1")
                              .arg(r.ok() ? QStringLiteral("vom Server abgelehnt") : httpErrorName(r.error)));
            fulfil(promise, ok);
        });
    });
    return promise->future();
}
