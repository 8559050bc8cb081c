#pragma once
// The one store of settings and access lines, kept in settings.json in the data folder.
// Every key is a row of the key table (settingskeys.h) and a field of one of the groups of
// SettingsValues; the access lines are kept as ordered text maps. Secrets (user names,
// passwords, the TMDB key, playlist addresses) are stored sealed by the vault. Setters change
// memory, tell their group's signal, then save the whole file and report the write's result;
// those whose change must show everywhere bump `changeCounter`.

#include "core/jsonfile.h"
#include "core/settingsvalues.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class SecretVault;

// What the store asks of the access-line logic, which lives in a later area; the start-up
// hands in its implementation.
class SettingsLineRules
{
public:
    virtual ~SettingsLineRules() = default;
    struct Settled
    {
        bool changed = false;      // the file must be written again
        bool madeLegacyLine = false; // an old single-server file became line 0
    };
    // The lines as the file held them, before anything else sees them: an old single-server
    // file, address spellings, lines deleted on another device, the active line and its
    // address lists. `nowMs` seeds the id of a line made here.
    virtual Settled settleLoadedLines(LineSettings &lines, qint64 nowMs) = 0;
    // Copies a stored line into the active-line fields; nothing loaded for the line that was
    // active before may still be served.
    virtual void activate(LineSettings &lines, const LineMap &line) = 0;
    // Changes whenever a line changes in a way other devices must learn of.
    virtual QString fingerprint(const LineMap &line) const = 0;
    // The active line's addresses as they now stand.
    virtual void hostsChanged(const LineSettings &lines) = 0;
};

// What the store asks of the sync service.
class LinesSync
{
public:
    virtual ~LinesSync() = default;
    virtual void scheduleUpload() = 0;
    // The account the lines of `accountKey` belong to; none while no account is known.
    virtual std::optional<QString> linesAccountId(const QString &accountKey) = 0;
    virtual void adoptAccount(const QString &accountId, const QList<LineMap> &lines, SyncMarks &marks) = 0;
};

class SettingsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int changeCounter READ changeCounter NOTIFY changeCounterChanged)
    Q_PROPERTY(double marginHorizontal READ marginHorizontal NOTIFY marginChanged)
    Q_PROPERTY(double marginVertical READ marginVertical NOTIFY marginChanged)

public:
    static constexpr const char *kFileName = "settings.json";
    // A damaged file is moved here before the first save writes a new one.
    static constexpr const char *kDamagedSuffix = ".damaged";
    // A settings file with fifty lines is some tens of kilobytes; a bigger one than this is
    // not read (it counts as damaged, its .bak copy stands in).
    static constexpr qint64 kReadLimitBytes = 8LL * 1024 * 1024;

    SettingsStore(QString dataFolder, SecretVault *vault, Clock *clock, SettingsLineRules &lineRules,
                  LinesSync &sync, QObject *parent = nullptr);
    ~SettingsStore() override;

    // Reads settings.json (falling back to its .bak) and unseals the secrets.
    QFuture<void> load();
    // Writes all keys. Saves that come while a write runs are folded into one next write
    // with the state of that moment; every caller's future completes once a write that holds
    // its change has finished. A failed write is logged and reported in its result.
    QFuture<WriteResult> save();
    static bool isSettingsJson(const QString &text);

    const SettingsValues &values() const { return m_v; }
    const LineSettings &lines() const { return m_v.lines; }
    const LookSettings &look() const { return m_v.look; }
    const PlaybackSettings &playback() const { return m_v.playback; }
    const ContentSettings &content() const { return m_v.content; }
    const DeviceSettings &device() const { return m_v.device; }

    // A whole group at once, in memory: each is one step of an operation that saves once it
    // is complete (the line logic saves after its last step). The group's signal tells of a
    // change.
    void setLines(const LineSettings &lines);
    void setLook(const LookSettings &look);
    void setPlayback(const PlaybackSettings &playback);
    void setContent(const ContentSettings &content);
    void setDevice(const DeviceSettings &device);

    QString filePath() const;
    bool fileDamaged() const { return m_fileDamaged; }
    bool tvModeDecided() const { return m_tvModeDecided; }
    bool secretsUnsealedFound() const { return m_secretsUnsealedFound; }
    QString linesFingerprint() const { return m_linesFingerprint; }
    int writeCount() const { return m_writeCount; }
    int memoryClassMb = 0;
    int availableMemoryMb = 0;

    int changeCounter() const { return m_changeCounter; }
    void bumpChangeCounter();
    PictureMargin margin() const { return m_v.look.margin; }
    double marginHorizontal() const { return m_v.look.margin.horizontal; }
    double marginVertical() const { return m_v.look.margin.vertical; }

    // The active line is usable: M3U needs its list address, Stalker its portal address and
    // MAC (held as the user), the media library nothing, Xtream host, user and password.
    bool hasLine() const;
    // Lower-case hex SHA-256 of kind | host | user | M3U address of the active line.
    QString activeSourceKey() const;
    // The active line's own key: SHA-256 of its id and its source key. Two lines that share
    // kind, host, user and list address (one provider's two lines under one user name) have
    // one source key but two line keys.
    QString activeLineKey() const;
    // Copies a stored line into the active-line fields; does not save.
    void activateLineMap(const LineMap &line);
    bool isActiveLineMap(const LineMap &line) const;
    // The current time in ms in base 36, counted up until no line of `lines` has it.
    QString newLineId() const { return newLineId(m_v.lines); }
    QString newLineId(const LineSettings &lines) const;

    // Setters that save; each future carries the write's result.
    QFuture<WriteResult> setTmdbApiKey(const QString &key);
    QFuture<WriteResult> setBuffer(std::optional<bool> automatic, std::optional<int> seconds);
    QFuture<WriteResult> resetLearnedBuffers();
    // The playback settings pages' values, stored as given (the picture size: 0 stays 0,
    // automatic; any other factor is held to 0.4..1.0).
    QFuture<WriteResult> setSafeLiveDecoder(bool on);
    QFuture<WriteResult> setSafeFilmDecoder(bool on);
    QFuture<WriteResult> setIntroOff(bool off);
    QFuture<WriteResult> setNextEpisodeOff(bool off);
    QFuture<WriteResult> setMultiviewManual(int pictures);
    QFuture<WriteResult> setVideoScale(double factor);
    // Stores what the buffer regulator reached for live or on-demand players (3..120 s);
    // writes only when it differs from the stored value.
    QFuture<WriteResult> setLearnedBuffer(bool live, int seconds);
    QFuture<WriteResult> setMargin(PictureMargin margin);
    QFuture<WriteResult> setPixelLimit(const QString &pathKey, std::optional<double> limit);
    QFuture<WriteResult> setLearnedPixelRate(const QString &pathKey, double rate);
    QFuture<WriteResult> setMultiviewWindowRunning(bool running);
    QFuture<WriteResult> setMultiviewWindowLocked();
    QFuture<WriteResult> setLiveWindow(std::optional<bool> running, std::optional<bool> textureTooSlow);
    QFuture<WriteResult> setPerformanceLevel(int level);
    QFuture<WriteResult> setFullScreenWindow(bool on);
    // Going on without an account: the start route shows the profile chooser without a line.
    QFuture<WriteResult> setWithoutAccess();
    QFuture<WriteResult> setSupportNoticeId(int id);
    QFuture<WriteResult> setSupportKeyReported(const QString &marker);
    QFuture<WriteResult> setTvMode();
    QFuture<WriteResult> restoreTextureVideoPath();
    QFuture<WriteResult> setExoPlayerMoviesFromProbe(bool value);
    QFuture<WriteResult> clearFavouritesHint();
    QFuture<WriteResult> adoptLinesAccount(const QString &accountKey);
    // The brand's accent and glass look while the user has chosen none; memory only, the
    // brand gives them again at every start.
    void setBrandLook(const QString &accent, bool glass);

    // The whole file as save() would write it now (sealing with the vault).
    QByteArray serialise();

    // The secrets the last write left out because the vault had no key to seal them (they
    // are never written in the clear), by field.
    QStringList secretsLeftOut() const { return m_leftOut.keys(); }

Q_SIGNALS:
    void changeCounterChanged();
    void marginChanged();
    void linesChanged();
    void lookChanged();
    void playbackChanged();
    void contentChanged();
    void deviceChanged();
    // A write left out a secret that the write before had not left out (or had left out
    // with another value): the user must learn that what they entered is not kept.
    void secretsNotSaved();

private:
    friend class SettingsKeyWriter;
    struct StoredSecret
    {
        QString stored; // as the file held it
        QString loaded; // the value load derived from it
    };

    void finishLoad();
    QString unsealField(const QString &slot, const QString &stored);
    QString storedSecret(const QString &slot, const QString &value);
    QString joinedFingerprints() const;
    void refreshMaskingSource();
    QFuture<WriteResult> writeOrFold();
    QFuture<WriteResult> startWrite();
    void setAsideDamagedFile();
    // Saves after a setter's change and tells the group's listeners.
    QFuture<WriteResult> saveChanged(void (SettingsStore::*changed)());

    QString m_dataFolder;
    SecretVault *m_vault;
    Clock *m_clock;
    SettingsLineRules &m_lineRules;
    LinesSync &m_sync;
    SettingsValues m_v;
    QHash<QString, StoredSecret> m_storedSecrets;
    QHash<QString, QString> m_leftOut; // field → the value that was not written
    bool m_loaded = false;
    bool m_fileDamaged = false;
    bool m_tvModeDecided = false;
    bool m_secretsUnsealedFound = false;
    QString m_linesFingerprint;
    int m_changeCounter = 0;
    int m_writeCount = 0;
    bool m_writing = false;
    std::shared_ptr<QPromise<WriteResult>> m_folded;
    struct MaskingShared;
    std::shared_ptr<MaskingShared> m_masking;
};

// The secret slot of one line field ("line:<id>/<field>", or by position without an id).
QString lineSecretSlot(const LineMap &line, int index, const QString &field);

// A future that is already finished.
QFuture<void> finishedFuture();
