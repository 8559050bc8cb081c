#pragma once
// The state of the series section: the active line's series categories, the four views
// (a category or all, new, continue watching, watchlist) with their request generations,
// the search, the count and status lines, the visible list with its incremental display,
// the sheets, and the kids refresh that follows the age-rating collection. The shared grid
// page (CatalogueSectionPage.qml) draws it; a series opens through SeriesPagePort.

#include "vod/moviespage.h"
#include "vod/serieslist.h"

#include <QPointer>
#include <QQmlEngine>

#include <memory>
#include <optional>

// How a screen opens a series' page; `closed` follows when it has gone.
class SeriesPagePort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void openSeries(const Series &series, bool resumeOnOpen, bool playFromStartOnOpen) = 0;
Q_SIGNALS:
    void closed();
};

// The progress of the series age-rating collection: each step that stored ratings notifies.
class AgeRatingProgress : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void progressed();
};

struct SeriesListServices
{
    SettingsStore &settings;
    ProfileServices &profiles;
    CategoryOrderStore &categoryOrder;
    NewItemsStore &newItems;
    PageListCache &pageLists;
    RememberedLists &remembered;
    Clock *clock = nullptr;
    CatalogueSources sources;
    const FilmFacts *facts = nullptr;       // none: nothing known beyond the list
    const PreloadBudget *preload = nullptr; // none: the smallest budget
    AgeRatingProgress *ageRatings = nullptr; // none: no collection runs
    FilmDataRuns *runs = nullptr;            // none: nothing collects film data
};

class SeriesListPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up makes the series screen through its ports.")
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
    // The same values as the movies page's, so that one grid page draws both.
    enum LoadState { Loading = MoviesPageState::Loading, Failed = MoviesPageState::Failed, Ready = MoviesPageState::Ready };
    Q_ENUM(LoadState)
    static constexpr int kSection = 3;
    static constexpr int kMoreTiles = 60;
    static constexpr qint64 kRecheckAfterMs = 120000;
    static constexpr qint64 kOldLoadMs = 3600000;
    static constexpr qint64 kKidsRefreshSpacingMs = 3000;

    SeriesListPageState(SeriesListServices services, SeriesPagePort *seriesPage, QObject *parent = nullptr);
    ~SeriesListPageState() override;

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
    int newCount();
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
    const QList<Series> &visible() const { return m_visible; }
    const QList<Series> &currentList() const { return m_source; }
    int kidsRefreshCount() const { return m_kidsRefresh; }

    Q_INVOKABLE void open();
    Q_INVOKABLE void reload();
    // The bar's choice: ends a special view, then loads the category (none = all series).
    Q_INVOKABLE void selectCategory(const QVariant &categoryId);
    Q_INVOKABLE void showNew();
    Q_INVOKABLE void showContinueWatching(bool leaveWhenEmpty = false);
    Q_INVOKABLE void showWatchlist();
    // The status line's retry: the selected category again, the special view stays.
    Q_INVOKABLE void retryCategory();
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void setSort(int index);
    Q_INVOKABLE void toggleGridView();
    Q_INVOKABLE void nearEnd();
    Q_INVOKABLE void pointerActivity();
    Q_INVOKABLE void openSeries(int index);
    Q_INVOKABLE bool isBookmarked(int index) const;
    Q_INVOKABLE void toggleWatchlist(int index);
    // The continue-watching sheet.
    Q_INVOKABLE void continueWatching(int index);
    Q_INVOKABLE void showAllEpisodes(int index);
    Q_INVOKABLE void playFromStart(int index);
    Q_INVOKABLE void removeFromContinueWatching(int index);
    Q_INVOKABLE QString sortLabel(int index) const;
    Q_INVOKABLE QString titleAt(int index) const
    {
        return index >= 0 && index < m_visible.size() ? m_visible[index].name : QString();
    }
    Q_INVOKABLE void onSectionChanged(int section);
    Q_INVOKABLE void afterLoad();
    QFuture<void> checkCatalogue();
    // The collector stored ratings: a kids list is filtered anew, drawn only while on screen.
    void onCollectorProgress();

Q_SIGNALS:
    void changed();
    void scrollToTop();
    void focusRestoreRequested();

private:
    void loadPage(bool first);
    void applyLoad(quint64 generation, const PageListCache::SeriesList &result,
                   const std::function<bool()> &stillWanted = {});
    void loadRemembered(bool watchlist, bool leaveWhenEmpty);
    void fetchSelected();
    void recompute(bool force = false);
    void fillRows();
    void kidsRefresh();
    SeriesViewInputs inputs() const;
    const FilmFacts &facts() const;
    int budget() const;
    QSet<QString> hiddenCategories() const;
    qint64 nowMs() const;

    SeriesListServices m_s;
    QPointer<SeriesPagePort> m_seriesPage;
    Clock *m_clock;
    std::shared_ptr<CatalogueSource> m_client;
    bool m_alive = true;
    int m_loadState = Loading;
    QString m_errorText;
    quint64 m_pageGeneration = 0;
    QString m_query;
    std::optional<QString> m_selected;
    SeriesSort m_sort = SeriesSort::alphabetical;
    bool m_gridView = true;
    QList<Category> m_categories;
    QList<Category> m_rawCategories;
    QHash<QString, QString> m_categoryNames;
    std::optional<qint64> m_loadedAtMs;
    std::optional<qint64> m_lastCheckMs;
    std::optional<QSet<QString>> m_kidsAllowed;
    bool m_newView = false, m_continueView = false, m_watchlistView = false;
    bool m_restoredOnce = false;
    QList<Series> m_source;
    quint64 m_sourceVersion = 0;
    quint64 m_requestGeneration = 0;
    bool m_loading = false;
    std::optional<ProviderError> m_loadError;
    QHash<QString, QString> m_sortKeys;
    int m_shownCount = 0;
    QList<Series> m_visible;
    TileRows m_rows;
    QString m_memoKey;
    QString m_newCountKey;
    int m_newCount = 0;
    int m_kidsRefresh = 0;
    int m_shownSection = kSection; // made when the section is first shown
    std::optional<qint64> m_lastKidsRefreshMs;
    ClockTimer *m_kidsTrailing = nullptr;
};

// What the start-up hands the series section's page.
class SeriesScreenPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the series page its ports.")
public:
    SeriesScreenPorts(SeriesListServices services, SeriesPagePort *seriesPage, QObject *parent = nullptr)
        : QObject(parent), m_services(services), m_seriesPage(seriesPage)
    {
    }
    Q_INVOKABLE SeriesListPageState *makeScreen(QObject *owner);
    void setPreloadBudget(const PreloadBudget *budget) { m_services.preload = budget; }

private:
    SeriesListServices m_services;
    QPointer<SeriesPagePort> m_seriesPage;
};
