#pragma once
// The data side of the movies page: the page-list cache shared by the grid pages, the
// filters and sorts of the visible list, the detail line under a tile, and the film data
// (release dates, age ratings, genres) the list reads through a small seam.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"
#include "sources/providers/xtreamsource.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class MovieListCache;

#include "core/enums.h"

// What a grid page may show of a failure: the provider's masked text, or the fixed message
// when the provider sent no categories.
QString catalogueErrorText(const ProviderError &error);

class CategoryOrderStore;
struct Profile;

// What both grid pages (movies, series) do alike with their section's categories.
namespace GridSection {
// The lower-cased title from the page's cache of sort keys (title -> key).
const QString &titleKey(const QString &title, QHash<QString, QString> &keys);
bool inHidden(const std::optional<QString> &categoryId, const QSet<QString> &hidden);
QSet<QString> hiddenCategories(const CategoryOrderStore &order, const QString &section);
QVariantList categoriesVariant(const QList<Category> &categories);
// The section's fetched categories as the page offers them: hidden ones dropped, the saved
// order applied, and for a kids profile its allowed set (empty allows none; adult categories
// never) with every category outside it dropped.
struct Offered
{
    QList<Category> categories;
    std::optional<QSet<QString>> kidsAllowed; // none: not a kids profile
};
Offered offeredCategories(const CategoryOrderStore &order, const QString &section, const QList<Category> &fetched,
                          const Profile &profile);
// The selection after a page load: on the first one the remembered category when it is
// offered, else the first offered one; afterwards a selection that is no longer offered
// moves to the first one. With nothing offered the selection stays.
std::optional<QString> selectionAfterLoad(const std::optional<QString> &selected, bool first,
                                          const std::optional<QString> &remembered,
                                          const QList<Category> &offered);
} // namespace GridSection

// "alphabetical", "addedDesc", "releaseDesc"
QString vodSortName(VodSort sort);

// What is known about a film beyond the provider's list: its release date, its age rating
// and its genre. Until the film-data collection exists nothing is known, and every answer
// is "not available"; the screens then hide what depends on it.
class FilmFacts
{
public:
    virtual ~FilmFacts() = default;
    virtual bool available() const { return false; }
    virtual std::optional<QDate> releaseDate(int movieId) const;
    // A stored negative value counts as none.
    virtual std::optional<int> ageRating(int movieId) const;
    virtual std::optional<QString> genre(int movieId) const;
    // A series' age rating; a stored negative value counts as none.
    virtual std::optional<int> seriesAgeRating(int seriesId) const;
    // The facts nobody collects.
    static const FilmFacts &none();
};

// The background collection of film data, started by a grid page that loaded its list: the
// movies page starts the film run when the automatic collection is on, the series page the
// series age-rating run.
class FilmDataRuns
{
public:
    virtual ~FilmDataRuns() = default;
    virtual void moviesLoaded(const QList<Movie> &movies) = 0;
    virtual void seriesLoaded(const QList<Series> &series) = 0;
};

// The last movie list the grid pages loaded, with its category key and its request in
// flight; a failed request is never kept. A move of the settings change counter empties it.
class PageListCache : public QObject
{
    Q_OBJECT
public:
    using MovieList = ProviderResult<QList<Movie>>;
    using SeriesList = ProviderResult<QList<Series>>;
    struct Sources
    {
        std::function<int()> changeCounter;
        // A category's movies on a fresh client of the active line.
        std::function<QFuture<MovieList>(const QString &categoryId)> categoryMovies;
        // A category's series (all series for none) on a fresh client of the active line.
        std::function<QFuture<SeriesList>(const std::optional<QString> &categoryId)> categorySeries;
    };

    PageListCache(MovieListCache &whole, Sources sources, QObject *parent = nullptr);

    // A category's movies on a new client of `connection`.
    static QFuture<MovieList> loadCategory(const SourceConnection &connection, const CatalogueSources &services,
                                           const QString &categoryId);
    static QFuture<SeriesList> loadSeries(const SourceConnection &connection, const CatalogueSources &services,
                                          const std::optional<QString> &categoryId);
    // The movies of a category, or of the whole list for none.
    QFuture<MovieList> movies(const std::optional<QString> &categoryId);
    // The series of a category, or all series for none.
    QFuture<SeriesList> series(const std::optional<QString> &categoryId);
    // Empties both slots.
    void reset();

private:
    MovieListCache &m_whole;
    Sources m_sources;
    int m_counterSeen = -1;
    std::optional<std::optional<QString>> m_movieKey; // unset: no key
    std::optional<QList<Movie>> m_movieList;
    std::optional<QFuture<MovieList>> m_movieRequest;
    std::optional<std::optional<QString>> m_seriesKey;
    std::optional<QList<Series>> m_seriesList;
    std::optional<QFuture<SeriesList>> m_seriesRequest;
    quint64 m_generation = 0;
    void followCounter();
};

// The inputs of the visible list.
struct MovieViewInputs
{
    enum class View { category, newItems, continueWatching, watchlist };
    View view = View::category;
    QString query; // trimmed
    std::optional<QString> categoryId;
    VodSort sort = VodSort::alphabetical;
    QSet<QString> hiddenCategories;
    // Kids profiles: the allowed categories (empty allows none) and the age limit.
    std::optional<QSet<QString>> kidsAllowed;
    int maxAge = 0;
    QHash<qint64, qint64> resumeChangedAt; // continue watching: movie id -> change time
    QSet<qint64> watchlist;
    qint64 nowMs = 0;
};

bool passesKidsFilter(const Movie &movie, const MovieViewInputs &in, const FilmFacts &facts);
// `sortKeys` caches the lower-cased titles (title -> key) for the page's list.
QList<Movie> visibleMovies(const QList<Movie> &source, const MovieViewInputs &in, const FilmFacts &facts,
                           QHash<QString, QString> &sortKeys);

// "14.03.2021"
QString formatDayDate(const QDate &date);
// The line under a tile: year, rating, genre, and the added or release date by the sort.
QString movieDetailLine(const Movie &movie, VodSort sort, const FilmFacts &facts);
// Running time as the movie page shows it: "50 Min." or "1 Std. 30 Min."; empty for none.
QString runningTimeText(std::optional<int> seconds);
