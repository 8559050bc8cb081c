/*
 * Keeps the settings in memory, loads them from settings.json through the table of keys, and
 * writes them back. Loading reads every key, waits for the vault to open, then unseals each secret
 * and remembers what the file held in each slot so that text it cannot open is written back
 * unchanged. Each setter changes a group of values, emits that group's signal and calls save. Save
 * serialises with sealing and allows one file write at a time: saves that arrive during a write
 * share one follow-up write. The store also supplies the log with the names and secrets to mask.
 */
#include "core/settingsstore.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/secretvault.h"
#include "core/hashing.h"
#include "core/log.h"
#include "core/orderedjson.h"
#include "core/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <cmath>

// Stands in for the vault's opening when there is no vault, so load can test isFinished and go
// straight on to finishLoad.
QFuture<void> finishedFuture()
{
    return readyFuture();
}

// The slot under which a line's secret is remembered. A line with id "a1" gives "line:a1/pass"; a
// line with no id at index 2 gives "line#2/pass".
QString lineSecretSlot(const LineMap &line, int index, const QString &field)
{
    const QString id = line.value(QStringLiteral("id"));
    return id.isEmpty() ? QStringLiteral("line#%1/%2").arg(index).arg(field)
                        : QStringLiteral("line:%1/%2").arg(id, field);
}

// --- masking ---------------------------------------------------------------------------

struct SettingsStore::MaskingShared
{
    // Guards source, which other threads read through the masking callback.
    QMutex mutex;
    MaskingSource source;
};

namespace {
// Which store's shared block was installed last. A destructor clears the global masking source
// only while its own block is still the one installed, so a newer store's source stays in place.
const void *g_maskingOwner = nullptr;
}

// --- SettingsStore ---------------------------------------------------------------------

SettingsStore::SettingsStore(QString dataFolder, SecretVault *vault, Clock *clock, SettingsLineRules &lineRules,
                             LinesSync &sync, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_vault(vault),
      m_clock(clock ? clock : Clock::system()), m_lineRules(lineRules), m_sync(sync),
      m_masking(std::make_shared<MaskingShared>())
{
    // The log masks what this store knows of the lines. On the store's own thread the
    // answer is built from the values as they stand, so a line added or changed in memory
    // is masked from the next log line on, before any save; other threads read the
    // snapshot that each such answer, load and save refresh.
    std::weak_ptr<MaskingShared> weak = m_masking;
    // The callback holds the block weakly: once the store and its block are gone, lock fails and
    // the log gets an empty source.
    g_maskingOwner = m_masking.get();
    QThread *owner = thread();
    setMaskingSource([weak, owner, this]() -> MaskingSource {
        auto shared = weak.lock();
        if (!shared)
            return {};
        // Only the owner thread may rebuild from m_v, because the values themselves are not
        // guarded by the mutex.
        if (QThread::currentThread() == owner)
            refreshMaskingSource();
        QMutexLocker lock(&shared->mutex);
        return shared->source;
    });
}

SettingsStore::~SettingsStore()
{
    // A write still on its way reports back to this object; let it land while the object
    // can still take the report (it is then dropped with the object).
    if (m_writing)
        waitForPendingFileWrites();
    // A store that was replaced as owner leaves the newer store's masking source alone.
    if (g_maskingOwner == m_masking.get()) {
        g_maskingOwner = nullptr;
        setMaskingSource({});
    }
}

QString SettingsStore::filePath() const
{
    return QDir(m_dataFolder).filePath(QLatin1String(kFileName));
}

bool SettingsStore::isSettingsJson(const QString &text)
{
    return isJsonObjectText(text);
}

void SettingsStore::bumpChangeCounter()
{
    ++m_changeCounter;
    emit changeCounterChanged();
}

namespace {
// Returns whether anything changed, so a setter emits its signal only on a real change. The group
// needs operator==.
template <typename Group>
bool replaceGroup(Group &current, const Group &next)
{
    if (current == next)
        return false;
    current = next;
    return true;
}
} // namespace

void SettingsStore::setLines(const LineSettings &lines)
{
    if (replaceGroup(m_v.lines, lines))
        emit linesChanged();
}

void SettingsStore::setLook(const LookSettings &look)
{
    // Taken before the replacement, because afterwards m_v.look already equals look. marginChanged
    // is emitted before lookChanged.
    const bool marginMoved = look.margin != m_v.look.margin;
    if (!replaceGroup(m_v.look, look))
        return;
    if (marginMoved)
        emit marginChanged();
    emit lookChanged();
}

void SettingsStore::setPlayback(const PlaybackSettings &playback)
{
    if (replaceGroup(m_v.playback, playback))
        emit playbackChanged();
}

void SettingsStore::setContent(const ContentSettings &content)
{
    if (replaceGroup(m_v.content, content))
        emit contentChanged();
}

void SettingsStore::setDevice(const DeviceSettings &device)
{
    if (replaceGroup(m_v.device, device))
        emit deviceChanged();
}

// The active fields are copied as they are, even when empty. The lists skip blank texts and
// repeats. Every line adds its user, pass, url and mac. The mutex is held only for the final
// assignment.
void SettingsStore::refreshMaskingSource()
{
    const LineSettings &l = m_v.lines;
    MaskingSource s;
    s.activeUser = l.user;
    s.activePassword = l.password;
    s.activeHost = l.host;
    s.activeHosts = l.hosts;
    auto add = [](QStringList &list, const QString &v) {
        if (!v.trimmed().isEmpty() && !list.contains(v))
            list << v;
    };
    add(s.userNames, l.user);
    add(s.passwords, l.password);
    add(s.otherSecrets, l.playlistUrl);
    add(s.otherSecrets, m_v.content.tmdbApiKey);
    add(s.otherSecrets, m_v.device.appToken);
    for (const LineMap &line : l.all) {
        add(s.userNames, line.value(QStringLiteral("user")));
        add(s.passwords, line.value(QStringLiteral("pass")));
        add(s.otherSecrets, line.value(QStringLiteral("url")));
        add(s.otherSecrets, line.value(QStringLiteral("mac")));
    }
    QMutexLocker lock(&m_masking->mutex);
    m_masking->source = s;
}

bool SettingsStore::hasLine() const
{
    const LineSettings &l = m_v.lines;
    const auto filled = [](const QString &v) { return !v.trimmed().isEmpty(); };
    // ard needs nothing filled in. m3u needs only a playlist URL, stalker needs host and user, and
    // xtream falls through to the check below it that needs host, user and password.
    switch (l.kind) {
    case SourceKind::m3u:
        return filled(l.playlistUrl);
    case SourceKind::stalker:
        return filled(l.host) && filled(l.user);
    case SourceKind::ard:
        return true;
    case SourceKind::xtream:
        break;
    }
    return filled(l.host) && filled(l.user) && filled(l.password);
}

QString SettingsStore::activeSourceKey() const
{
    const LineSettings &l = m_v.lines;
    // Host and playlist URL are trimmed and lowercased, while the user is only trimmed, so its
    // case counts. With host " MyHost " and user "Bob", the hashed text is the kind name, then
    // "|myhost|Bob|", then the URL.
    const QString joined = enumName(l.kind) + QLatin1Char('|') + l.host.trimmed().toLower() + QLatin1Char('|')
        + l.user.trimmed() + QLatin1Char('|') + l.playlistUrl.trimmed().toLower();
    return sha256Hex(joined);
}

QString SettingsStore::activeLineKey() const
{
    // Adds the active id to the source key: two lines on the same server get different keys, and
    // one line's key changes when its server does.
    return sha256Hex(m_v.lines.activeId + QLatin1Char('|') + activeSourceKey());
}

void SettingsStore::activateLineMap(const LineMap &line)
{
    // The rules work on a copy, so setLines can compare the result and emit linesChanged only if
    // activation changed something.
    LineSettings lines = m_v.lines;
    m_lineRules.activate(lines, line);
    setLines(lines);
}

bool SettingsStore::isActiveLineMap(const LineMap &line) const
{
    return line.value(QStringLiteral("id")) == m_v.lines.activeId;
}

QString SettingsStore::newLineId(const LineSettings &lines) const
{
    return freshLineId(lines.all, m_clock->nowMs());
}

// Built in list order, so reordering the lines also changes the result. Save compares it with
// m_linesFingerprint to decide whether to schedule an upload.
QString SettingsStore::joinedFingerprints() const
{
    QString joined;
    for (const LineMap &l : m_v.lines.all)
        joined += m_lineRules.fingerprint(l);
    return joined;
}

// --- load ------------------------------------------------------------------------------

QFuture<void> SettingsStore::load()
{
    // Opening the vault runs alongside the read; it is awaited before unsealing.
    QFuture<void> opening = m_vault ? m_vault->open() : finishedFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFinished(readJsonWithBackup(filePath(), &SettingsStore::isSettingsJson, kReadLimitBytes), this,
        [this, promise, opening](const ReadResult &result) mutable {
            // Marked loaded even when no file was read. Save refuses to write until this is set,
            // and after that it writes the defaults.
            m_loaded = true;
            m_fileDamaged = result.damaged;
            // No readable file: the values keep their defaults, and there are no secrets to
            // unseal, so nothing waits for the vault.
            if (!result.text) {
                refreshMaskingSource();
                promise->finish();
                return;
            }
            const QJsonObject file = QJsonDocument::fromJson(result.text->toUtf8()).object();
            SettingsKeyIo io;
            // A key missing from the file is passed as an undefined value, which leaves its
            // default in place.
            for (const SettingsKey &key : settingsKeys())
                key.read(file.value(key.name), file, m_v, io);
            // Only ever set here, never cleared, so a decision made earlier through setTvMode
            // stands.
            if (io.tvModeDecided)
                m_tvModeDecided = true;
            auto afterVault = [this, promise] {
                finishLoad();
                promise->finish();
            };
            // Secrets are unsealed only in finishLoad. If the vault is already open this runs at
            // once, otherwise it runs when opening finishes.
            if (opening.isFinished())
                afterVault();
            else
                whenFinished(opening, this, afterVault);
        });
    return promise->future();
}

QString SettingsStore::unsealField(const QString &slot, const QString &stored)
{
    // An empty text is returned without a record, so storedSecret treats an empty field as the
    // user's own clearing.
    if (stored.isEmpty())
        return stored;
    // Text without the vault prefix was stored in the clear. The flag makes finishLoad save again
    // so that it gets sealed.
    if (!stored.startsWith(QLatin1String(SecretVault::kPrefix)))
        m_secretsUnsealedFound = true;
    // With no vault, sealed text counts as unreadable and loads as empty, and plain text loads
    // unchanged.
    const UnsealResult r = m_vault ? m_vault->unseal(stored)
                                   : UnsealResult{stored.startsWith(QLatin1String(SecretVault::kPrefix))
                                                      ? UnsealResult::Status::Unreadable
                                                      : UnsealResult::Status::Plain,
                                                  stored.startsWith(QLatin1String(SecretVault::kPrefix))
                                                      ? QString() : stored};
    // Remembered so that a value this device cannot open is written back as it was, and so
    // that an unchanged plain value is not lost while no key is at hand.
    m_storedSecrets.insert(slot, {stored, r.value});
    return r.value;
}

void SettingsStore::finishLoad()
{
    SettingsValues &v = m_v;
    // Reset on every load, so records from an earlier file never leak into this one.
    m_secretsUnsealedFound = false;
    m_storedSecrets.clear();
    for (const SettingsKey &key : settingsKeys())
        if (key.secret) {
            QString &field = key.secret(v);
            field = unsealField(key.name, field);
        }
    // Only non-empty user, pass and url fields are unsealed, each under a slot built from the
    // line's index before the lines are settled.
    for (int i = 0; i < v.lines.all.size(); ++i) {
        LineMap &line = v.lines.all[i];
        for (const QString &field : {QStringLiteral("user"), QStringLiteral("pass"), QStringLiteral("url")})
            if (line.contains(field) && !line.value(field).isEmpty())
                line.set(field, unsealField(lineSecretSlot(line, i, field), line.value(field)));
    }

    const SettingsLineRules::Settled settled = m_lineRules.settleLoadedLines(v.lines, m_clock->nowMs());
    if (settled.madeLegacyLine) {
        // The secrets of the old single server now also live in line 0: remember them under
        // its slots, so what this device cannot open is written back there as well.
        const LineMap &line = v.lines.all.first();
        for (const auto &[field, top] : {std::pair{"user", "xtreamUsername"}, std::pair{"pass", "xtreamPassword"}}) {
            const QString slot = QLatin1String(top);
            if (m_storedSecrets.contains(slot))
                m_storedSecrets.insert(lineSecretSlot(line, 0, QLatin1String(field)), m_storedSecrets.value(slot));
        }
    }
    m_lineRules.hostsChanged(v.lines);
    refreshMaskingSource();

    // Writes back what settling changed. If a write is still running, a second save below shares
    // one follow-up write.
    if (settled.changed)
        save();
    // Taken after the save above, so a later save uploads only when the lines differ from how this
    // load left them.
    m_linesFingerprint = joinedFingerprints();
    // Plain secrets get sealed by saving again, but only once a key is there to seal them.
    if (m_secretsUnsealedFound && m_vault && m_vault->hasKey())
        save();
}

// --- save ------------------------------------------------------------------------------

QString SettingsStore::storedSecret(const QString &slot, const QString &value)
{
    const auto kept = m_storedSecrets.constFind(slot);
    // Unchanged means the value still equals what load produced for this slot.
    const bool unchanged = kept != m_storedSecrets.cend() && kept->loaded == value;
    // What this device could not open is written back as it was, never as an empty text.
    if (unchanged && value.isEmpty())
        return kept->stored;
    // Empty but changed: the user cleared it, so empty is written.
    if (value.isEmpty())
        return value;
    if (m_vault) {
        if (auto sealed = m_vault->seal(value))
            return *sealed;
    }
    // No device key: a secret is never written in the clear. One the file already held
    // stays as it was; a new one is left out until the vault can seal it, and what the file
    // held in its place is written back rather than lost (sealed under the key that is
    // missing now, it opens again once that key is restored).
    if (unchanged)
        return kept->stored;
    // Noted so startWrite can report secrets that could not be stored.
    m_leftOut.insert(slot, value);
    // A new value that could not be sealed: the old stored text is written, or empty if there was
    // none.
    return kept != m_storedSecrets.cend() ? kept->stored : QString();
}

QByteArray SettingsStore::serialise()
{
    SettingsKeyIo io;
    // Rows with secrets call back here, which also fills m_leftOut during serialisation.
    io.storedSecret = [this](const QString &slot, const QString &value) { return storedSecret(slot, value); };
    OrderedJson o = OrderedJson::object();
    for (const SettingsKey &key : settingsKeys())
        if (std::optional<OrderedJson> value = key.write(m_v, io))
            o.insert(key.name, *value);
    return o.toJson(true);
}

void SettingsStore::setAsideDamagedFile()
{
    // The damaged file may still hold what a person can recover by hand; it is moved aside
    // instead of being replaced.
    for (const QString &path : {filePath(), filePath() + QStringLiteral(".bak")}) {
        if (!QFile::exists(path))
            continue;
        const QString aside = path + QLatin1String(kDamagedSuffix);
        // Removed first, because QFile::copy does not overwrite an existing file. Without this a
        // second damaged file would never be saved aside.
        QFile::remove(aside);
        if (QFile::copy(path, aside))
            makeOwnerOnly(aside);
        else
            appendLog(QStringLiteral("Einstellungen: beschädigte Datei nicht gesichert: %1").arg(path));
    }
}

QFuture<WriteResult> SettingsStore::save()
{
    // Refreshed before any early return, so the log masks the latest values even when nothing is
    // written.
    refreshMaskingSource();
    // A damaged file is kept untouched while the values hold no usable line, so settings that are
    // nearly empty never replace it.
    if (m_fileDamaged && !hasLine())
        return readyFuture(WriteResult::failure(QStringLiteral("Einstellungsdatei beschädigt, wird nicht überschrieben")));

    // The upload is scheduled even when the write is then skipped because loading has not
    // finished.
    const QString fingerprints = joinedFingerprints();
    if (fingerprints != m_linesFingerprint) {
        m_linesFingerprint = fingerprints;
        m_sync.scheduleUpload();
    }
    if (m_fileDamaged) {
        setAsideDamagedFile();
        // Cleared so the file is set aside only once, before the first write that replaces it.
        m_fileDamaged = false;
    }
    // Before load, writing would replace the file with defaults, so the save reports skipped.
    if (!m_loaded) {
        WriteResult skipped;
        skipped.skipped = true;
        return readyFuture(skipped);
    }
    if (m_vault) {
        QFuture<void> opening = m_vault->open();
        // Sealing needs the vault open. The write waits for it instead of writing secrets
        // unsealed.
        if (!opening.isFinished()) {
            auto promise = std::make_shared<QPromise<WriteResult>>();
            promise->start();
            whenFinished(opening, this, [this, promise] {
                whenFinished(writeOrFold(), this, [promise](const WriteResult &r) {
                    promise->addResult(r);
                    promise->finish();
                });
            });
            return promise->future();
        }
    }
    return writeOrFold();
}

QFuture<WriteResult> SettingsStore::writeOrFold()
{
    // Only one write at a time. Saves made while a write runs share m_folded, whose write starts
    // when the current one ends and serialises the values as they are then, so it includes every
    // change the waiting callers made.
    if (!m_writing)
        return startWrite();
    if (!m_folded) {
        m_folded = std::make_shared<QPromise<WriteResult>>();
        m_folded->start();
    }
    return m_folded->future();
}

QFuture<WriteResult> SettingsStore::startWrite()
{
    m_writing = true;
    ++m_writeCount;
    // The previous write's left-out set lets the signal fire only for a new or changed secret. If
    // "pass" held "x" last time and still does, nothing is emitted; if it is now "y", the signal
    // fires.
    const QHash<QString, QString> toldBefore = m_leftOut;
    m_leftOut.clear();
    // Serialised now, on this thread, so later changes go into the folded write.
    const QString text = QString::fromUtf8(serialise());
    for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it) {
        if (toldBefore.value(it.key()) != it.value() || !toldBefore.contains(it.key())) {
            emit secretsNotSaved();
            break;
        }
    }
    auto promise = std::make_shared<QPromise<WriteResult>>();
    promise->start();
    whenFinished(writeFileQueued(filePath(), text), this, [this, promise](WriteResult r) {
        if (!r.ok && r.error.isEmpty())
            r.error = QStringLiteral("abgebrochen");
        // Cleared before the folded write starts, because startWrite sets it again.
        m_writing = false;
        if (!r.ok)
            appendLog(QStringLiteral("Einstellungen speichern fehlgeschlagen: %1").arg(r.error));
        // The folded callers get the result of the next write, which starts before this write's
        // own promise resolves.
        if (auto folded = std::move(m_folded)) {
            m_folded.reset();
            whenFinished(startWrite(), this, [folded](const WriteResult &next) {
                folded->addResult(next);
                folded->finish();
            });
        }
        promise->addResult(r);
        promise->finish();
    });
    return promise->future();
}

// --- setters ---------------------------------------------------------------------------

QFuture<WriteResult> SettingsStore::saveChanged(void (SettingsStore::*changed)())
{
    // The signal is emitted whether or not the value differs, and save follows.
    emit (this->*changed)();
    return save();
}

namespace {
// Finished at once with skipped set, for setters where nothing changed.
QFuture<WriteResult> unchanged()
{
    WriteResult r;
    r.skipped = true;
    return readyFuture(r);
}
} // namespace

QFuture<WriteResult> SettingsStore::setTmdbApiKey(const QString &key)
{
    m_v.content.tmdbApiKey = key.trimmed();
    // An empty key is the user's removal; it stays removed across starts.
    m_v.content.tmdbKeyRemoved = m_v.content.tmdbApiKey.isEmpty();
    auto done = std::make_shared<QPromise<WriteResult>>();
    done->start();
    whenFinished(saveChanged(&SettingsStore::contentChanged), this, [this, done](const WriteResult &r) {
        // Counted only after the save finishes, whether or not it succeeded.
        bumpChangeCounter();
        done->addResult(r);
        done->finish();
    });
    return done->future();
}

QFuture<WriteResult> SettingsStore::setBuffer(std::optional<bool> automatic, std::optional<int> seconds)
{
    PlaybackSettings &p = m_v.playback;
    // A missing value keeps the current one, which is clamped too. For example, 200 becomes 120
    // and 1 becomes 3.
    p.bufferSeconds = std::clamp(seconds.value_or(p.bufferSeconds), 3, 120);
    p.bufferAutomatic = automatic.value_or(p.bufferAutomatic);
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::resetLearnedBuffers()
{
    // Zero is below 3, the smallest value setLearnedBuffer ever stores.
    m_v.playback.learnedBufferLive = 0;
    m_v.playback.learnedBufferVod = 0;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setSafeLiveDecoder(bool on)
{
    m_v.playback.safeLiveDecoder = on;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setSafeFilmDecoder(bool on)
{
    m_v.playback.safeMovieDecoder = on;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setIntroOff(bool off)
{
    m_v.playback.introOff = off;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setNextEpisodeOff(bool off)
{
    m_v.playback.nextEpisodeOff = off;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setMultiviewManual(int pictures)
{
    m_v.playback.multiviewManual = pictures;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setVideoScale(double factor)
{
    // NaN fails every comparison and would reach the file as null; it counts as automatic.
    m_v.playback.videoScale = (factor == 0.0 || std::isnan(factor)) ? 0.0 : std::clamp(factor, 0.4, 1.0);
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setLearnedBuffer(bool live, int seconds)
{
    int &learned = live ? m_v.playback.learnedBufferLive : m_v.playback.learnedBufferVod;
    const int value = std::clamp(seconds, 3, 120);
    // Compared after clamping: a clamped value equal to the stored one returns at once with no
    // signal and no write.
    if (value == learned)
        return readyFuture(WriteResult{true, true, {}});
    learned = value;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setMargin(PictureMargin margin)
{
    const PictureMargin rounded{roundPictureMargin(margin.horizontal), roundPictureMargin(margin.vertical)};
    const bool differs = rounded != m_v.look.margin;
    m_v.look.margin = rounded;
    // Set even when the margin stays the same, and lookChanged always fires. marginChanged fires
    // only if the rounded margin moved.
    m_v.look.marginAsked = true;
    if (differs)
        emit marginChanged();
    return saveChanged(&SettingsStore::lookChanged);
}

QFuture<WriteResult> SettingsStore::setPixelLimit(const QString &pathKey, std::optional<double> limit)
{
    PlaybackSettings &p = m_v.playback;
    // A missing value, zero, a negative value or NaN removes the limit and its timestamp.
    if (limit && *limit > 0) {
        p.pixelLimits.insert(pathKey, *limit);
        p.pixelLimitsSetAt.insert(pathKey, m_clock->nowMs());
    } else {
        p.pixelLimits.remove(pathKey);
        p.pixelLimitsSetAt.remove(pathKey);
    }
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setLearnedPixelRate(const QString &pathKey, double rate)
{
    // Also rejects NaN, since NaN > 0 is false.
    if (!(rate > 0))
        return unchanged();
    m_v.playback.learnedPixelRates.insert(pathKey, rate);
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setMultiviewWindowRunning(bool running)
{
    if (m_v.playback.multiviewWindowRunning == running)
        return unchanged();
    m_v.playback.multiviewWindowRunning = running;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setMultiviewWindowLocked()
{
    m_v.playback.multiviewWindowLocked = true;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setLiveWindow(std::optional<bool> running, std::optional<bool> textureTooSlow)
{
    PlaybackSettings &p = m_v.playback;
    bool differs = false;
    // Only supplied values that differ count. If none do, nothing is emitted or written.
    if (running && *running != p.liveWindowRunning) {
        p.liveWindowRunning = *running;
        differs = true;
    }
    if (textureTooSlow && *textureTooSlow != p.liveTextureTooSlow) {
        p.liveTextureTooSlow = *textureTooSlow;
        differs = true;
    }
    return differs ? saveChanged(&SettingsStore::playbackChanged) : unchanged();
}

QFuture<WriteResult> SettingsStore::setPerformanceLevel(int level)
{
    m_v.playback.performanceLevel = level;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setFullScreenWindow(bool on)
{
    if (m_v.look.fullScreenWindow == on)
        return unchanged();
    m_v.look.fullScreenWindow = on;
    return saveChanged(&SettingsStore::lookChanged);
}

QFuture<WriteResult> SettingsStore::setWithoutAccess()
{
    if (m_v.lines.withoutAccess)
        return unchanged();
    m_v.lines.withoutAccess = true;
    return saveChanged(&SettingsStore::linesChanged);
}

QFuture<WriteResult> SettingsStore::setSupportNoticeId(int id)
{
    // Only rises: an id at or below the stored one is ignored.
    if (id <= m_v.device.supportNoticeId)
        return unchanged();
    m_v.device.supportNoticeId = id;
    return saveChanged(&SettingsStore::deviceChanged);
}

QFuture<WriteResult> SettingsStore::setSupportKeyReported(const QString &marker)
{
    if (m_v.device.supportKeyReported == marker)
        return unchanged();
    m_v.device.supportKeyReported = marker;
    return saveChanged(&SettingsStore::deviceChanged);
}

QFuture<WriteResult> SettingsStore::setTvMode()
{
    m_v.look.tvMode = true;
    // Marks the mode as decided, as a file that decides it does on load.
    m_tvModeDecided = true;
    return saveChanged(&SettingsStore::lookChanged);
}

QFuture<WriteResult> SettingsStore::restoreTextureVideoPath()
{
    m_v.playback.textureVideoPath = true;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::setExoPlayerMoviesFromProbe(bool value)
{
    PlaybackSettings &p = m_v.playback;
    // A probe never overrides a configured choice and never rewrites the same value.
    if (p.exoPlayerMoviesConfigured || p.exoPlayerMovies == value)
        return unchanged();
    p.exoPlayerMovies = value;
    return saveChanged(&SettingsStore::playbackChanged);
}

QFuture<WriteResult> SettingsStore::clearFavouritesHint()
{
    if (m_v.lines.favouritesHintFor.isEmpty())
        return unchanged();
    m_v.lines.favouritesHintFor.clear();
    return saveChanged(&SettingsStore::linesChanged);
}

QFuture<WriteResult> SettingsStore::adoptLinesAccount(const QString &accountKey)
{
    const std::optional<QString> id = m_sync.linesAccountId(accountKey);
    if (!id)
        return unchanged();
    // The sync service changes the lines and their marks in place; then linesChanged fires and the
    // store saves.
    m_sync.adoptAccount(*id, m_v.lines.all, m_v.lines.syncMarks);
    return saveChanged(&SettingsStore::linesChanged);
}

void SettingsStore::setBrandLook(const QString &accent, bool glass)
{
    LookSettings look = m_v.look;
    look.accent = accent;
    look.glassDesign = glass;
    // Goes through setLook, so signals fire only on a change. Nothing is saved here.
    setLook(look);
}
