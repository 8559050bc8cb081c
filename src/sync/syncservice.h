#pragma once
// Cloud sync: keeps profiles, their preferences, category orders, VPN configurations and
// (with an account key) the access lines alike on every device of one identity. Stores tell
// the service after they save; after 20 s of quiet it collects the synced files, seals them
// into one bundle and uploads it to sync.php, holding back while a film plays. It pulls at
// start-up, after line changes and when a cheap revision check shows another device's
// upload, merges file by file and writes what changed. An upload based on an old revision is
// refused as stale; the device then pulls, merges and sends again, and what could not be sent
// stays pending for the next change, flush or explicit sync.

#include "core/serverclient.h"
#include "profiles/profile.h"
#include "sync/syncbundle.h"
#include "sync/syncidentity.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class LineOperations;
class SettingsStore;

// The account-identity provider: the optional account key and the opaque device token.
class AccountIdentity
{
public:
    virtual ~AccountIdentity() = default;
    virtual std::optional<QString> accountKey() const = 0;
    virtual std::optional<QString> deviceToken() const = 0;
};

// What the service asks of the stores that are made after it (profiles, VPN, players).
class SyncStores
{
public:
    virtual ~SyncStores() = default;
    // The profile store has read its folder.
    virtual bool profilesLoaded() const = 0;
    // Its profiles.json was unreadable at load: nothing may be uploaded over it.
    virtual bool profilesWriteProtected() const = 0;
    // Writes the preferences that wait for their debounce (and asks for an upload).
    virtual QFuture<void> flushPreferences() = 0;
    // Reads the written files again; `announce`: also the active profile's language, the
    // profiles' revision and the settings' listeners.
    virtual void reloadProfiles(bool announce) = 0;
    virtual QStringList deletedProfileIds() const = 0;
    // Automatic profiles that hold no data are dropped (after an import or a restore).
    virtual void dropUnusedAutoProfiles() = 0;
    // A film or an episode plays (live TV does not count).
    virtual bool filmPlaying() const = 0;
    // vpn.json with its sealed passwords opened; one that does not open travels empty, "at" -1.
    virtual QFuture<QString> openVpnPasswords(const QString &text) = 0;
    // vpn.json written sealed through the VPN store's queue, then the store reads it again.
    virtual QFuture<void> writeVpn(const QString &text) = 0;
};

struct BackupEntry
{
    qint64 id = 0;
    bool beforeLoss = false;  // "einbruch"
    qint64 savedAtSeconds = 0;
};

struct RestoreCandidate
{
    Profile profile;
    QString source;
    std::shared_ptr<const FileSet> files;
    bool presentHere = false;
};

class SyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int changeCounter READ changeCounter NOTIFY changeCounterChanged)

public:
    static constexpr qint64 kQuietMs = 20000;
    static constexpr qint64 kSeriesLimitMs = 120000;
    static constexpr qint64 kRevisionSpacingMs = 15000;
    static constexpr const char *kMigratedMarker = "sync_v2_migrated";
    static constexpr const char *kLineTakenMarker = "sync_line_taken";
    static constexpr const char *kEndpoint = "sync.php";

    struct Config
    {
        QString dataFolder;
        QUrl serverBase;           // sync.php is resolved against it
        ServerClientConfig server; // token header, pinned roots, the one host
    };

    SyncService(Config config, Clock &clock, SettingsStore &settings, LineOperations &lines, AccountIdentity &identity,
                SyncStores &stores, QObject *parent = nullptr);
    ~SyncService() override;

    // --- identity ----------------------------------------------------------------------
    SyncIdentityInput identityInput() const;
    std::optional<SyncScheme> currentScheme();
    QString accountTagForKey(const std::optional<QString> &key = std::nullopt);
    bool isEnabled();

    // --- runs --------------------------------------------------------------------------
    void scheduleUpload();
    void uploadNow();
    QFuture<void> flush();
    QFuture<void> upload(bool retry = true);
    QFuture<void> pull();
    QFuture<void> pullAndReload();
    QFuture<void> checkRevision();
    QFuture<void> stop();
    void resume();

    // --- files -------------------------------------------------------------------------
    QFuture<FileSet> collectFiles();
    std::optional<QString> exportLines();
    QFuture<void> writeFiles(const FileSet &merged);
    bool mergeSyncedLines(const QString &text);
    bool hasSeveralProfiles() const;

    // --- protocol ----------------------------------------------------------------------
    struct Download
    {
        bool failed = false;  // network, status or a bundle that is not JSON
        bool refused = false; // answered, but not "ok"
        std::optional<FileSet> files;
    };
    QFuture<Download> download(const SyncScheme &scheme, bool storeRevision = false);

    // --- backups, restore, import ----------------------------------------------------------
    QFuture<std::optional<QList<BackupEntry>>> listBackups();
    QFuture<std::optional<QList<Profile>>> fetchBackup(qint64 id);
    QFuture<int> restoreFromBackup(qint64 id, const QSet<QString> &chosen);
    QFuture<QList<RestoreCandidate>> findRestorableProfiles();
    QFuture<int> importProfiles(const QList<RestoreCandidate> &chosen);
    // After the profile was deleted here; true once the server took the tombstone, or when
    // its bundle holds no profiles to remove it from; false when sync is off, or the download
    // or the upload failed (logged).
    QFuture<bool> deleteEverywhere(const QString &profileId);

    // --- state -------------------------------------------------------------------------
    qint64 revision() const { return m_revision; }
    bool pending() const { return m_pending; }
    bool busy() const { return m_busy; }
    bool pulling() const { return m_pulling; }
    bool lastPullCompleted() const { return m_lastPullCompleted; }
    int appliedPulls() const { return m_appliedPulls; }
    bool quietTimerActive() const;
    int changeCounter() const { return m_changeCounter; }
    SyncStores &stores() const { return m_stores; }

Q_SIGNALS:
    void changeCounterChanged();

private:
    QFuture<FileSet> readFiles();
    QUrl endpoint(const QList<QPair<QString, QString>> &fields) const;
    QFuture<HttpResponse> get(const SyncScheme &scheme, const QList<QPair<QString, QString>> &extra);
    QFuture<HttpResponse> post(const SyncScheme &scheme, const QString &blob, qint64 updatedAtSeconds, qint64 rev);
    static QJsonObject answerOf(const HttpResponse &response);
    void startUploadFromTimer();
    void send(const FileSet &files, bool retry, std::shared_ptr<class QPromise<void>> done);
    void endUpload(const std::shared_ptr<QPromise<void>> &done);
    void endPull(const std::shared_ptr<QPromise<void>> &done);
    QFuture<void> applyPulledChanges();
    void mergeAndFinishPull(const FileSet &local, const std::optional<FileSet> &remote, bool migrate,
                            std::shared_ptr<QPromise<void>> done);
    QFuture<bool> sendTombstone(const SyncScheme &scheme, const QString &profileId, bool retry);
    void writeMarker(const char *name);
    bool markerExists(const char *name) const;
    qint64 nowMs() const;
    void bump();

    Config m_config;
    Clock &m_clock;
    SettingsStore &m_settings;
    LineOperations &m_lines;
    AccountIdentity &m_identity;
    SyncStores &m_stores;
    SyncIdentity m_derive;
    std::unique_ptr<ServerClient> m_client;
    ClockTimer *m_timer = nullptr;
    bool m_busy = false;
    bool m_changedDuringRun = false; // an upload was asked while one ran
    bool m_pending = false;
    qint64 m_revision = 0;
    bool m_stopped = false;
    bool m_pulling = false;
    bool m_lastPullCompleted = false;
    bool m_pulledChanges = false;
    int m_appliedPulls = 0;
    QHash<qint64, FileSet> m_backupCache;
    std::optional<qint64> m_lastRevisionCheck;
    std::optional<qint64> m_firstPendingChange;
    QSet<QString> m_legacyRead; // tags whose legacy bundle this run has read once
    int m_changeCounter = 0;
};
