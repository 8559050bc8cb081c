#pragma once
// The state of the movies section: the active line's movie categories, the four views
// (a category or all, new, continue watching, watchlist) with their request generations,
// the search, the count and status lines, the visible list with its incremental display,
// and the tile menus. MoviesSectionPage.qml draws it; a movie opens through MoviePagePort.

#include "vod/movielist.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>

#include <memory>
#include <optional>

class CategoryOrderStore;
class Clock;
class ClockTimer;
class HostFailover;
class MovieListCache;
class NewItemsStore;
class PageListCache;
class PreloadBudget;
class ProfileServices;
class RememberedLists;
class SettingsStore;

// How a screen opens the movie page; `closed` follows when it has gone.
class MoviePagePort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void openMovie(const Movie &movie, bool autoplay, const QHash<QString, QString> &categoryNames) = 0;
Q_SIGNALS:
    void closed();
};

struct MoviesServices
{
    SettingsStore &settings;
    ProfileServices &profiles;
    CategoryOrderStore &categoryOrder;
    NewItemsStore &newItems;
    MovieListCache &movieList;
    PageListCache &pageLists;
    RememberedLists &remembered;
    Clock *clock = nullptr;
    CatalogueSources sources;
    const FilmFacts *facts = nullptr;     // none: nothing known beyond the list
    const PreloadBudget *preload = nullptr; // none: the smallest budget
    FilmDataRuns *runs = nullptr;           // none: nothing collects film data
};

// The laid-out tiles of a grid page (movies or series).
class TileRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { TitleRole = Qt::UserRole + 1, PosterRole, DetailRole, NewRole, IdRole, AgeRatingRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Row
    {
        int id = 0;
        QString title;
        QString poster;
        QString detail;
        bool isNew = false;
        int ageRating = -1; // the stored age rating; -1: none known, no badge
    };
    // The first `count` rows of the list; rows already built stay when only more are added.
    void show(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

class MoviesPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up makes the movies screen through its ports.")
    Q_PROPERTY(int state READ loadState NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categoriesVariant NOTIFY changed)
    Q_PROPERTY(QVariant selectedCategory READ selectedCategoryVariant NOTIFY changed)
    Q_PROPERTY(bool newView READ newView NOTIFY changed)
    Q_PROPERTY(bool continueWatchingView READ continueWatchingView NOTIFY changed)
    Q_PROPERTY(bool watchlistView READ watchlistView NOTIFY changed)
    Q_PROPERTY(int resumeCount READ resumeCount NOTIFY changed)
    Q_PROPERTY(int watchlistCount READ watchlistCount NOTIFY changed)
    Q_PROPERTY(int newCount READ newCount NOTIFY changed)
    Q_PROPERTY(bool gridView READ gridView NOTIFY changed)
    Q_PROPERTY(int sort READ sortIndex NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString loadErrorText READ loadErrorText NOTIFY changed)
    Q_PROPERTY(QString emptyNotice READ emptyNotice NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY changed)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    Q_PROPERTY(TileRows *rows READ rowsModel CONSTANT)
public:
    enum LoadState { Loading, Failed, Ready };
    Q_ENUM(LoadState)
    static constexpr int kSection = 2;
    static constexpr int kMoreTiles = 60;
    static constexpr int kLongListLog = 2000;
    static constexpr qint64 kOpenListLogMs = 2000;
    static constexpr qint64 kRecheckAfterMs = 120000;
    static constexpr qint64 kOldLoadMs = 3600000;

    MoviesPageState(MoviesServices services, MoviePagePort *moviePage, QObject *parent = nullptr);
    ~MoviesPageState() override;

    int loadState() const { return m_loadState; }
    QString errorText() const { return m_errorText; }
    QVariantList categoriesVariant() const;
    QVariant selectedCategoryVariant() const;
    std::optional<QString> selectedCategoryId() const { return m_selected; }
    bool newView() const { return m_newView; }
    bool continueWatchingView() const { return m_continueView; }
    bool watchlistView() const { return m_watchlistView; }
    int resumeCount() const;
    int watchlistCount() const;
    int newCount() const { return m_newCount; }
    bool gridView() const { return m_gridView; }
    int sortIndex() const { return int(m_sort); }
    QString countLine() const;
    bool loading() const { return m_loading; }
    QString statusText() const;
    QString loadErrorText() const;
    QString emptyNotice() const;
    QString query() const { return m_query; }
    int visibleCount() const { return int(m_visible.size()); }
    int shownCount() const { return m_shownCount; }
    TileRows *rowsModel() { return &m_rows; }
    const QList<Movie> &visible() const { return m_visible; }
    const QList<Movie> &sourceList() const { return m_source; }
    const QHash<QString, QString> &categoryNames() const { return m_categoryNames; }

    // The first page load; afterwards the listeners' steps.
    Q_INVOKABLE void open();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void selectCategory(const QVariant &categoryId);
    Q_INVOKABLE void showNew();
    Q_INVOKABLE void showContinueWatching(bool refresh = false);
    Q_INVOKABLE void showWatchlist();
    // The status line's retry: the category load for the selected category again.
    Q_INVOKABLE void retryCategory();
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void setSort(int index);
    Q_INVOKABLE void toggleGridView();
    // Incremental display: near the end of the scroll extent, and any pointer activity.
    Q_INVOKABLE void nearEnd();
    Q_INVOKABLE void pointerActivity();
    Q_INVOKABLE void openMovie(int index);
    // The menus: the watchlist entry, and the continue-watching view's resume entries.
    Q_INVOKABLE bool isBookmarked(int index) const;
    Q_INVOKABLE void toggleWatchlist(int index);
    Q_INVOKABLE void continueWatching(int index);
    Q_INVOKABLE void playFromStart(int index);
    Q_INVOKABLE void removeFromContinueWatching(int index);
    Q_INVOKABLE QString sortLabel(int index) const;
    Q_INVOKABLE QString titleAt(int index) const
    {
        return index >= 0 && index < m_visible.size() ? m_visible[index].name : QString();
    }
    Q_INVOKABLE void onSectionChanged(int section);
    // Back from a long pause in the background.
    Q_INVOKABLE void afterLoad();
    QFuture<void> checkCatalogue();

Q_SIGNALS:
    void changed();
    void scrollToTop();
    // The movie page closed: the focus returns to the section.
    void focusRestoreRequested();

private:
    enum class Step { none, category };
    void loadPage(bool first);
    void onPageLoaded(const QList<Category> &fetched, const QList<Movie> &movies);
    void takeCategoryLoad(quint64 generation, const PageListCache::MovieList &result,
                          const std::function<bool()> &stillWanted = {});
    void loadRemembered(bool watchlist, bool refresh);
    void recompute(bool force = false);
    void fillRows();
    void removeResume(const Movie &movie);
    void pushMovie(const Movie &movie, bool autoplay);
    MovieViewInputs inputs() const;
    const FilmFacts &facts() const;
    int budget() const;
    bool shown() const { return m_alive; }
    QSet<QString> hiddenCategories() const;
    qint64 nowMs() const;

    MoviesServices m_s;
    QPointer<MoviePagePort> m_moviePage;
    Clock *m_clock;
    std::shared_ptr<CatalogueSource> m_client;
    bool m_alive = true;
    int m_loadState = Loading;
    QString m_errorText;
    quint64 m_pageGeneration = 0;
    QString m_query;
    std::optional<QString> m_selected;
    VodSort m_sort = VodSort::alphabetical;
    bool m_gridView = true;
    QList<Category> m_categories;
    QList<Category> m_rawCategories;
    QHash<QString, QString> m_categoryNames;
    qint64 m_loadedAtMs = 0;
    std::optional<qint64> m_lastCheckMs;
    std::optional<QSet<QString>> m_kidsAllowed;
    bool m_newView = false, m_continueView = false, m_watchlistView = false;
    bool m_restoredOnce = false;
    bool m_firstLoadDone = false;
    QList<Movie> m_source;
    quint64 m_sourceVersion = 0;
    quint64 m_requestGeneration = 0;
    bool m_loading = false;
    std::optional<ProviderError> m_loadError;
    QHash<QString, QString> m_sortKeys;
    int m_shownCount = 0;
    QList<Movie> m_visible;
    TileRows m_rows;
    QString m_memoKey;
    int m_dataVersion = 0;
    int m_newCount = 0;
    ClockTimer *m_openListTimer = nullptr;
};

// What the start-up hands the movies section's page.
class MoviesScreenPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the movies page its ports.")
public:
    MoviesScreenPorts(MoviesServices services, MoviePagePort *moviePage, QObject *parent = nullptr)
        : QObject(parent), m_services(services), m_moviePage(moviePage)
    {
    }
    Q_INVOKABLE MoviesPageState *makeScreen(QObject *owner);
    // The diagnostics come after the shell: pages made from then on use their budget.
    void setPreloadBudget(const PreloadBudget *budget) { m_services.preload = budget; }

private:
    MoviesServices m_services;
    QPointer<MoviePagePort> m_moviePage;
};
