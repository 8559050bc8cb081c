#pragma once
// What the film-data jobs need of this run: the key and the automatic-collection setting from
// the settings, whether a kids profile exists, how many pictures play, and the active line's
// lists of movies (the shared movie list), movie categories and series.

#include "metadata/metadatajobs.h"
#include "sources/providers/xtreamsource.h"

class ActiveLine;
class MovieListCache;
class PlayerRegistry;
class ProfileServices;
class SettingsStore;

class AppMetadataPorts : public MetadataJobPorts
{
public:
    AppMetadataPorts(const SettingsStore &settings, ProfileServices *const &profiles, MovieListCache &movies,
                     const ActiveLine &line, CatalogueSources sources, const PlayerRegistry &players);

    QString tmdbKey() const override;
    int runningPlaybacks() const override;
    bool automaticMetadata() const override;
    bool hasKidsProfile() const override;
    QFuture<ProviderResult<QList<Movie>>> movies() override;
    QFuture<ProviderResult<QList<Category>>> movieCategories() override;
    QFuture<ProviderResult<QList<Series>>> series() override;

private:
    const SettingsStore &m_settings;
    const PlayerRegistry &m_players;
    ProfileServices *const &m_profiles; // made after this; read when asked
    MovieListCache &m_movies;
    const ActiveLine &m_line;
    CatalogueSources m_sources;
};

#include "vod/movielist.h"
#include "vod/serieslistpage.h"

// The movies and series screens' view of the film-data service: what the stores know, the
// runs a loaded list starts, and the series collector's progress.
class AppFilmData : public FilmFacts, public FilmDataRuns
{
public:
    AppFilmData(MetadataJobs &jobs, QObject *owner);

    bool available() const override { return true; }
    std::optional<QDate> releaseDate(int movieId) const override;
    std::optional<int> ageRating(int movieId) const override;
    std::optional<QString> genre(int movieId) const override;
    std::optional<int> seriesAgeRating(int seriesId) const override;

    void moviesLoaded(const QList<Movie> &movies) override;
    void seriesLoaded(const QList<Series> &series) override;

    AgeRatingProgress *seriesProgress() const { return m_progress; }

private:
    MetadataJobs &m_jobs;
    AgeRatingProgress *m_progress;
};
