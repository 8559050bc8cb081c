#pragma once
// The background runs that fill the film-data stores title by title: the film data
// collector gives every movie of the active line a release date, a German age rating and its
// genres; the series collector gives every series an age rating (kids profiles need it).
//
// Slowly enough not to disturb playback or anger the service: two titles at a time, a pause
// after each pair (700 ms, 300 ms in a full run), no lookups while a picture plays (except in
// a full run), at most 400 titles per normal run. A title that fails is tried once more in a
// second pass and then rests for 30 minutes. Failures go to the service brake; a pause of the
// film-data service that begins during a run ends it. Only the film-data service is asked;
// the provider only gave the lists.

#include "metadata/tmdbclient.h"
#include "sources/providers/catalogue.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class Clock;
class FskRatings;
class GenreStore;
class LocaleController;
class ReleaseDateStore;
class ServiceBrake;

// True when the key is not empty and not the shipped placeholder of an unset key.
bool isUsableTmdbKey(const QString &key);
inline constexpr const char *kTmdbKeyPlaceholder = "GWFG_FKPS_OQF_CBXQYJAIL";

struct CollectorProgress
{
    int done = 0;
    int total = 0;
    bool running = false;
    bool operator==(const CollectorProgress &) const = default;
};

// What a run asks of the rest of the application as it goes.
class CollectorPorts
{
public:
    virtual ~CollectorPorts() = default;
    // The film-data key as it stands now; each run builds its client with it.
    virtual QString tmdbKey() const = 0;
    // Pictures playing now; a normal run waits while any does.
    virtual int runningPlaybacks() const = 0;
};

// Shared by both collectors: a full run is under way (no waiting for playback, no limit).
struct CollectorShared
{
    bool fullRunActive = false;
};

struct CollectorSetup
{
    ServiceBrake &brake;
    FskRatings &ratings;
    CollectorPorts &ports;
    CollectorShared &shared;
    const LocaleController &locale;
    TmdbHosts hosts;
    Clock *clock = nullptr;
};

class TitleCollector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY progressChanged)
public:
    static constexpr int kNormalLimit = 400;
    static constexpr int kPairPauseMs = 700;
    static constexpr int kFullRunPairPauseMs = 300;
    static constexpr int kPlaybackPollMs = 2000;
    static constexpr int kStopPollMs = 50;
    static constexpr int kSaveEvery = 200;
    static constexpr qint64 kRestMs = 1800000; // a title that failed twice rests 30 minutes

    ~TitleCollector() override;

    // None: nothing to show (before the first run, after one that had nothing to do).
    std::optional<CollectorProgress> progress() const { return m_progress; }
    bool hasProgress() const { return m_progress.has_value(); }
    int done() const { return m_progress ? m_progress->done : 0; }
    int total() const { return m_progress ? m_progress->total : 0; }
    bool isRunning() const { return m_running; }
    // Takes effect before the next pair.
    Q_INVOKABLE void stop() { m_stopRequested = true; }

Q_SIGNALS:
    void progressChanged();

protected:
    struct Title
    {
        int id = 0;
        QString name;
        std::optional<int> year;
        std::optional<int> tmdbId;
    };
    enum class Outcome {
        Stored,    // the answer (also "nothing known") is stored
        Retry,     // failed; into the next pass
        Skip,      // the brake says stop asking, but the film-data service is not paused
        Abort,     // the film-data service is paused now: end the run
    };

    TitleCollector(CollectorSetup setup, QString abortLogPrefix, int publishEvery, QObject *parent);

    // True when the run finished or had nothing to do; false when another run was active.
    QFuture<bool> runTitles(std::function<QList<Title>()> select, bool fullRun);
    // Repeats: stops an active run, waits until it ended, runs fully; until a run answers true.
    QFuture<void> fullRunOf(std::function<QList<Title>()> select);

    // Whether a title was tried within the last 30 minutes (an older mark is dropped).
    bool restsNow(int id);
    virtual QFuture<Outcome> collectOne(const Title &title, TmdbClient &client) = 0;
    virtual QFuture<void> saveStores() = 0;
    // Without a key a film run says why; the series run says nothing.
    virtual void noKey() {}
    virtual void published() {}
    // Counts a failure with the brake and turns its answer into the run's next move.
    Outcome afterFailure(const RequestFailure &failure);

    CollectorSetup m_setup;

private:
    struct Run;
    void start(std::shared_ptr<Run> run);
    void nextPair(std::shared_ptr<Run> run);
    void pairDone(std::shared_ptr<Run> run, const QList<Outcome> &outcomes, const QList<Title> &pair);
    void waitWhilePlaying(std::function<void()> then);
    void finish(std::shared_ptr<Run> run, bool saveFirst);
    void setProgress(std::optional<CollectorProgress> progress);

    QString m_abortLogPrefix;
    int m_publishEvery;
    std::optional<CollectorProgress> m_progress;
    bool m_running = false;
    bool m_stopRequested = false;
    QHash<int, qint64> m_lastTried;
};

class FilmDataCollector : public TitleCollector
{
    Q_OBJECT
public:
    FilmDataCollector(CollectorSetup setup, ReleaseDateStore &dates, GenreStore &genres, QObject *parent = nullptr);

    // The run order: this year's movies and those of the priority categories first, then the
    // rest; each group newest added first, movies without an added date last.
    static QList<Movie> collectorOrder(QList<Movie> movies, const QSet<QString> &priorityCategories, int currentYear);

    QFuture<bool> run(const QList<Movie> &movies, const QSet<QString> &priorityCategories, bool fullRun);
    QFuture<void> fullRun(const QList<Movie> &movies, const QSet<QString> &priorityCategories);
    bool needsData(int movieId);

protected:
    QFuture<Outcome> collectOne(const Title &title, TmdbClient &client) override;
    QFuture<void> saveStores() override;
    void noKey() override;

private:
    std::function<QList<Title>()> selection(QList<Movie> movies, QSet<QString> priorityCategories);
    void storeFacts(int movieId, const MovieFacts &facts);

    ReleaseDateStore &m_dates;
    GenreStore &m_genres;
};

class SeriesAgeRatingCollector : public TitleCollector
{
    Q_OBJECT
    // Raised whenever new ratings may be visible (each published progress and each save).
    Q_PROPERTY(int changes READ changes NOTIFY changesChanged)
public:
    explicit SeriesAgeRatingCollector(CollectorSetup setup, QObject *parent = nullptr);

    QFuture<bool> run(const QList<Series> &series, bool fullRun);
    QFuture<bool> runNormal(const QList<Series> &series) { return run(series, false); }
    QFuture<void> fullRun(const QList<Series> &series);
    int changes() const { return m_changes; }

Q_SIGNALS:
    void changesChanged();

protected:
    QFuture<Outcome> collectOne(const Title &title, TmdbClient &client) override;
    QFuture<void> saveStores() override;
    void published() override { raiseChanges(); }

private:
    std::function<QList<Title>()> selection(QList<Series> series);
    void raiseChanges();
    int m_changes = 0;
};
