#include "app/radiowiring.h"

#include "core/futures.h"
#include "media/radio/radiodirectory.h"
#include "media/radio/stationstore.h"
#include "playback/playerregistry.h"
#include "profiles/profilestore.h"

#include <QPointer>

QStringList RadioWiring::Profiles::profileIds() const
{
    QStringList ids;
    for (const Profile &p : m_store.profiles())
        ids.append(p.id);
    return ids;
}

bool RadioWiring::Playback::isPlaybackActive() const
{
    return m_registry.isPlaybackActive();
}

RadioWiring::RadioWiring(const QString &dataFolder, Clock *clock, const ProfileStore &profiles,
                         const PlayerRegistry &players, QObject *owner)
    : m_profiles(profiles),
      m_playback(players),
      m_stations(new StationStore(dataFolder, owner)),
      m_directory(new RadioDirectory(RadioDirectory::defaultMirrors(), clock, owner)),
      m_service(new RadioService(dataFolder, clock, *m_stations, m_profiles, m_playback, owner))
{
}

RadioWiring::~RadioWiring() = default;

void RadioWiring::start()
{
    QPointer<RadioService> service = m_service;
    whenFinished(m_service->loadFindings(), m_service, [service] {
        if (service)
            service->checkLater();
    });
}
