#pragma once
// The services of one run, in the order the start-up makes them. The start-up owns them
// (they are its children and go in this order) and hands each the others it needs; nothing
// reaches a service through a global instance of its class.

#include "core/settingsstore.h"
#include "diagnostics/sessionreport.h"
#include "profiles/profilessync.h"
#include "sync/syncrelay.h"
#include "sync/syncservice.h"
#include "sync/syncstores.h"

#include <QStringList>

#include <memory>

class AppLifecycle;
class AppLifecycleWatcher;
class AppRoot;
class Branding;
class CategoryOrderStore;
class PreviewSupport;
class DiagnosticsServices;
class ChannelStore;
class ConnectivityMonitor;
class FocusRepair;
class SecretVault;
class HostFailover;
class IntroGate;
class LifecycleFeed;
class LineOperations;
class LineRules;
class LiveCatalogueLoader;
class SearchWiring;
class LiveSession;
class LiveScreenPorts;
class LiveFullScreenPort;
class LivePlayerLauncher;
class EpgCache;
class TvGuideLauncher;
class MultiviewLauncher;
class MultiviewRelay;
class SearchMultiviewCatalogue;
class TilePlayerFactory;
class RecordingScheduler;
class RecordingsWiring;
class RecordingsScreens;
class VodDownloads;
class EpgStock;
class SettingsActiveLine;
class NewItemsStore;
class PanicKeys;
class MovieListCache;
class MoviesScreenPorts;
class NavigatorMoviePages;
class NavigatorSeriesPages;
class SeriesScreenPorts;
class StartScreenPorts;
class PageListCache;
class PauseResume;
class ProviderAccountStatus;
class ProviderRequestCap;
class ProfileServices;
class ProfileScreens;
class ProfileManager;
class RadioWiring;
class RadioScreenPorts;
class RememberedLists;
class SetupPorts;
class SourceScreenPorts;
class ShellPorts;
class StreamQualityStore;
class VariantChoiceStore;
class GoodVariantStore;
class MetadataJobs;
class AppMetadataPorts;
class AppFilmData;
class PosterCache;
class Updater;
class UpdateFlow;
namespace platform {
class InstallerLauncher;
}
class VpnWiring;
class ChatWiring;
class Mailbox;
class SecretKeyStore;
class LibraryWiring;
class SportsWiring;
class PlayerRegistry;
class PlaybackSettingsAccess;
class StreamAddressResolver;
struct PlayerEnvironment;

// Who the user is to the sync server. This build has no account-key source (no account
// screen and no remote setup that hands one over), so the identity comes from the active
// line; no device token is issued either, and requests go without one.
class LineOnlyIdentity : public AccountIdentity
{
public:
    std::optional<QString> accountKey() const override { return std::nullopt; }
    std::optional<QString> deviceToken() const override { return std::nullopt; }
};

// This build has no support service: an automatic report is refused with the reason, so
// last_report.txt stays and the next start tries again once reports can be sent.
class NoReportService : public ReportSender
{
public:
    QFuture<std::optional<QString>> send(const QString &, const QString &, bool) override;
};

struct AppServices
{
    // The players' registry and the environment every player is made with (over the
    // settings store and the line's address resolution). Declared first, so they go after
    // every service that holds a player.
    std::unique_ptr<PlayerRegistry> players;
    std::unique_ptr<PlaybackSettingsAccess> playbackSettings;
    std::unique_ptr<StreamAddressResolver> streamAddresses;
    std::unique_ptr<PlayerEnvironment> playerEnvironment;
    SecretVault *vault = nullptr;
    std::shared_ptr<SecretKeyStore> secureStorage; // where the vault's and the chat's keys live
    Branding *branding = nullptr;
    HostFailover *failover = nullptr;
    ProviderRequestCap *requestCap = nullptr;
    std::unique_ptr<LineRules> lineRules;
    // What the settings store and the profiles ask of sync, passed on once the service exists.
    SyncRelay syncRelay;
    LineOnlyIdentity accountIdentity;
    std::unique_ptr<AttachedSyncStores> syncStores;
    SyncService *sync = nullptr;
    SettingsStore *settings = nullptr;
    LineOperations *lines = nullptr;
    CategoryOrderStore *categoryOrder = nullptr;
    ChannelStore *channels = nullptr;
    NewItemsStore *newItems = nullptr;
    SettingsActiveLine *activeLine = nullptr;
    EpgStock *epgStock = nullptr;
    EpgCache *epgCache = nullptr;
    LiveSession *liveSession = nullptr;
    ProviderAccountStatus *accountStatus = nullptr;
    MovieListCache *movieList = nullptr;
    PageListCache *pageLists = nullptr; // the grid pages' last lists
    ProfileServices *profiles = nullptr;
    ProfileScreens *profileScreens = nullptr; // the chooser screen and dialog
    ProfileManager *profileManager = nullptr; // the profiles page and the editor
    StreamQualityStore *streamQuality = nullptr; // what the players measured of each stream
    PreviewSupport *previewSupport = nullptr;    // what keeps the live preview off
    VariantChoiceStore *variantChoices = nullptr;
    GoodVariantStore *goodVariants = nullptr;
    std::unique_ptr<RadioWiring> radio; // stations, directory and station check
    LiveCatalogueLoader *liveCatalogue = nullptr;
    RememberedLists *rememberedLists = nullptr;
    AppRoot *root = nullptr;
    PauseResume *pauseResume = nullptr;
    AppLifecycle *appLifecycle = nullptr;
    ConnectivityMonitor *connectivity = nullptr;
    FocusRepair *focusRepair = nullptr;
    IntroGate *introGate = nullptr;
    ShellPorts *shellPorts = nullptr;
    LiveScreenPorts *livePorts = nullptr;
    RadioScreenPorts *radioScreens = nullptr; // the radio section's pages
    MoviesScreenPorts *moviesPorts = nullptr;
    NavigatorMoviePages *moviePages = nullptr;
    SeriesScreenPorts *seriesPorts = nullptr;
    NavigatorSeriesPages *seriesPages = nullptr;
    SearchWiring *search = nullptr; // the search section and the genre pages
    StartScreenPorts *startPorts = nullptr; // the start section's page
    // The live screen's way to the full-screen live player (over `livePlayer`).
    LiveFullScreenPort *liveFullScreen = nullptr;
    // The TV guide, opened by the live screen; its Record goes to `recordings`.
    TvGuideLauncher *tvGuide = nullptr;
    // Multiview: its page, the picker's lists and the tiles' players.
    MultiviewLauncher *multiview = nullptr;
    std::unique_ptr<MultiviewRelay> multiviewRelay; // the detail pages' way to it
    SearchMultiviewCatalogue *multiviewCatalogue = nullptr;
    std::shared_ptr<TilePlayerFactory> tilePlayers;
    RecordingScheduler *recordings = nullptr; // the guide's way into `recordingServices`
    RecordingsWiring *recordingServices = nullptr; // downloads, live recordings and plans
    RecordingsScreens *recordingScreens = nullptr; // the recordings section and its pages
    VodDownloads *vodDownloads = nullptr;          // the movie and series pages' downloads
    SetupPorts *setupPorts = nullptr;
    SourceScreenPorts *sourceScreenPorts = nullptr;
    PanicKeys *panicKeys = nullptr;
    AppLifecycleWatcher *lifecycleWatcher = nullptr;
    LifecycleFeed *lifecycleFeed = nullptr;
    NoReportService reports;
    DiagnosticsServices *diagnostics = nullptr;
    LivePlayerLauncher *livePlayer = nullptr; // the full-screen live player
    // The film-data service (brake, stores, collectors, trailer check) and the poster cache.
    std::unique_ptr<AppMetadataPorts> filmDataPorts;
    std::unique_ptr<AppFilmData> filmFacts; // the screens' view of it
    MetadataJobs *filmData = nullptr;
    PosterCache *posters = nullptr;
    // The updater, its platform's installer launcher and the flow of its tile and dialogs.
    std::shared_ptr<platform::InstallerLauncher> installer;
    Updater *updater = nullptr;
    UpdateFlow *updateFlow = nullptr;
    VpnWiring *vpn = nullptr; // the VPN's store, service and page
    ChatWiring *chat = nullptr; // the support chat's key pair and client
    Mailbox *mailbox = nullptr; // the change signals of the maker's server (idle until given an id)
    LibraryWiring *library = nullptr; // the personal library's store, listing and covers
    SportsWiring *sports = nullptr; // the sports feed, its ticker and the schedule builder

    AppServices();
    ~AppServices();

    // The services a finished start has not made, by member name; empty once every step ran.
    // The window's lifecycle feed is made with the window and goes with it, so it is not
    // counted.
    QStringList unconnected() const;
};
