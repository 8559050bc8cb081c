#pragma once
// The global search of one run: the active line's lists through the provider, the hits
// opened in the movie and series pages and the live player, and the genre page on the root
// navigator.

#include "metadata/search/searchpage.h"
#include "sources/providers/xtreamsource.h"

#include <QObject>
#include <QPointer>

#include <memory>

struct AppServices;
class Clock;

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

    const AppServices &m_s;
    CatalogueSources m_sources;
    SearchFilmData m_filmData; // the film-data stores join here once they are wired
    std::unique_ptr<SearchCatalogue> m_catalogue;
    SearchScreenPorts *m_ports;
    QPointer<GenrePageState> m_genrePage;
};
