/*
 * Turns the search backend's per-area answers into what the search page and the genre page show.
 * Typing is debounced. Each search run bumps a generation and asks every area separately, and
 * answers from an older run are dropped. The answers fill the per-area hits, failures and genre
 * counts, and the sections, chips and texts are all derived from that state on demand. A chosen
 * genre chip narrows only the movie and series hits. A genre page loads one genre's movies and
 * then its series.
 */
#include "metadata/search/searchpage.h"

#include "core/clock.h"
#include "core/futures.h"
#include "l10n/l.h"

#include <algorithm>

// Falls through to an empty string for a value outside the six areas.
QString searchAreaLabel(SearchArea area)
{
    const auto l = L::current();
    switch (area) {
    case SearchArea::vod:
        return l->sectionVod();
    case SearchArea::series:
        return l->sectionSeries();
    case SearchArea::live:
        return l->sectionLive();
    case SearchArea::mediathek:
        return l->sectionMediathek();
    case SearchArea::private_:
        return l->sectionLibrary();
    case SearchArea::recordings:
        return l->sectionRecordings();
    }
    return {};
}

QString searchAreaIcon(SearchArea area)
{
    // Indexed by the area's integer value, so this order must follow SearchArea's six values.
    static const char *names[] = {"movie", "series", "live", "mediathek", "private", "recordings"};
    return QString::fromLatin1(names[int(area)]);
}

namespace {
QVariantMap tileOf(const SearchResult &hit, int index)
{
    // The subtitle always starts with the area's label, and the hit's own subtitle is appended
    // only when it has text.
    QString subtitle = searchAreaLabel(hit.area);
    if (hit.subtitle && !hit.subtitle->isEmpty())
        subtitle += QStringLiteral("  ·  ") + *hit.subtitle;
    // The index is the hit's position in the area's shown list, which openHit uses to find it
    // again.
    return {{QStringLiteral("title"), hit.title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("image"), hit.imageUrl.value_or(QString())},
            {QStringLiteral("icon"), searchAreaIcon(hit.area)},
            {QStringLiteral("index"), index}};
}

// A failed area gets only its bare label, no tiles and failed set. Otherwise the header carries
// the full hit count, only the first `shown` tiles are built, and "more" counts the rest: 25 hits
// with shown 10 give 10 tiles and a "more" of 15.
QVariantMap sectionOf(SearchArea area, const QList<SearchResult> &hits, std::optional<QString> failure, int shown)
{
    QVariantMap m{{QStringLiteral("area"), int(area)},
                  {QStringLiteral("icon"), searchAreaIcon(area)},
                  {QStringLiteral("label"), searchAreaLabel(area)}};
    if (failure) {
        m.insert(QStringLiteral("header"), searchAreaLabel(area));
        m.insert(QStringLiteral("failed"), true);
        m.insert(QStringLiteral("tiles"), QVariantList{});
        return m;
    }
    m.insert(QStringLiteral("header"), L::current()->nameWithCount(searchAreaLabel(area), int(hits.size())));
    m.insert(QStringLiteral("failed"), false);
    QVariantList tiles;
    const int n = std::min(int(hits.size()), shown);
    for (int i = 0; i < n; ++i)
        tiles << tileOf(hits[i], i);
    m.insert(QStringLiteral("tiles"), tiles);
    if (hits.size() > shown)
        m.insert(QStringLiteral("more"), L::current()->searchMoreHits(int(hits.size()) - shown, searchAreaLabel(area)));
    return m;
}

QString labelsOf(const QList<SearchArea> &areas)
{
    QStringList labels;
    for (SearchArea a : areas)
        labels << searchAreaLabel(a);
    // Labels are joined in the order of the given list.
    return labels.join(QStringLiteral(", "));
}
} // namespace

// --- search page --------------------------------------------------------------------------

SearchResultsPageState::SearchResultsPageState(SearchBackend &search, SearchOpenPort &open, Clock &clock,
                                               QObject *parent)
    : QObject(parent), m_search(search), m_open(open), m_debounce(clock.createTimer(this))
{
    m_debounce->setSingleShot(true);
    // Each keystroke overwrites m_pendingText and restarts the timer, so only the text standing
    // when typing pauses is searched.
    connect(m_debounce, &ClockTimer::timeout, this, [this] { runSearch(m_pendingText); });
}

SearchResultsPageState::~SearchResultsPageState() = default;

void SearchResultsPageState::textChanged(const QString &text)
{
    // Stopped first, so a text cut below the minimum also cancels a search still waiting.
    m_debounce->stop();
    const QString trimmed = text.trimmed();
    // The length is measured after trimming: "ab " searches "ab", while " a" goes to the start
    // view.
    if (trimmed.size() >= SearchCatalogue::kMinQueryLength) {
        m_pendingText = trimmed;
        m_debounce->start(kDebounceMs);
        return;
    }
    // Below the minimum: the start view at once, and a newer generation so that answers
    // still on their way are dropped.
    ++m_generation;
    m_query = trimmed;
    m_selectedGenre.reset();
    m_results.clear();
    m_genreCounts.clear();
    m_genreHits.clear();
    m_running.clear();
    m_failures.clear();
    emit changed();
}

void SearchResultsPageState::submit(const QString &text)
{
    m_debounce->stop();
    // Enter skips the debounce; a too-short text changes nothing at all.
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= SearchCatalogue::kMinQueryLength)
        runSearch(trimmed);
}

void SearchResultsPageState::refresh()
{
    // Re-runs the current query only when it is a real query, not the start view's short text.
    if (m_query.size() >= SearchCatalogue::kMinQueryLength)
        runSearch(m_query);
}

void SearchResultsPageState::runSearch(const QString &q)
{
    // Every answer callback compares against this run number, so answers to earlier runs or to
    // cleared text are ignored.
    const int run = ++m_generation;
    m_query = q;
    m_results.clear();
    m_genreCounts.clear();
    m_genreHits.clear();
    m_failures.clear();
    // All areas count as running until each one's answer removes it.
    m_running = allSearchAreas();
    emit changed();
    QPointer<SearchResultsPageState> self = this;
    for (SearchArea area : allSearchAreas()) {
        whenFinished(m_search.search(area, q), this, [self, run, area](const SearchAnswer &answer) {
            // A stale or superseded answer leaves the state untouched.
            if (!self || self->m_generation != run || answer.superseded)
                return;
            self->m_running.removeAll(area);
            // An answer that is ok but empty only stops the area running, so the area gets no
            // section.
            if (!answer.ok()) {
                self->m_failures.insert(int(area), *answer.error);
            } else if (!answer.hits.isEmpty()) {
                self->m_results.insert(int(area), answer.hits);
                self->m_genreCounts.insert(int(area), answer.genreCounts);
                // Applies an already chosen genre to hits that arrive after the chip was picked.
                self->refilter(area);
            }
            emit self->changed();
        });
    }
}

QList<SearchResult> SearchResultsPageState::shownHits(SearchArea area) const
{
    // With a genre chosen, areas other than movies and series have no filtered list and so show
    // nothing.
    if (!m_selectedGenre)
        return m_results.value(int(area));
    return m_genreHits.value(int(area));
}

void SearchResultsPageState::refilter(SearchArea area)
{
    m_genreHits.remove(int(area));
    // The old filtered list is always dropped first, so clearing the genre leaves no leftovers.
    if (!m_selectedGenre || (area != SearchArea::vod && area != SearchArea::series))
        return;
    QList<SearchResult> out;
    for (const SearchResult &hit : m_results.value(int(area)))
        if (m_search.genreKeysOf(hit).contains(*m_selectedGenre))
            out << hit;
    m_genreHits.insert(int(area), out);
}

QString SearchResultsPageState::genreName(const QString &key) const
{
    // Falls back to the raw key when the index is not loaded or lacks the key.
    if (m_index)
        if (const GenreIndexEntry *e = m_index->find(key))
            return e->name;
    return key;
}

QVariantList SearchResultsPageState::sections() const
{
    QVariantList out;
    if (startView())
        return out;
    for (SearchArea area : allSearchAreas()) {
        // In genre mode only movies and series get sections.
        if (m_selectedGenre && area != SearchArea::vod && area != SearchArea::series)
            continue;
        // A failure takes precedence over hits, and areas with no hits get no section.
        if (m_failures.contains(int(area))) {
            out << sectionOf(area, {}, m_failures.value(int(area)), kShownPerArea);
            continue;
        }
        const QList<SearchResult> hits = shownHits(area);
        if (!hits.isEmpty())
            out << sectionOf(area, hits, std::nullopt, kShownPerArea);
    }
    return out;
}

QVariantList SearchResultsPageState::chips() const
{
    if (startView())
        return {};
    // The answers counted their hits' keys; equal counts end up in key order below.
    QHash<QString, int> counts;
    // Counts from movies and series are summed per key.
    for (SearchArea area : {SearchArea::vod, SearchArea::series}) {
        const QHash<QString, int> areaCounts = m_genreCounts.value(int(area));
        for (auto it = areaCounts.begin(); it != areaCounts.end(); ++it)
            counts[it.key()] += it.value();
    }
    QStringList order = counts.keys();
    // A chosen genre missing from the counts still gets a chip with count 0, so it can be
    // unselected.
    if (m_selectedGenre && !counts.contains(*m_selectedGenre)) {
        counts.insert(*m_selectedGenre, 0);
        order << *m_selectedGenre;
    }
    // Sorted by key first, then stably by count descending, so equal counts stay in key order:
    // drama 3, action 3, comedy 5 gives comedy, action, drama.
    std::sort(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(), [&counts](const QString &a, const QString &b) {
        return counts.value(a) > counts.value(b);
    });
    QVariantList out;
    for (const QString &key : order)
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), L::current()->nameWithCount(genreName(key), counts.value(key))},
                           {QStringLiteral("selected"), m_selectedGenre && *m_selectedGenre == key}};
    return out;
}

QString SearchResultsPageState::nothingFoundText() const
{
    // Shown only once every area has answered, none failed and every stored list is empty.
    if (startView() || !m_running.isEmpty() || !m_failures.isEmpty())
        return {};
    for (auto it = m_results.begin(); it != m_results.end(); ++it)
        if (!it->isEmpty())
            return {};
    return L::current()->searchNothingFound(m_query);
}

QString SearchResultsPageState::noGenreResultsText() const
{
    // Stays quiet while answers are still arriving, or when the plain "nothing found" text already
    // applies.
    if (startView() || !m_selectedGenre || !m_running.isEmpty() || !nothingFoundText().isEmpty())
        return {};
    if (!sections().isEmpty())
        return {};
    return L::current()->noResultsInGenre(genreName(*m_selectedGenre));
}

QString SearchResultsPageState::runningText() const
{
    if (startView() || m_running.isEmpty())
        return {};
    return L::current()->searchRunning(labelsOf(m_running));
}

QString SearchResultsPageState::startText() const
{
    return L::current()->searchMinLetters(SearchCatalogue::kMinQueryLength) + QLatin1Char('\n')
           + L::current()->searchSearchingIn(labelsOf(m_search.searchedAreas()));
}

QString SearchResultsPageState::coverageText() const
{
    // Shown only when some movies have no genre.
    if (!m_index || m_index->moviesWithGenre >= m_index->movieCount)
        return {};
    return L::current()->genreCoverage(m_index->moviesWithGenre, m_index->movieCount);
}

QVariantList SearchResultsPageState::genreButtons() const
{
    QVariantList out;
    if (!m_index)
        return out;
    for (int i = 0; i < m_index->entries.size(); ++i) {
        const GenreIndexEntry &e = m_index->entries[i];
        // The index is the entry's position, which openGenre uses to find it.
        out << QVariantMap{{QStringLiteral("label"), L::current()->nameWithCount(e.name, e.total())},
                           {QStringLiteral("index"), i}};
    }
    return out;
}

void SearchResultsPageState::chooseChip(const QString &key)
{
    // Choosing the chosen chip again clears the genre.
    if (m_selectedGenre && *m_selectedGenre == key)
        m_selectedGenre.reset();
    else
        m_selectedGenre = key;
    refilter(SearchArea::vod);
    refilter(SearchArea::series);
    emit changed();
}

void SearchResultsPageState::openHit(int area, int index)
{
    // Area and index address shownHits, matching the tiles' own index.
    if (area < 0 || area >= kSearchAreaCount)
        return;
    const QList<SearchResult> hits = shownHits(SearchArea(area));
    if (index < 0 || index >= hits.size())
        return;
    const SearchResult &hit = hits[index];
    if (const auto *m = std::get_if<Movie>(&hit.item)) {
        m_open.openMovie(*m);
    } else if (const auto *s = std::get_if<Series>(&hit.item)) {
        m_open.openSeries(*s);
    } else if (const auto *c = std::get_if<Channel>(&hit.item)) {
        // Every current live hit, not only those shown; the whole line for the variants.
        QList<Channel> channels;
        // The channel list is taken from the unfiltered live hits.
        for (const SearchResult &r : m_results.value(int(SearchArea::live)))
            if (const auto *ch = std::get_if<Channel>(&r.item))
                channels << *ch;
        // The start stays at 0 when the clicked channel is not among them.
        int start = 0;
        for (int i = 0; i < channels.size(); ++i)
            if (channels[i].id == c->id) {
                start = i;
                break;
            }
        // If there are no live hits, the clicked channel alone forms the list.
        if (channels.isEmpty())
            channels << *c;
        QPointer<SearchResultsPageState> self = this;
        // The whole line comes from the backend; an empty answer falls back to the hit list.
        whenFinished(m_search.liveList(), this, [self, channels, start](const QList<Channel> &whole) {
            if (self)
                self->m_open.openChannel(channels, start, whole.isEmpty() ? channels : whole);
        });
    } else if (const auto *f = std::get_if<SearchFile>(&hit.item)) {
        m_open.openFile(*f);
    }
}

void SearchResultsPageState::openGenre(int index)
{
    if (!m_index || index < 0 || index >= m_index->entries.size())
        return;
    // The page gets copies of the chosen entry and of the whole index.
    auto *page = new GenrePageState(m_search, m_open, m_index->entries[index], *m_index);
    m_open.openGenrePage(page);
}

void SearchResultsPageState::sectionShown(bool isSearch)
{
    // Entering the section builds the genre index; leaving it makes the backend drop its provider
    // lists.
    if (isSearch)
        buildGenreIndex();
    else
        m_search.reset();
}

void SearchResultsPageState::buildGenreIndex()
{
    QPointer<SearchResultsPageState> self = this;
    whenFinished(m_search.genreIndex(), this, [self](const GenreIndex &index) {
        if (!self)
            return;
        // Each index that arrives replaces the previous one and redraws.
        self->m_index = index;
        emit self->changed();
    });
}

// --- genre page ---------------------------------------------------------------------------

GenrePageState::GenrePageState(SearchBackend &search, SearchOpenPort &open, GenreIndexEntry entry, GenreIndex index,
                               QObject *parent)
    : QObject(parent), m_search(search), m_open(open), m_entry(std::move(entry)), m_index(std::move(index))
{
}

void GenrePageState::load()
{
    // Runs at most once per page.
    if (m_started)
        return;
    m_started = true;
    QPointer<GenrePageState> self = this;
    whenFinished(m_search.itemsOfGenre(SearchArea::vod, m_entry.key), this, [self](const SearchAnswer &movies) {
        if (!self)
            return;
        // Series are asked for only after the movie answer arrives.
        whenFinished(self->m_search.itemsOfGenre(SearchArea::series, self->m_entry.key), self.data(),
                     [self, movies](const SearchAnswer &series) {
                         if (!self)
                             return;
                         // Both lists are set in the same step, so the page leaves loading with
                         // both. A failed answer becomes an empty list.
                         self->m_movies = movies.ok() ? movies.hits : QList<SearchResult>{};
                         self->m_series = series.ok() ? series.hits : QList<SearchResult>{};
                         emit self->changed();
                     });
    });
}

QString GenrePageState::coverageText() const
{
    if (m_index.moviesWithGenre >= m_index.movieCount)
        return {};
    return L::current()->genreCoverage(m_index.moviesWithGenre, m_index.movieCount);
}

QVariantList GenrePageState::sections() const
{
    QVariantList out;
    if (loading())
        return out;
    // Every title of the genre: no limit here.
    if (!m_movies->isEmpty())
        out << sectionOf(SearchArea::vod, *m_movies, std::nullopt, int(m_movies->size()));
    if (!m_series->isEmpty())
        out << sectionOf(SearchArea::series, *m_series, std::nullopt, int(m_series->size()));
    return out;
}

QString GenrePageState::emptyText() const
{
    if (loading() || !m_movies->isEmpty() || !m_series->isEmpty())
        return {};
    return L::current()->nothingInGenre();
}

void GenrePageState::openHit(int area, int index)
{
    // Any area other than movies reads the series list.
    const std::optional<QList<SearchResult>> &list = area == int(SearchArea::vod) ? m_movies : m_series;
    if (!list || index < 0 || index >= list->size())
        return;
    const SearchResult &hit = list->at(index);
    if (const auto *m = std::get_if<Movie>(&hit.item))
        m_open.openMovie(*m);
    else if (const auto *s = std::get_if<Series>(&hit.item))
        m_open.openSeries(*s);
}

// --- ports --------------------------------------------------------------------------------

SearchResultsPageState *SearchScreenPorts::makeScreen(QObject *owner)
{
    // The newest screen is remembered as the current one.
    auto *page = new SearchResultsPageState(m_search, m_open, m_clock, owner);
    m_current = page;
    return page;
}
