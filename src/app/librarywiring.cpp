/*
 * Builds the private library, its HTTP client and its covers; the cover search reads the film-data
 * key from the settings at each search. The key adapter and the search are owned through unique
 * pointers, and the other three objects as Qt children.
 */
#include "app/librarywiring.h"

#include "l10n/localecontroller.h"
#include "media/library/folderlisting.h"
#include "media/library/librarycovers.h"
#include "media/library/privatelibrary.h"
#include "core/settingsstore.h"

// The film-data key as the settings hold it now.
class SettingsTmdbKey : public CollectorPorts
{
public:
    explicit SettingsTmdbKey(const SettingsStore &settings) : m_settings(settings) {}
    QString tmdbKey() const override { return m_settings.content().tmdbApiKey; }
    int runningPlaybacks() const override { return 0; }

private:
    const SettingsStore &m_settings;
};

LibraryWiring::LibraryWiring(const QString &dataFolder, SecretVault &vault, Clock &clock,
                             const SettingsStore &settings, QObject *parent)
    : QObject(parent), m_key(std::make_unique<SettingsTmdbKey>(settings)),
      m_search(std::make_unique<TmdbCoverSearch>(*m_key, LocaleController::instance(), TmdbHosts{}, &clock))
{
    m_library = new PrivateLibrary(dataFolder, vault, clock, this);
    m_client = new MediaHttpClient(&clock, this);
    m_covers = new LibraryCovers(dataFolder, *m_search, clock, this);
}

// The unique pointers are destroyed after this body, and Qt children only after them in QObject's
// teardown. Without this delete, the covers would outlive m_search.
LibraryWiring::~LibraryWiring()
{
    // The covers use the search; they go first.
    delete m_covers;
}

QFuture<void> LibraryWiring::load()
{
    return m_library->load();
}
