/*
 * Gives the run's service bundle its constructor and destructor, a report sender that answers
 * every report at once with a refusal, and a check that names the services a start left unmade.
 * The check pairs each counted member's name with its address as a const void pointer, so raw
 * pointers and the held pointers of unique_ptr and shared_ptr members all compare against null in
 * the same way.
 */
#include "app/services.h"

#include "app/filmdatawiring.h"
#include "app/multiviewlauncher.h"
#include "app/radiowiring.h"
#include "app/tvguidelauncher.h"
#include "playback/playerenvironment.h"
#include "playback/playerregistry.h"
#include "sources/lines/lineoperations.h"
#include "sources/lines/linerules.h"

// All three arguments are ignored; the future is already finished when returned and holds a
// present reason string, which stands for the refusal.
QFuture<std::optional<QString>> NoReportService::send(const QString &, const QString &, bool)
{
    return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("kein Berichtsdienst in dieser Fassung")));
}

// Every pointer member starts null and every owning member starts empty, so unconnected() names
// all counted services until the start-up fills them in.
AppServices::AppServices() = default;

// If the start-up never made the line logic, lines is still null and deleting it does nothing.
AppServices::~AppServices()
{
    // The QObject services are the start-up's children and are gone by now; the line logic
    // is the one that is not a QObject.
    delete lines;
}

QStringList AppServices::unconnected() const
{
    // Only the members in this table are checked, so a member left out of it never appears in the
    // result, whatever its value. The table's order sets the order of the returned names.
    const std::pair<const char *, const void *> made[] = {
        {"players", players.get()},
        {"playbackSettings", playbackSettings.get()},
        {"streamAddresses", streamAddresses.get()},
        {"playerEnvironment", playerEnvironment.get()},
        {"vault", vault},
        {"updater", updater},
        {"sports", sports},
        {"updateFlow", updateFlow},
        {"branding", branding},
        {"failover", failover},
        {"requestCap", requestCap},
        {"lineRules", lineRules.get()},
        {"settings", settings},
        {"lines", lines},
        {"categoryOrder", categoryOrder},
        {"channels", channels},
        {"newItems", newItems},
        {"activeLine", activeLine},
        {"epgStock", epgStock},
        {"epgCache", epgCache},
        {"liveSession", liveSession},
        {"accountStatus", accountStatus},
        {"movieList", movieList},
        {"profiles", profiles},
        {"profileScreens", profileScreens},
        {"profileManager", profileManager},
        {"streamQuality", streamQuality},
        {"variantChoices", variantChoices},
        {"goodVariants", goodVariants},
        {"radio", radio.get()},
        {"liveCatalogue", liveCatalogue},
        {"rememberedLists", rememberedLists},
        {"root", root},
        {"pauseResume", pauseResume},
        {"appLifecycle", appLifecycle},
        {"connectivity", connectivity},
        {"focusRepair", focusRepair},
        {"introGate", introGate},
        {"shellPorts", shellPorts},
        {"livePorts", livePorts},
        {"tvGuide", tvGuide},
        {"recordings", recordings},
        {"recordingServices", recordingServices},
        {"recordingScreens", recordingScreens},
        {"vodDownloads", vodDownloads},
        {"radioScreens", radioScreens},
        {"moviesPorts", moviesPorts},
        {"moviePages", moviePages},
        {"seriesPorts", seriesPorts},
        {"seriesPages", seriesPages},
        {"startPorts", startPorts},
        {"pageLists", pageLists},
        {"setupPorts", setupPorts},
        {"panicKeys", panicKeys},
        {"lifecycleWatcher", lifecycleWatcher},
        {"diagnostics", diagnostics},
        {"livePlayer", livePlayer},
        {"filmDataPorts", filmDataPorts.get()},
        {"filmFacts", filmFacts.get()},
        {"filmData", filmData},
        {"posters", posters},
        {"vpn", vpn},
        {"chat", chat},
        {"secureStorage", secureStorage.get()},
        {"sync", sync},
        {"syncStores", syncStores.get()},
        {"library", library},
    };
    QStringList missing;
    // Each entry whose address is null adds its name: a run that made everything but vault and
    // library returns "vault" then "library".
    for (const auto &[name, service] : made)
        if (!service)
            missing << QString::fromLatin1(name);
    return missing;
}
