#pragma once
// The film-data service of one run: the service brake, the three stores, the two collectors
// and the trailer check, made once at start-up and handed to whoever needs them. It also
// holds the background start of the collectors and the full collection the settings cards
// start.
//
// A full collection that cannot get its lists (the provider does not answer) tells the user
// so through `failureText` and logs it as an ordinary failure; it never escapes as an
// unhandled error.

#include "metadata/collectors.h"
#include "sources/providers/providerresult.h"

#include <QFuture>
#include <QObject>
#include <QRegularExpression>
#include <QString>

class FskRatings;
class GenreStore;
class LocaleController;
class ReleaseDateStore;
class ServiceBrake;
class SettingsStore;
class TrailerCheck;

// What the jobs need of the rest of the application.
class MetadataJobPorts : public CollectorPorts
{
public:
    // The setting that lets the film collector run by itself.
    virtual bool automaticMetadata() const = 0;
    virtual bool hasKidsProfile() const = 0;
    virtual QFuture<ProviderResult<QList<Movie>>> movies() = 0;
    virtual QFuture<ProviderResult<QList<Category>>> movieCategories() = 0;
    virtual QFuture<ProviderResult<QList<Series>>> series() = 0;
};

struct MetadataJobsSetup
{
    QString dataFolder;
    MetadataJobPorts &ports;
    const LocaleController &locale;
    const SettingsStore &settings; // the trailer consent
    Clock *clock = nullptr;
    TmdbHosts hosts;
    QUrl videoSite = QUrl(QStringLiteral("https://www.youtube.com"));
};

class MetadataJobs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged)
public:
    static constexpr int kStartDelayMs = 3000;
    static constexpr int kSeriesDelayMs = 120000;

    explicit MetadataJobs(MetadataJobsSetup setup, QObject *parent = nullptr);
    ~MetadataJobs() override;

    ServiceBrake &brake() const { return *m_brake; }
    FskRatings &ratings() const { return *m_ratings; }
    ReleaseDateStore &releaseDates() const { return *m_dates; }
    GenreStore &genres() const { return *m_genres; }
    FilmDataCollector &films() const { return *m_films; }
    SeriesAgeRatingCollector &seriesRatings() const { return *m_series; }
    TrailerCheck &trailers() const { return *m_trailers; }

    // The movie categories a full run handles first: cinema and new releases.
    static QSet<QString> priorityCategories(const QList<Category> &categories);

    // The background start, once per run: 3 s later the stores and the brake are read, the
    // series run is armed, and the film run starts when the setting is on and the provider
    // is not paused.
    QFuture<void> startMetadataJobs();
    // The film run a loaded movie list starts when the setting is on.
    QFuture<bool> runIfEnabled(const QList<Movie> &movies);
    // Every film, then every series; stops a normal run first. Completes when both ended.
    Q_INVOKABLE void collectEverything();
    QFuture<void> fullCollection();
    Q_INVOKABLE void stopCollecting();
    // Empty, or why the last full collection could not run.
    QString failureText() const { return m_failureText; }

Q_SIGNALS:
    void failureTextChanged();

private:
    void startSeriesAgeRatingCollector();
    void reportFailure(const QString &what, const ProviderError &error);

    MetadataJobsSetup m_setup;
    CollectorShared m_shared;
    ServiceBrake *m_brake;
    FskRatings *m_ratings;
    ReleaseDateStore *m_dates;
    GenreStore *m_genres;
    FilmDataCollector *m_films;
    SeriesAgeRatingCollector *m_series;
    TrailerCheck *m_trailers;
    bool m_started = false;
    bool m_stopped = false; // the user stopped the full collection
    QString m_failureText;
};
