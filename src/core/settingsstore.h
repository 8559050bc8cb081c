#pragma once
// The one store of settings and access lines, kept in settings.json in the data folder.
// Every key is a field of SettingsValues; the access lines are kept as ordered text maps in
// `playlists`. Secrets (user names, passwords, the TMDB key, playlist addresses) are stored
// sealed by the Geheimfach. Setters change memory, then save the whole file; those whose
// change must show everywhere bump `changeCounter`.

#include "core/enums.h"
#include "core/jsonfile.h"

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
class Geheimfach;
class OrderedJson;

// Picture margin in percent, 0 to 10 in steps of 0.5.
struct BildRand
{
    double horizontal = 0.0;
    double vertical = 0.0;
    bool operator==(const BildRand &) const = default;
};
// Nearest multiple of 0.5, clamped to 0..10; not a number gives 0.
double roundBildRandValue(double value);

// One access line: text values under fixed keys, kept in their order.
class LineMap
{
public:
    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    // Replaces the value in place, or adds the key at the end.
    void set(const QString &key, const QString &value);
    void remove(const QString &key);
    const QList<QPair<QString, QString>> &entries() const { return m_entries; }
    bool operator==(const LineMap &) const = default;

    // id, name, host, user, pass, kind ("xtream" when absent) and url always; hidden, dlmax,
    // hosts, hostmode, hostshow, fern, fernhosts and leiste only when set.
    static LineMap normalised(const QJsonObject &object);
    QJsonObject toJsonObject() const;

private:
    QList<QPair<QString, QString>> m_entries;
};

// The sync bookkeeping of the lines, stored under `linesStand`.
struct SyncMarks
{
    QString konto;
    QStringList fremd;
    QStringList weg; // ids of lines deleted on another device
    QJsonObject e;   // per key: {at, h, del}; kept as the sync service wrote it
    static SyncMarks fromJson(const QJsonValue &value); // a non-object gives empty marks
    QJsonObject toJson() const;
    bool operator==(const SyncMarks &) const = default;
};

// The built-in application token of the maker's server; a setting so a build or a test can
// give another.
inline constexpr const char *kDefaultAppToken = "3b9e0c71d5a84f26e0b7c39a15d48e62f07a9c3b51e8d420";

struct SettingsValues
{
    // Empties the fields that mirror the active line (no line active any more).
    void clearActiveLine()
    {
        activePlaylistId.clear();
        xtreamHost.clear();
        xtreamUsername.clear();
        xtreamPassword.clear();
        m3uUrl.clear();
        xtreamHosts.clear();
        xtreamModi.clear();
        xtreamAnzeige.clear();
    }

    QString xtreamHost;
    QStringList xtreamHosts;
    QStringList xtreamModi;
    QStringList xtreamAnzeige;
    QString favoritenHinweisFuer;
    QString xtreamUsername;
    QString xtreamPassword;
    QString tmdbApiKey;
    SourceKind sourceKind = SourceKind::xtream;
    QString m3uUrl;
    std::optional<QString> recordingsPath;
    bool tvMode = false;
    BildRand bildRand;
    bool bildRandGefragt = false;
    int bildRandFrageGezeigt = 0;
    bool bundleChannels = true;
    bool metadatenAutomatik = false;
    bool fensterVollbild = true;
    std::optional<bool> trailerYoutubeOk;
    double playerVolume = 100.0;
    int bufferSecs = 30;
    bool bufferAuto = true;
    bool autoStartOnBoot = false;
    bool autoStartOnWake = false;
    bool betaUpdates = false;
    bool tmdbHintShown = false;
    bool betaEndeHinweisGezeigt = false;
    QString boxBefundGezeigt;
    std::optional<QString> boxBefundStand;
    int bufferLearnedLive = 0;
    int bufferLearnedVod = 0;
    int vodSortIndex = 0;
    bool vodGridView = true;
    bool seriesGridView = true;
    QMap<QString, int> keymap;
    QString supportName;
    int supportHinweisId = 0;
    QString supportPubGemeldet;
    QString anzeigeName;
    QString anzeigeLogoUrl;
    QString appLanguage;
    QString accent;
    bool accentSelbst = false;
    QList<QPair<QString, QString>> rolloutPaare;
    bool glassDesign = true;
    QString optik;
    QString wetterOrt;
    bool wetterOrtGefragt = false;
    bool mediathek = true;
    bool radio = true;
    bool safeLiveDecoder = true;
    bool safeFilmDecoder = false;
    bool introAus = false;
    bool naechsteFolgeAus = false;
    double videoScale = 0.0;
    QMap<QString, double> learnedPixelRates;
    QMap<QString, double> pixelObergrenzen;
    QMap<QString, qint64> pixelObergrenzenAm;
    bool exoPlayerLive = false;
    bool exoPlayerFilme = true;
    bool exoPlayerFilmeConfigured = false;
    bool tunneling = false;
    bool afr = false;
    bool bildwegTextur = true;
    int leistungsStufe = 0;
    int multiviewGemessen = 0;
    int multiviewManuell = 0;
    bool multiviewFensterLaeuft = false;
    bool multiviewFensterGesperrt = false;
    bool liveTexturZuLangsam = false;
    bool liveFensterLaeuft = false;
    bool liveFensterGesperrt = false;
    bool pufferAufFilmgroesse = false;
    QList<LineMap> playlists;
    QString activePlaylistId;
    SyncMarks linesStand;
    bool ohneZugang = false;
    // Written only when it differs from the built-in token.
    QString appToken = QString::fromLatin1(kDefaultAppToken);

    bool operator==(const SettingsValues &) const = default;
};

// What the store asks of the line logic and of sync. Until those parts are wired, an unset
// hook means the call is not made (no fingerprints, no upload, no failover, no adoption).
struct SettingsHooks
{
    std::function<QString(const LineMap &)> lineFingerprint;
    std::function<void(const QStringList &hosts, const QStringList &modes)> applyHostsToFailover;
    std::function<void()> clearProviderCaches;
    std::function<void()> scheduleSyncUpload; // the sync service's upload request
    std::function<std::optional<QString>(const QString &accountKey)> linesAccountId;
    std::function<void(const QString &accountId, const QList<LineMap> &lines, SyncMarks &marks)> adoptAccount;
};

// Line text helpers the store needs for its own load steps.
QString normaliseServerUrl(const QString &address); // empty when it does not parse
QString normaliseServerUrlOrKeep(const QString &address);
QStringList normaliseHostDisplays(const QStringList &entries);
QStringList splitLines(const QString &text);
QString defaultListName(const QString &address, int lineIndex);

class SettingsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int changeCounter READ changeCounter NOTIFY changeCounterChanged)
    Q_PROPERTY(double bildRandWaagerecht READ bildRandWaagerecht NOTIFY bildRandChanged)
    Q_PROPERTY(double bildRandSenkrecht READ bildRandSenkrecht NOTIFY bildRandChanged)

public:
    static constexpr const char *kFileName = "settings.json";
    // A damaged file is moved here before the first save writes a new one.
    static constexpr const char *kDamagedSuffix = ".damaged";
    // A settings file with fifty lines is some tens of kilobytes; a bigger one than this is
    // not read (it counts as damaged, its .bak copy stands in).
    static constexpr qint64 kReadLimitBytes = 8LL * 1024 * 1024;

    SettingsStore(QString dataFolder, Geheimfach *vault, Clock *clock, QObject *parent = nullptr);
    ~SettingsStore() override;

    static SettingsStore *instance();
    static void setInstance(SettingsStore *store);

    // Reads settings.json (falling back to its .bak) and unseals the secrets.
    QFuture<void> load();
    // Writes all keys. Saves that come while a write runs are folded into one next write
    // with the state of that moment; every caller's future completes once a write that holds
    // its change has finished.
    QFuture<WriteResult> save();
    static bool isSettingsJson(const QString &text);

    const SettingsValues &values() const { return m_v; }
    // For the setters of other features: change, then save().
    SettingsValues &edit() { return m_v; }
    void setHooks(SettingsHooks hooks) { m_hooks = std::move(hooks); }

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
    BildRand bildRand() const { return m_v.bildRand; }
    double bildRandWaagerecht() const { return m_v.bildRand.horizontal; }
    double bildRandSenkrecht() const { return m_v.bildRand.vertical; }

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
    // The current time in ms in base 36, counted up until no line has it.
    QString newLineId() const;

    // Setters.
    QFuture<void> setTmdbApiKey(const QString &key);
    QFuture<void> setBuffer(std::optional<bool> bufferAuto, std::optional<int> bufferSecs);
    QFuture<void> resetLearnedBuffers();
    QFuture<void> setBildRand(BildRand margin);
    QFuture<void> setPixelObergrenze(const QString &pathKey, std::optional<double> limit);
    QFuture<void> setLearnedPixelRate(const QString &pathKey, double rate);
    QFuture<void> setMultiviewFensterLaeuft(bool running);
    QFuture<void> setMultiviewFensterGesperrt();
    QFuture<void> setLiveFenster(std::optional<bool> liveFensterLaeuft, std::optional<bool> liveTexturZuLangsam);
    QFuture<void> setLeistungsStufe(int level);
    QFuture<void> setFensterVollbild(bool on);
    // Going on without an account: the start route shows the profile chooser without a line.
    QFuture<void> setOhneZugang();
    QFuture<void> setSupportHinweisId(int id);
    QFuture<void> setSupportPubGemeldet(const QString &marker);
    QFuture<void> setTvMode();
    QFuture<void> restoreBildwegTextur();
    QFuture<void> setExoPlayerFilmeFromProbe(bool value);
    QFuture<void> clearFavoritenHinweisFuer();
    QFuture<void> adoptLinesAccount(const QString &accountKey);

    // The whole file as save() would write it now (sealing with the vault).
    QByteArray serialise();

    // The secrets the last write left out because the vault had no key to seal them (they
    // are never written in the clear), by field.
    QStringList secretsLeftOut() const { return m_leftOut.keys(); }

Q_SIGNALS:
    void changeCounterChanged();
    void bildRandChanged();
    // A write left out a secret that the write before had not left out (or had left out
    // with another value): the user must learn that what they entered is not kept.
    void secretsNotSaved();

private:
    struct StoredSecret
    {
        QString stored; // as the file held it
        QString loaded; // the value load derived from it
    };

    void readKeys(const QJsonObject &o);
    void finishLoad();
    QString unsealField(const QString &slot, const QString &stored);
    QString storedSecret(const QString &slot, const QString &value);
    QString lineSlot(const LineMap &line, int index, const QString &field) const;
    QString joinedFingerprints() const;
    void refreshMaskingSource();
    QFuture<WriteResult> writeOrFold();
    QFuture<WriteResult> startWrite();
    void setAsideDamagedFile();

    QString m_dataFolder;
    Geheimfach *m_vault;
    Clock *m_clock;
    SettingsHooks m_hooks;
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

// A future that is already finished.
QFuture<void> finishedFuture();
