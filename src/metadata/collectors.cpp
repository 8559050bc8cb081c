/*
 * Runs background lookups that fill the film-data stores for a chosen set of titles, two titles at
 * a time. runTitles checks the brake and whether a run is active. start checks the key, waits for
 * the ratings to load and calls the select function. nextPair walks the current pass in pairs, and
 * pairDone counts the outcomes, saves and publishes progress. finish restores the shared full-run
 * flag and keeps the run's promise. Subclasses supply collectOne for a single title and
 * saveStores. m_running, m_stopRequested, m_lastTried and the CollectorShared flag persist across
 * runs, and that flag is visible to both collectors.
 */
#include "metadata/collectors.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "metadata/filmstores.h"
#include "metadata/servicebrake.h"

#include <algorithm>

bool isUsableTmdbKey(const QString &key)
{
    const QString k = key.trimmed();
    // The key is trimmed first, so a key made only of spaces counts as empty.
    return !k.isEmpty() && k != QLatin1String(kTmdbKeyPlaceholder);
}

// The state of one run, held by shared_ptr so that each queued continuation keeps it alive until
// finish.
struct TitleCollector::Run
{
    std::function<QList<Title>()> select;
    bool fullRun = false;
    // These flags let finish restore the shared flag to its earlier value rather than clearing it.
    bool setFullRunFlag = false; // this run set the shared flag and clears it at the end
    bool previousFullRunFlag = false;
    // Only a run that had titles leaves a final progress value with running set to false.
    bool hadTitles = false;
    std::unique_ptr<TmdbClient> client;
    QList<Title> pass;      // the pass being walked
    QList<Title> failed;    // failed in this pass
    int passIndex = 0;      // 0 or 1
    int position = 0;       // next title of the pass
    int done = 0;
    int total = 0;
    // These counters reset after each save and each publish.
    int sinceSave = 0;
    int sincePublish = 0;
    std::shared_ptr<QPromise<bool>> promise;
};

TitleCollector::TitleCollector(CollectorSetup setup, QString abortLogPrefix, int publishEvery, QObject *parent)
    : QObject(parent),
      m_setup(std::move(setup)),
      m_abortLogPrefix(std::move(abortLogPrefix)),
      m_publishEvery(publishEvery)
{
    // Without an injected clock, the system clock is used.
    if (!m_setup.clock)
        m_setup.clock = Clock::system();
}

TitleCollector::~TitleCollector() = default;

void TitleCollector::setProgress(std::optional<CollectorProgress> progress)
{
    // Emits only on a real change, so repeated identical progress values cause no signal.
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

bool TitleCollector::restsNow(int id)
{
    const auto it = m_lastTried.constFind(id);
    if (it == m_lastTried.constEnd())
        return false;
    // The boundary counts as resting. A title tried at 0 ms still rests at 1 800 000 ms; at 1 800
    // 001 ms its mark is removed and it may be tried again.
    if (m_setup.clock->nowMs() - it.value() <= kRestMs)
        return true;
    m_lastTried.remove(id);
    return false;
}

TitleCollector::Outcome TitleCollector::afterFailure(const RequestFailure &failure)
{
    // A failure without a request host (an answer that was no JSON) is the film-data
    // service's own: the collectors ask nobody else, and it must never pause the provider.
    if (!m_setup.brake.noteFailure(failure, BrakeService::Tmdb))
        return Outcome::Retry;
    // When the brake noted the failure, a pause that is now active ends the run. Otherwise the
    // title is skipped for this run and does not return in the second pass.
    return m_setup.brake.isPaused(BrakeService::Tmdb) ? Outcome::Abort : Outcome::Skip;
}

QFuture<bool> TitleCollector::runTitles(std::function<QList<Title>()> select, bool fullRun)
{
    auto run = std::make_shared<Run>();
    run->select = std::move(select);
    run->fullRun = fullRun;
    run->promise = startedPromise<bool>();
    const QFuture<bool> result = run->promise->future();
    // The brake is asked first. A paused service gives true without starting, and an active run
    // gives false, which is what makes fullRunOf try again.
    whenFinished(m_setup.brake.isPausedNow(BrakeService::Tmdb), this, [this, run](bool paused) {
        if (paused) {
            setProgress(std::nullopt);
            fulfil(run->promise, true);
            return;
        }
        if (m_running) {
            fulfil(run->promise, false);
            return;
        }
        start(run);
    });
    return result;
}

void TitleCollector::start(std::shared_ptr<Run> run)
{
    m_running = true;
    m_stopRequested = false;
    if (run->fullRun) {
        // The flag is set before the key check, so finish on the no-key path restores it as well.
        run->setFullRunFlag = true;
        run->previousFullRunFlag = m_setup.shared.fullRunActive;
        m_setup.shared.fullRunActive = true;
    }
    const QString key = m_setup.ports.tmdbKey();
    if (!isUsableTmdbKey(key)) {
        noKey();
        setProgress(std::nullopt);
        finish(run, false);
        return;
    }
    whenFinished(m_setup.ratings.load(), this, [this, run, key] {
        // Titles are chosen only after the ratings have loaded, so the selection sees the stores
        // as they stand at that moment.
        QList<Title> titles = run->select();
        // A normal run is cut to its first 400 titles unless either collector's full run is
        // active. For example, 950 selected titles become 400.
        if (!run->fullRun && !m_setup.shared.fullRunActive && titles.size() > kNormalLimit)
            titles = titles.mid(0, kNormalLimit);
        if (titles.isEmpty()) {
            setProgress(std::nullopt);
            finish(run, false);
            return;
        }
        run->hadTitles = true;
        run->client = std::make_unique<TmdbClient>(key, m_setup.locale, m_setup.hosts, m_setup.clock);
        run->total = int(titles.size());
        run->pass = std::move(titles);
        // Progress appears as soon as there is work to do, before the first pair is sent.
        setProgress(CollectorProgress{0, run->total, true});
        nextPair(run);
    });
}

void TitleCollector::nextPair(std::shared_ptr<Run> run)
{
    if (run->position >= run->pass.size()) {
        // A second pass happens only once, and only when the first pass had failures. Titles that
        // fail in the second pass go to the rest marks below.
        if (run->passIndex == 0 && !run->failed.isEmpty()) {
            run->passIndex = 1;
            run->pass = std::exchange(run->failed, {});
            run->position = 0;
        } else {
            // Whatever failed in the last pass rests for a while.
            const qint64 now = m_setup.clock->nowMs();
            for (const Title &t : std::as_const(run->failed))
                m_lastTried.insert(t.id, now);
            finish(run, true);
            return;
        }
    }
    // The stop request is checked before waiting for playback, and again after the wait, because a
    // stop can arrive during the wait.
    if (m_stopRequested) {
        finish(run, false);
        return;
    }
    waitWhilePlaying([this, run] {
        if (m_stopRequested) {
            finish(run, false);
            return;
        }
        // mid gives a single title when one is left, so an odd-sized pass ends with a pair of one.
        const QList<Title> pair = run->pass.mid(run->position, 2);
        run->position += int(pair.size());
        // Each slot starts as Stored and is overwritten by its own answer. pending counts down, so
        // pairDone runs once, after both answers have arrived.
        auto outcomes = std::make_shared<QList<Outcome>>(pair.size(), Outcome::Stored);
        auto pending = std::make_shared<int>(int(pair.size()));
        for (int i = 0; i < pair.size(); ++i) {
            whenFinished(collectOne(pair.at(i), *run->client), this, [this, run, outcomes, pending, pair, i](Outcome o) {
                (*outcomes)[i] = o;
                if (--*pending == 0)
                    pairDone(run, *outcomes, pair);
            });
        }
    });
}

void TitleCollector::pairDone(std::shared_ptr<Run> run, const QList<Outcome> &outcomes, const QList<Title> &pair)
{
    // An abort in either slot ends the run at once, and the stores are saved first. The other
    // title's answer is still stored but not counted.
    if (outcomes.contains(Outcome::Abort)) {
        appendLog(QStringLiteral("%1 abgebrochen nach %2 von %3: %4")
                    .arg(m_abortLogPrefix)
                    .arg(run->done)
                    .arg(run->total)
                    .arg(m_setup.brake.lastPauseReason().value_or(QString())));
        finish(run, true);
        return;
    }
    for (int i = 0; i < pair.size(); ++i)
        if (outcomes.at(i) == Outcome::Retry)
            run->failed.append(pair.at(i));
    const int size = int(pair.size());
    // Only the first pass adds to done, so done never exceeds total: every second-pass title was
    // already counted once.
    if (run->passIndex == 0)
        run->done += size;
    run->sinceSave += size;
    run->sincePublish += size;
    auto goOn = [this, run] {
        // Progress is published every publishEvery titles (30 for films, 20 for series) and once
        // more when done reaches total.
        if (run->sincePublish >= m_publishEvery || run->done >= run->total) {
            run->sincePublish = 0;
            setProgress(CollectorProgress{run->done, run->total, true});
            published();
        }
        // The pause length is read at the moment each pair ends, so a full run started by the
        // other collector also shortens this run's pauses.
        m_setup.clock->singleShot(m_setup.shared.fullRunActive ? kFullRunPairPauseMs : kPairPauseMs, this,
                                  [this, run] { nextPair(run); });
    };
    // Every 200 titles the stores are saved before the run goes on, so less is lost if the run
    // ends early.
    if (run->sinceSave >= kSaveEvery) {
        run->sinceSave = 0;
        whenFinished(saveStores(), this, goOn);
    } else {
        goOn();
    }
}

void TitleCollector::waitWhilePlaying(std::function<void()> then)
{
    // A full run never waits. Otherwise the check repeats every 2000 ms while anything plays.
    if (m_setup.shared.fullRunActive || m_setup.ports.runningPlaybacks() <= 0) {
        then();
        return;
    }
    m_setup.clock->singleShot(kPlaybackPollMs, this, [this, then] { waitWhilePlaying(then); });
}

void TitleCollector::finish(std::shared_ptr<Run> run, bool saveFirst)
{
    // Every path that ends a run, whether finished, stopped, aborted or empty, comes here, so
    // m_running is always cleared and the promise is kept with true.
    auto end = [this, run] {
        m_running = false;
        if (run->setFullRunFlag)
            m_setup.shared.fullRunActive = run->previousFullRunFlag;
        if (run->hadTitles)
            setProgress(CollectorProgress{run->done, run->total, false});
        // The client is released here, because the collectOne callbacks hold it by reference until
        // the run ends.
        run->client.reset();
        fulfil(run->promise, true);
    };
    if (saveFirst)
        whenFinished(saveStores(), this, end);
    else
        end();
}

QFuture<void> TitleCollector::fullRunOf(std::function<QList<Title>()> select)
{
    auto promise = startedPromise<void>();
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [this, select, promise, weak = std::weak_ptr<std::function<void()>>(attempt)] {
        if (m_running) {
            // An active run is asked to stop, and the attempt is retried every 50 ms until
            // m_running clears.
            m_stopRequested = true;
            m_setup.clock->singleShot(kStopPollMs, this, [weak] {
                if (auto again = weak.lock())
                    (*again)();
            });
            return;
        }
        whenFinished(runTitles(select, true), this, [promise, weak](bool finished) {
            // A false answer means another run started first, and the attempt is repeated. A
            // paused service answers true, which ends the full run without any lookups.
            if (finished) {
                promise->finish();
                return;
            }
            if (auto again = weak.lock())
                (*again)();
        });
    };
    // The loop keeps itself alive until the promise is kept.
    whenFinished(promise->future(), this, [attempt] {});
    (*attempt)();
    return promise->future();
}

// --- films ------------------------------------------------------------------------------

FilmDataCollector::FilmDataCollector(CollectorSetup setup, ReleaseDateStore &dates, GenreStore &genres,
                                     QObject *parent)
    : TitleCollector(std::move(setup), QStringLiteral("Filmdaten-Sammler"), 30, parent),
      m_dates(dates),
      m_genres(genres)
{
}

QList<Movie> FilmDataCollector::collectorOrder(QList<Movie> movies, const QSet<QString> &priorityCategories,
                                               int currentYear)
{
    // Movies of the current year or of a priority category come first.
    auto first = [&](const Movie &m) {
        return (m.year && *m.year == currentYear) || (m.categoryId && priorityCategories.contains(*m.categoryId));
    };
    // Among equals, a movie with a later added value comes first, and a movie without one comes
    // last. stable_sort keeps the input order when both lack an added value or the values are
    // equal.
    std::stable_sort(movies.begin(), movies.end(), [&](const Movie &a, const Movie &b) {
        const bool fa = first(a), fb = first(b);
        if (fa != fb)
            return fa;
        if (a.added.has_value() != b.added.has_value())
            return a.added.has_value();
        return a.added && *a.added > *b.added;
    });
    return movies;
}

bool FilmDataCollector::needsData(int movieId)
{
    // A movie counts as lacking data when any one of the three stores has no entry for it, and a
    // resting movie is left out even then.
    const bool lacks = !m_dates.has(movieId) || !m_setup.ratings.hasMovie(movieId) || !m_genres.has(movieId);
    return lacks && !restsNow(movieId);
}

std::function<QList<TitleCollector::Title>()> FilmDataCollector::selection(QList<Movie> movies,
                                                                            QSet<QString> priorityCategories)
{
    // The lists are captured by value and filtered only when the run starts, so titles stored in
    // the meantime are not asked for again.
    return [this, movies = std::move(movies), priorityCategories = std::move(priorityCategories)] {
        QList<Movie> needing;
        for (const Movie &m : movies)
            if (needsData(m.id))
                needing.append(m);
        QList<Title> titles;
        // The current year comes from the injected clock, so the order can be tested at any chosen
        // date.
        for (const Movie &m : collectorOrder(needing, priorityCategories, m_setup.clock->now().date().year()))
            titles.append(Title{m.id, m.name, m.year, m.tmdbId});
        return titles;
    };
}

QFuture<bool> FilmDataCollector::run(const QList<Movie> &movies, const QSet<QString> &priorityCategories, bool fullRun)
{
    return runTitles(selection(movies, priorityCategories), fullRun);
}

QFuture<void> FilmDataCollector::fullRun(const QList<Movie> &movies, const QSet<QString> &priorityCategories)
{
    return fullRunOf(selection(movies, priorityCategories));
}

void FilmDataCollector::noKey()
{
    appendLog(QStringLiteral("Filmdaten-Sammler: kein TMDB-Schluessel — nichts zu sammeln (der Anbieter wird nicht gefragt)."));
}

void FilmDataCollector::storeFacts(int movieId, const MovieFacts &facts)
{
    m_dates.set(movieId, facts.releaseDate);
    m_setup.ratings.setMovie(movieId, facts.ageRating);
    m_genres.set(movieId, facts.genres);
}

QFuture<TitleCollector::Outcome> FilmDataCollector::collectOne(const Title &title, TmdbClient &client)
{
    auto promise = startedPromise<Outcome>();
    const int movieId = title.id;
    auto failed = [this, promise](const RequestFailure &f) { fulfil(promise, afterFailure(f)); };
    auto withId = [this, promise, movieId, failed, &client](std::optional<int> tmdbId) {
        // No film-data id found: empty facts are stored as "nothing known", so needsData no longer
        // picks the movie, and the lookup counts as a success for the brake.
        if (!tmdbId) {
            storeFacts(movieId, MovieFacts{});
            m_setup.brake.noteTmdbSuccess();
            fulfil(promise, Outcome::Stored);
            return;
        }
        whenFinished(client.movieFacts(*tmdbId), this, [this, promise, movieId, failed](const TmdbResult<MovieFacts> &r) {
            if (!r.ok())
                return failed(*r.failure);
            storeFacts(movieId, r.value);
            m_setup.brake.noteTmdbSuccess();
            fulfil(promise, Outcome::Stored);
        });
    };
    // A known id skips the search and saves one request.
    if (title.tmdbId) {
        withId(title.tmdbId);
    } else {
        whenFinished(client.findMovieId(title.name, title.year), this,
                     [withId, failed](const TmdbResult<std::optional<int>> &r) {
                         if (!r.ok())
                             return failed(*r.failure);
                         withId(r.value);
                     });
    }
    return promise->future();
}

QFuture<void> FilmDataCollector::saveStores()
{
    auto promise = startedPromise<void>();
    // The three stores are saved one after another, and the returned future completes only after
    // the last one.
    whenFinished(m_dates.save(), this, [this, promise] {
        whenFinished(m_setup.ratings.save(), this, [this, promise] {
            whenFinished(m_genres.save(), this, [promise] { promise->finish(); });
        });
    });
    return promise->future();
}

// --- series -----------------------------------------------------------------------------

SeriesAgeRatingCollector::SeriesAgeRatingCollector(CollectorSetup setup, QObject *parent)
    : TitleCollector(std::move(setup), QStringLiteral("Serien-FSK-Sammler"), 20, parent)
{
}

std::function<QList<TitleCollector::Title>()> SeriesAgeRatingCollector::selection(QList<Series> series)
{
    return [this, series = std::move(series)] {
        QList<Title> titles;
        for (const Series &s : series)
            if (!m_setup.ratings.hasSeries(s.id) && !restsNow(s.id))
                titles.append(Title{s.id, s.name, s.year, std::nullopt});
        return titles;
    };
}

QFuture<bool> SeriesAgeRatingCollector::run(const QList<Series> &series, bool fullRun)
{
    return runTitles(selection(series), fullRun);
}

QFuture<void> SeriesAgeRatingCollector::fullRun(const QList<Series> &series)
{
    return fullRunOf(selection(series));
}

void SeriesAgeRatingCollector::raiseChanges()
{
    ++m_changes;
    Q_EMIT changesChanged();
}

QFuture<TitleCollector::Outcome> SeriesAgeRatingCollector::collectOne(const Title &title, TmdbClient &client)
{
    auto promise = startedPromise<Outcome>();
    const int seriesId = title.id;
    // Whenever the brake says stop, the series run ends.
    auto failed = [this, promise](const RequestFailure &f) {
        // Unlike films, every failure the brake notes ends the run, and a failure the brake does
        // not note is retried.
        fulfil(promise, afterFailure(f) == Outcome::Retry ? Outcome::Retry : Outcome::Abort);
    };
    auto stored = [this, promise, seriesId](std::optional<int> rating) {
        m_setup.ratings.setSeries(seriesId, rating);
        m_setup.brake.noteTmdbSuccess();
        fulfil(promise, Outcome::Stored);
    };
    whenFinished(client.findTvId(title.name, title.year), this,
                 [this, failed, stored, &client](const TmdbResult<std::optional<int>> &r) {
                     if (!r.ok())
                         return failed(*r.failure);
                     // No series found: "no rating" is stored, so the series is not picked again.
                     if (!r.value)
                         return stored(std::nullopt);
                     whenFinished(client.tvAgeRating(*r.value), this,
                                  [failed, stored](const TmdbResult<std::optional<int>> &rating) {
                                      if (!rating.ok())
                                          return failed(*rating.failure);
                                      stored(rating.value);
                                  });
                 });
    return promise->future();
}

QFuture<void> SeriesAgeRatingCollector::saveStores()
{
    auto promise = startedPromise<void>();
    whenFinished(m_setup.ratings.save(), this, [this, promise] {
        // Changes are raised only after the ratings file has been written, so listeners read the
        // saved state.
        raiseChanges();
        promise->finish();
    });
    return promise->future();
}
