#pragma once
// The global search of one run: the active line's lists through the provider, the ratings
// and genres of the film-data stores, the recordings folder, the hits opened in the movie and
// series pages, the live player and the recordings player, and the genre page on the root
// navigator. The personal library is not searched in this build.

#include "metadata/search/recordingssearch.h"
#include "metadata/search/searchpage.h"
#include "sources/providers/xtreamsource.h"

#include <QObject>
#include <QPointer>

#include <memory>

struct AppServices;
class Clock;
class MetadataJobs;
class DownloadManager;

// The film-data stores as the search reads them.
class StoreSearchFilmData : public SearchFilmData
{
public:
    explicit StoreSearchFilmData(MetadataJobs &jobs) : m_jobs(jobs) {}
    QFuture<void> load() override;
    SearchFilmFacts facts() const override;

private:
    MetadataJobs &m_jobs;
};

// The recordings folder and its owners as the downloads know them.
class DownloadsRecordingsLookup : public RecordingsLookup
{
public:
    explicit DownloadsRecordingsLookup(DownloadManager &downloads) : m_downloads(downloads) {}
    std::optional<QString> recordingsFolder() const override;
    std::optional<QString> ownerOf(const QString &file) const override;

private:
    DownloadManager &m_downloads;
};

class SearchWiring : public QObject, private SearchSources, private SearchOpenPort
{
    Q_OBJECT
public:
    static constexpr const char *kGenrePage = "GenrePage";

    SearchWiring(const AppServices &services, CatalogueSources sources, Clock &clock, QObject *parent = nullptr);
    ~SearchWiring() override;

    SearchCatalogue &catalogue() { return *m_catalogue; }
    SearchScreenPorts *ports() const { return m_ports; }
    GenrePageState *genrePage() const { return m_genrePage; }

private:
    // SearchSources
    int changeCounter() const override;
    QFuture<ProviderResult<QList<Channel>>> liveChannels() override;
    QFuture<ProviderResult<QList<Series>>> series() override;
    QFuture<ProviderResult<QList<Category>>> categories(const QString &section) override;
    QFuture<ProviderResult<QList<Movie>>> movies() override;
    // SearchOpenPort
    void openMovie(const Movie &movie) override;
    void openSeries(const Series &series) override;
    void openChannel(const QList<Channel> &channels, int index, const QList<Channel> &whole) override;
    void openGenrePage(GenrePageState *page) override;
    bool openFile(const SearchFile &file) override;

    const AppServices &m_s;
    CatalogueSources m_sources;
    StoreSearchFilmData m_filmData;
    DownloadsRecordingsLookup m_recordingFiles;
    RecordingsSearch *m_recordings;
    std::unique_ptr<SearchCatalogue> m_catalogue;
    SearchScreenPorts *m_ports;
    QPointer<GenrePageState> m_genrePage;
};
