/*
 * Builds the five profile services in dependency order and tears them down in the reverse order.
 */
#include "profiles/profileservices.h"

#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/watchhistory.h"

// Members are initialised in declaration order. So the preferences are built from dataFolder
// before it is moved into the list, and each later part receives references to parts already
// built.
ProfileServices::ProfileServices(QString dataFolder, Clock *clock, ProfilesSync &sync, SettingsStore *settings,
                                 CategoryOrderStore *categoryOrder, QObject *parent)
    : QObject(parent),
      m_preferences(new ActivePreferences(dataFolder, clock, sync, settings, this)),
      m_list(new ProfileList(std::move(dataFolder), clock, *m_preferences, sync, settings, categoryOrder, this)),
      m_pins(new ProfilePins(*m_list, clock, this)),
      m_history(new WatchHistory(*m_preferences, clock, this)),
      m_favourites(new Favourites(*m_preferences, clock, this))
{
}

ProfileServices::~ProfileServices()
{
    // The pieces hold references to the preferences and the list: the later ones go first.
    delete m_favourites;
    delete m_history;
    delete m_pins;
    delete m_list;
    delete m_preferences;
}
