/*
 * Drives the series page: it loads categories and a series list, keeps the view state (category,
 * new, continue watching, watchlist, query, sort) and turns it into tile rows. loadPage fetches
 * categories, then the list for the selection; fetchSelected and loadRemembered fetch later lists
 * through applyLoad. Each async answer is checked against a generation counter and m_alive, so an
 * answer overtaken by a newer request is dropped. recompute builds the visible list through
 * visibleSeries, memoised on a key, and fillRows shows only its first m_shownCount entries, which
 * nearEnd and pointerActivity grow. Age-rating progress triggers a throttled kids refresh.
 */
#include "vod/serieslistpage.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "diagnostics/performancelevel.h"
#include "l10n/l.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/kidsfilter.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/livecatalogue.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedlists.h"

namespace {
// One key serves this page's category order, last category and watchlist ids.
const QString kSectionKey = QStringLiteral("series");

// An invalid or null value means no category, so visibleSeries filters only by hidden categories.
std::optional<QString> categoryOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}
} // namespace

SeriesListPageState::SeriesListPageState(SeriesListServices services, SeriesPagePort *seriesPage, QObject *parent)
    : QObject(parent), m_s(services), m_seriesPage(seriesPage), m_clock(services.clock ? services.clock : Clock::system())
{
    m_client = m_s.sources.open(SourceConnection::fromSettings(m_s.settings.lines(), *m_s.sources.failover));
    const Preferences &prefs = m_s.profiles.preferences().prefs();
    // A stored index outside 0..2 is clamped, so 5 becomes 2.
    m_sort = SeriesSort(std::clamp(prefs.seriesSortIndex, 0, 2));
    m_gridView = prefs.seriesGridView;
    m_shownCount = budget();
    // This single-shot timer carries the trailing kids refresh that onCollectorProgress schedules.
    m_kidsTrailing = m_clock->createTimer(this);
    m_kidsTrailing->setSingleShot(true);
    connect(m_kidsTrailing, &ClockTimer::timeout, this, [this] { onCollectorProgress(); });
    // Focus is restored when the series page closes, but only while this state is alive.
    if (m_seriesPage)
        connect(m_seriesPage, &SeriesPagePort::closed, this, [this] {
            if (m_alive)
                emit focusRestoreRequested();
        });
    if (m_s.ageRatings)
        connect(m_s.ageRatings, &AgeRatingProgress::progressed, this, [this] { onCollectorProgress(); });
}

SeriesListPageState::~SeriesListPageState()
{
    m_alive = false;
}

const FilmFacts &SeriesListPageState::facts() const
{
    return m_s.facts ? *m_s.facts : FilmFacts::none();
}

// Without a preload service the first slice is PreloadBudget::kMin tiles.
int SeriesListPageState::budget() const
{
    return m_s.preload ? m_s.preload->value() : PreloadBudget::kMin;
}

qint64 SeriesListPageState::nowMs() const
{
    return m_clock->nowMs();
}

QSet<QString> SeriesListPageState::hiddenCategories() const
{
    return GridSection::hiddenCategories(m_s.categoryOrder, kSectionKey);
}

QVariantList SeriesListPageState::categoriesVariant() const
{
    return GridSection::categoriesVariant(m_categories);
}

QVariant SeriesListPageState::selectedCategoryVariant() const
{
    return m_selected ? QVariant(*m_selected) : QVariant();
}

int SeriesListPageState::resumeCount() const
{
    return m_s.profiles.history().seriesInProgress().size();
}

int SeriesListPageState::watchlistCount() const
{
    return m_s.profiles.favourites().watchlistIds(kSectionKey).size();
}

int SeriesListPageState::newCount()
{
    // newSeriesCount walks the whole source, so its result is kept until this key changes. The key
    // holds source version, source size, allowed-category count (-1 without a kids profile) and
    // hidden count, for example "4|120|-1|2".
    const QString key = QStringList{QString::number(m_sourceVersion), QString::number(m_source.size()),
                                    QString::number(m_kidsAllowed ? int(m_kidsAllowed->size()) : -1),
                                    QString::number(hiddenCategories().size())}
                            .join(QLatin1Char('|'));
    if (key != m_newCountKey) {
        m_newCountKey = key;
        m_newCount = newSeriesCount(m_source, inputs(), facts());
    }
    return m_newCount;
}

QString SeriesListPageState::sortLabel(int index) const
{
    const auto l = L::current();
    // An index outside the known sorts falls through to the alphabetical label.
    switch (SeriesSort(index)) {
    case SeriesSort::yearDesc:
        return l->sortYearNewestFirst();
    case SeriesSort::ratingDesc:
        return l->sortRating();
    case SeriesSort::alphabetical:
        break;
    }
    return l->sortAlphabetical();
}

QString SeriesListPageState::countLine() const
{
    return L::current()->seriesXOfY(visibleCount(), int(m_source.size()));
}

QString SeriesListPageState::statusText() const
{
    // The loading text is hidden once a category fetch has failed, so the error text stands alone.
    return m_loading && !m_loadError ? L::current()->loading() : QString();
}

QString SeriesListPageState::loadErrorText() const
{
    if (!m_loadError)
        return {};
    return L::current()->errorLoading() + QStringLiteral(": ") + catalogueErrorText(*m_loadError);
}

QString SeriesListPageState::emptyNotice() const
{
    const auto l = L::current();
    return m_kidsAllowed ? l->seriesKidsNothing() : l->nothingFound();
}

// --- loading ------------------------------------------------------------------------------------

void SeriesListPageState::open()
{
    loadPage(true);
}

void SeriesListPageState::reload()
{
    // Views, selection and query stay; the new page load replaces the current list.
    loadPage(false);
}

void SeriesListPageState::loadPage(bool first)
{
    // Each page load takes a new generation; both callbacks below drop their answer if another
    // page load started meanwhile.
    const quint64 generation = ++m_pageGeneration;
    m_loadState = Loading;
    m_errorText.clear();
    emit changed();
    // Categories come first: the list request needs the selection, which is only known after the
    // offered categories are computed.
    whenFinished(m_client->seriesCategories(), this, [this, generation, first](const ProviderResult<QList<Category>> &result) {
        if (!m_alive || generation != m_pageGeneration)
            return;
        if (!result.ok()) {
            m_loadState = Failed;
            m_errorText = L::current()->errorLoading() + QStringLiteral(": ") + catalogueErrorText(result.error);
            emit changed();
            return;
        }
        // checkCatalogue measures staleness from this time until its first check.
        m_loadedAtMs = nowMs();
        m_rawCategories = result.value;
        GridSection::Offered offered =
            GridSection::offeredCategories(m_s.categoryOrder, kSectionKey, result.value, m_s.profiles.list().activeProfile());
        m_categories = offered.categories;
        // The offer also yields the kids profile's allowed categories; when unset, no kids rules
        // apply.
        m_kidsAllowed = offered.kidsAllowed;
        m_categoryNames.clear();
        for (const Category &c : result.value)
            m_categoryNames.insert(c.id, c.name);
        // Only the first load asks selectionAfterLoad to restore the remembered category; later
        // loads pass false.
        m_selected = GridSection::selectionAfterLoad(m_selected, !m_restoredOnce, m_s.profiles.preferences().lastCategoryOf(kSectionKey),
                                                     m_categories);
        m_restoredOnce = true;
        whenFinished(m_s.pageLists.series(m_selected), this,
                     [this, generation, first](const PageListCache::SeriesList &list) {
                         if (!m_alive || generation != m_pageGeneration)
                             return;
                         if (!list.ok()) {
                             m_loadState = Failed;
                             m_errorText = L::current()->errorLoading() + QStringLiteral(": ")
                                         + catalogueErrorText(list.error);
                             emit changed();
                             return;
                         }
                         // Each series' change mark is noted under a host|user key, so first-seen
                         // times stay apart per account.
                         QHash<int, QString> changes;
                         for (const Series &s : list.value)
                             changes.insert(s.id, s.lastModified);
                         const LineSettings &lines = m_s.settings.lines();
                         m_s.newItems.noteSeries(changes, lines.host + QLatin1Char('|') + lines.user);
                         m_source = list.value;
                         // A new source version and an empty sort-key cache make the next
                         // recompute rebuild the list and its title keys.
                         ++m_sourceVersion;
                         m_sortKeys.clear();
                         m_loadState = Ready;
                         recompute();
                         emit changed();
                         // Only open() runs afterLoad; a reload after a catalogue change does not.
                         if (first)
                             afterLoad();
                     });
    });
}

void SeriesListPageState::afterLoad()
{
    // Runs the catalogue check, reports the list, and opens continue watching when history has
    // series in progress. Passing true leaves that view again if none of them is in the catalogue.
    if (!m_alive || m_loadState != Ready)
        return;
    checkCatalogue();
    if (m_s.runs)
        m_s.runs->seriesLoaded(m_source);
    if (!m_continueView && !m_s.profiles.history().seriesInProgress().isEmpty())
        showContinueWatching(true);
}

void SeriesListPageState::onSectionChanged(int section)
{
    // The section is kept so kids refreshes rebuild only while this section is shown.
    m_shownSection = section;
    if (section == kSection && m_loadState == Ready)
        checkCatalogue();
}

QFuture<void> SeriesListPageState::checkCatalogue()
{
    const qint64 now = nowMs();
    // Staleness is measured from the last check, or from the page load before any check; with
    // neither, nothing is fetched.
    const std::optional<qint64> reference = m_lastCheckMs ? m_lastCheckMs : m_loadedAtMs;
    if (!reference || !isStale(reference, kRecheckAfterMs, now))
        return readyFuture();
    // This is set before the request, so calls made while it runs see a fresh check and fetch
    // nothing more.
    m_lastCheckMs = now;
    auto done = startedPromise<void>();
    whenFinished(m_client->seriesCategories(), this, [this, done](const ProviderResult<QList<Category>> &result) {
        // The future finishes for every answer, even a failed one or one that arrives after the
        // page closed.
        done->finish();
        if (!result.ok()) {
            appendLog(QStringLiteral("BESTAND Serien: Kategorien nicht geholt: ") + result.error.text);
            return;
        }
        if (!m_alive || result.value.isEmpty())
            return;
        // A change in category ids or names, or a load older than kOldLoadMs, empties the page
        // cache. Only a category change reloads, with first false, so afterLoad is not run again.
        const bool changedCategories = !sameIdsAndNames(result.value, m_rawCategories);
        const bool old = isStale(m_loadedAtMs, kOldLoadMs, nowMs());
        appendLog(QStringLiteral("BESTAND Serien verglichen, geaendert=")
                  + (changedCategories ? QStringLiteral("true") : QStringLiteral("false")));
        if (changedCategories || old)
            m_s.pageLists.reset();
        if (changedCategories)
            reload();
    });
    return done->future();
}

// --- views --------------------------------------------------------------------------------------

void SeriesListPageState::selectCategory(const QVariant &categoryId)
{
    m_newView = false;
    m_continueView = false;
    m_watchlistView = false;
    emit changed();
    m_selected = categoryOf(categoryId);
    fetchSelected();
}

void SeriesListPageState::retryCategory()
{
    fetchSelected();
}

void SeriesListPageState::fetchSelected()
{
    emit scrollToTop();
    // A new request generation drops any category or remembered load still running.
    const quint64 generation = ++m_requestGeneration;
    m_shownCount = budget();
    m_loading = true;
    m_loadError.reset();
    m_s.profiles.preferences().setLastCategory(kSectionKey, m_selected.value_or(QString()));
    // Recomputing now shows the current source filtered to the new selection until the fetch
    // answers.
    recompute();
    emit changed();
    whenFinished(m_s.pageLists.series(m_selected), this, [this, generation](const PageListCache::SeriesList &result) {
        applyLoad(generation, result);
    });
}

void SeriesListPageState::applyLoad(quint64 generation, const PageListCache::SeriesList &result,
                                    const std::function<bool()> &stillWanted)
{
    if (!m_alive || generation != m_requestGeneration)
        return; // a newer request or a closed page: dropped without a word
    // When given, stillWanted can still drop an answer whose generation matches.
    if (stillWanted && !stillWanted())
        return;
    m_loading = false;
    // On failure the previous source stays and only m_loadError is set, so recompute keeps the old
    // list.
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

void SeriesListPageState::showNew()
{
    // Filters the current list: nothing is loaded.
    m_newView = true;
    // The request generation is not bumped here, so a running category fetch still lands; the view
    // flags decide what is shown.
    m_continueView = false;
    m_watchlistView = false;
    recompute();
    emit changed();
}

void SeriesListPageState::showContinueWatching(bool leaveWhenEmpty)
{
    m_continueView = true;
    m_newView = false;
    m_watchlistView = false;
    loadRemembered(false, leaveWhenEmpty);
}

void SeriesListPageState::showWatchlist()
{
    m_watchlistView = true;
    m_newView = false;
    m_continueView = false;
    loadRemembered(true, false);
}

void SeriesListPageState::loadRemembered(bool watchlist, bool leaveWhenEmpty)
{
    m_loading = true;
    m_loadError.reset();
    const quint64 generation = ++m_requestGeneration;
    recompute();
    emit changed();
    QList<qint64> wanted;
    // Ids come in watchlist or history order.
    if (watchlist) {
        wanted = m_s.profiles.favourites().watchlistIds(kSectionKey).ids();
    } else {
        for (const auto &item : m_s.profiles.history().seriesInProgress().items())
            wanted << item.first;
    }
    whenFinished(m_s.remembered.loadRememberedSeries(wanted), this,
                 [this, generation, watchlist, leaveWhenEmpty](const RememberedLists::SeriesList &result) {
                     if (!m_alive || generation != m_requestGeneration)
                         return;
                     // The generation alone misses a switch to the new view, since showNew bumps
                     // none, so the view flag is checked too.
                     const bool on = watchlist ? m_watchlistView : m_continueView;
                     if (!on)
                         return;
                     // Only a successful empty answer leaves the view. m_source is untouched, so
                     // the category view returns over the list loaded before.
                     if (result.ok() && leaveWhenEmpty && result.value.isEmpty()) {
                         // Nothing to continue is in the catalogue any more: back to the category.
                         m_continueView = false;
                         m_loading = false;
                         recompute();
                         emit changed();
                         return;
                     }
                     // Otherwise the remembered series replace m_source, and countLine counts
                     // against them.
                     applyLoad(generation, result);
                 });
}

void SeriesListPageState::setQuery(const QString &text)
{
    const QString q = text.trimmed();
    // A change in leading or trailing spaces alone never triggers a rebuild.
    if (q == m_query)
        return;
    m_query = q;
    recompute();
    emit changed();
}

void SeriesListPageState::setSort(int index)
{
    m_sort = SeriesSort(std::clamp(index, 0, 2));
    recompute();
    emit changed();
    m_s.profiles.preferences().setViewPrefs(std::nullopt, int(m_sort));
}

void SeriesListPageState::toggleGridView()
{
    // Tile rows do not depend on the layout, so nothing is recomputed.
    m_gridView = !m_gridView;
    emit changed();
    m_s.profiles.preferences().setViewPrefs(std::nullopt, std::nullopt, std::nullopt, m_gridView);
}

// --- visible list -------------------------------------------------------------------------------

SeriesViewInputs SeriesListPageState::inputs() const
{
    SeriesViewInputs in;
    using View = SeriesViewInputs::View;
    // When several view flags are set, continue watching wins over watchlist, which wins over new.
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
    // Progress times and watchlist ids are copied fresh on every call.
    for (const auto &item : m_s.profiles.history().seriesInProgress().items())
        in.progressAt.insert(item.first, item.second.at);
    for (qint64 id : m_s.profiles.favourites().watchlistIds(kSectionKey).ids())
        in.watchlist.insert(id);
    in.newItems = &m_s.newItems;
    in.nowMs = nowMs();
    return in;
}

void SeriesListPageState::recompute(bool force)
{
    // The key holds source version, query, selection ("\x01" when there is none, to keep it apart
    // from an empty id), view flags, sort and the kids refresh counter. Hidden categories, kids
    // permissions, progress and watchlist are not in it; callers that change progress or the
    // watchlist pass force.
    const QString key = QStringList{QString::number(m_sourceVersion), m_query, m_selected.value_or(QStringLiteral("\x01")),
                                    QString::number(m_newView), QString::number(m_continueView),
                                    QString::number(m_watchlistView), QString::number(int(m_sort)),
                                    QString::number(m_kidsRefresh)}
                            .join(QLatin1Char('|'));
    if (!force && key == m_memoKey)
        return;
    m_memoKey = key;
    // Each rebuild starts again from one budget of tiles.
    m_shownCount = budget();
    m_visible = visibleSeries(m_source, inputs(), facts(), m_sortKeys);
    fillRows();
}

void SeriesListPageState::fillRows()
{
    QList<TileRows::Row> rows;
    const int n = std::min<int>(m_shownCount, int(m_visible.size()));
    rows.reserve(n);
    // isNewSeries reads only newItems and nowMs, so the other inputs stay at their defaults.
    const SeriesViewInputs in{.newItems = &m_s.newItems, .nowMs = nowMs()};
    for (int i = 0; i < n; ++i) {
        const Series &s = m_visible[i];
        // An age rating of -1 marks a series without a known rating.
        rows << TileRows::Row{s.id, s.name, s.cover.value_or(QString()), seriesInfoLine(s), isNewSeries(s, in),
                              facts().seriesAgeRating(s.id).value_or(-1)};
    }
    m_rows.show(rows);
}

void SeriesListPageState::nearEnd()
{
    // Grows the shown slice by kMoreTiles; once every visible series is shown it does nothing.
    if (m_shownCount >= visibleCount())
        return;
    m_shownCount += kMoreTiles;
    fillRows();
    emit changed();
}

void SeriesListPageState::pointerActivity()
{
    // Pointer use shows the whole visible list at once instead of growing it in steps.
    if (m_shownCount >= visibleCount())
        return;
    m_shownCount = visibleCount();
    fillRows();
    emit changed();
}

void SeriesListPageState::onCollectorProgress()
{
    if (!m_alive)
        return;
    const qint64 now = m_clock->monotonicMs();
    // Refreshes at most once per kKidsRefreshSpacingMs on the monotonic clock. With a spacing of
    // 1000 ms and the last refresh 300 ms ago, the timer starts for 700 ms and its timeout calls
    // here again.
    if (m_lastKidsRefreshMs && now - *m_lastKidsRefreshMs < kKidsRefreshSpacingMs) {
        // Too soon: one trailing refresh once the spacing has passed, so the last ratings of a
        // run still reach the list.
        if (!m_kidsTrailing->isActive())
            m_kidsTrailing->start(kKidsRefreshSpacingMs - (now - *m_lastKidsRefreshMs));
        return;
    }
    m_kidsTrailing->stop();
    m_lastKidsRefreshMs = now;
    // Without a kids profile the list is not rebuilt, though the refresh stamp is still taken.
    if (!m_kidsAllowed)
        return;
    ++m_kidsRefresh;
    // Off screen, the bumped counter alone changes the memo key, so the next recompute rebuilds.
    if (m_shownSection == kSection) {
        recompute();
        emit changed();
    }
}

// --- opening and sheets ---------------------------------------------------------------------------

void SeriesListPageState::openSeries(int index)
{
    // Indexes count into the whole visible list, not only the shown rows; both flags stay off
    // here, continueWatching sets the first and playFromStart the second.
    if (m_seriesPage && index >= 0 && index < m_visible.size())
        m_seriesPage->openSeries(m_visible[index], false, false);
}

void SeriesListPageState::continueWatching(int index)
{
    if (m_seriesPage && index >= 0 && index < m_visible.size())
        m_seriesPage->openSeries(m_visible[index], true, false);
}

void SeriesListPageState::showAllEpisodes(int index)
{
    openSeries(index);
}

void SeriesListPageState::playFromStart(int index)
{
    if (m_seriesPage && index >= 0 && index < m_visible.size())
        m_seriesPage->openSeries(m_visible[index], false, true);
}

bool SeriesListPageState::isBookmarked(int index) const
{
    // An out-of-range index counts as not bookmarked.
    return index >= 0 && index < m_visible.size() && m_s.profiles.favourites().isBookmarked(kSectionKey, m_visible[index].id);
}

void SeriesListPageState::toggleWatchlist(int index)
{
    if (index < 0 || index >= m_visible.size())
        return;
    m_s.profiles.favourites().toggleWatchlist(kSectionKey, m_visible[index].id);
    if (!m_alive)
        return;
    // Watchlist membership is not in the memo key, so the rebuild is forced.
    recompute(true);
    emit changed();
}

void SeriesListPageState::removeFromContinueWatching(int index)
{
    if (index < 0 || index >= m_visible.size())
        return;
    // Progress is removed by id, name and year; the forced rebuild then drops the series from
    // continue watching.
    const Series series = m_visible[index];
    m_s.profiles.history().removeSeriesProgress(series.id, series.name, series.year);
    if (!m_alive)
        return;
    recompute(true);
    emit changed();
}

SeriesListPageState *SeriesScreenPorts::makeScreen(QObject *owner)
{
    // The new state is a QObject child of owner, which deletes it.
    return new SeriesListPageState(m_services, m_seriesPage, owner);
}
