#include "app/searchwiring.h"

#include "app/approot.h"
#include "app/liveplayerlauncher.h"
#include "app/moviepages.h"
#include "app/services.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "sources/lines/activeline.h"
#include "sources/store/movielistcache.h"

namespace {
constexpr const char *kGenrePageUrl = "qrc:/qt/qml/Telvar/Search/qml/GenrePage.qml";

} // namespace

SearchWiring::SearchWiring(const AppServices &services, CatalogueSources sources, Clock &clock, QObject *parent)
    : QObject(parent), m_s(services), m_sources(std::move(sources))
{
    m_catalogue = std::make_unique<SearchCatalogue>(
        SearchCatalogue::Services{*this, *m_s.profiles, *m_s.categoryOrder, m_filmData, nullptr, nullptr});
    m_ports = new SearchScreenPorts(*m_catalogue, *this, clock, this);
}

SearchWiring::~SearchWiring() = default;

int SearchWiring::changeCounter() const
{
    return m_s.settings->changeCounter();
}

QFuture<ProviderResult<QList<Channel>>> SearchWiring::liveChannels()
{
    return askOnce<QList<Channel>>(m_sources.open(m_s.activeLine->connection()),
                                   [](CatalogueSource &c) { return c.liveChannels(); });
}

QFuture<ProviderResult<QList<Series>>> SearchWiring::series()
{
    return askOnce<QList<Series>>(m_sources.open(m_s.activeLine->connection()),
                                  [](CatalogueSource &c) { return c.series(); });
}

QFuture<ProviderResult<QList<Category>>> SearchWiring::categories(const QString &section)
{
    return askOnce<QList<Category>>(m_sources.open(m_s.activeLine->connection()), [section](CatalogueSource &c) {
        if (section == QLatin1String("live"))
            return c.liveCategories();
        if (section == QLatin1String("series"))
            return c.seriesCategories();
        return c.vodCategories();
    });
}

QFuture<ProviderResult<QList<Movie>>> SearchWiring::movies()
{
    return m_s.movieList->movies();
}

void SearchWiring::openMovie(const Movie &movie)
{
    if (m_s.moviePages)
        m_s.moviePages->openMovie(movie, false, {});
}

void SearchWiring::openSeries(const Series &series)
{
    if (m_s.seriesPages)
        m_s.seriesPages->openSeries(series, false, false);
}

void SearchWiring::openChannel(const QList<Channel> &channels, int index, const QList<Channel> &whole)
{
    if (m_s.livePlayer)
        m_s.livePlayer->open(channels, index, whole);
}

void SearchWiring::openGenrePage(GenrePageState *page)
{
    page->setParent(this);
    m_genrePage = page;
    AppNavigator &nav = *m_s.root->navigator();
    connect(page, &GenrePageState::closeRequested, this, [&nav] { nav.pop(); });
    connect(page, &GenrePageState::closed, page, &QObject::deleteLater);
    nav.registerPage(QString::fromLatin1(kGenrePage), QUrl(QString::fromLatin1(kGenrePageUrl)),
                     {{QStringLiteral("state"), QVariant::fromValue<QObject *>(page)}});
    if (!nav.push(QString::fromLatin1(kGenrePage)))
        page->deleteLater();
}
