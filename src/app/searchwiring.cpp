/*
 * Adapts the app services to what the search catalogue and its screens ask for: catalogue lists,
 * film ratings and genres, recordings, and the pages that open a found item. The catalogue reads
 * data through this object's list methods. The screen ports open results through its open methods,
 * so both depend on the services set in the constructor. Each list request opens a source for the
 * line active at the time of the call.
 */
#include "app/searchwiring.h"

#include "app/approot.h"
#include "app/liveplayerlauncher.h"
#include "app/moviepages.h"
#include "app/recordingswiring.h"
#include "app/services.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "metadata/filmstores.h"
#include "metadata/metadatajobs.h"
#include "recordings/downloadmanager.h"
#include "recordings/screens/recordingsscreens.h"
#include "sources/lines/activeline.h"
#include "sources/store/movielistcache.h"

namespace {
constexpr const char *kGenrePageUrl = "qrc:/qt/qml/Telvar/Search/qml/GenrePage.qml";

} // namespace

QFuture<void> StoreSearchFilmData::load()
{
    // Both are read at start-up; this waits for a read still under way.
    auto promise = startedPromise<void>();
    MetadataJobs *jobs = &m_jobs;
    // Ratings load first and genres only after them, and the promise finishes once the genre load
    // ends. The lambda keeps a pointer to the jobs, not to this object.
    whenFinished(m_jobs.ratings().load(), &m_jobs.ratings(), [jobs, promise] {
        whenFinished(jobs->genres().load(), &jobs->genres(), [promise] { promise->finish(); });
    });
    return promise->future();
}

SearchFilmFacts StoreSearchFilmData::facts() const
{
    // Returns both tables as they are at the time of the call.
    return {m_jobs.ratings().all(), m_jobs.genres().all()};
}

std::optional<QString> DownloadsRecordingsLookup::recordingsFolder() const
{
    return m_downloads.recordingsFolder();
}

std::optional<QString> DownloadsRecordingsLookup::ownerOf(const QString &file) const
{
    return m_downloads.ownerOf(file);
}

// The recordings search is a child of this object and reads through m_recordingFiles, which is
// built before it from the download manager.
SearchWiring::SearchWiring(const AppServices &services, CatalogueSources sources, Clock &clock, QObject *parent)
    : QObject(parent), m_s(services), m_sources(std::move(sources)), m_filmData(*services.filmData),
      m_recordingFiles(services.recordingServices->downloads()),
      m_recordings(new RecordingsSearch(m_recordingFiles, this))
{
    // The personal library is not built yet, so it is neither searched nor named.
    m_catalogue = std::make_unique<SearchCatalogue>(
        SearchCatalogue::Services{*this, *m_s.profiles, *m_s.categoryOrder, m_filmData, nullptr, m_recordings});
    m_ports = new SearchScreenPorts(*m_catalogue, *this, clock, this);
}

SearchWiring::~SearchWiring() = default;

int SearchWiring::changeCounter() const
{
    return m_s.settings->changeCounter();
}

QFuture<ProviderResult<QList<Channel>>> SearchWiring::liveChannels()
{
    // askOnce gets a source opened for the active line's current connection, so a line change
    // between calls is picked up.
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
    // Any section other than live or series, including an empty one, gives the VOD categories.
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
    // Each open method does nothing when its page service is not set.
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

bool SearchWiring::openFile(const SearchFile &file)
{
    // Only recordings are searched among the files; they play in the recordings player.
    return m_s.recordingScreens && m_s.recordingScreens->openRecording(file.localPath);
}

void SearchWiring::openGenrePage(GenrePageState *page)
{
    // The page is reparented so it is destroyed with this object if it is never closed.
    page->setParent(this);
    m_genrePage = page;
    AppNavigator &nav = *m_s.root->navigator();
    connect(page, &GenrePageState::closeRequested, this, [&nav] { nav.pop(); });
    // The page schedules its own deletion once it reports being closed.
    connect(page, &GenrePageState::closed, page, &QObject::deleteLater);
    nav.registerPage(QString::fromLatin1(kGenrePage), QUrl(QString::fromLatin1(kGenrePageUrl)),
                     {{QStringLiteral("state"), QVariant::fromValue<QObject *>(page)}});
    // When the push fails, nothing shows the page, so it is scheduled for deletion at once.
    if (!nav.push(QString::fromLatin1(kGenrePage)))
        page->deleteLater();
}
