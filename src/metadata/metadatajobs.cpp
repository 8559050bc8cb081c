/*
 * Builds the film-data service's parts once and drives them. The constructor creates the brake,
 * three stores, two collectors sharing one CollectorSetup and the trailer check, all with this
 * object as their parent. startMetadataJobs is a delayed, one-time start: it loads the dates,
 * ratings and brake in turn, arms the series collector, then may fetch the movies and start a film
 * run. fullCollection chains categories, the date and genre loads, the movie list, a full film
 * run, then the series list and a full series run. A failed list ends it early with a failureText.
 * stopCollecting sets a flag that is checked between the film and series parts.
 */
#include "metadata/metadatajobs.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "l10n/l.h"
#include "metadata/filmstores.h"
#include "metadata/servicebrake.h"
#include "metadata/trailercheck.h"

MetadataJobs::MetadataJobs(MetadataJobsSetup setup, QObject *parent)
    : QObject(parent),
      m_setup(std::move(setup))
{
    // Without a clock the system clock is used, and every part below gets the same one.
    if (!m_setup.clock)
        m_setup.clock = Clock::system();
    m_brake = new ServiceBrake(m_setup.dataFolder, m_setup.clock, m_setup.hosts, this);
    m_ratings = new FskRatings(m_setup.dataFolder, this);
    m_dates = new ReleaseDateStore(m_setup.dataFolder, this);
    m_genres = new GenreStore(m_setup.dataFolder, this);
    // Built only after the brake and ratings store exist, since it takes both dereferenced.
    const CollectorSetup collectors{*m_brake, *m_ratings, m_setup.ports, m_shared, m_setup.locale, m_setup.hosts,
                                    m_setup.clock};
    m_films = new FilmDataCollector(collectors, *m_dates, *m_genres, this);
    m_series = new SeriesAgeRatingCollector(collectors, this);
    m_trailers = new TrailerCheck(m_setup.settings, m_setup.videoSite, m_setup.clock, this);
}

MetadataJobs::~MetadataJobs() = default;

QSet<QString> MetadataJobs::priorityCategories(const QList<Category> &categories)
{
    // A case-insensitive substring match compiled once: "Kino-Highlights" or "NEW RELEASES" both
    // qualify.
    static const QRegularExpression cinema(QStringLiteral("kino|cinema|neuheit|neu im|new release|latest"),
                                           QRegularExpression::CaseInsensitiveOption);
    QSet<QString> ids;
    for (const Category &c : categories)
        if (cinema.match(c.name).hasMatch())
            ids.insert(c.id);
    return ids;
}

QFuture<void> MetadataJobs::startMetadataJobs()
{
    // A second call starts nothing and returns a completed future.
    if (m_started)
        return readyFuture();
    m_started = true;
    auto promise = startedPromise<void>();
    m_setup.clock->singleShot(kStartDelayMs, this, [this, promise] {
        // The loads run one after another; genres are not loaded on this path.
        whenFinished(m_dates->load(), this, [this, promise] {
            whenFinished(m_ratings->load(), this, [this, promise] {
                whenFinished(m_brake->load(), this, [this, promise] {
                    // Armed whatever the film setting says; it checks its own conditions.
                    startSeriesAgeRatingCollector();
                    if (!m_setup.ports.automaticMetadata() || m_brake->isPaused(BrakeService::Provider)) {
                        promise->finish();
                        return;
                    }
                    // A list that does not load now is loaded again by the next screen.
                    whenFinished(m_setup.ports.movies(), this, [this](const ProviderResult<QList<Movie>> &movies) {
                        if (movies.ok())
                            runIfEnabled(movies.value);
                    });
                    // Finishes without waiting for the movie list or the film run.
                    promise->finish();
                });
            });
        });
    });
    return promise->future();
}

void MetadataJobs::startSeriesAgeRatingCollector()
{
    // Without a usable key and a kids profile there is no series run in this start.
    if (!isUsableTmdbKey(m_setup.ports.tmdbKey()) || !m_setup.ports.hasKidsProfile())
        return;
    m_setup.clock->singleShot(kSeriesDelayMs, this, [this] {
        // The brake is checked when the timer fires, two minutes later, not when it is armed.
        if (m_brake->isPaused(BrakeService::Tmdb))
            return;
        whenFinished(m_setup.ports.series(), this, [this](const ProviderResult<QList<Series>> &series) {
            if (series.ok())
                m_series->runNormal(series.value);
        });
    });
}

QFuture<bool> MetadataJobs::runIfEnabled(const QList<Movie> &movies)
{
    // A switched-off setting completes as true, not as a failure.
    if (!m_setup.ports.automaticMetadata())
        return readyFuture(true);
    return m_films->run(movies, {}, false);
}

void MetadataJobs::collectEverything()
{
    fullCollection();
}

void MetadataJobs::reportFailure(const QString &what, const ProviderError &error)
{
    appendLog(QStringLiteral("%1 fehlgeschlagen: %2").arg(what, error.text));
    m_failureText = L::current()->filmDataTitlesFailed();
    Q_EMIT failureTextChanged();
}

QFuture<void> MetadataJobs::fullCollection()
{
    // A failure text from the previous collection is cleared and announced before starting.
    if (!m_failureText.isEmpty()) {
        m_failureText.clear();
        Q_EMIT failureTextChanged();
    }
    // Reset so a stop from an earlier collection does not cut this one short.
    m_stopped = false;
    auto promise = startedPromise<void>();
    // Runs after the film run; a stop requested meanwhile skips the series part and just finishes.
    auto series = [this, promise] {
        if (m_stopped) {
            promise->finish();
            return;
        }
        whenFinished(m_setup.ports.series(), this, [this, promise](const ProviderResult<QList<Series>> &list) {
            if (!list.ok()) {
                reportFailure(QStringLiteral("Serien-FSK-Sammler: Serienliste laden"), list.error);
                promise->finish();
                return;
            }
            // The whole collection completes only when the series full run has ended.
            whenFinished(m_series->fullRun(list.value), this, [promise] { promise->finish(); });
        });
    };
    whenFinished(m_setup.ports.movieCategories(), this,
                 [this, promise, series](const ProviderResult<QList<Category>> &categories) {
        // Without categories the run still goes, only without its priority groups.
        const QSet<QString> priority = categories.ok() ? priorityCategories(categories.value) : QSet<QString>{};
        // Both stores are loaded before the movie list is fetched and the film run starts.
        whenFinished(m_dates->load(), this, [this, promise, series, priority] {
            whenFinished(m_genres->load(), this, [this, promise, series, priority] {
                whenFinished(m_setup.ports.movies(), this,
                             [this, promise, series, priority](const ProviderResult<QList<Movie>> &movies) {
                    if (!movies.ok()) {
                        reportFailure(QStringLiteral("Filmdaten-Sammler: Filmliste laden"), movies.error);
                        promise->finish();
                        return;
                    }
                    // The series step follows whatever the film run's outcome was.
                    whenFinished(m_films->fullRun(movies.value, priority), this, series);
                });
            });
        });
    });
    return promise->future();
}

void MetadataJobs::stopCollecting()
{
    // Set before the collectors stop, so the pending series step sees it.
    m_stopped = true;
    m_films->stop();
    m_series->stop();
}
