#pragma once
// The global search: the active line's movies, series and live channels, and the file areas
// (personal library, recordings) once their subsystems hand in a source. One area per call;
// hits pass the profile's hidden categories and, for a kids profile, the shared kids filter;
// every area's hits are ranked alike. The provider lists stay loaded between keystrokes until
// the settings change or the search section is left.
//
// Filtering and ranking a big line takes far longer than a frame, so it runs on the
// catalogue's worker over value copies of the lists and of the film data; the UI thread only
// starts the job and receives the hits. A keystroke's job that a newer query overtook before
// it was done answers `superseded` instead of hits.

#include "core/enums.h"
#include "metadata/search/genres.h"
#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class CategoryOrderStore;
class ProfileServices;
struct Profile;

inline constexpr int kSearchAreaCount = 6;
QList<SearchArea> allSearchAreas();

// A file of the personal library or of the recordings folder.
struct SearchFile
{
    QString name;
    QString localPath;
    QString url;
    QHash<QString, QString> headers;
    bool picture = false;
};

struct SearchResult
{
    SearchArea area = SearchArea::vod;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> imageUrl;
    std::variant<std::monostate, Movie, Series, Channel, SearchFile> item;
    QSet<QString> genreKeys; // movies and series: the keys of the title's genre text
};

// One area's answer: its hits, or the reason it could not be searched (masked, never shown).
struct SearchAnswer
{
    QList<SearchResult> hits;
    std::optional<QString> error;
    // Movies and series: how many of the hits carry each genre key.
    QHash<QString, int> genreCounts;
    // A newer query overtook this one before its hits were made; there are none.
    bool superseded = false;
    bool ok() const { return !error.has_value(); }
    static SearchAnswer failed(const QString &why)
    {
        SearchAnswer a;
        a.error = why;
        return a;
    }
};

// 0: the title is the query, 1: it starts with it, 2: a later word starts with it, 3: else.
int searchRank(const SearchResult &result, const QString &query);
QList<SearchResult> &rankSearchResults(QList<SearchResult> &list, const QString &query);
// The year a title sorts by (its release date's year, else its year; none for the rest).
std::optional<int> releaseDateOrYear(const SearchResult &result);
// Newest first; none counts as 0; equal years by lower-cased title.
bool searchResultOrder(const SearchResult &a, const SearchResult &b);
// False for the metadata side files of recordings (".meta.json").
bool isNotMetaSideFile(const QString &path);

// What the search reads of the active line; the start-up answers through the provider.
class SearchSources
{
public:
    virtual ~SearchSources() = default;
    virtual int changeCounter() const = 0;
    virtual QFuture<ProviderResult<QList<Channel>>> liveChannels() = 0;
    virtual QFuture<ProviderResult<QList<Series>>> series() = 0;
    // "live", "series" or "vod".
    virtual QFuture<ProviderResult<QList<Category>>> categories(const QString &section) = 0;
    // The shared whole movie list of the line.
    virtual QFuture<ProviderResult<QList<Movie>>> movies() = 0;
};

// What the film-data stores hold, as values the worker reads while the stores go on.
struct SearchFilmFacts
{
    QHash<QString, int> ratings; // "m<movie id>", "s<series id>"; negative: none known
    QHash<int, QString> genres;  // movie id: the stored genre text (empty: none known)

    // A stored negative value counts as none.
    std::optional<int> movieRating(int movieId) const;
    std::optional<int> seriesRating(int seriesId) const;
    std::optional<QString> storedGenre(int movieId) const;
};

// The film data the search reads: age ratings and stored genres. This base knows nothing,
// so a kids profile finds no movie or series; the film-data stores answer through a subclass.
class SearchFilmData
{
public:
    virtual ~SearchFilmData() = default;
    virtual QFuture<void> load();
    virtual SearchFilmFacts facts() const;
};

// The genre text of a hit: a movie's own, else the stored one; a series' own; none else.
std::optional<QString> genreTextOf(const SearchResult &result, const SearchFilmFacts &facts);

// A searched area of files (the personal library, the recordings). The answer is ranked by
// the catalogue.
class SearchFileArea
{
public:
    virtual ~SearchFileArea() = default;
    virtual QFuture<SearchAnswer> search(const QString &query, const Profile &profile) = 0;
};

// What the search page needs of the search.
class SearchBackend
{
public:
    virtual ~SearchBackend() = default;
    // The areas this build searches (the media library never answers and is not named).
    virtual QList<SearchArea> searchedAreas() const = 0;
    virtual QFuture<SearchAnswer> search(SearchArea area, const QString &text) = 0;
    virtual QFuture<GenreIndex> genreIndex() = 0;
    virtual QFuture<SearchAnswer> itemsOfGenre(SearchArea area, const QString &key) = 0;
    virtual QFuture<QList<Channel>> liveList() = 0;
    virtual QSet<QString> genreKeysOf(const SearchResult &result) const = 0;
    // Drops the provider lists while another section is shown.
    virtual void reset() = 0;
};

class SearchCatalogue : public QObject, public SearchBackend
{
    Q_OBJECT
public:
    static constexpr int kMinQueryLength = 2;

    struct Services
    {
        SearchSources &sources;
        ProfileServices &profiles;
        CategoryOrderStore &categoryOrder;
        SearchFilmData &filmData;
        SearchFileArea *library = nullptr;    // none: the personal library is not in this build
        SearchFileArea *recordings = nullptr; // none: recordings are not searched
    };

    explicit SearchCatalogue(Services services, QObject *parent = nullptr);
    ~SearchCatalogue() override;

    QList<SearchArea> searchedAreas() const override;
    QFuture<SearchAnswer> search(SearchArea area, const QString &text) override;
    QFuture<GenreIndex> genreIndex() override;
    QFuture<SearchAnswer> itemsOfGenre(SearchArea area, const QString &key) override;
    QFuture<QList<Channel>> liveList() override;
    QSet<QString> genreKeysOf(const SearchResult &result) const override;
    void reset() override;

    // Every live channel that passes the filters, in catalogue order; never fails.
    QFuture<QList<SearchResult>> allLive();
    // What the multiview picker lists before anything is typed: the movies (`vod`) or series
    // the profile is watching that pass the filters, most recently watched first; empty for
    // other areas and on any failure.
    QFuture<QList<SearchResult>> browse(SearchArea area);

    // Runs on the worker: it may read the hit (its genre keys are filled) and nothing else.
    using ItemTest = std::function<bool(const SearchResult &)>;
    QFuture<SearchAnswer> moviesMatching(ItemTest test);
    QFuture<SearchAnswer> seriesMatching(ItemTest test);
    QFuture<SearchAnswer> liveMatching(ItemTest test);
    QFuture<QHash<QString, QString>> categoryNames(const QString &section);

    // For tests: whether the lists are held.
    bool holdsLiveList() const { return m_live.has_value(); }
    bool holdsSeriesList() const { return m_series.has_value(); }
    bool holdsCategories() const { return !m_categories.isEmpty(); }

private:
    using CategoryMap = QHash<QString, Category>;
    void changeCheck();
    QFuture<ProviderResult<QList<Channel>>> liveLoad();
    QFuture<ProviderResult<QList<Series>>> seriesLoad();
    QFuture<CategoryMap> categoryLoad(const QString &section);
    // `finish` runs on the worker over the answer (ranking, sorting); `generation` 0: never
    // overtaken.
    using Finish = std::function<void(SearchAnswer &)>;
    template <typename T>
    QFuture<SearchAnswer> matching(const QString &section, QFuture<ProviderResult<QList<T>>> list, ItemTest test,
                                   QString titleQuery = {}, Finish finish = {}, quint64 generation = 0);
    QFuture<GenreTallies> tallied(QFuture<SearchAnswer> found, bool isMovie, std::shared_ptr<int> withGenre);
    QFuture<SearchAnswer> fileArea(SearchFileArea *area, const QString &query);

    Services m_s;
    int m_counter = -1;
    template <typename T>
    struct PendingList
    {
        std::optional<QFuture<ProviderResult<QList<T>>>> load;
        quint64 id = 0; // the load's identity, so a failure only clears its own
        bool has_value() const { return load.has_value(); }
        void reset() { load.reset(); }
    };
    PendingList<Channel> m_live;
    PendingList<Series> m_series;
    QHash<QString, QFuture<CategoryMap>> m_categories;
    struct SeriesGenres
    {
        QString key;
        GenreTallies tallies;
    };
    std::optional<SeriesGenres> m_seriesGenres;
    QString m_lastQuery;
    std::shared_ptr<std::atomic<quint64>> m_latestQuery = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_worker; // declared last, so it goes first, waiting for its jobs
};
