#pragma once
// The personal media library of one run: the store of categories and sources, the listing
// client, and the covers over the film-data service. Its screens are not part of this build,
// so nothing here is offered to the user yet except what the store itself tells (credentials
// that could not be sealed).

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

class Clock;
class LibraryCovers;
class MediaHttpClient;
class SettingsStore;
class PrivateLibrary;
class SecretVault;
class SettingsTmdbKey;
class TmdbCoverSearch;

class LibraryWiring : public QObject
{
    Q_OBJECT
public:
    // `settings`: whose TMDB key the cover search uses, read at each search.
    LibraryWiring(const QString &dataFolder, SecretVault &vault, Clock &clock, const SettingsStore &settings,
                  QObject *parent = nullptr);
    ~LibraryWiring() override;

    QFuture<void> load();

    PrivateLibrary &library() const { return *m_library; }
    MediaHttpClient &client() const { return *m_client; }
    LibraryCovers &covers() const { return *m_covers; }

private:
    std::unique_ptr<SettingsTmdbKey> m_key;
    std::unique_ptr<TmdbCoverSearch> m_search;
    PrivateLibrary *m_library = nullptr;
    MediaHttpClient *m_client = nullptr;
    LibraryCovers *m_covers = nullptr;
};
