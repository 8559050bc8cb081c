#pragma once
// The owner of the profile services, made once by the start-up (and by each test on its own
// folder): the profiles, their PINs, the active profile's preferences, its watch history and
// its favourites, each with its own change signals. Callers are handed the parts they use.

#include <QObject>
#include <QString>

class ActivePreferences;
class CategoryOrderStore;
class Clock;
class Favourites;
class ProfileList;
class ProfilePins;
class ProfilesSync;
class SettingsStore;
class WatchHistory;

class ProfileServices : public QObject
{
    Q_OBJECT

public:
    ProfileServices(QString dataFolder, Clock *clock, ProfilesSync &sync, SettingsStore *settings = nullptr,
                    CategoryOrderStore *categoryOrder = nullptr, QObject *parent = nullptr);
    ~ProfileServices() override;

    ProfileList &list() const { return *m_list; }
    ProfilePins &pins() const { return *m_pins; }
    ActivePreferences &preferences() const { return *m_preferences; }
    WatchHistory &history() const { return *m_history; }
    Favourites &favourites() const { return *m_favourites; }

private:
    ActivePreferences *m_preferences;
    ProfileList *m_list;
    ProfilePins *m_pins;
    WatchHistory *m_history;
    Favourites *m_favourites;
};
