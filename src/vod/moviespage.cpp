/*
 * Drives the movies section. It loads the active line's movie categories and then a movie list,
 * filters and sorts that list into m_visible, and hands a prefix of it to the TileRows model that
 * QML shows. Two counters keep late answers out: m_pageGeneration guards whole-page loads
 * (categories, then list) and m_requestGeneration guards category and remembered-list loads, so an
 * answer whose number is no longer current returns untouched. recompute is memoised on a key built
 * from the inputs and shows one preload budget of tiles, which nearEnd and pointerActivity widen.
 * checkCatalogue fetches the categories again once the load is old enough and drops the caches
 * when they differ.
 */
#include "vod/moviespage.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "diagnostics/performancelevel.h"
#include "l10n/l.h"
#include "live/channelviews.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/kidsfilter.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/movielistcache.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedlists.h"

namespace {
// The key under which this section's category order, last category and watchlist ids live in the
// profile stores.
const QString kSectionKey = QStringLiteral("vod");

// Order counts: the same categories in another order compare as different, so checkCatalogue
// reloads the page. Only ids and names are compared.
bool sameIdsAndNames(const QList<Category> &a, const QList<Category> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].name != b[i].name)
            return false;
    return true;
}

// In the future, or at least `ageMs` old.
bool isStale(qint64 referenceMs, qint64 nowMs, qint64 ageMs)
{
    // A reference later than now also counts as stale. Example: reference 1000, now 121000, age
    // 120000 gives 120000 >= 120000, so stale.
    return referenceMs > nowMs || nowMs - referenceMs >= ageMs;
}

} // namespace

// --- rows ---------------------------------------------------------------------------------------

int TileRows::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TileRows::data(const QModelIndex &index, int role) const
{
    // An index past the end and any unknown role both answer an empty QVariant.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    switch (role) {
    case TitleRole:
        return r.title;
    case PosterRole:
        return r.poster;
    case DetailRole:
        return r.detail;
    case NewRole:
        return r.isNew;
    case IdRole:
        return r.id;
    case AgeRatingRole:
        return r.ageRating;
    default:
        return {};
    }
}

QHash<int, QByteArray> TileRows::roleNames() const
{
    // These are the names QML delegates bind to; IdRole is exposed as itemId, not id.
    return {{TitleRole, "title"}, {PosterRole, "poster"}, {DetailRole, "detail"}, {NewRole, "isNew"}, {IdRole, "itemId"},
            {AgeRatingRole, "ageRating"}};
}

void TileRows::show(const QList<Row> &rows)
{
    // Growing the same list only appends, so the built tiles (and the focus) stay.
    const qsizetype old = m_rows.size();
    // The new list counts as a growth only if every old row keeps its id, detail, new mark and age
    // rating. Title and poster are not compared.
    bool prefix = rows.size() >= old;
    for (qsizetype i = 0; prefix && i < old; ++i)
        prefix = rows[i].id == m_rows[i].id && rows[i].detail == m_rows[i].detail
              && rows[i].isNew == m_rows[i].isNew && rows[i].ageRating == m_rows[i].ageRating;
    // Example: 60 rows shown, 120 arrive whose first 60 match, so rows 60..119 are inserted and
    // the existing delegates keep their focus.
    if (prefix) {
        // An identical list emits nothing at all.
        if (rows.size() == old)
            return;
        beginInsertRows({}, int(old), int(rows.size() - 1));
        m_rows = rows;
        endInsertRows();
        return;
    }
    // A shorter list, or any changed row in the kept part, resets the whole model and rebuilds
    // every tile.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// --- page -------------------------------------------------------------------------------------

MoviesPageState::MoviesPageState(MoviesServices services, MoviePagePort *moviePage, QObject *parent)
    : QObject(parent), m_s(services), m_moviePage(moviePage), m_clock(services.clock ? services.clock : Clock::system())
{
    // The one client built from the line settings and failover; both the page load and the
    // catalogue check ask it for categories.
    m_client = m_s.sources.open(SourceConnection::fromSettings(m_s.settings.lines(), *m_s.sources.failover));
    const Preferences &prefs = m_s.profiles.preferences().prefs();
    // The stored index is clamped to the three VodSort values, so a stored 5 becomes 2.
    m_sort = VodSort(std::clamp(prefs.vodSortIndex, 0, 2));
    m_gridView = prefs.vodGridView;
    // A page starts with one preload budget of tiles; recompute resets it again on each real
    // change.
    m_shownCount = budget();
    m_openListTimer = m_clock->createTimer(this);
    m_openListTimer->setInterval(kOpenListLogMs);
    // While a long list stays open, this logs once per interval; recompute starts and stops the
    // timer.
    connect(m_openListTimer, &ClockTimer::timeout, this, [this] {
        if (m_alive)
            appendLog(QStringLiteral("vod: Liste offen"));
    });
    // Without a port no movie can open, so nothing needs to wait for it to close.
    if (m_moviePage)
        connect(m_moviePage, &MoviePagePort::closed, this, [this] {
            if (m_alive)
                emit focusRestoreRequested();
        });
}

MoviesPageState::~MoviesPageState()
{
    // Callbacks that test m_alive do nothing once it is false.
    m_alive = false;
}

const FilmFacts &MoviesPageState::facts() const
{
    // FilmFacts::none() stands in when the services carry none, so callers always get a reference.
    return m_s.facts ? *m_s.facts : FilmFacts::none();
}

int MoviesPageState::budget() const
{
    // With no budget object, pages show the smallest budget, kMin.
    return m_s.preload ? m_s.preload->value() : PreloadBudget::kMin;
}

qint64 MoviesPageState::nowMs() const
{
    return m_clock->nowMs();
}

QSet<QString> MoviesPageState::hiddenCategories() const
{
    return GridSection::hiddenCategories(m_s.categoryOrder, kSectionKey);
}

QVariantList MoviesPageState::categoriesVariant() const
{
    return GridSection::categoriesVariant(m_categories);
}

QVariant MoviesPageState::selectedCategoryVariant() const
{
    // A null QVariant tells QML that all categories are selected.
    return m_selected ? QVariant(*m_selected) : QVariant();
}

int MoviesPageState::resumeCount() const
{
    return m_s.profiles.history().continueWatchingMovies().size();
}

int MoviesPageState::watchlistCount() const
{
    return m_s.profiles.favourites().watchlistIds(kSectionKey).size();
}

QString MoviesPageState::sortLabel(int index) const
{
    const auto l = L::current();
    switch (VodSort(index)) {
    case VodSort::addedDesc:
        return l->sortRecentlyAdded();
    case VodSort::releaseDesc:
        return l->sortReleaseDate();
    case VodSort::alphabetical:
        break;
    }
    return l->sortAlphabetical();
}

QString MoviesPageState::countLine() const
{
    const auto l = L::current();
    QString line = l->moviesXOfY(visibleCount(), int(m_source.size()));
    // The hidden count is added only for the plain all-categories list, not in a category or the
    // new or continue view. Example: 3 movies in hidden categories append the hidden-categories
    // note for 3.
    if (!m_selected && !m_newView && !m_continueView) {
        const QSet<QString> hidden = hiddenCategories();
        if (!hidden.isEmpty()) {
            int n = 0;
            for (const Movie &m : m_source)
                if (m.categoryId && hidden.contains(*m.categoryId))
                    ++n;
            if (n > 0)
                line += QLatin1Char(' ') + l->moviesInHiddenCategories(n);
        }
    }
    return line + QStringLiteral(" • ") + sortLabel(int(m_sort));
}

QString MoviesPageState::statusText() const
{
    // On an error the status line stays empty and loadErrorText speaks instead. While loading, it
    // shows the selected category's name when known, else the generic loading text.
    if (m_loadError)
        return {};
    if (!m_loading)
        return {};
    if (m_selected)
        if (auto it = m_categoryNames.constFind(*m_selected); it != m_categoryNames.constEnd())
            return *it;
    return L::current()->loading();
}

QString MoviesPageState::loadErrorText() const
{
    if (!m_loadError)
        return {};
    return L::current()->errorLoading() + QStringLiteral(": ") + catalogueErrorText(*m_loadError);
}

QString MoviesPageState::emptyNotice() const
{
    const auto l = L::current();
    // A set m_kidsAllowed means the active profile restricts categories, so the empty notice is
    // the kids' one.
    return m_kidsAllowed ? l->moviesKidsNothing() : l->nothingFound();
}

// --- loading ------------------------------------------------------------------------------------

void MoviesPageState::open()
{
    // first = true makes the page run afterLoad once the list has arrived.
    loadPage(true);
}

void MoviesPageState::reload()
{
    // Reload really reloads: the remembered category lists go too, not only the whole list.
    m_s.pageLists.reset();
    m_s.movieList.clear();
    loadPage(false);
}

void MoviesPageState::loadPage(bool first)
{
    // Each page load takes a new number. If reload runs while open is still loading, open's
    // callbacks see 1 against 2 and drop their results.
    const quint64 generation = ++m_pageGeneration;
    m_loadState = Loading;
    m_errorText.clear();
    emit changed();
    QFuture<ProviderResult<QList<Category>>> categories = m_client->vodCategories();
    QPointer<MoviesPageState> self = this;
    whenFinished(categories, this, [this, generation, first](const ProviderResult<QList<Category>> &result) {
        if (generation != m_pageGeneration)
            return;
        if (!result.ok()) {
            m_loadState = Failed;
            m_errorText = L::current()->errorLoading() + QStringLiteral(": ") + catalogueErrorText(result.error);
            emit changed();
            return;
        }
        // Set only after a successful category fetch; checkCatalogue treats 0 as no load yet.
        m_loadedAtMs = nowMs();
        m_rawCategories = result.value;
        GridSection::Offered offered =
            GridSection::offeredCategories(m_s.categoryOrder, kSectionKey, result.value, m_s.profiles.list().activeProfile());
        m_categories = offered.categories;
        m_kidsAllowed = offered.kidsAllowed;
        m_categoryNames.clear();
        for (const Category &c : result.value)
            m_categoryNames.insert(c.id, c.name);
        // The profile's last category is restored only on the first load; later loads keep or
        // correct the current selection.
        m_selected = GridSection::selectionAfterLoad(m_selected, !m_restoredOnce, m_s.profiles.preferences().lastCategoryOf(kSectionKey),
                                                     m_categories);
        m_restoredOnce = true;
        // The new view needs the whole list, so it asks with no category.
        const bool whole = m_newView;
        whenFinished(m_s.pageLists.movies(whole ? std::nullopt : m_selected), this,
                     [this, generation, first, whole](const PageListCache::MovieList &list) {
                         if (generation != m_pageGeneration)
                             return;
                         if (!list.ok()) {
                             m_loadState = Failed;
                             m_errorText = L::current()->errorLoading() + QStringLiteral(": ") + catalogueErrorText(list.error);
                             emit changed();
                             return;
                         }
                         QHash<int, std::optional<QDateTime>> added;
                         for (const Movie &m : list.value)
                             added.insert(m.id, m.added);
                         const LineSettings &lines = m_s.settings.lines();
                         // The new-items store is keyed per line as host|user, and `whole` tells
                         // it whether the list covers the whole catalogue.
                         m_s.newItems.updateVod(added, lines.host + QLatin1Char('|') + lines.user, whole);
                         // newCount counts the movies whose added date passes isRecent; movies
                         // without an added date never count.
                         int recent = 0;
                         const qint64 now = nowMs();
                         for (const Movie &m : list.value)
                             if (m.added && isRecent(m.added->toMSecsSinceEpoch(), now))
                                 ++recent;
                         m_newCount = recent;
                         m_source = list.value;
                         // A new source version changes the memo key, and the sort keys built for
                         // the old list are cleared.
                         ++m_sourceVersion;
                         m_sortKeys.clear();
                         m_loadState = Ready;
                         recompute();
                         emit changed();
                         if (first)
                             afterLoad();
                     });
    });
}

void MoviesPageState::afterLoad()
{
    // Runs only on a live, ready page, so a failed first load triggers no check and no automatic
    // view.
    if (!m_alive || m_loadState != Ready)
        return;
    checkCatalogue();
    if (m_s.runs)
        m_s.runs->moviesLoaded(m_source);
    // With any resume entries the page opens in continue watching, with refresh on so that an
    // empty result falls back to the category.
    if (!m_continueView && !m_s.profiles.history().continueWatchingMovies().isEmpty())
        showContinueWatching(true);
}

void MoviesPageState::onSectionChanged(int section)
{
    // The catalogue check runs when this section becomes the shown one, and only once the page is
    // ready.
    if (section == kSection && m_loadState == Ready)
        checkCatalogue();
}

QFuture<void> MoviesPageState::checkCatalogue()
{
    const qint64 now = nowMs();
    // The reference is the last check, else the load time. Example: loaded at t, so nothing is
    // checked until t + 120000 ms.
    const qint64 reference = m_lastCheckMs.value_or(m_loadedAtMs);
    if (reference == 0 || !isStale(reference, now, kRecheckAfterMs))
        return readyFuture();
    // Stored before the request, so a second call within the interval returns at once even while
    // the first is pending.
    m_lastCheckMs = now;
    auto done = startedPromise<void>();
    QPointer<MoviesPageState> self = this;
    whenFinished(m_client->vodCategories(), this, [this, done](const ProviderResult<QList<Category>> &result) {
        // The promise finishes first, so waiting callers go on even if the page has gone or the
        // fetch failed.
        done->finish();
        if (!m_alive)
            return;
        if (!result.ok()) {
            appendLog(QStringLiteral("BESTAND Filme: Kategorien nicht geholt: ") + result.error.text);
            return;
        }
        // An empty answer is ignored rather than read as a changed catalogue.
        if (result.value.isEmpty())
            return;
        const bool changedCategories = !sameIdsAndNames(result.value, m_rawCategories);
        // A load older than an hour drops the caches without reloading, so the next load fetches
        // fresh lists.
        const bool old = isStale(m_loadedAtMs, nowMs(), kOldLoadMs);
        appendLog(QStringLiteral("BESTAND Filme verglichen, geaendert=")
                  + (changedCategories ? QStringLiteral("true") : QStringLiteral("false")));
        if (changedCategories || old) {
            m_s.pageLists.reset();
            m_s.movieList.clear();
        }
        if (changedCategories)
            loadPage(false);
    });
    return done->future();
}

// --- views --------------------------------------------------------------------------------------

void MoviesPageState::selectCategory(const QVariant &categoryId)
{
    // An invalid or null QVariant selects all categories.
    const std::optional<QString> id =
        categoryId.isValid() && !categoryId.isNull() ? std::optional<QString>(categoryId.toString()) : std::nullopt;
    // The bar's choice ends a special view; the retry of the status line does not.
    m_continueView = false;
    m_watchlistView = false;
    m_selected = id;
    retryCategory();
}

void MoviesPageState::retryCategory()
{
    emit scrollToTop();
    appendLog(QStringLiteral("vod: Kategorie=") + m_selected.value_or(QStringLiteral("ALLE")));
    // A new request number, so a slower answer to an earlier category is dropped in
    // takeCategoryLoad.
    const quint64 generation = ++m_requestGeneration;
    m_newView = false;
    m_shownCount = budget();
    m_loading = true;
    m_loadError.reset();
    // Stored as the profile's last category; the all choice is stored as an empty string.
    m_s.profiles.preferences().setLastCategory(kSectionKey, m_selected.value_or(QString()));
    // The current source is filtered under the new selection while the new list loads.
    recompute();
    emit changed();
    whenFinished(m_s.pageLists.movies(m_selected), this, [this, generation](const PageListCache::MovieList &result) {
        takeCategoryLoad(generation, result);
    });
}

void MoviesPageState::takeCategoryLoad(quint64 generation, const PageListCache::MovieList &result,
                                       const std::function<bool()> &stillWanted)
{
    if (!m_alive || generation != m_requestGeneration)
        return; // a newer request or a closed page: dropped without a word
    // An optional extra test from the caller; false drops the result like a stale generation.
    if (stillWanted && !stillWanted())
        return;
    // On failure the old source stays and m_loadError makes loadErrorText show.
    m_loading = false;
    if (result.ok()) {
        m_source = result.value;
        ++m_sourceVersion;
        m_sortKeys.clear();
    } else {
        m_loadError = result.error;
    }
    recompute();
    emit changed();
}

void MoviesPageState::showNew()
{
    m_newView = true;
    m_continueView = false;
    m_watchlistView = false;
    // The new view goes through the full page load because it needs the whole list, not a
    // category.
    loadPage(false);
}

void MoviesPageState::showContinueWatching(bool refresh)
{
    m_continueView = true;
    m_newView = false;
    m_watchlistView = false;
    loadRemembered(false, refresh);
}

void MoviesPageState::showWatchlist()
{
    m_watchlistView = true;
    m_newView = false;
    m_continueView = false;
    loadRemembered(true, false);
}

void MoviesPageState::loadRemembered(bool watchlist, bool refresh)
{
    m_loading = true;
    m_loadError.reset();
    recompute();
    emit changed();
    const quint64 generation = ++m_requestGeneration;
    QList<qint64> wanted;
    if (watchlist) {
        wanted = m_s.profiles.favourites().watchlistIds(kSectionKey).ids();
    } else {
        // Continue-watching ids are the first element of each history item.
        for (const auto &item : m_s.profiles.history().continueWatchingMovies().items())
            wanted << item.first;
    }
    whenFinished(m_s.remembered.loadMovieBookmarks(wanted), this,
                 [this, generation, watchlist, refresh](const RememberedLists::MovieList &result) {
                     if (!m_alive || generation != m_requestGeneration)
                         return;
                     // If the user left this view meanwhile, a successful result is dropped, but a
                     // failure still goes on to takeCategoryLoad.
                     const bool on = watchlist ? m_watchlistView : m_continueView;
                     if (result.ok() && !on)
                         return;
                     // refresh is on only when afterLoad opened the view, so only that automatic
                     // opening falls back when nothing is found.
                     if (result.ok() && refresh && result.value.isEmpty()) {
                         // Nothing to continue is in the catalogue any more: back to the category.
                         m_continueView = false;
                         m_loading = false;
                         recompute();
                         emit changed();
                         return;
                     }
                     takeCategoryLoad(generation, result);
                 });
}

void MoviesPageState::setQuery(const QString &text)
{
    // Trimmed first, so text differing only in outer spaces causes no recompute.
    const QString q = text.trimmed();
    if (q == m_query)
        return;
    m_query = q;
    recompute();
    emit changed();
}

void MoviesPageState::setSort(int index)
{
    m_sort = VodSort(std::clamp(index, 0, 2));
    // Only the sort is passed here; toggleGridView leaves the first two preferences unset and
    // passes only the grid flag.
    m_s.profiles.preferences().setViewPrefs(int(m_sort));
    recompute();
    emit changed();
}

void MoviesPageState::toggleGridView()
{
    // The list is unchanged, so only changed is emitted and nothing is recomputed.
    m_gridView = !m_gridView;
    m_s.profiles.preferences().setViewPrefs(std::nullopt, std::nullopt, m_gridView);
    emit changed();
}

// --- visible list -------------------------------------------------------------------------------

MovieViewInputs MoviesPageState::inputs() const
{
    MovieViewInputs in;
    using View = MovieViewInputs::View;
    // The flags are meant to be exclusive; if several were set, continue watching wins, then
    // watchlist, then new.
    in.view = m_continueView ? View::continueWatching
            : m_watchlistView ? View::watchlist
            : m_newView ? View::newItems
                        : View::category;
    in.query = m_query;
    in.categoryId = m_selected;
    in.sort = m_sort;
    in.hiddenCategories = hiddenCategories();
    in.kidsAllowed = m_kidsAllowed;
    in.maxAge = m_s.profiles.list().activeProfile().maxAgeRating;
    for (const auto &item : m_s.profiles.history().continueWatchingMovies().items())
        in.resumeChangedAt.insert(item.first, item.second.at);
    for (qint64 id : m_s.profiles.favourites().watchlistIds(kSectionKey).ids())
        in.watchlist.insert(id);
    in.nowMs = nowMs();
    return in;
}

void MoviesPageState::recompute(bool force)
{
    // The key leaves out the favourites and history, so callers that change those pass force. A
    // missing selection gets its own marker, distinct from any category id.
    const QString key = QStringList{QString::number(m_sourceVersion), m_query, m_selected.value_or(QStringLiteral("\x01")),
                                    QString::number(m_newView), QString::number(m_continueView),
                                    QString::number(m_watchlistView), QString::number(int(m_sort)),
                                    QString::number(m_dataVersion)}
                            .join(QLatin1Char('|'));
    if (!force && key == m_memoKey)
        return;
    m_memoKey = key;
    m_shownCount = budget();
    m_visible = visibleMovies(m_source, inputs(), facts(), m_sortKeys);
    // Lists above kLongListLog are logged with their sort, and the open-list timer keeps logging
    // while they stay.
    if (m_visible.size() > kLongListLog) {
        appendLog(QStringLiteral("vod: gefiltert %1 Eintraege (sortiert nach %2)").arg(m_visible.size()).arg(vodSortName(m_sort)));
        if (!m_openListTimer->isActive())
            m_openListTimer->start();
    } else {
        m_openListTimer->stop();
    }
    fillRows();
}

void MoviesPageState::fillRows()
{
    QList<TileRows::Row> rows;
    // Example: budget 120 and 50 visible movies give 50 rows.
    const int n = std::min<int>(m_shownCount, int(m_visible.size()));
    rows.reserve(n);
    const qint64 now = nowMs();
    for (int i = 0; i < n; ++i) {
        const Movie &m = m_visible[i];
        rows << TileRows::Row{m.id, m.name, m.poster.value_or(QString()), movieDetailLine(m, m_sort, facts()),
                              isRecent(m_s.newItems.movieFirstSeen(m.id), now), facts().ageRating(m.id).value_or(-1)};
    }
    m_rows.show(rows);
}

void MoviesPageState::nearEnd()
{
    // Example: 120 shown and 150 visible gives 180, so fillRows builds 150 rows and TileRows
    // appends the last 30.
    if (m_shownCount >= visibleCount())
        return;
    m_shownCount += kMoreTiles;
    fillRows();
    emit changed();
}

void MoviesPageState::pointerActivity()
{
    if (m_shownCount >= visibleCount())
        return;
    // Pointer use shows the whole list at once instead of growing in steps.
    m_shownCount = visibleCount();
    fillRows();
    emit changed();
}

// --- opening and menus ----------------------------------------------------------------------------

void MoviesPageState::pushMovie(const Movie &movie, bool autoplay)
{
    if (m_moviePage)
        m_moviePage->openMovie(movie, autoplay, m_categoryNames);
}

void MoviesPageState::openMovie(int index)
{
    if (index < 0 || index >= m_visible.size())
        return;
    pushMovie(m_visible[index], false);
}

bool MoviesPageState::isBookmarked(int index) const
{
    // An index out of range reads as not bookmarked.
    return index >= 0 && index < m_visible.size() && m_s.profiles.favourites().isBookmarked(kSectionKey, m_visible[index].id);
}

void MoviesPageState::toggleWatchlist(int index)
{
    if (index < 0 || index >= m_visible.size())
        return;
    m_s.profiles.favourites().toggleWatchlist(kSectionKey, m_visible[index].id);
    // Forced, because the memo key has no watchlist part; without it the watchlist view would keep
    // the removed movie.
    recompute(true);
    emit changed();
}

void MoviesPageState::continueWatching(int index)
{
    if (index >= 0 && index < m_visible.size())
        pushMovie(m_visible[index], true);
}

void MoviesPageState::removeResume(const Movie &movie)
{
    m_s.profiles.history().removeMovieResume(movie.id, movie.name, movie.year);
}

void MoviesPageState::playFromStart(int index)
{
    if (index < 0 || index >= m_visible.size())
        return;
    // A copy, because recompute replaces m_visible and a reference into it would dangle before
    // pushMovie.
    const Movie movie = m_visible[index];
    removeResume(movie);
    recompute(true);
    emit changed();
    pushMovie(movie, true);
}

void MoviesPageState::removeFromContinueWatching(int index)
{
    if (index < 0 || index >= m_visible.size())
        return;
    removeResume(m_visible[index]);
    recompute(true);
    emit changed();
}

MoviesPageState *MoviesScreenPorts::makeScreen(QObject *owner)
{
    // Each call makes a new page parented to owner, built from the services as they stand now, so
    // a budget set later applies to it.
    return new MoviesPageState(m_services, m_moviePage, owner);
}
