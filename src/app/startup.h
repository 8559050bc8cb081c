#pragma once
// The composition root: creates every service of this build in its fixed order and starts the
// UI. Each step that is awaited finishes before the next begins; an error that escapes a step
// is recorded in crash.log under "Zone" and the steps after it do not run. Steps whose
// services are not part of this build are not made.
//
// The steps are virtual so a test can record their order; the real ones talk to the real
// services on the data folder the configuration names.

#include "app/services.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class AppLifecycleWatcher;
class LifecycleFeed;
class HostFailover;
class EpgCache;
class EpgStock;
class SettingsActiveLine;
class LiveSession;
class LivePlayerLauncher;
struct LiveTvServices;
struct CatalogueSources;
class IntroGate;
class PlayerController;
class LineOperations;
class LineRules;
class CategoryOrderStore;
class ProfileServices;
class AppRoot;
class Branding;
class Clock;
class FocusRepair;
class SecretVault;
class PanicKeys;
class PauseResume;
class QQmlApplicationEngine;
class SecretKeyStore;
class SettingsStore;
struct BrandingValues;
namespace platform {
class InstallerLauncher;
}

struct StartupConfig
{
    QString dataFolder;                 // empty: the application-support folder
    Clock *clock = nullptr;             // null: the system clock
    QString brandingAsset;              // empty: the built-in asset
    std::shared_ptr<SecretKeyStore> keyStore; // null: keyring, else an owner-only key file
    QUrl rootQml = QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/Main.qml"));
    std::function<QFuture<bool>()> isTvDevice; // null: this build is never on a TV box
    // The maker's server (its version.json tells the connectivity monitor that the device is
    // online); empty: the product's own.
    QUrl serverBase;
    // The intro's players, made from the application's player environment; null: local-media
    // controllers on it as it is.
    std::function<std::unique_ptr<PlayerController>(const PlayerEnvironment &players)> makeIntroPlayer;
    // The players' audio output; empty leaves the engine's choice.
    QString playerAudioOutput;
    // The radio directory's mirrors in the order they are tried; empty: the public ones.
    QList<QUrl> radioMirrors;
    // The folder the default recordings folder lies in; empty: the user's Downloads folder.
    QString downloadsFolder;
    // The server whose version.json the updater reads; empty: serverBase. Its roots, when
    // given, replace the built-in ones.
    QUrl updateServer;
    // The server whose sync.php keeps the bundle; empty: serverBase. Its roots, when given,
    // replace the built-in ones.
    QUrl syncServer;
    QList<QSslCertificate> syncServerRoots;
    QList<QSslCertificate> updateServerRoots;
    // The server of the sports feed; empty: serverBase. Its roots, when given, replace the
    // built-in ones.
    QUrl sportsServer;
    QList<QSslCertificate> sportsServerRoots;
    // What starts a downloaded installer; null: the platform's.
    std::shared_ptr<platform::InstallerLauncher> installer;
    // The temporary folder for installer downloads; empty: the platform's.
    QString temporaryFolder;
    // The cache folder (the chat's sealed media); empty: the platform's.
    QString cacheFolder;
};

// Branding into settings: the TMDB key when the settings hold no usable one; the accent and
// glass flag when the user has not chosen an accent (memory only); the access presets when the
// branding locks the domain (not made until the line presets exist).
QFuture<void> applyBrandingToSettings(const BrandingValues &branding, SettingsStore &settings);
// True when the key is not empty and not the shipped placeholder.
bool hasTmdbKey(const QString &key);
inline constexpr const char *kTmdbPlaceholder = "GWFG_FKPS_OQF_CBXQYJAIL";

class AppStartup : public QObject
{
    Q_OBJECT
public:
    explicit AppStartup(StartupConfig config, QObject *parent = nullptr);
    ~AppStartup() override;

    // Runs the sequence once. The future finishes when the last step ran or a step failed.
    QFuture<void> run();
    bool failed() const { return m_failed; }
    QString failedStep() const { return m_failedStep; }
    QStringList stepNames() const;

    // Every service of the run, once its step has made it.
    const AppServices &services() const { return m_services; }
    SettingsStore *settings() const { return m_services.settings; }
    Branding *branding() const { return m_services.branding; }
    SecretVault *vault() const { return m_services.vault; }
    AppRoot *root() const { return m_services.root; }
    DiagnosticsServices *diagnostics() const { return m_services.diagnostics; }
    PanicKeys *panicKeys() const { return m_services.panicKeys; }
    AppLifecycleWatcher *lifecycleWatcher() const { return m_services.lifecycleWatcher; }
    // The application's lifecycle, fed from the toolkit once the root window exists.
    AppLifecycle *appLifecycle() const { return m_services.appLifecycle; }
    PauseResume *pauseResume() const { return m_services.pauseResume; }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    // Deletes the QML engine with its window (the teardown does this before the services go).
    void releaseEngine();
    Clock *clock() const { return m_clock; }
    // The programmes of the live channels: the stock of the last run and the shared cache.
    EpgStock *epgStock() const { return m_services.epgStock; }
    EpgCache *epgCache() const { return m_services.epgCache; }
    // What a live TV screen's model is made of; the session lives for the whole run.
    LiveSession *liveSession() const { return m_services.liveSession; }
    LivePlayerLauncher *livePlayer() const { return m_services.livePlayer; }
    LiveTvServices liveTvServices() const;
    // What every provider client of this run uses: the clock, the line's failover and the cap.
    CatalogueSources catalogueSources() const;
    QString dataFolder() const { return m_dataFolder; }
    bool tvMode() const;

    // Set once by the start-up: replaces the whole root stack by the line set-up page.
    std::function<void()> restartCallback;
    IntroGate *introGate() const { return m_services.introGate; }
    // Started once, in order and without waiting, when the intro gate opens. Each subsystem
    // that has such a job (metadata collectors, poster clean-up, guide, update check) adds it.
    QList<std::function<void()>> backgroundJobs;
    bool backgroundJobsStarted() const { return m_backgroundJobsStarted; }
    // The 6 h refresh: the provider's account information, and the chat's unread count once
    // the chat exists.
    static constexpr qint64 kPeriodicRefreshMs = 6LL * 60 * 60 * 1000;
    QList<std::function<void()>> periodicRefresh;
    // Deletes all access-line data at once; the hidden key sequence starts it.
    QFuture<void> panicWipe(bool restart = true);

Q_SIGNALS:
    // The root window has shown its first frame.
    void firstFrame();
    // The user confirmed leaving the application (every player was stopped first).
    void quitRequested();

protected:
    struct Step
    {
        const char *name;
        std::function<QFuture<void>()> run;
    };
    QList<Step> steps();

    virtual void registerAttributionsStep();
    virtual void limitImageCache();
    virtual QFuture<void> migrateOldData();
    virtual void keepMigrationMessage();
    virtual void openCrashLog();
    virtual void logMigrationMessage();
    virtual void setLogSink();
    virtual QFuture<void> loadBranding();
    virtual QFuture<void> loadSettings();
    virtual void applyAppLanguage();
    virtual QFuture<void> brandingIntoSettings();
    virtual QFuture<void> settleTvMode();
    virtual void forceTraditionalFocusHighlight();
    virtual QFuture<void> pullSync();
    virtual QFuture<void> loadProfiles();
    virtual QFuture<void> loadVariantStores();
    virtual QFuture<void> loadLibrary();
    virtual QFuture<void> loadVpn();
    virtual void startVpnEngine();
    virtual void autoConnectVpn();
    virtual void watchLocaleChanges();
    virtual void installErrorViewBuilder();
    // The root's pages, the main shell's and the set-up page's wiring, then the root window.
    virtual void registerPages();
    void wirePlaybackSettingsPages();
    virtual void wireShell();
    void wireMovies();
    void wireSearch();
    virtual void wireSetupPage();
    void wireSourceScreens();
    void wireProfileScreens();
    void wireMultiview();
    virtual void loadRootWindow();
    virtual void handOverToStartRoute();
    virtual void startPerformanceWatches();
    void wireLivePlayer();
    virtual void installPlayerRegistry();
    virtual void startWatchdog();
    virtual void scheduleUpdateChecks();
    virtual void startSportsTicker();
    virtual void startRadio();
    void makeRadio();
    virtual void startSupportChat();
    void loadScheduledRecordings();
    void wireRecordingScreens();
    virtual void armIntroGate();
    virtual void nativeKeyChannelSetup();
    virtual void setRestartCallback();
    virtual void addLifecycleWatcher();
    virtual void startPeriodicRefresh();

private:
    void runFrom(int index);
    void stepFailed(int index, const QString &error, const QString &stack);
    void startBackgroundJobs();
    void wireIntro();
    void wireGuide();
    void wireProviderAccount();
    void wireFilmData();
    void wireUpdates();

    StartupConfig m_config;
    QString m_dataFolder;
    Clock *m_clock;
    QList<Step> m_steps;
    std::optional<QString> m_migrationMessage;
    bool m_failed = false;
    QString m_failedStep;
    std::shared_ptr<class QPromise<void>> m_done;

    AppServices m_services;
    bool m_backgroundJobsStarted = false;
    class ClockTimer *m_refreshTimer = nullptr;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // The root window as the full-screen switch sees it (set once the window exists).
    std::unique_ptr<class RootWindowLayer> m_windowLayer;
    std::unique_ptr<class MachinePreviewDevice> m_previewDevice;
};
