#include "app/startup.h"
#include "playback/playbacksettingspages.h"

#include "shell/main/mainshellstate.h"
#include "shell/main/sections.h"

#include "app/approot.h"
#include "app/attributions.h"
#include "app/autostart.h"
#include "app/filmdatawiring.h"
#include "app/imagecache.h"
#include "app/lifecycle.h"
#include "app/livefullscreen.h"
#include "app/liveplayerlauncher.h"
#include "app/moviepages.h"
#include "app/multiviewlauncher.h"
#include "app/panickeys.h"
#include "app/panicwipe.h"
#include "app/radiowiring.h"
#include "app/recordingswiring.h"
#include "app/searchwiring.h"
#include "app/settingshub.h"
#include "app/vpnwiring.h"
#include "app/chatwiring.h"
#include "support/chat/supportchat.h"
#include "support/notices/mailbox.h"
#include "app/librarywiring.h"
#include "media/library/privatelibrary.h"
#include "shell/main/windowmode.h"
#include "app/shellwiring.h"
#include "app/sportswiring.h"
#include "platform/installer.h"
#include "remote/updates/updatebuild.h"
#include "remote/updates/updateflow.h"
#include "remote/updates/updater.h"
#include "playback/playerregistry.h"
#include "sources/providers/provideraccountstatus.h"
#include "app/tvguidelauncher.h"
#include "core/applifecycle.h"
#include "core/branding.h"
#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/migration.h"
#include "core/pauseresume.h"
#include "core/secretvault.h"
#include "core/serverclient.h"
#include "core/settingsstore.h"
#include "core/theme.h"
#include "diagnostics/crashhandlers.h"
#include "diagnostics/crashlog.h"
#include "diagnostics/diagnosticsservices.h"
#include "home/classicstart.h"
#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "l10n/uitexts.h"
#include "live/epgcache.h"
#include "live/epgstock.h"
#include "live/livetvmodel.h"
#include "live/screens/livetvscreen.h"
#include "live/screens/previewsupport.h"
#include "media/radio/screens/radioscreens.h"
#include "metadata/filmstores.h"
#include "metadata/postercache.h"
#include "metadata/servicebrake.h"
#include "platform/platform.h"
#include "playback/intro.h"
#include "playback/playbacksettings.h"
#include "playback/playerregistry.h"
#include "playback/variantstores.h"
#include "playback/videoformat.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/screens/profilecategories.h"
#include "profiles/screens/profilemanager.h"
#include "profiles/screens/profilescreens.h"
#include "profiles/watchhistory.h"
#include "shell/main/windowmode.h"
#include "sources/lines/activeline.h"
#include "sources/lines/lineoperations.h"
#include "sources/lines/linerules.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/itemids.h"
#include "sources/providers/othersources.h"
#include "sources/providers/provideraccountstatus.h"
#include "sources/screens/setuppage.h"
#include "sources/screens/sourcescreens.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/livecatalogue.h"
#include "sources/store/movielistcache.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedlists.h"
#include "vod/movielist.h"

#include <algorithm>

#include <QStandardPaths>
#include <QDesktopServices>
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusrepair.h"
#include "shell/main/connectivitymonitor.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPromise>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>


#include <exception>

namespace {
// The players' private addresses: a portal line's through the active line's connection,
// the library's through its own resolution. Before the active line exists (and after it
// has gone) a portal address stays as it is.
class LineStreamAddresses : public StreamAddressResolver
{
public:
    explicit LineStreamAddresses(SettingsActiveLine *const &line) : m_line(line) {}
    QFuture<QString> resolveStalker(const QString &url) override
    {
        if (!m_line)
            return readyFuture(url);
        return resolveStalkerAddress(m_line->connection(), url);
    }
    QFuture<QString> resolveArd(const QString &url) override { return resolveArdAddress(url); }

private:
    SettingsActiveLine *const &m_line;
};
} // namespace

// Full screen and back on the root window; a window that is gone changes nothing.
class RootWindowLayer : public WindowLayer
{
public:
    void setFullScreen(bool on) override
    {
        if (!window)
            return;
        if (on && window->visibility() != QWindow::FullScreen)
            window->showFullScreen();
        else if (!on && window->visibility() == QWindow::FullScreen)
            window->showNormal();
    }
    QPointer<QWindow> window;
};

// What the machine tells the live preview: its video decoders and, through the diagnostics,
// the memory watch and the interface's performance level.
class MachinePreviewDevice : public PreviewDevice
{
public:
    explicit MachinePreviewDevice(const AppServices &services) : m_services(services) {}
    std::optional<bool> hasHardwareH264() const override
    {
        // A list without any hardware decoder means no hardware path was found at all (most
        // often no VA-API driver), not a weak machine: a desktop decodes a small H.264
        // picture in software, so that does not keep the preview off.
        const QList<VideoDecoderInfo> decoders = listVideoDecoders();
        if (std::none_of(decoders.begin(), decoders.end(), [](const VideoDecoderInfo &d) { return d.hardware; }))
            return std::nullopt;
        return hasHardwareDecoder(QStringLiteral("video/avc"));
    }
    std::optional<qint64> lastLowSystemMemoryMs() const override
    {
        return m_services.diagnostics ? m_services.diagnostics->memory().lastLowMemoryMs() : std::nullopt;
    }
    int performanceLevel() const override
    {
        return m_services.diagnostics ? m_services.diagnostics->level().level() : 0;
    }

private:
    const AppServices &m_services;
};

namespace {
constexpr const char *kSettingsHubUrl = "qrc:/qt/qml/Telvar/App/qml/SettingsHubPage.qml";
constexpr const char *kLivePageUrl = "qrc:/qt/qml/Telvar/Live/screens/qml/LiveTvSectionPage.qml";
constexpr const char *kRadioPageUrl = "qrc:/qt/qml/Telvar/Radio/radio/screens/qml/RadioListPage.qml";
constexpr const char *kStartPageUrl = "qrc:/qt/qml/Telvar/Home/qml/ClassicStartPage.qml";
constexpr const char *kRecordingsPageUrl = "qrc:/qt/qml/Telvar/Recordings/screens/qml/RecordingsSectionPage.qml";
constexpr const char *kMoviesPageUrl = "qrc:/qt/qml/Telvar/Vod/qml/MoviesSectionPage.qml";
constexpr const char *kSeriesPageUrl = "qrc:/qt/qml/Telvar/Vod/qml/SeriesSectionPage.qml";
constexpr const char *kSearchPageUrl = "qrc:/qt/qml/Telvar/Search/qml/SearchResultsPage.qml";

QFuture<void> ready()
{
    return QtFuture::makeReadyFuture();
}

template<typename F>
std::function<QFuture<void>()> now(AppStartup *, F f)
{
    return [f] {
        f();
        return ready();
    };
}
} // namespace

bool hasTmdbKey(const QString &key)
{
    return !key.isEmpty() && key != QLatin1String(kTmdbPlaceholder);
}

QFuture<void> applyBrandingToSettings(const BrandingValues &branding, SettingsStore &settings)
{
    QFuture<void> tmdb = ready();
    // A key the user removed stays removed: the branding's key is not written back.
    if (!branding.tmdb.isEmpty() && !hasTmdbKey(settings.content().tmdbApiKey) && !settings.content().tmdbKeyRemoved)
        tmdb = settings.setTmdbApiKey(branding.tmdb);
    if (!branding.accent.isEmpty() && !settings.look().accentChosen) {
        settings.setBrandLook(branding.accent, branding.glass);
    }
    // The access presets of a locked domain go in through the line presets of the sources
    // area; that step is made once they exist.
    return tmdb;
}

AppStartup::AppStartup(StartupConfig config, QObject *parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_dataFolder(m_config.dataFolder.isEmpty() ? platform::applicationSupportFolder() : m_config.dataFolder),
      m_clock(m_config.clock ? m_config.clock : Clock::system())
{
    m_steps = steps();
}

AppStartup::~AppStartup()
{
    releaseEngine();
    // The focus environment outlives this start; a focus restore still queued must not reach
    // a clock that goes with it.
    if (FocusEnvironment::instance()->clock() == m_clock)
        FocusEnvironment::instance()->setClock(nullptr);
    // The services go in the order they were made, while the line rules they hold still exist.
    const QObjectList services = children();
    qDeleteAll(services);
}

void AppStartup::releaseEngine()
{
    if (!m_engine)
        return;
    // The window's frames and the lifecycle feed end with the window.
    if (m_services.lifecycleFeed) {
        delete m_services.lifecycleFeed;
        m_services.lifecycleFeed = nullptr;
    }
    m_engine.reset();
}

bool AppStartup::tvMode() const
{
    return m_services.settings && m_services.settings->look().tvMode;
}

QList<AppStartup::Step> AppStartup::steps()
{
    return {
        {"registerAttributions", now(this, [this] { registerAttributionsStep(); })},
        {"imageCacheLimits", now(this, [this] { limitImageCache(); })},
        {"migrateOldDataFolder", [this] { return migrateOldData(); }},
        {"extraMigrationMessage", now(this, [this] { keepMigrationMessage(); })},
        {"CrashLog.init", now(this, [this] { openCrashLog(); })},
        {"logMigrationMessage", now(this, [this] { logMigrationMessage(); })},
        {"logSink", now(this, [this] { setLogSink(); })},
        {"Branding.load", [this] { return loadBranding(); }},
        {"SettingsStore.load", [this] { return loadSettings(); }},
        {"applyAppLanguage", now(this, [this] { applyAppLanguage(); })},
        {"brandingIntoSettings", [this] { return brandingIntoSettings(); }},
        {"tvMode", [this] { return settleTvMode(); }},
        {"forceTraditionalFocusHighlight", now(this, [this] { forceTraditionalFocusHighlight(); })},
        {"SyncService.pull", [this] { return pullSync(); }},
        {"ProfileStore.loadQueued", [this] { return loadProfiles(); }},
        {"StreamQualityStore.load", [this] { return loadVariantStores(); }},
        {"ScheduledRecordings.load", now(this, [this] { loadScheduledRecordings(); })},
        {"PrivateLibrary.load", [this] { return loadLibrary(); }},
        {"VpnStore.load", [this] { return loadVpn(); }},
        {"VpnService.startEngine", now(this, [this] { startVpnEngine(); })},
        {"watchLocaleChanges", now(this, [this] { watchLocaleChanges(); })},
        {"errorViewBuilder", now(this, [this] { installErrorViewBuilder(); })},
        {"registerPages", now(this, [this] { registerPages(); })},
        {"wireShell", now(this, [this] { wireShell(); })},
        {"wireSetupPage", now(this, [this] { wireSetupPage(); })},
        {"loadRootWindow", now(this, [this] { loadRootWindow(); })},
        {"startRoute", now(this, [this] { handOverToStartRoute(); })},
        {"startPerformanceWatches", now(this, [this] { startPerformanceWatches(); })},
        {"installPlayerRegistry", now(this, [this] { installPlayerRegistry(); })},
        {"startWatchdog", now(this, [this] { startWatchdog(); })},
        {"Updater.scheduleChecks", now(this, [this] { scheduleUpdateChecks(); })},
        {"VpnService.connect", now(this, [this] { autoConnectVpn(); })},
        {"SportsTicker.start", now(this, [this] { startSportsTicker(); })},
        {"RadioService.loadFindings", now(this, [this] { startRadio(); })},
        {"SupportChat.registerKeyOnce", now(this, [this] { startSupportChat(); })},
        {"introGate.arm", now(this, [this] { armIntroGate(); })},
        {"nativeKeyChannelSetup", now(this, [this] { nativeKeyChannelSetup(); })},
        {"restartCallback", now(this, [this] { setRestartCallback(); })},
        {"AppLifecycleWatcher", now(this, [this] { addLifecycleWatcher(); })},
        {"periodicServiceRefresh", now(this, [this] { startPeriodicRefresh(); })},
    };
}

QStringList AppStartup::stepNames() const
{
    QStringList names;
    for (const Step &s : m_steps)
        names.append(QString::fromLatin1(s.name));
    return names;
}

QFuture<void> AppStartup::run()
{
    m_done = std::make_shared<QPromise<void>>();
    m_done->start();
    QFuture<void> f = m_done->future();
    runFrom(0);
    return f;
}

void AppStartup::stepFailed(int index, const QString &error, const QString &stack)
{
    m_failed = true;
    m_failedStep = QString::fromLatin1(m_steps.at(index).name);
    CrashLog::record(QString::fromLatin1(CrashHandlers::kZoneTag), maskSecrets(error), stack);
    m_done->finish();
}

void AppStartup::runFrom(int index)
{
    for (; index < m_steps.size(); ++index) {
        QFuture<void> f;
        try {
            f = m_steps.at(index).run();
        } catch (const std::exception &e) {
            stepFailed(index, QString::fromLocal8Bit(e.what()), CrashHandlers::currentStack());
            return;
        } catch (...) {
            stepFailed(index, QStringLiteral("unbekannter Fehler"), CrashHandlers::currentStack());
            return;
        }
        if (!f.isFinished()) {
            auto *watcher = new QFutureWatcher<void>(this);
            connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, index, f]() mutable {
                watcher->deleteLater();
                try {
                    f.waitForFinished(); // rethrows what the step's work threw
                } catch (const std::exception &e) {
                    stepFailed(index, QString::fromLocal8Bit(e.what()), QStringLiteral("null"));
                    return;
                } catch (...) {
                    stepFailed(index, QStringLiteral("unbekannter Fehler"), QStringLiteral("null"));
                    return;
                }
                runFrom(index + 1);
            });
            watcher->setFuture(f);
            return;
        }
        try {
            f.waitForFinished();
        } catch (const std::exception &e) {
            stepFailed(index, QString::fromLocal8Bit(e.what()), QStringLiteral("null"));
            return;
        }
    }
    m_done->finish();
}

// --- The steps ---------------------------------------------------------------------------

void AppStartup::registerAttributionsStep()
{
    if (Attributions::entries().isEmpty())
        registerAttributions();
}

void AppStartup::limitImageCache()
{
    appImageCache().setLimits(ImageCache::kDefaultMaxBytes, ImageCache::kDefaultMaxEntries);
}

QFuture<void> AppStartup::migrateOldData()
{
    return migrateOldDataFolder(m_dataFolder);
}

void AppStartup::keepMigrationMessage()
{
    m_migrationMessage = extraMigrationMessage();
}

void AppStartup::openCrashLog()
{
    CrashLog::init(m_dataFolder);
}

void AppStartup::logMigrationMessage()
{
    if (m_migrationMessage)
        appendLog(*m_migrationMessage);
}

void AppStartup::setLogSink()
{
    FocusEnvironment::instance()->setLogSink([](const QString &line) { appendLog(line); });
}

QFuture<void> AppStartup::loadBranding()
{
    m_services.branding = m_config.brandingAsset.isEmpty() ? new Branding(QString::fromLatin1(Branding::kAssetPath), this)
                                                  : new Branding(m_config.brandingAsset, this);
    return m_services.branding->load();
}

QFuture<void> AppStartup::loadSettings()
{
    std::shared_ptr<SecretKeyStore> store = m_config.keyStore;
    if (!store)
        store = std::make_shared<DeviceKeyStore>(std::make_unique<KeychainKeyStore>(),
                                                 std::make_unique<KeyFileStore>(m_dataFolder));
    m_services.vault = new SecretVault(store, m_clock, this);
    m_services.secureStorage = store;
    // The line rules settle what the store loads (fingerprints, failover, cache resets), so
    // they must be in place before the load, which already activates a line.
    m_services.failover = new HostFailover(m_clock);
    m_services.requestCap = new ProviderRequestCap(m_dataFolder, m_clock, this);
    m_services.lineRules = std::make_unique<LineRules>(*m_services.failover);
    m_services.settings = new SettingsStore(m_dataFolder, m_services.vault, m_clock, *m_services.lineRules, m_services.syncRelay, this);
    // Every player reads its buffer, picture path and learned loads from the store, and its
    // portal and library items play through their second step, just before it opens them.
    m_services.players = std::make_unique<PlayerRegistry>();
    m_services.playbackSettings = std::make_unique<StorePlaybackSettings>(*m_services.settings, m_clock);
    m_services.streamAddresses = std::make_unique<LineStreamAddresses>(m_services.activeLine);
    m_services.playerEnvironment = std::make_unique<PlayerEnvironment>(
        *m_services.players, *m_services.playbackSettings, *m_services.streamAddresses);
    m_services.playerEnvironment->audioOutput = m_config.playerAudioOutput;
    m_services.lines = new LineOperations(*m_services.settings, *m_services.lineRules);
    registerOtherSourceCaches();
    m_services.categoryOrder = new CategoryOrderStore(m_dataFolder, m_clock, this);
    CategoryOrderStore::setInstance(m_services.categoryOrder);
    // The channel store reads the active line from the settings store when asked.
    ChannelStore::Sources channelSources;
    channelSources.activeLine = [settings = m_services.settings] {
        ChannelStore::LineIdentity line;
        line.kind = settings->lines().kind;
        line.host = settings->lines().host;
        line.user = settings->lines().user;
        return line;
    };
    m_services.channels = new ChannelStore(m_dataFolder, m_clock, channelSources, this);
    m_previewDevice = std::make_unique<MachinePreviewDevice>(m_services);
    m_services.previewSupport =
        new PreviewSupport(*m_services.channels, *m_previewDevice, m_clock ? *m_clock : *Clock::system(), this);
    m_services.newItems = new NewItemsStore(m_dataFolder, m_clock, {}, this);
    wireGuide();
    return m_services.settings->load();
}

void AppStartup::wireGuide()
{
    // The guide follows the settings' active line; every announced change empties the cache.
    m_services.activeLine = new SettingsActiveLine(*m_services.settings, *m_services.failover, this);
    m_services.epgStock = new EpgStock(m_dataFolder, *m_services.activeLine, m_clock, this);
    m_services.epgCache =
        new EpgCache(*m_services.activeLine, *m_services.epgStock, catalogueSources(), this);
    // The stock of the last run is read among the background jobs (no request to the
    // provider), unless a first lookup asks for it earlier.
    m_services.liveSession = new LiveSession(instantTvPending(), this);
    wireProviderAccount();
    QPointer<EpgStock> stock = m_services.epgStock;
    backgroundJobs.append([stock] {
        if (stock)
            stock->ready();
    });
}

CatalogueSources AppStartup::catalogueSources() const
{
    return {m_clock, m_services.failover, m_services.requestCap, m_services.categoryOrder};
}

void AppStartup::wireProviderAccount()
{
    // The account status and the shared movie list follow the active line.
    SettingsStore *settings = m_services.settings;
    ActiveLine *line = m_services.activeLine;
    m_services.accountStatus = new ProviderAccountStatus(
        m_clock,
        [settings, line]() -> std::optional<SourceConnection> {
            if (settings->lines().host.isEmpty())
                return std::nullopt;
            return line->connection();
        },
        catalogueSources(), this);
    MovieListCache::Sources movies;
    movies.changeCounter = [settings] { return settings->changeCounter(); };
    movies.availableMemoryMb = [settings] { return settings->availableMemoryMb; };
    movies.load = [line, sources = catalogueSources()] { return MovieListCache::loadWhole(line->connection(), sources); };
    m_services.movieList = new MovieListCache(m_clock, movies, this);
    PageListCache::Sources lists;
    lists.changeCounter = movies.changeCounter;
    lists.categoryMovies = [line, sources = catalogueSources()](const QString &categoryId) {
        return PageListCache::loadCategory(line->connection(), sources, categoryId);
    };
    lists.categorySeries = [line, sources = catalogueSources()](const std::optional<QString> &categoryId) {
        return PageListCache::loadSeries(line->connection(), sources, categoryId);
    };
    m_services.pageLists = new PageListCache(*m_services.movieList, lists, this);
    wireFilmData();
}

void AppStartup::wireFilmData()
{
    // The film-data service and the poster cache; the collectors and the clean-up start with
    // the background jobs, the genre map is read now.
    m_services.filmDataPorts = std::make_unique<AppMetadataPorts>(*m_services.settings, m_services.profiles,
                                                                  *m_services.movieList, *m_services.activeLine,
                                                                  catalogueSources(), *m_services.players);
    m_services.filmData = new MetadataJobs(
        MetadataJobsSetup{m_dataFolder, *m_services.filmDataPorts, LocaleController::instance(), *m_services.settings, m_clock}, this);
    // The stores are read now, so the screens know the ratings (the kids filter needs them).
    m_services.filmData->genres().load();
    m_services.filmData->ratings().load();
    m_services.filmData->releaseDates().load();
    m_services.filmData->brake().load(); // a pause of the last run shows its banner at once
    m_services.filmFacts = std::make_unique<AppFilmData>(*m_services.filmData, this);
    m_services.posters = new PosterCache({}, m_clock, this);
    QPointer<MetadataJobs> jobs = m_services.filmData;
    QPointer<PosterCache> posters = m_services.posters;
    backgroundJobs.append([jobs] {
        if (jobs)
            jobs->startMetadataJobs();
    });
    backgroundJobs.append([posters] {
        if (posters)
            posters->cleanUp();
    });
}

void AppStartup::wireRecordingScreens()
{
    // The recordings section, its pages, and the folder page of the settings hub.
    AppNavigator *nav = m_services.root->navigator();
    m_services.recordingScreens = m_services.recordingServices->makeScreens(*m_services.settings, *nav, m_clock, this);
    m_services.shellPorts->setSectionServices(Sections::kRecordings, m_services.recordingScreens);
    nav->registerPage(QStringLiteral("RecordingsFolderSettingsPage"),
                      QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Recordings/screens/qml/RecordingsFolderSettingsPage.qml")),
                      {{QStringLiteral("screens"), QVariant::fromValue<QObject *>(m_services.recordingScreens)}});
    // The download actions of the movie and series pages, with their notices.
    m_services.vodDownloads = new VodDownloads(m_services.recordingServices->downloads(), *m_services.settings, this);
    connect(m_services.vodDownloads, &VodDownloads::notice, m_services.root, &AppRoot::showRootMessage);
}

void AppStartup::wireMovies()
{
    // The movies section's page, and the movie pages it opens on the root navigator.
    const AppServices &s = m_services;
    DetailPlayerServices player{*s.profiles, *s.settings, s.failover, m_clock, *s.playerEnvironment};
    // A detail page opening asks sync whether another device uploaded, for its resume points.
    player.syncCheck = [sync = QPointer<SyncService>(s.sync)] { return sync ? sync->checkRevision() : readyFuture(); };
    MoviePageServices pages{player, *s.movieList, *s.rememberedLists, catalogueSources()};
    pages.facts = s.filmFacts.get();
    pages.downloads = s.vodDownloads;
    m_services.multiviewRelay = std::make_unique<MultiviewRelay>();
    pages.multiview = m_services.multiviewRelay.get();
    m_services.moviePages = new NavigatorMoviePages(pages, *s.root->navigator(), this);
    MoviesServices movies{*s.settings, *s.profiles, *s.categoryOrder, *s.newItems,  *s.movieList,
                          *s.pageLists, *s.rememberedLists, m_clock, catalogueSources()};
    movies.facts = s.filmFacts.get();
    movies.runs = s.filmFacts.get();
    m_services.moviesPorts = new MoviesScreenPorts(movies, m_services.moviePages, this);
    m_services.shellPorts->setSectionServices(Sections::kVod, m_services.moviesPorts);
    // The series section's page, and the series pages it opens.
    SeriesPageServices seriesPages{player, *s.rememberedLists, catalogueSources()};
    seriesPages.downloads = s.vodDownloads;
    seriesPages.facts = s.filmFacts.get();
    seriesPages.multiview = m_services.multiviewRelay.get();
    m_services.seriesPages = new NavigatorSeriesPages(seriesPages, *s.root->navigator(), this);
    SeriesListServices series{*s.settings,       *s.profiles,      *s.categoryOrder, *s.newItems,
                              *s.pageLists,      *s.rememberedLists, m_clock,        catalogueSources()};
    series.facts = s.filmFacts.get();
    series.runs = s.filmFacts.get();
    series.ageRatings = s.filmFacts->seriesProgress();
    m_services.seriesPorts = new SeriesScreenPorts(series, m_services.seriesPages, this);
    m_services.shellPorts->setSectionServices(Sections::kSeries, m_services.seriesPorts);
    // The start section's page opens movies and series on the same pages.
    const BrandingValues &brand = s.branding->values();
    StartServices start{*s.settings, *s.profiles, *s.channels, *s.newItems, *s.movieList, *s.rememberedLists,
                        *s.failover, m_clock, catalogueSources(), brand.appName, s.branding->isRebranded(),
                        s.branding->titleLine()};
    start.facts = s.filmFacts.get();
    m_services.startPorts = new StartScreenPorts(start, m_services.moviePages, m_services.seriesPages, this);
    m_services.shellPorts->setSectionServices(Sections::kStart, m_services.startPorts);
}

void AppStartup::wireSearch()
{
    // The search section's page; its hits open the movie and series pages and the live player.
    m_services.search = new SearchWiring(m_services, catalogueSources(), m_clock ? *m_clock : *Clock::system(), this);
    m_services.shellPorts->setSectionServices(Sections::kSearch, m_services.search->ports());
}

LiveTvServices AppStartup::liveTvServices() const
{
    const AppServices &s = m_services;
    return LiveTvServices{*s.liveCatalogue, *s.settings, *s.profiles, *s.categoryOrder, *s.newItems, *s.channels,
                          *s.liveSession, m_clock, catalogueSources(), s.streamQuality, s.previewSupport};
}

void AppStartup::applyAppLanguage()
{
    LocaleController::instance().applyAppLanguage(m_services.settings->look().appLanguage);
}

QFuture<void> AppStartup::brandingIntoSettings()
{
    QFuture<void> keyAndAccent = applyBrandingToSettings(m_services.branding->values(), *m_services.settings);
    const BrandingValues &branding = m_services.branding->values();
    if (!branding.lockDomain || !m_services.lines)
        return keyAndAccent;
    // A provider-locked build brings its access presets in after the key and accent.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<AppStartup> self = this;
    whenFinished(keyAndAccent, this, [self, done, presets = branding.accessPresets] {
        if (!self) {
            done->finish();
            return;
        }
        whenFinished(self->m_services.lines->applyPresetHosts(presets), self, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> AppStartup::loadVariantStores()
{
    // Measured heights rank the channels' quality variants from the first list on; the
    // choice and good-variant stores are read when the first live player asks for them.
    m_services.streamQuality = new StreamQualityStore(m_dataFolder, m_clock, this);
    m_services.variantChoices = new VariantChoiceStore(m_dataFolder, this);
    m_services.goodVariants = new GoodVariantStore(m_dataFolder, this);
    return m_services.streamQuality->load();
}

QFuture<void> AppStartup::loadProfiles()
{
    m_services.profiles = new ProfileServices(m_dataFolder, m_clock, m_services.syncRelay, m_services.settings,
                                              m_services.categoryOrder, this);
    if (m_services.branding)
        m_services.profiles->list().setPreviewDefault(m_services.branding->values().preview);
    m_services.profiles->list().setLanguageHook([](const QString &language) {
        LocaleController::instance().applyAppLanguage(language);
    });
    if (m_services.syncStores)
        m_services.syncStores->attachProfiles(m_services.profiles);
    m_services.profiles->list().loadQueued();
    m_services.profiles->list().applyProfileLanguage();
    // Channel decoders keep the profile's live favourites and last channels even when their
    // category is hidden.
    QPointer<ProfileServices> profiles = m_services.profiles;
    setKeepChannelIdsSource([profiles] {
        QSet<int> ids;
        if (!profiles)
            return ids;
        for (qint64 id : profiles->favourites().liveFavourites().ids())
            ids.insert(static_cast<int>(id));
        const Preferences &prefs = profiles->preferences().prefs();
        if (prefs.lastLiveChannel)
            ids.insert(static_cast<int>(*prefs.lastLiveChannel));
        if (prefs.lastFreeChannel)
            ids.insert(static_cast<int>(*prefs.lastFreeChannel));
        return ids;
    });
    // The live catalogue and the remembered lists work for the active profile.
    LiveCatalogueLoader::Sources live;
    live.connection = [line = m_services.activeLine] { return line->connection(); };
    live.profileId = [profiles] { return profiles ? profiles->list().activeProfileId() : QString(); };
    m_services.liveCatalogue = new LiveCatalogueLoader(m_services.channels, m_clock, catalogueSources(), live, this);
    RememberedLists::Sources lists;
    lists.profileId = live.profileId;
    lists.connection = live.connection;
    lists.allMovies = [movies = m_services.movieList] { return movies->movies(); };
    lists.catalogue = catalogueSources();
    lists.seriesRemembered = [profiles] {
        QList<qint64> ids;
        if (!profiles)
            return ids;
        for (const auto &entry : profiles->history().seriesInProgress().items())
            ids << entry.first;
        return ids + profiles->favourites().watchlistIds(QStringLiteral("series")).ids();
    };
    lists.moviesRemembered = [profiles] {
        QList<qint64> ids;
        if (!profiles)
            return ids;
        for (const auto &entry : profiles->history().continueWatchingMovies().items())
            ids << entry.first;
        return ids + profiles->favourites().watchlistIds(QStringLiteral("vod")).ids();
    };
    m_services.rememberedLists = new RememberedLists(m_services.channels, lists, this);
    return ready();
}

void AppStartup::loadScheduledRecordings()
{
    // The plans start recordings through the engine; both exist from here on, the screens
    // that schedule get them when the shell is wired.
    m_services.recordingServices =
        new RecordingsWiring(m_dataFolder,
                             m_config.downloadsFolder.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                 : m_config.downloadsFolder,
                             *m_clock, *m_services.settings, *m_services.profiles, m_services.failover,
                             *m_services.playerEnvironment, this);
    m_services.recordingServices->load();
}

QFuture<void> AppStartup::loadLibrary()
{
    // The personal library's categories with their sealed credentials. Credentials the vault
    // could not seal are kept for this run only; the user is told.
    m_services.library = new LibraryWiring(m_dataFolder, *m_services.vault, *m_clock, *m_services.settings, this);
    connect(&m_services.library->library(), &PrivateLibrary::secretsNotSaved, this, [this] {
        if (m_services.root)
            m_services.root->showRootMessage(L::current()->secretNotSaved(), AppRoot::kLongMessageMs);
    });
    return m_services.library->load();
}

QFuture<void> AppStartup::loadVpn()
{
    // The configurations with their sealed passwords; the outgoing address is asked of the
    // maker's server in use.
    const QUrl server = m_config.serverBase.isEmpty() ? QUrl(QString::fromLatin1(kMakerServer)) : m_config.serverBase;
    m_services.vpn = new VpnWiring(m_dataFolder, *m_services.vault, *m_clock, server, this);
    if (m_services.syncStores)
        m_services.syncStores->attachVpn(&m_services.vpn->store());
    return m_services.vpn->load();
}

void AppStartup::startVpnEngine()
{
    if (m_services.vpn)
        m_services.vpn->startEngine();
}

void AppStartup::autoConnectVpn()
{
    if (m_services.vpn)
        m_services.vpn->autoConnect();
}

QFuture<void> AppStartup::pullSync()
{
    // The sync service pulls before the profiles load, so a new device starts with the user's
    // profiles; the stores made after it are attached as they come.
    const QUrl server = !m_config.syncServer.isEmpty()   ? m_config.syncServer
                        : !m_config.serverBase.isEmpty() ? m_config.serverBase
                                                         : QUrl(QString::fromLatin1(kMakerServer));
    SyncService::Config config;
    config.dataFolder = m_dataFolder;
    config.serverBase = server;
    config.server = defaultServerClientConfig(m_services.settings->device().appToken);
    config.server.serverHost = server.host(); // the token goes to the server in use only
    if (!m_config.syncServerRoots.isEmpty())
        config.server.roots = m_config.syncServerRoots;
    m_services.syncStores = std::make_unique<AttachedSyncStores>(m_dataFolder, *m_services.settings);
    m_services.syncStores->attachPlayers(m_services.players.get());
    m_services.sync = new SyncService(config, m_clock ? *m_clock : *Clock::system(), *m_services.settings,
                                      *m_services.lines, m_services.accountIdentity, *m_services.syncStores, this);
    m_services.syncRelay.attach(m_services.sync);
    QPointer<SyncService> sync = m_services.sync;
    // The last playing film or episode stopped: what waited for it goes up now.
    connect(m_services.players.get(), &PlayerRegistry::allIdle, m_services.sync, [sync] { sync->flush(); });
    // A category order written for any profile asks for an upload after the quiet time.
    m_services.categoryOrder->setUploadHook([sync] {
        if (sync)
            sync->scheduleUpload();
    });
    return m_services.sync->pull();
}

QFuture<void> AppStartup::settleTvMode()
{
    if (m_services.settings->tvModeDecided() || !m_config.isTvDevice)
        return ready();
    QPointer<SettingsStore> settings = m_services.settings;
    return m_config.isTvDevice().then(this, [settings](bool tv) {
        if (tv && settings && !settings->look().tvMode)
            settings->setTvMode();
    });
}

void AppStartup::forceTraditionalFocusHighlight()
{
    // Qt draws focus frames for keyboard use only through our own focus layer; in TV mode it
    // draws them always.
    FocusEnvironment::instance()->setTvMode(m_services.settings->look().tvMode);
}

void AppStartup::watchLocaleChanges()
{
    ::watchLocaleChanges(LocaleController::instance());
}

void AppStartup::installErrorViewBuilder()
{
    m_services.root = new AppRoot(this);
    m_services.root->errorScreenUrl = QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/ErrorScreen.qml"));
}

void AppStartup::registerPages()
{
    m_services.pauseResume = new PauseResume(m_clock, this);
    m_services.appLifecycle = new AppLifecycle(this);
    // The theme follows the active profile's accent, the start route its profiles.
    m_services.root->follow(m_services.settings, &LocaleController::instance(),
                             m_services.profiles ? &m_services.profiles->list() : nullptr);
    m_windowLayer = std::make_unique<RootWindowLayer>();
    auto *windowMode = new WindowMode(*m_services.settings, *m_windowLayer, m_services.root);
    connect(m_services.appLifecycle, &AppLifecycle::changed, windowMode, [windowMode](LifecycleState state) {
        if (state == LifecycleState::resumed)
            windowMode->resumed();
    });
    m_services.root->setSettingsHub(
        new SettingsHubState(*m_services.settings, *m_services.profiles, m_services.root),
        new AutostartControl(*m_services.settings, QCoreApplication::applicationFilePath(), m_services.root), windowMode);

    // The offline banner asks the maker's server whether the device is online.
    const QUrl server = m_config.serverBase.isEmpty() ? QUrl(QString::fromLatin1(kMakerServer)) : m_config.serverBase;
    ServerClientConfig serverConfig = defaultServerClientConfig(m_services.settings->device().appToken);
    serverConfig.serverHost = server.host(); // the token goes to the server in use only
    auto *monitor = new ConnectivityMonitor(server.resolved(QUrl(QString::fromLatin1(kVersionFile))), serverConfig,
                                            m_clock, this);
    ConnectivityMonitor::setInstance(monitor);
    m_services.connectivity = monitor;

    FocusEnvironment *env = FocusEnvironment::instance();
    env->setClock(m_clock);
    auto followLook = [this, env] {
        env->setRightToLeft(LocaleController::instance().currentLanguageCode() == QLatin1String("ar"));
        env->setTvMode(m_services.settings->look().tvMode);
    };
    followLook();
    connect(m_services.root, &AppRoot::rebuildCounterChanged, this, followLook);
    AppNavigator *nav = m_services.root->navigator();
    env->canPopPage = [nav] { return nav->canPop(); };
    env->popPage = [nav] { nav->pop(); };
    m_services.focusRepair = new FocusRepair([nav] { return nav->currentPage(); }, this);
    nav->addObserver(m_services.focusRepair);
    wireIntro();

    // The settings section's page, also pushed on its own by the error screen, and the
    // core's settings pages it opens.
    nav->registerPage(QStringLiteral("SettingsHubPage"), QUrl(QString::fromLatin1(kSettingsHubUrl)));
    nav->registerPage(QStringLiteral("LicencePage"), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/LicencePage.qml")));
    nav->registerPage(QStringLiteral("ExtraContentPage"), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/ExtraContentPage.qml")));
    nav->registerPage(QStringLiteral("AutostartPage"), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/AutostartPage.qml")));
    // The pickers answer their opener with the chosen path (pushForResult).
    nav->registerPage(QStringLiteral("FolderPicker"), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/FolderPicker.qml")));
    nav->registerPage(QStringLiteral("FilePicker"), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/FilePicker.qml")));
    // The main shell's and the set-up page's come with their ports (wireShell, wireSetupPage).
    wirePlaybackSettingsPages();
}

void AppStartup::wirePlaybackSettingsPages()
{
    // The playback group page of the hub, with its picture-size and buffer pages.
    auto *pages = new PlaybackSettingsPages(*m_services.settings, m_services.root);
    connect(pages, &PlaybackSettingsPages::messageRequested, m_services.root, &AppRoot::showRootMessage);
    const QVariantMap properties{{QStringLiteral("settings"), QVariant::fromValue(pages)}};
    AppNavigator *nav = m_services.root->navigator();
    for (const char *page : {"PlaybackSettingsPage", "VideoScalePage", "BufferSettingsPage"})
        nav->registerPage(QString::fromLatin1(page),
                          QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/") + QString::fromLatin1(page) + QStringLiteral(".qml")),
                          properties);
}

void AppStartup::wireShell()
{
    // The main shell, with what the shell needs of the services this build wires here.
    ShellWiring shell;
    shell.sectionPages = {{Sections::kSettings, QUrl(QString::fromLatin1(kSettingsHubUrl))},
                          {Sections::kLive, QUrl(QString::fromLatin1(kLivePageUrl))},
                          {Sections::kRadio, QUrl(QString::fromLatin1(kRadioPageUrl))},
                          {Sections::kStart, QUrl(QString::fromLatin1(kStartPageUrl))},
                          {Sections::kVod, QUrl(QString::fromLatin1(kMoviesPageUrl))},
                          {Sections::kSeries, QUrl(QString::fromLatin1(kSeriesPageUrl))},
                          {Sections::kSearch, QUrl(QString::fromLatin1(kSearchPageUrl))},
                          {Sections::kRecordings, QUrl(QString::fromLatin1(kRecordingsPageUrl))}};
    shell.settings = m_services.settings;
    shell.lifecycle = m_services.appLifecycle;
    shell.clock = m_clock;
    shell.profiles = m_services.profiles;
    shell.lines = m_services.lines;
    shell.players = m_services.players.get();
    shell.account = m_services.accountStatus;
    shell.pauseResume = m_services.pauseResume;
    shell.instantTvPending = [] { return instantTvPending(); };
    shell.branding = m_services.branding;
    shell.closeApplication = [this] { emit quitRequested(); };
    m_services.shellPorts = makeShellPorts(shell, this);
    // The live section's page makes its screen through these.
    // The full-screen player's launcher comes later in the start (wireLivePlayer).
    m_services.liveFullScreen = new LauncherFullScreen(m_services.livePlayer, this);
    m_services.recordings = &m_services.recordingServices->guide();
    m_services.tvGuide = new TvGuideLauncher(*m_services.root->navigator(), *m_services.epgCache, *m_clock,
                                             *m_services.liveFullScreen, *m_services.recordings, this);
    m_services.livePorts = new LiveScreenPorts(liveTvServices(), *m_services.epgCache, *m_services.playerEnvironment,
                                               m_services.liveFullScreen,
                                               m_services.tvGuide, this);
    m_services.shellPorts->setSectionServices(Sections::kLive, m_services.livePorts);
    // The radio's services exist from here on so that its section can be shown; they start
    // working later in the start (startRadio).
    makeRadio();
    m_services.radioScreens = m_services.radio->makeScreens(*m_services.profiles, *m_services.settings,
                                                            *m_services.root->navigator(),
                                                            *m_services.playerEnvironment, m_clock, this);
    m_services.shellPorts->setSectionServices(Sections::kRadio, m_services.radioScreens);
    wireRecordingScreens();
    wireMovies();
    wireSearch();
    m_services.root->navigator()->registerPage(
        QString::fromLatin1(kMainShellPage), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Shell/qml/MainShell.qml")),
        {{QStringLiteral("ports"), QVariant::fromValue(m_services.shellPorts)}});
    wireProfileScreens();
    wireMultiview();
    wireUpdates();
}

void AppStartup::wireUpdates()
{
    // The updater asks the same server as the connectivity monitor, with the token going to
    // that server only.
    const QUrl server = !m_config.updateServer.isEmpty() ? m_config.updateServer
                        : !m_config.serverBase.isEmpty() ? m_config.serverBase
                                                         : QUrl(QString::fromLatin1(kMakerServer));
    UpdaterConfig config;
    config.manifestUrl = server.resolved(QUrl(QString::fromLatin1(kVersionFile)));
    config.server = defaultServerClientConfig(m_services.settings->device().appToken);
    config.server.serverHost = server.host();
    if (!m_config.updateServerRoots.isEmpty())
        config.server.roots = m_config.updateServerRoots;
    config.dataFolder = m_dataFolder;
    config.temporaryFolder = m_config.temporaryFolder.isEmpty() ? platform::temporaryFolder() : m_config.temporaryFolder;
    config.resellerId = m_services.branding->values().resellerId;
    config.updateSection = m_services.branding->values().updateSection;
    config.signingKey = updatebuild::signingKey();
    config.installerSigner = updatebuild::installerSigner();
    config.installedBuild = updatebuild::installedBuild();
    config.installedVersion = updatebuild::installedVersion();
    m_services.installer = m_config.installer ? m_config.installer
                                              : std::shared_ptr<platform::InstallerLauncher>(platform::makeInstallerLauncher());
    m_services.updater = new Updater(config, *m_services.settings, *m_clock, *m_services.players,
                                     *m_services.installer, this);
    m_services.updateFlow = new UpdateFlow(*m_services.updater, *m_services.settings, *m_clock, this);
    connect(m_services.updateFlow, &UpdateFlow::messageRequested, m_services.root, &AppRoot::showRootMessage);
    m_services.root->setUpdates(m_services.updateFlow);
    m_services.root->navigator()->registerPage(QStringLiteral("SupportGroupPage"),
                                               QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/SupportGroupPage.qml")));

    // The main shell offers what the updater finds, and announces what the rollout holds back.
    Updater *updater = m_services.updater;
    UpdateFlow *flow = m_services.updateFlow;
    AppNavigator *nav = m_services.root->navigator();
    ShellServices later = m_services.shellPorts->later();
    later.offerUpdateDialog = [flow, nav] {
        if (nav->currentPageName() == QLatin1String(kMainShellPage))
            flow->offerFromShell(nav->currentPage());
    };
    later.watchUpdateOffer = [updater](QObject *context, std::function<void()> onChange) {
        QObject::connect(updater, &Updater::offerChanged, context, std::move(onChange));
    };
    later.mandatoryUpdateRunning = [updater] { return updater->mandatoryRunning(); };
    later.watchMandatoryUpdate = [updater](QObject *context, std::function<void()> onChange) {
        QObject::connect(updater, &Updater::mandatoryRunningChanged, context, std::move(onChange));
    };
    later.waitingOffer = [updater]() -> std::optional<StagedUpdateOffer> {
        const std::optional<WaitingOffer> waiting = updater->waitingOffer();
        if (!waiting)
            return std::nullopt;
        return StagedUpdateOffer{waiting->offer->versionCode, waiting->offer->version, true};
    };
    later.watchWaitingOffer = [updater](QObject *context, std::function<void()> onChange) {
        QObject::connect(updater, &Updater::waitingOfferChanged, context, std::move(onChange));
    };
    later.startUpdateCheck = [updater] { updater->check(false); };
    m_services.shellPorts->setLater(std::move(later));

    // The first check, 25 s after the start's background jobs begin.
    QPointer<Updater> guarded(updater);
    backgroundJobs.append([this, guarded] {
        m_clock->singleShot(Updater::kFirstCheckMs, guarded.data(), [guarded] {
            if (guarded)
                guarded->check(false);
        });
    });
}

void AppStartup::scheduleUpdateChecks()
{
    if (m_services.updater)
        m_services.updater->scheduleChecks();
}

void AppStartup::wireMultiview()
{
    // The rail's page of further sections opens multiview without a source.
    const AppServices &s = m_services;
    m_services.tilePlayers = std::make_shared<ControllerTilePlayerFactory>(*m_services.playerEnvironment);
    m_services.multiviewCatalogue =
        new SearchMultiviewCatalogue(s.search->catalogue(), *s.activeLine, catalogueSources(), *s.profiles, this);
    // The diagnostics come later in the start; the guard asks them when multiview opens.
    MultiviewLauncher::Services services{*s.root->navigator(), *s.settings, *m_clock, *m_services.tilePlayers,
                                         *m_services.multiviewCatalogue, s.failover, s.appLifecycle,
                                         [this](const QString &label) {
                                             if (m_services.diagnostics)
                                                 m_services.diagnostics->sessionReport().lockMultiviewWindowsAfterCrash(label);
                                         }};
    m_services.multiview = new MultiviewLauncher(services, this);
    m_services.multiviewRelay->setTarget(m_services.multiview);
    ShellServices later = m_services.shellPorts->later();
    later.openMultiview = [launcher = m_services.multiview] { launcher->openMultiview({}); };
    m_services.shellPorts->setLater(std::move(later));
}

namespace {
// The profile screens reach the shell and the message area through the root.
class RootProfileScreensPort : public ProfileScreensAppPort
{
public:
    RootProfileScreensPort(AppRoot &root, QObject *parent) : ProfileScreensAppPort(parent), m_root(root) {}
    void showMainShell() override { m_root.navigator()->replaceAll(QString::fromLatin1(kMainShellPage)); }
    void showMessage(const QString &text, int durationMs) override { m_root.showRootMessage(text, durationMs); }
    void openPage(const QString &name) override { m_root.navigator()->push(name); }
    void openPageWith(const QString &name, const QVariantMap &properties) override
    {
        m_root.navigator()->pushWith(name, properties);
    }
    void closePage() override { m_root.navigator()->pop(); }

private:
    AppRoot &m_root;
};
} // namespace

void AppStartup::wireProfileScreens()
{
    // The chooser after the intro, and the chooser dialog behind the shell's profile button.
    AppNavigator *nav = m_services.root->navigator();
    auto *app = new RootProfileScreensPort(*m_services.root, this);
    const QString foot = m_services.branding->titleLine() + QStringLiteral(" \u2022 ")
                         + L::current()->versionLabel(m_services.root->versionText());
    m_services.profileScreens = new ProfileScreens(*m_services.profiles, *app, foot, this);
    const QVariantMap screens{{QStringLiteral("screens"), QVariant::fromValue(m_services.profileScreens)}};
    const QString base = QStringLiteral("qrc:/qt/qml/Telvar/Profiles/screens/qml/");
    nav->registerPage(firstScreenPageName(FirstScreen::profilePicker), QUrl(base + QStringLiteral("ProfileChooserPage.qml")),
                      screens);
    nav->registerPage(QStringLiteral("ProfileChooserDialog"), QUrl(base + QStringLiteral("ProfileChooserDialog.qml")),
                      screens);
    // The settings' profiles page and the editor of one profile.
    // Its category pages ask the active line for the categories.
    auto *categories = new LineCategorySource(*m_services.settings, *m_services.failover, *m_clock,
                                              m_services.requestCap, *m_services.categoryOrder, this);
    m_services.profileManager = new ProfileManager(*m_services.profiles, *m_services.settings, *app, *categories, this);
    // Opening the profiles page fetches what other devices changed.
    connect(nav, &AppNavigator::navigate, this,
            [sync = QPointer<SyncService>(m_services.sync)](const QString &how, const QUrl &, const QString &name, int) {
                if (sync && name == QLatin1String("ProfilesPage") && how != QLatin1String("pop"))
                    sync->pullAndReload();
            });
    // A profile deleted on the profiles page is also dropped from the server's bundle, so no
    // device brings it back. With no line sync has no bundle to drop it from.
    if (m_services.sync)
        m_services.profileManager->setDeleteEverywhere([sync = QPointer<SyncService>(m_services.sync)](const QString &id) {
            if (!sync || !sync->isEnabled())
                return readyFuture(true);
            return sync->deleteEverywhere(id);
        });
    const QVariantMap manager{{QStringLiteral("manager"), QVariant::fromValue(m_services.profileManager)}};
    nav->registerPage(QStringLiteral("ProfilesPage"), QUrl(base + QStringLiteral("ProfilesPage.qml")), manager);
    nav->registerPage(QStringLiteral("ProfileEditorPage"), QUrl(base + QStringLiteral("ProfileEditorPage.qml")), manager);
    nav->registerPage(QStringLiteral("ProfileCategoriesPage"), QUrl(base + QStringLiteral("ProfileCategoriesPage.qml")),
                      manager);
    nav->registerPage(QStringLiteral("NewArrivalsOptionsPage"), QUrl(base + QStringLiteral("NewArrivalsOptionsPage.qml")),
                      manager);
    ShellServices later = m_services.shellPorts->later();
    // A section chosen in the main navigation looks for other devices' uploads.
    QPointer<SyncService> sync = m_services.sync;
    later.checkSyncRevision = [sync] {
        if (sync)
            sync->checkRevision();
    };
    // With one profile there is nothing to choose: the dialog is not shown.
    later.switchProfile = [nav, profiles = m_services.profiles] {
        if (profiles->list().profiles().size() >= 2)
            nav->showOverlay(QStringLiteral("ProfileChooserDialog"));
    };
    // The banner of a refusing provider follows the brake's provider track only; a pause of
    // the film-data service never shows it.
    QPointer<ServiceBrake> brake = &m_services.filmData->brake();
    later.providerPauseEndMs = [brake]() -> std::optional<qint64> {
        if (!brake || !brake->isPaused(BrakeService::Provider))
            return std::nullopt;
        return brake->pauseEndMs(BrakeService::Provider);
    };
    later.watchProviderPause = [brake](QObject *context, std::function<void()> onChange) {
        if (brake)
            QObject::connect(brake, &ServiceBrake::providerPauseChanged, context, std::move(onChange));
    };
    m_services.shellPorts->setLater(std::move(later));
}

namespace {
// The set-up page's way home and its messages go through the root.
class RootSetupPort : public SetupAppPort
{
public:
    RootSetupPort(AppRoot &root, QObject *parent) : SetupAppPort(parent), m_root(root) {}
    void showHomeRoute() override { m_root.showHomeRoute(); }
    void showMessage(const QString &text, int durationMs) override { emit m_root.messageRequested(text, durationMs); }

private:
    AppRoot &m_root;
};

// The line screens move through the root navigator.
class RootSourceScreensPort : public SourceScreensAppPort
{
public:
    RootSourceScreensPort(AppNavigator &navigator, QObject *parent) : SourceScreensAppPort(parent), m_nav(navigator) {}
    void showSetupPage() override { m_nav.replaceAll(QStringLiteral("SourceSetupPage")); }
    void openExternally(const QString &address) override { QDesktopServices::openUrl(QUrl(address)); }
    void openPage(const QString &name) override { m_nav.push(name); }
    void openPageWith(const QString &name, const QVariantMap &properties) override { m_nav.pushWith(name, properties); }
    void closePage() override { m_nav.pop(); }

private:
    AppNavigator &m_nav;
};
} // namespace

void AppStartup::wireSetupPage()
{
    // The set-up page of a first start; it goes on to the start route's next page.
    auto *app = new RootSetupPort(*m_services.root, this);
    // A line saved there fetches the account's profiles and settings.
    SetupServices setupLater;
    QPointer<SyncService> sync = m_services.sync;
    setupLater.pullAndReload = [sync] { return sync ? sync->pullAndReload() : readyFuture(); };
    m_services.setupPorts = new SetupPorts(*m_services.settings, *m_services.lines, *m_services.branding, *m_clock, *app,
                                              setupLater, this);
    m_services.root->navigator()->registerPage(
        QStringLiteral("SourceSetupPage"), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Sources/screens/qml/SourceSetupPage.qml")),
        {{QStringLiteral("ports"), QVariant::fromValue(m_services.setupPorts)}});
    wireSourceScreens();
    // Secrets the vault could not seal are not written; the user is told instead.
    connect(m_services.settings, &SettingsStore::secretsNotSaved, m_services.root, [root = m_services.root] {
        root->showRootMessage(L::current()->secretNotSaved(), AppRoot::kLongMessageMs);
    });
}

void AppStartup::wireSourceScreens()
{
    // The access overview, the account details with the line list, and the category order,
    // reached from the settings hub.
    AppNavigator *nav = m_services.root->navigator();
    auto *app = new RootSourceScreensPort(*nav, this);
    // The error panel asks the VPN whether its tunnel stands; the overview opens its page.
    m_services.sourceScreenPorts =
        new SourceScreenPorts(*m_services.settings, *m_services.lines, *m_services.branding, *m_services.failover,
                              m_services.requestCap, *m_services.categoryOrder, *m_clock, *app, m_services.vpn, this);
    // A line saved on the account details page fetches what the account holds elsewhere.
    QPointer<SyncService> sync = m_services.sync;
    m_services.sourceScreenPorts->setPullAndReload([sync] { return sync ? sync->pullAndReload() : readyFuture(); });
    if (m_services.vpn)
        m_services.vpn->registerPage(*nav, *m_services.root);
    const QVariantMap ports{{QStringLiteral("ports"), QVariant::fromValue(m_services.sourceScreenPorts)}};
    const QString base = QStringLiteral("qrc:/qt/qml/Telvar/Sources/screens/qml/");
    for (const char *page : {"AccessSettingsPage", "SourceEditorPage", "CategoryManagerPage"})
        nav->registerPage(QString::fromLatin1(page), QUrl(base + QString::fromLatin1(page) + QStringLiteral(".qml")), ports);
    for (const char *section : {"live", "vod", "series"}) {
        QVariantMap properties = ports;
        properties.insert(QStringLiteral("section"), QString::fromLatin1(section));
        nav->registerPage(QStringLiteral("CategoryOrderEditor-") + QString::fromLatin1(section),
                          QUrl(base + QStringLiteral("CategoryOrderEditorPage.qml")), properties);
    }
}

void AppStartup::loadRootWindow()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Pages of one area import the QML modules of others (qrc:/qt/qml/Telvar/<Module>).
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    CrashHandlers::watchQmlEngine(m_engine.get());
    m_engine->addImageProvider(QStringLiteral("bild"), new CachingImageProvider(appImageCache()));
    m_engine->addImageProvider(QStringLiteral("plakat"), new PosterImageProvider(*m_services.posters));
    m_services.root->serveTo(m_engine.get());
    UiTexts::registerQmlSingleton();
    m_engine->load(m_config.rootQml);
    if (m_engine->rootObjects().isEmpty())
        throw std::runtime_error("Hauptfenster konnte nicht geladen werden");
    auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (window) {
        FocusEnvironment::instance()->setWindow(window);
        m_windowLayer->window = window;
        connect(window, &QQuickWindow::frameSwapped, this, &AppStartup::firstFrame, Qt::SingleShotConnection);
        // A window removed from outside ends the run the way closing it does.
        QPointer<AppStartup> self = this;
        platform::watchNativeWindowDestroyed(window->winId(), window, [self] {
            if (self)
                emit self->quitRequested();
        });
    }
    // From here the lifecycle follows the application and its window: a minimised or hidden
    // window is the background.
    m_services.lifecycleFeed = new LifecycleFeed(m_services.appLifecycle, this);
    m_services.lifecycleFeed->follow(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), window);
}

void AppStartup::startPerformanceWatches()
{
    m_services.diagnostics = new DiagnosticsServices(*m_services.settings, m_clock, m_dataFolder, appImageCache(),
                                                     *m_services.players, m_services.reports, this);
    DiagnosticsServices *diagnostics = m_services.diagnostics;
    if (m_services.moviesPorts)
        m_services.moviesPorts->setPreloadBudget(&diagnostics->level().preloadBudget());
    if (m_services.seriesPorts)
        m_services.seriesPorts->setPreloadBudget(&diagnostics->level().preloadBudget());
    if (m_engine && !m_engine->rootObjects().isEmpty())
        diagnostics->attachWindow(qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst()));
    // Every change of section: its evaluation of the frames, then the section's image release.
    connect(ShellStatus::instance(), &ShellStatus::currentSectionKeyChanged, diagnostics,
            [d = diagnostics] { d->sectionChanged(ShellStatus::instance()->currentSectionKey()); });
    diagnostics->startPerformanceWatches(m_services.appLifecycle);
    wireLivePlayer();
}

void AppStartup::wireLivePlayer()
{
    // The full-screen live player; the screens that open channels are handed this launcher.
    m_services.livePlayer = new LivePlayerLauncher(
        {*m_services.root->navigator(), *m_services.settings, *m_services.failover, *m_services.epgCache,
         *m_services.profiles, *m_services.liveSession, *m_services.playerEnvironment, catalogueSources(),
         *m_services.streamQuality, *m_services.variantChoices, *m_services.goodVariants, *m_services.appLifecycle,
         &m_services.diagnostics->watchdog(), m_clock, &m_services.recordingServices->player(), m_services.multiview},
        this);
    auto *instant = new InstantTvStart(liveTvServices(), *m_services.root->navigator(), *m_services.livePlayer, this);
    m_services.root->navigator()->addObserver(instant);
}

void AppStartup::startWatchdog()
{
    if (!m_services.diagnostics)
        return;
    m_services.diagnostics->startWatchdog(CrashLog::path(), m_services.appLifecycle);
    m_services.diagnostics->startSessionReport();
}

void AppStartup::startSportsTicker()
{
    // The sports feed lies on the maker's server; the token goes only there.
    const QUrl server = !m_config.sportsServer.isEmpty() ? m_config.sportsServer
                        : !m_config.serverBase.isEmpty() ? m_config.serverBase
                                                         : QUrl(QString::fromLatin1(kMakerServer));
    ServerClientConfig config = defaultServerClientConfig(m_services.settings->device().appToken);
    config.serverHost = server.host();
    if (!m_config.sportsServerRoots.isEmpty())
        config.roots = m_config.sportsServerRoots;
    m_services.sports = new SportsWiring(server, config, m_services.profiles->preferences(), *m_services.epgCache,
                                         *m_services.livePlayer, m_services.recordingServices->plans(), *m_clock, this);
    m_services.sports->startTicker();
}

void AppStartup::startRadio()
{
    // After the root view, without waiting: only the last check's findings are read now; the
    // stations are read when the radio list opens or a check runs.
    makeRadio();
    m_services.radio->start();
}

void AppStartup::startSupportChat()
{
    // The chat asks the same server as the updater; the token goes to that server only.
    const QUrl server = !m_config.updateServer.isEmpty() ? m_config.updateServer
                        : !m_config.serverBase.isEmpty() ? m_config.serverBase
                                                         : QUrl(QString::fromLatin1(kMakerServer));
    SupportChatConfig config;
    config.serverBase = server;
    config.server = defaultServerClientConfig(m_services.settings->device().appToken);
    config.server.serverHost = server.host();
    if (!m_config.updateServerRoots.isEmpty())
        config.server.roots = m_config.updateServerRoots;
    config.dataFolder = m_dataFolder;
    config.cacheFolder = m_config.cacheFolder.isEmpty() ? platform::userCacheFolder() : m_config.cacheFolder;
    m_services.chat = new ChatWiring(config, m_services.secureStorage, *m_services.settings, *m_clock,
                                     m_config.temporaryFolder.isEmpty() ? platform::temporaryFolder() : m_config.temporaryFolder,
                                     m_config.playerAudioOutput, m_services.root->navigator(), this);
    m_services.root->setSupportChat(m_services.chat, m_services.chat->chat().unreadCounter());
    m_services.root->navigator()->registerPage(QStringLiteral("SupportChatPage"),
                                               QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/SupportChatPage.qml")));
    m_services.chat->start();

    // The mailbox asks the same server. Its counter "c" refreshes the unread count; every
    // key or pointer press anywhere counts as user activity (the filter consumes nothing).
    m_services.mailbox = new Mailbox(server, config.server, *m_clock, this);
    m_services.mailbox->setChatCallback([chat = QPointer<ChatWiring>(m_services.chat)] {
        if (chat)
            chat->refreshUnread();
    });
    // A message that went out (and the server answered) makes the mailbox look for the
    // supporter's reply more often while the chat is in use.
    connect(&m_services.chat->chat(), &SupportChat::chatActivity, m_services.mailbox, &Mailbox::noteChatActivity);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(new MailboxActivityFilter(*m_services.mailbox, m_services.mailbox));
}

void AppStartup::makeRadio()
{
    if (!m_services.radio)
        m_services.radio = std::make_unique<RadioWiring>(m_dataFolder, m_clock, *m_services.profiles,
                                                         *m_services.players, this, m_config.radioMirrors);
}

void AppStartup::installPlayerRegistry()
{
    m_services.players->followLifecycle(m_services.appLifecycle);
}

void AppStartup::handOverToStartRoute()
{
    // The intro is the first page; when it ends it hands over to the start route.
    AppNavigator *nav = m_services.root->navigator();
    if (!nav->hasPage(QStringLiteral("IntroPage")) || !nav->replaceTop(QStringLiteral("IntroPage")))
        m_services.root->introFinished();
}

void AppStartup::armIntroGate()
{
    connect(m_services.introGate, &IntroGate::released, this, &AppStartup::startBackgroundJobs);
    m_services.introGate->arm();
    if (m_services.introGate->isReleased()) // the intro was skipped before the gate was armed
        startBackgroundJobs();
}

void AppStartup::startBackgroundJobs()
{
    if (m_backgroundJobsStarted)
        return;
    m_backgroundJobsStarted = true;
    // Once the intro has made way: a damaged device key means every saved password stays
    // locked and none can be saved; the user must hear of it, not find the set-up page only.
    if (m_services.vault && m_services.vault->keyDamaged())
        m_services.root->showRootMessage(L::current()->keyStoreDamaged(), AppRoot::kLongMessageMs);
    for (const auto &job : std::as_const(backgroundJobs))
        job();
}

namespace {
// What the intro asks of the application. The root decides between the onboarding question
// and the first screen (introFinished), so the intro itself never opens the question.
class AppIntroHost : public QObject, public IntroHost
{
public:
    AppIntroHost(const AppServices &services, const PlayerEnvironment &players,
                 std::function<std::unique_ptr<PlayerController>(const PlayerEnvironment &)> makePlayer,
                 QQuickItem *page)
        : m_settings(services.settings), m_root(services.root), m_pause(services.pauseResume), m_page(page),
          m_players(players), m_makePlayer(std::move(makePlayer))
    {
    }

    bool introOff() const override { return m_settings && m_settings->playback().introOff; }
    bool canSkipProfilePicker() const override
    {
        return m_root && ::canSkipProfilePicker(m_root->startRouteInputs());
    }
    bool shouldShowOnboarding() const override { return false; }
    void fetchStatusCached() override
    {
        if (m_pause)
            m_pause->fetchStatusCached();
    }
    void openStartRoute() override
    {
        if (m_root)
            m_root->introFinished();
    }
    void openOnboarding() override { openStartRoute(); }
    // After the page's window has drawn its next frame; before the page is in a window, on
    // the next turn of the event loop.
    void afterNextFrame(std::function<void()> step) override
    {
        QPointer<QQuickItem> page = m_page;
        QTimer::singleShot(0, page.data(), [page, step] {
            if (!page)
                return;
            QQuickWindow *window = page->window();
            if (!window) {
                step();
                return;
            }
            QObject::connect(window, &QQuickWindow::frameSwapped, page.data(), step, Qt::SingleShotConnection);
            window->update();
        });
    }
    std::unique_ptr<PlayerController> makePlayer() override
    {
        if (m_makePlayer)
            return m_makePlayer(m_players);
        PlayerOptions o;
        o.localMedia = true;
        return std::make_unique<PlayerController>(o, m_players);
    }

private:
    QPointer<SettingsStore> m_settings;
    QPointer<AppRoot> m_root;
    QPointer<PauseResume> m_pause;
    QPointer<QQuickItem> m_page;
    PlayerEnvironment m_players;
    std::function<std::unique_ptr<PlayerController>(const PlayerEnvironment &)> m_makePlayer;
};
} // namespace

void AppStartup::wireIntro()
{
    m_services.introGate = new IntroGate(m_clock, this);
    AppNavigator *nav = m_services.root->navigator();
    nav->registerPage(QStringLiteral("IntroPage"), QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/IntroPage.qml")));
    m_services.root->introLookSource = [this] {
        const BrandingValues &b = m_services.branding->values();
        return QVariantMap{{QStringLiteral("appName"), b.appName},
                           {QStringLiteral("tagline"), b.tagline},
                           {QStringLiteral("fontFamily"), m_services.branding->fontFamily()},
                           {QStringLiteral("hasLogo"), b.hasLogo},
                           {QStringLiteral("hasBackground"), b.hasBackground},
                           {QStringLiteral("usesDrawnLogo"), m_services.branding->usesDrawnLogo()},
                           {QStringLiteral("showsBackgroundOnly"), m_services.branding->showsBackgroundOnly()},
                           {QStringLiteral("zoomIntro"), m_services.branding->zoomIntro()}};
    };
    m_services.root->makeIntro = [this](QQuickItem *page) {
        IntroEnvironment env;
        env.clock = m_clock;
        env.gate = m_services.introGate;
        const BrandingValues &b = m_services.branding->values();
        env.usesDrawnLogo = m_services.branding->usesDrawnLogo();
        env.videoIntro = m_services.branding->videoIntro();
        env.zoomIntro = m_services.branding->zoomIntro();
        env.showsBackgroundOnly = m_services.branding->showsBackgroundOnly();
        env.introSound = b.introSound;
        env.hasIntroSound = b.hasIntroSound;
        auto *host = new AppIntroHost(m_services, *m_services.playerEnvironment, m_config.makeIntroPlayer, page);
        auto *intro = new IntroController(env, *host, page);
        // The host goes with the intro, after it.
        host->setParent(intro);
        return intro;
    };
}

void AppStartup::nativeKeyChannelSetup()
{
    m_services.panicKeys = new PanicKeys(m_clock, this);
    m_services.panicKeys->panicWipe = [this] { panicWipe(); };
    ::nativeKeyChannelSetup(*m_services.panicKeys, QCoreApplication::instance());
}

void AppStartup::setRestartCallback()
{
    AppNavigator *nav = m_services.root->navigator();
    restartCallback = [nav] {
        if (nav->hasStack())
            nav->replaceAll(QStringLiteral("SourceSetupPage"));
    };
}

void AppStartup::addLifecycleWatcher()
{
    m_services.lifecycleWatcher = new AppLifecycleWatcher(m_clock, this);
    m_services.lifecycleWatcher->attach(m_services.appLifecycle);
    // A desktop seldom pauses: the guide's stock is saved when the app goes to the background
    // and when it closes (the closing waits for queued writes).
    QPointer<EpgStock> stock = m_services.epgStock;
    m_services.lifecycleWatcher->onBackground.append([stock] {
        if (stock)
            stock->flush();
    });
    m_services.lifecycleWatcher->resumeChecks.append([chat = QPointer<ChatWiring>(m_services.chat)] {
        if (chat)
            chat->refreshUnread();
    });
    // Sync sends what waits when the app goes to the background, and looks for other
    // devices' uploads when it comes back.
    QPointer<SyncService> sync = m_services.sync;
    m_services.lifecycleWatcher->onBackground.append([sync] {
        if (sync)
            sync->flush();
    });
    m_services.lifecycleWatcher->resumeChecks.append([sync] {
        if (sync)
            sync->checkRevision();
    });
    // The first resume after the start runs the resume checks.
    if (m_services.appLifecycle->state() == LifecycleState::resumed)
        m_services.lifecycleWatcher->handle(LifecycleState::resumed);
}

void AppStartup::startPeriodicRefresh()
{
    periodicRefresh.append([account = m_services.accountStatus] { account->refresh(); });
    periodicRefresh.append([chat = QPointer<ChatWiring>(m_services.chat)] {
        if (chat)
            chat->refreshUnread();
    });
    m_refreshTimer = m_clock->createTimer(this);
    connect(m_refreshTimer, &ClockTimer::timeout, this, [this] {
        for (const auto &refresh : std::as_const(periodicRefresh))
            refresh();
    });
    m_refreshTimer->start(kPeriodicRefreshMs);
}

QFuture<void> AppStartup::panicWipe(bool restart)
{
    PanicWipeSteps steps;
    steps.stopAllPlayers = [players = m_services.players.get()] { players->stopAll(QStringLiteral("Panik")); };
    LineOperations *lines = m_services.lines;
    steps.removeAllLines = [lines] { return lines ? lines->removeAllLines() : readyFuture(); };
    steps.resetNewItems = [marks = QPointer<NewItemsStore>(m_services.newItems)] {
        return marks ? marks->reset() : readyFuture();
    };
    steps.clearMovieListCache = [movies = m_services.movieList] { movies->clear(); };
    // The memory watch releases the toolkit's pictures once it exists; ours are the image cache's.
    steps.releaseImages = [] { appImageCache().clear(); };
    steps.restartToFirstScreen = [this] {
        if (restartCallback)
            restartCallback();
    };
    return runPanicWipe(steps, this, restart);
}
