#pragma once
// The radio's services as the start-up makes them: the stations of every profile, the
// directory client and the station check, with what the check needs of the profiles and of
// the players.
#include "media/radio/radioservice.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class AppNavigator;
class Clock;
class RadioScreenPorts;
class SettingsStore;
class PlayerRegistry;
struct PlayerEnvironment;
class ProfileServices;
class QObject;
class RadioDirectory;
class StationStore;

class RadioWiring
{
public:
    // The services are children of `owner`; the store and the registry outlive them.
    RadioWiring(const QString &dataFolder, Clock *clock, const ProfileServices &profiles, const PlayerRegistry &players,
                QObject *owner, QList<QUrl> mirrors = {});
    ~RadioWiring();

    StationStore *stations() const { return m_stations; }
    RadioDirectory *directory() const { return m_directory; }
    RadioService *service() const { return m_service; }

    // Reads the last check's findings without waiting; when they are read, the automatic
    // check is planned.
    void start();

    // The radio section's screens; their full-screen pages go on `navigator`.
    RadioScreenPorts *makeScreens(ProfileServices &profiles, SettingsStore &settings, AppNavigator &navigator,
                                  const PlayerEnvironment &players, Clock *clock, QObject *owner);

private:
    class Profiles : public RadioProfiles
    {
    public:
        explicit Profiles(const ProfileServices &store) : m_store(store) {}
        QStringList profileIds() const override;

    private:
        const ProfileServices &m_store;
    };
    class Playback : public FilmPlayback
    {
    public:
        explicit Playback(const PlayerRegistry &registry) : m_registry(registry) {}
        bool isPlaybackActive() const override;

    private:
        const PlayerRegistry &m_registry;
    };

    Profiles m_profiles;
    Playback m_playback;
    StationStore *m_stations;
    RadioDirectory *m_directory;
    RadioService *m_service;
};
