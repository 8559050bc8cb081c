#pragma once
// The one update service of a run: it asks version.json on the maker's server for a newer
// version (stable or, when the user wants them, test versions), holds it back while the
// staged rollout has not reached this device, and installs an offer where the platform lets
// Telvar install itself: the setup program is downloaded into a private folder of its own,
// checked against the manifest's SHA-256 and the platform's code signature, then started,
// and Telvar ends. A mandatory offer is installed without the user, again and again with
// growing pauses, until it succeeds or stops being mandatory.
//
// Nothing of this is stored: every run starts with no offer.

#include "core/httpclient.h"
#include "core/serverclient.h"
#include "remote/updates/updatemanifest.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class PlayerRegistry;
class SettingsStore;
namespace platform {
class InstallerLauncher;
}

struct UpdaterConfig
{
    QUrl manifestUrl;            // version.json on the maker's server
    ServerClientConfig server;   // token, pinned roots, the one host the token goes to
    QString dataFolder;          // where device.id lies
    QString temporaryFolder;     // where the installer's private folder is made
    int resellerId = 0;          // the branding's
    QString updateSection;       // the branding's, trimmed
    // The maker's Ed25519 public key (32 raw bytes) for signed manifests; empty: none.
    QByteArray signingKey;
    // The name the setup program's code signature must carry.
    QString installerSigner;
    int installedBuild = 0;
    QString installedVersion;
};

class Updater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY offerChanged)
    Q_PROPERTY(QString offerVersion READ offerVersion NOTIFY offerChanged)
    Q_PROPERTY(QString offerChangelog READ offerChangelog NOTIFY offerChanged)
    Q_PROPERTY(bool betaOffer READ betaOffer NOTIFY betaOfferChanged)
    Q_PROPERTY(QVariant progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool mandatoryRunning READ mandatoryRunning NOTIFY mandatoryRunningChanged)
    Q_PROPERTY(int attempt READ attempt NOTIFY attemptChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool permissionMissing READ permissionMissing NOTIFY permissionMissingChanged)
    Q_PROPERTY(bool installsUpdates READ installsUpdates CONSTANT)
    Q_PROPERTY(QString installedLine READ installedLine CONSTANT)

public:
    static constexpr int kTimeoutMs = 8000;
    static constexpr qint64 kCheckGapMs = 6LL * 3600 * 1000;
    static constexpr qint64 kTimerMs = 6LL * 3600 * 1000;
    static constexpr qint64 kMandatoryTimerMs = 15LL * 60 * 1000;
    static constexpr qint64 kFirstCheckMs = 25000;
    static constexpr int kDownloadReceiveTimeoutMs = 600000;
    static constexpr qint64 kExitDelayMs = 800;
    // The header that carries the maker's Ed25519 signature of the manifest's bytes (base64).
    static constexpr const char *kSignatureHeader = "X-Telvar-Signature";
    // The folder of one download inside the temporary folder: its name begins so.
    static constexpr const char *kFolderPrefix = "Telvar-Update-";
    static const QStringList &installerArguments();

    // The result texts of an install (fixed German texts, shown as they are).
    static constexpr const char *kNoDigest = "Update ohne Pruefsumme — Installation abgebrochen.";
    static constexpr const char *kDigestMismatch = "Pruefsumme passt nicht — Datei verworfen, nichts installiert.";
    static constexpr const char *kDownloadFailed = "Download fehlgeschlagen. Bitte spaeter erneut versuchen.";
    static constexpr const char *kSignatureRefused = "Signatur des Installers passt nicht — Datei verworfen, nichts installiert.";
    static constexpr const char *kPackageManaged = "Updates kommen auf diesem System aus der Paketverwaltung.";

    Updater(UpdaterConfig config, SettingsStore &settings, Clock &clock, PlayerRegistry &players,
            platform::InstallerLauncher &launcher, QObject *parent = nullptr);
    ~Updater() override;

    // Asks the manifest; true when the server answered usably (or no check was due), false
    // when no usable answer came. Never fails otherwise. Unforced checks go out at most once
    // in six hours unless a mandatory offer is known.
    QFuture<bool> check(bool force = false);
    bool hasMandatoryOffer() const { return m_offer && m_offer->mandatory; }
    UpdateOffer offer() const { return m_offer; }
    std::optional<WaitingOffer> waitingOffer() const { return m_waiting; }
    QString deviceId();

    // Downloads, checks and starts the offer's installer; the text of what went wrong, or an
    // empty text once the installer runs (Telvar then ends). One install at a time: a second
    // call while one runs gets the running one's result.
    QFuture<QString> installOffer(const UpdateOffer &offer);
    // Starts the mandatory loop unless it runs, no mandatory offer is known, or the platform
    // installs no updates itself.
    void installMandatory();
    // The file's SHA-256 as 64 lower-case hex digits, computed on the thread pool; empty when
    // the file cannot be read.
    static QFuture<QString> hashFile(const QString &path);
    static QString downloadErrorText(const HttpResponse &response);
    // The pause after attempt `n` of the mandatory loop.
    static qint64 mandatoryPauseMs(int attempt);

    // The check timer: armed by the start-up once, then after every tick.
    void scheduleChecks();
    void onTimer();
    bool timerArmed() const;
    qint64 timerIntervalMs() const;

    bool hasOffer() const { return bool(m_offer); }
    QString offerVersion() const { return m_offer ? m_offer->version : QString(); }
    QString offerChangelog() const { return m_offer ? m_offer->changelog : QString(); }
    bool betaOffer() const { return m_betaOffer; }
    QVariant progress() const { return m_progress ? QVariant(*m_progress) : QVariant(); }
    std::optional<double> progressValue() const { return m_progress; }
    bool mandatoryRunning() const { return m_mandatoryRunning; }
    int attempt() const { return m_attempt; }
    QString lastError() const { return m_lastError.value_or(QString()); }
    bool permissionMissing() const { return m_permissionMissing; }
    bool installsUpdates() const;
    // "Installiert: <version> (<build>)", a fixed German text.
    QString installedLine() const;
    int installedBuild() const { return m_config.installedBuild; }

Q_SIGNALS:
    void offerChanged();
    void waitingOfferChanged();
    void betaOfferChanged();
    void progressChanged();
    void mandatoryRunningChanged();
    void attemptChanged();
    void lastErrorChanged();
    void permissionMissingChanged();
    // A held-back version was released on this device; the notification service tells the
    // user once this build has one.
    void released(const QString &version);

private:
    bool evaluate(const HttpResponse &response);
    void setOffer(UpdateOffer offer);
    void setWaiting(std::optional<WaitingOffer> waiting);
    void setBetaOffer(bool on);
    void setProgress(std::optional<double> value);
    void setMandatoryRunning(bool on);
    void setAttempt(int n);
    void setLastError(std::optional<QString> text);
    void notifyReleased(const UpdateOffer &offer);
    QFuture<QString> install(UpdateOffer offer);
    void mandatoryAttempt();
    void endMandatoryLoop();
    void removeEarlierDownloads(int versionCode) const;

    UpdaterConfig m_config;
    SettingsStore &m_settings;
    Clock &m_clock;
    PlayerRegistry &m_players;
    platform::InstallerLauncher &m_launcher;
    std::unique_ptr<ServerClient> m_client;
    UpdateOffer m_offer;
    std::optional<WaitingOffer> m_waiting;
    bool m_betaOffer = false;
    qint64 m_lastCheckMs = 0;
    std::optional<QString> m_deviceId;
    std::optional<double> m_progress;
    bool m_mandatoryRunning = false;
    int m_attempt = 0;
    std::optional<QString> m_lastError;
    bool m_permissionMissing = false;
    std::optional<QFuture<QString>> m_installing;
    ClockTimer *m_checkTimer = nullptr;
    qint64 m_timerIntervalMs = 0;
    ClockTimer *m_pauseTimer = nullptr;
};
