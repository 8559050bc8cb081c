/*
 * Builds the radio's station store, directory client and check service as children of an owner. It
 * also adapts the profiles and the player registry to the interfaces the service expects. The two
 * adapters are members handed to the service. start plans the check once its findings are loaded,
 * and makeScreens adds a page opener that pushes radio pages onto the app navigator.
 */
#include "app/radiowiring.h"

#include "app/approot.h"
#include "core/futures.h"
#include "media/radio/radiodirectory.h"
#include "media/radio/screens/radioscreens.h"
#include "media/radio/stationstore.h"
#include "playback/playerregistry.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"

#include <QPointer>

// Ids follow the order of the stored profile list.
QStringList RadioWiring::Profiles::profileIds() const
{
    QStringList ids;
    for (const Profile &p : m_store.list().profiles())
        ids.append(p.id);
    return ids;
}

bool RadioWiring::Playback::isPlaybackActive() const
{
    return m_registry.isPlaybackActive();
}

// Members are initialised in declaration order, so m_stations, m_profiles and m_playback exist
// before m_service is built from them. An empty mirror list falls back to the directory's default
// mirrors.
RadioWiring::RadioWiring(const QString &dataFolder, Clock *clock, const ProfileServices &profiles,
                         const PlayerRegistry &players, QObject *owner, QList<QUrl> mirrors)
    : m_profiles(profiles),
      m_playback(players),
      m_stations(new StationStore(dataFolder, owner)),
      m_directory(new RadioDirectory(mirrors.isEmpty() ? RadioDirectory::defaultMirrors() : std::move(mirrors),
                                      clock, owner)),
      m_service(new RadioService(dataFolder, clock, *m_stations, m_profiles, m_playback, owner))
{
}

RadioWiring::~RadioWiring() = default;

void RadioWiring::start()
{
    // The guarded pointer goes null if the service is destroyed before its findings are read, and
    // the check is then not planned.
    QPointer<RadioService> service = m_service;
    whenFinished(m_service->loadFindings(), m_service, [service] {
        if (service)
            service->checkLater();
    });
}

namespace {
// The player and search pages go on the root stack, each made with its own state.
class NavigatorRadioPages : public RadioPages
{
public:
    NavigatorRadioPages(AppNavigator &navigator, QObject *parent) : RadioPages(parent), m_nav(navigator) {}
    bool openPlayer(RadioPlayerPageState *page) override
    {
        return show(QStringLiteral("RadioPage"), QStringLiteral("qrc:/qt/qml/Telvar/Radio/radio/screens/qml/RadioPage.qml"),
                    QStringLiteral("player"), page);
    }
    bool openSearch(RadioSearchState *page) override
    {
        return show(QStringLiteral("RadioSearchPage"),
                    QStringLiteral("qrc:/qt/qml/Telvar/Radio/radio/screens/qml/RadioSearchPage.qml"), QStringLiteral("search"),
                    page);
    }
    bool close() override { return m_nav.pop(); }

private:
    // The page is registered again on every open, so each push carries the state object passed in
    // this time.
    bool show(const QString &name, const QString &url, const QString &property, QObject *state)
    {
        m_nav.registerPage(name, QUrl(url), {{property, QVariant::fromValue(state)}});
        return m_nav.push(name);
    }
    AppNavigator &m_nav;
};
} // namespace

RadioScreenPorts *RadioWiring::makeScreens(ProfileServices &profiles, SettingsStore &settings, AppNavigator &navigator,
                                           const PlayerEnvironment &players, Clock *clock, QObject *owner)
{
    auto *pages = new NavigatorRadioPages(navigator, owner);
    return new RadioScreenPorts({*m_stations, *m_directory, *m_service, profiles, settings, *pages, players, clock},
                                owner);
}
