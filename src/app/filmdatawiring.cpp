/*
 * Adapts the app's settings, profiles, players, movie cache and active line to the ports the
 * film-data jobs ask, and adapts the jobs' stores to the facts the movies and series screens read.
 * AppMetadataPorts reads each value when asked instead of copying it at construction. The movie
 * list comes from the shared cache; categories and series come from a source opened for each
 * request. AppFilmData hands loaded lists to the jobs and relays the series collector's changes as
 * progress.
 */
#include "app/filmdatawiring.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "metadata/filmstores.h"
#include "playback/playerregistry.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/lines/activeline.h"
#include "sources/store/movielistcache.h"

namespace {

// One list of the active line from a source of its own, which goes when the answer is in.
template <typename T, typename Ask>
QFuture<ProviderResult<T>> askLine(const SourceConnection &connection, const CatalogueSources &services, Ask ask)
{
    // A server that fails the check gets a future that has already finished with a failure, so no
    // source is opened for it.
    if (!XtreamSource::serverUsable(connection.server))
        return readyFuture(ProviderResult<T>::failure(ProviderError::badReply(QStringLiteral("Serveradresse unbrauchbar"))));
    return askOnce<T>(services.open(connection), ask);
}

} // namespace

// The profile services are held as a reference to a pointer, so a pointer set after construction
// is still seen; until it is set, hasKidsProfile answers false.
AppMetadataPorts::AppMetadataPorts(const SettingsStore &settings, ProfileServices *const &profiles,
                                   MovieListCache &movies, const ActiveLine &line, CatalogueSources sources,
                                   const PlayerRegistry &players)
    : m_settings(settings), m_players(players), m_profiles(profiles), m_movies(movies), m_line(line), m_sources(std::move(sources))
{
}

QString AppMetadataPorts::tmdbKey() const
{
    return m_settings.content().tmdbApiKey;
}

int AppMetadataPorts::runningPlaybacks() const
{
    return int(m_players.playingPlayers().size());
}

bool AppMetadataPorts::automaticMetadata() const
{
    return m_settings.content().automaticMetadata;
}

bool AppMetadataPorts::hasKidsProfile() const
{
    if (!m_profiles)
        return false;
    for (const Profile &p : m_profiles->list().profiles())
        if (p.isKids)
            return true;
    return false;
}

QFuture<ProviderResult<QList<Movie>>> AppMetadataPorts::movies()
{
    return m_movies.movies();
}

QFuture<ProviderResult<QList<Category>>> AppMetadataPorts::movieCategories()
{
    return askLine<QList<Category>>(m_line.connection(), m_sources, [](CatalogueSource &c) { return c.vodCategories(); });
}

QFuture<ProviderResult<QList<Series>>> AppMetadataPorts::series()
{
    return askLine<QList<Series>>(m_line.connection(), m_sources, [](CatalogueSource &c) { return c.series(); });
}

AppFilmData::AppFilmData(MetadataJobs &jobs, QObject *owner)
    : m_jobs(jobs), m_progress(new AgeRatingProgress(owner))
{
    // The progress object is a child of owner. As the connection's context it also ends the relay
    // when it is destroyed.
    QObject::connect(&jobs.seriesRatings(), &SeriesAgeRatingCollector::changesChanged, m_progress,
                     [progress = m_progress] { Q_EMIT progress->progressed(); });
}

std::optional<QDate> AppFilmData::releaseDate(int movieId) const
{
    return m_jobs.releaseDates().dateOf(movieId);
}

std::optional<int> AppFilmData::ageRating(int movieId) const
{
    return m_jobs.ratings().forMovie(movieId);
}

std::optional<QString> AppFilmData::genre(int movieId) const
{
    return m_jobs.genres().genreOf(movieId);
}

std::optional<int> AppFilmData::seriesAgeRating(int seriesId) const
{
    return m_jobs.ratings().seriesRating(seriesId);
}

void AppFilmData::moviesLoaded(const QList<Movie> &movies)
{
    m_jobs.runIfEnabled(movies);
}

void AppFilmData::seriesLoaded(const QList<Series> &series)
{
    // For a loaded series list only the series rating collector is run.
    m_jobs.seriesRatings().runNormal(series);
}
