/*
 * Builds and runs the start page's rotating boards for the active profile.
 * ClassicStartPageState::loadBoards shows boards from BoardCache when some are stored for the
 * profile's fingerprint; otherwise it runs a BoardComputation. That computation loads movies, then
 * series, records both in the new-items store, applies the kids rule and steps a BoardWalk to the
 * final list, and its done signal gives the boards, or none on failure. The page state rotates
 * through the boards on single-shot timers, fetches movie details one board after another, picks a
 * continue-watching item in the background and turns remote keys into moves, scrolling and opening
 * detail pages.
 */
#include "home/classicstart.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "shell/main/mainshellstate.h"
#include "sources/lines/linerecord.h"
#include "sources/providers/hostfailover.h"
#include "sources/store/channelstore.h"
#include "sources/store/movielistcache.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedlists.h"
#include "vod/moviespage.h"
#include "vod/serieslistpage.h"

#include <QTimer>

#include <climits>

namespace {
QHash<QString, Category> byId(const QList<Category> &list)
{
    QHash<QString, Category> out;
    // When ids repeat, the last category in the list is kept.
    for (const Category &c : list)
        out.insert(c.id, c);
    return out;
}

// The kids rule with the categories it needs: a kids profile loads the movie and series
// categories first, so that adult categories are known; none when that fails.
void withKidsScope(CatalogueSource &client, QObject *context, const Profile &profile, const FilmFacts *facts,
                   std::function<void(std::optional<KidsScope>)> then)
{
    // A non-kids profile gets a scope with empty category maps, and `then` runs at once, before
    // this function returns.
    KidsScope scope{profile, {}, {}, facts};
    if (!profile.isKids) {
        then(scope);
        return;
    }
    QPointer<QObject> guard(context);
    CatalogueSource *c = &client;
    // Movie categories load first and series categories only after they succeed; either failure
    // passes no scope.
    whenFinished(client.vodCategories(), context,
                 [guard, c, scope, then](const ProviderResult<QList<Category>> &vod) mutable {
                     if (!vod.ok()) {
                         then(std::nullopt);
                         return;
                     }
                     scope.vodCategories = byId(vod.value);
                     // The outer callback holds the context only as a QPointer, and the inner
                     // request is bound to whatever that pointer holds when the movie categories
                     // arrive.
                     whenFinished(c->seriesCategories(), guard.data(),
                                  [scope, then](const ProviderResult<QList<Category>> &series) mutable {
                                      if (!series.ok()) {
                                          then(std::nullopt);
                                          return;
                                      }
                                      scope.seriesCategories = byId(series.value);
                                      then(scope);
                                  });
                 });
}
} // namespace

// --- board computation -----------------------------------------------------------------------

BoardComputation::BoardComputation(const StartServices &services, const Profile &profile, bool background,
                                   QObject *parent)
    : QObject(parent), m_s(services), m_profile(profile), m_background(background)
{
}

void BoardComputation::start()
{
    const LineSettings &lines = m_s.settings.lines();
    // The account key host|user goes to the new-items store with both lists.
    m_account = lines.host + QLatin1Char('|') + lines.user;
    // Monotonic time, used for the elapsed milliseconds in the log lines.
    m_startMs = m_s.clock->monotonicMs();
    m_client = m_s.sources.open(SourceConnection::fromSettings(lines, m_s.failover));
    // A profile without new film arrivals skips loading movies, so m_movies stays empty for the
    // walk.
    if (!m_profile.newArrivalsFilms) {
        afterMovies();
        return;
    }
    // A failed movie list ends the computation with no boards.
    whenFinished(m_s.movieList.movies(), this, [this](const MovieListCache::MovieList &list) {
        if (!list.ok()) {
            fail();
            return;
        }
        appendLog(QStringLiteral("STARTSEITE Filme da nach %1ms").arg(m_s.clock->monotonicMs() - m_startMs));
        m_movies = list.value;
        // Every movie's added date goes to the new-items store, and the series step starts only
        // when that update has finished.
        QHash<int, std::optional<QDateTime>> added;
        added.reserve(m_movies.size());
        for (const Movie &m : std::as_const(m_movies))
            added.insert(m.id, m.added);
        whenFinished(m_s.newItems.updateVod(added, m_account, true), this, [this] { afterMovies(); });
    });
}

void BoardComputation::fail()
{
    emit done(std::nullopt);
}

void BoardComputation::afterMovies()
{
    // Without new series arrivals, series loading is skipped and m_series stays empty.
    if (!m_profile.newArrivalsSeries) {
        afterSeries();
        return;
    }
    appendLog(QStringLiteral("STARTSEITE Filme verrechnet nach %1ms").arg(m_s.clock->monotonicMs() - m_startMs));
    whenFinished(m_client->series(), this, [this](const ProviderResult<QList<Series>> &list) {
        if (!list.ok()) {
            fail();
            return;
        }
        m_series = list.value;
        // Each series' lastModified is recorded by id, and the kids step waits for that update.
        QHash<int, QString> modified;
        modified.reserve(m_series.size());
        for (const Series &s : std::as_const(m_series))
            modified.insert(s.id, s.lastModified);
        whenFinished(m_s.newItems.noteSeries(modified, m_account, true), this, [this] { afterSeries(); });
    });
}

void BoardComputation::afterSeries()
{
    // The kids scope is built only after both lists are recorded; the walk gets the current
    // wall-clock time.
    withKidsScope(*m_client, this, m_profile, m_s.facts, [this](std::optional<KidsScope> scope) {
        if (!scope) {
            fail();
            return;
        }
        m_walk = std::make_unique<BoardWalk>(*scope, m_movies, m_series, m_s.newItems, m_s.clock->nowMs());
        walk();
    });
}

void BoardComputation::walk()
{
    // In the background the walk pauses now and then, so that the screen stays responsive.
    if (m_walk->step(m_background ? kPauseEvery : INT_MAX)) {
        // step returns true while work remains. A background computation gets kPauseEvery per call
        // and a foreground one gets INT_MAX. The next step runs from a 1 ms timer, and only if the
        // computation still exists.
        QPointer<BoardComputation> self(this);
        QTimer::singleShot(1, this, [self] {
            if (self)
                self->walk();
        });
        return;
    }
    const QList<FeedItem> boards = m_walk->result();
    appendLog(QStringLiteral("STARTSEITE fertig nach %1ms, %2 Tafeln")
                  .arg(m_s.clock->monotonicMs() - m_startMs)
                  .arg(boards.size()));
    emit done(boards);
}

// --- page state -------------------------------------------------------------------------------

ClassicStartPageState::ClassicStartPageState(StartServices services, MoviePagePort *moviePage,
                                             SeriesPagePort *seriesPage, QObject *parent)
    : QObject(parent), m_s(services), m_moviePage(moviePage), m_seriesPage(seriesPage),
      m_clock(services.clock ? services.clock : Clock::system())
{
    // Computations read the clock from these services, so the fallback clock is written back
    // before any computation is made.
    m_s.clock = m_clock;
    m_client = m_s.sources.open(connection());
    m_advance = m_clock->createTimer(this);
    m_advance->setSingleShot(true);
    connect(m_advance, &ClockTimer::timeout, this, &ClassicStartPageState::nextBoard);
    m_autoScroll = m_clock->createTimer(this);
    m_autoScroll->setSingleShot(true);
    // The auto-scroll duration is the plot extent divided by 38, times 1000 ms; e.g. an extent of
    // 190 gives 5000.
    connect(m_autoScroll, &ClockTimer::timeout, this, [this] {
        emit descriptionAutoScroll(int(qRound(m_plotExtent / 38.0 * 1000.0)));
    });
    m_refresh = m_clock->createTimer(this);
    m_refresh->setSingleShot(true);
    connect(m_refresh, &ClockTimer::timeout, this, &ClassicStartPageState::refreshBoardsInBackground);
    // Leaving the start section stops the timers, and returning restarts them.
    connect(ShellStatus::instance(), &ShellStatus::shownSectionChanged, this,
            [this] { onSectionChanged(ShellStatus::instance()->shownSection()); });
    // Closing a detail page restarts the rotation that opening it stopped.
    if (m_moviePage)
        connect(m_moviePage, &MoviePagePort::closed, this, [this] { scheduleAdvance(); });
    if (m_seriesPage)
        connect(m_seriesPage, &SeriesPagePort::closed, this, [this] { scheduleAdvance(); });
}

ClassicStartPageState::~ClassicStartPageState()
{
    m_shown = false;
}

Profile ClassicStartPageState::profile() const
{
    return m_s.profiles.list().activeProfile();
}

SourceConnection ClassicStartPageState::connection() const
{
    return SourceConnection::fromSettings(m_s.settings.lines(), m_s.failover);
}

void ClassicStartPageState::open()
{
    loadBoards();
}

void ClassicStartPageState::reload()
{
    // The loading flag shows until setBoards clears it.
    m_loading = true;
    emit changed();
    loadBoards();
}

void ClassicStartPageState::loadBoards()
{
    const Profile p = profile();
    const QString fingerprint = boardFingerprint(p);
    // The fingerprint is kept so that a background refresh can tell whether its result is for the
    // boards shown.
    m_fingerprint = fingerprint;
    // The continue item is picked alongside the boards.
    refreshContinueItem();
    const std::optional<BoardCache::Content> cache = BoardCache::read(m_s.channels, p.id, fingerprint);
    if (!cache) {
        // On a cache miss the boards are computed in the foreground. Profile id and fingerprint
        // are captured now, so the result is stored under them even if the profile changes
        // meanwhile.
        auto *run = new BoardComputation(m_s, p, false, this);
        m_computation = run;
        const QString profileId = p.id;
        connect(run, &BoardComputation::done, this,
                [this, run, profileId, fingerprint](const std::optional<QList<FeedItem>> &boards) {
                    run->deleteLater();
                    if (boards) {
                        QJsonArray maps;
                        for (const FeedItem &item : *boards)
                            maps.append(item.toMap());
                        BoardCache::write(m_s.channels, profileId, fingerprint, maps, m_clock->nowMs());
                    }
                    // A failed computation shows an empty list, which hands over to live TV.
                    setBoards(boards.value_or(QList<FeedItem>{}));
                });
        run->start();
        return;
    }
    const SourceConnection c = connection();
    QList<FeedItem> boards;
    // Cached maps are rebuilt with the current connection; a map that does not convert is left
    // out.
    for (const QJsonValue &v : cache->maps)
        if (const std::optional<FeedItem> item = FeedItem::fromMap(v.toObject(), c))
            boards.append(*item);
    appendLog(QStringLiteral("STARTSEITE %1 Tafeln aus der Ablage").arg(boards.size()));
    setBoards(boards);
    const qint64 age = m_clock->nowMs() - cache->standMs;
    // A cache older than kCacheFreshMs, or stamped in the future (negative age), schedules a
    // background refresh after kRefreshDelayMs; the cached boards are shown in the meantime.
    if (age > kCacheFreshMs || age < 0)
        m_refresh->start(kRefreshDelayMs);
}

void ClassicStartPageState::refreshBoardsInBackground()
{
    // The profile and its fingerprint are taken together at this moment: after a profile
    // switch the boards are computed and stored for the profile now active, never under
    // another profile's name.
    const Profile p = profile();
    const QString fingerprint = boardFingerprint(p);
    const QString shownFor = m_fingerprint;
    auto *run = new BoardComputation(m_s, p, true, this);
    connect(run, &BoardComputation::done, this,
            [this, run, p, fingerprint, shownFor](const std::optional<QList<FeedItem>> &boards) {
                run->deleteLater();
                if (!boards)
                    return;
                QJsonArray maps;
                for (const FeedItem &item : *boards)
                    maps.append(item.toMap());
                // Fresh boards are stored even when they will not be shown.
                BoardCache::write(m_s.channels, p.id, fingerprint, maps, m_clock->nowMs());
                // They are offered only if the page is shown, the list is not empty, it was
                // computed for the fingerprint that was shown at its start, and that profile is
                // still active.
                if (!m_shown || boards->isEmpty() || fingerprint != shownFor || p.id != profile().id)
                    return;
                QStringList fresh, shown;
                for (const FeedItem &item : *boards)
                    fresh << item.key();
                for (const FeedItem &item : std::as_const(m_boards))
                    shown << item.key();
                // Only a different set or order of keys is kept in m_pending; nextBoard swaps it
                // in at the next advance instead of replacing the shown board now.
                if (fresh.join(QLatin1Char(',')) != shown.join(QLatin1Char(',')))
                    m_pending = *boards;
            });
    run->start();
}

void ClassicStartPageState::setBoards(const QList<FeedItem> &boards)
{
    m_boards = boards;
    m_loading = false;
    emit changed();
    if (!m_boards.isEmpty()) {
        loadBoardDetails(0);
        scheduleAdvance();
        return;
    }
    // Nothing came in: the start page is skipped, the shell opens at live TV.
    QPointer<ClassicStartPageState> self(this);
    // The signal is deferred to the event loop and dropped if the state is gone or no longer
    // shown.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_shown)
            emit self->expandWanted();
    });
}

int ClassicStartPageState::shownIndex() const
{
    // Clamps the stored index, e.g. index 7 with five boards shows board 4; an empty list gives 0.
    return m_boards.isEmpty() ? 0 : qBound(0, m_index, int(m_boards.size()) - 1);
}

std::optional<FeedItem> ClassicStartPageState::currentBoard() const
{
    if (m_boards.isEmpty())
        return std::nullopt;
    const FeedItem &item = m_boards.at(shownIndex());
    // A board whose details have loaded is replaced by the detailed copy, found by board key.
    return m_details.value(item.key(), item);
}

QString ClassicStartPageState::boardKey() const
{
    const auto b = currentBoard();
    return b ? b->key() : QString();
}

QString ClassicStartPageState::title() const
{
    const auto b = currentBoard();
    return b ? b->title() : QString();
}

QString ClassicStartPageState::plot() const
{
    const auto b = currentBoard();
    const QString text = b ? b->plot().value_or(QString()).trimmed() : QString();
    // An empty or whitespace-only plot shows the localized no-description text.
    return text.isEmpty() ? L::current()->noDescriptionAvailable() : text;
}

QString ClassicStartPageState::cover() const
{
    const auto b = currentBoard();
    return b ? b->cover() : QString();
}

QString ClassicStartPageState::runTime() const
{
    const auto b = currentBoard();
    return b && b->movie ? runTimeText(b->movie->durationSecs) : QString();
}

QString ClassicStartPageState::genre() const
{
    const auto b = currentBoard();
    if (!b)
        return QString();
    // A series board reads the series fields, any other board reads the movie's.
    return (b->series ? b->series->genre : b->movie->genre).value_or(QString()).trimmed();
}

QString ClassicStartPageState::year() const
{
    const auto b = currentBoard();
    if (!b)
        return QString();
    const std::optional<int> y = b->series ? b->series->year : b->movie->year;
    return y ? QString::number(*y) : QString();
}

QString ClassicStartPageState::rating() const
{
    const auto b = currentBoard();
    if (!b)
        return QString();
    const std::optional<double> r = b->series ? b->series->rating : b->movie->rating;
    // A rating of zero or less shows nothing.
    return r && *r > 0 ? ratingText(*r) : QString();
}

QVariant ClassicStartPageState::ageRating() const
{
    const auto b = currentBoard();
    if (!b)
        return {};
    // Without facts, FilmFacts::none() answers; a negative age rating gives an invalid QVariant.
    const FilmFacts &f = m_s.facts ? *m_s.facts : FilmFacts::none();
    const std::optional<int> r = b->series ? f.seriesAgeRating(b->series->id) : f.ageRating(b->movie->id);
    return r && *r >= 0 ? QVariant(*r) : QVariant();
}

QString ClassicStartPageState::headerTitle() const
{
    const LineSettings &lines = m_s.settings.lines();
    HeaderTitleInputs in;
    in.brandName = m_s.brandName;
    in.rebranded = m_s.rebranded;
    // The line name comes from the entry whose id matches the active id; with several matches the
    // last one wins, with none it stays empty.
    for (const LineMap &line : lines.all)
        if (line.value(QStringLiteral("id")) == lines.activeId)
            in.lineName = line.value(QStringLiteral("name"));
    in.serverDisplay = serverDisplayName(lines);
    in.serverAddress = lines.host;
    in.userName = lines.user;
    return startHeaderTitle(in);
}

QString ClassicStartPageState::continueLabel() const
{
    if (!m_continue)
        return QString();
    const QString name = m_continue->series ? m_continue->series->name
                         : m_continue->movie ? m_continue->movie->name
                                             : QString();
    const ContinueItem &c = m_continue->item;
    return continueLabelText(name, c.isSeries, c.season, c.episode, c.positionMs);
}

// --- movement ---------------------------------------------------------------------------------

void ClassicStartPageState::afterMove()
{
    // The description returns to the top before the new board is announced; then its details load
    // and the timers restart for it.
    emit descriptionToTop();
    emit changed();
    loadBoardDetails(m_index);
    scheduleAdvance();
}

void ClassicStartPageState::nextBoard()
{
    if (!m_shown || m_boards.isEmpty())
        return;
    // A pending refreshed list replaces the boards at the next advance and shows its first board;
    // otherwise the index wraps, e.g. from board 4 of five to 0.
    if (m_pending) {
        m_boards = *m_pending;
        m_pending.reset();
        m_index = 0;
    } else {
        m_index = (shownIndex() + 1) % int(m_boards.size());
    }
    afterMove();
}

void ClassicStartPageState::previousBoard()
{
    // Fewer than two boards leave nothing to go back to; board 0 of five wraps to 4. A pending
    // list is not applied here.
    if (m_boards.size() < 2)
        return;
    m_index = (shownIndex() - 1 + int(m_boards.size())) % int(m_boards.size());
    afterMove();
}

void ClassicStartPageState::selectBoard(int index)
{
    // Any selection reveals the menu, even one with an out-of-range or current index.
    revealMenu();
    if (index < 0 || index >= m_boards.size() || index == shownIndex())
        return;
    m_index = index;
    afterMove();
}

void ClassicStartPageState::cancelTimers()
{
    m_advance->stop();
    m_autoScroll->stop();
    // Clearing m_scheduled also cancels a scheduleAdvance whose deferred call has not run yet.
    m_scheduled = false;
}

void ClassicStartPageState::scheduleAdvance()
{
    cancelTimers();
    m_scheduled = true;
    // The plot's extent is known once the new board is laid out: after this frame.
    QPointer<ClassicStartPageState> self(this);
    QTimer::singleShot(0, this, [self] {
        // The deferred call acts only if no cancel came in between and the page is shown; outside
        // the start section it starts nothing.
        if (!self || !self->m_scheduled || !self->m_shown)
            return;
        self->m_scheduled = false;
        if (ShellStatus::instance()->shownSection() != kSection)
            return;
        const qreal extent = self->m_plotExtent;
        // A plot extent above 4 scrolls. Auto-scroll starts after kScrollDelayMs, and the advance
        // waits for the scroll plus kAfterScrollMs; e.g. an extent of 380 gives 10000 ms of
        // scroll. A shorter plot advances after kAdvanceMs.
        if (extent > 4) {
            const qint64 scrollMs = qRound64(extent / 38.0 * 1000.0);
            self->m_autoScroll->start(kScrollDelayMs);
            self->m_advance->start(scrollMs + kAfterScrollMs);
        } else {
            self->m_advance->start(kAdvanceMs);
        }
    });
}

void ClassicStartPageState::pauseAdvance()
{
    cancelTimers();
    // Manual scrolling stops auto-scroll and gives the board kPausedMs before advancing.
    m_advance->start(kPausedMs);
}

bool ClassicStartPageState::advanceRunning() const
{
    return m_advance->isActive();
}

bool ClassicStartPageState::autoScrollRunning() const
{
    return m_autoScroll->isActive();
}

void ClassicStartPageState::onSectionChanged(int section)
{
    if (section != kSection) {
        cancelTimers();
        return;
    }
    // Coming back restarts the rotation only if no timer already runs, there are boards and the
    // page is shown.
    if (!m_advance->isActive() && !m_autoScroll->isActive() && m_shown && !m_boards.isEmpty())
        scheduleAdvance();
}

void ClassicStartPageState::revealMenu()
{
    // The menu is revealed once; later calls do nothing.
    if (m_menuShown)
        return;
    m_menuShown = true;
    emit changed();
    emit headerWanted();
}

// --- details ----------------------------------------------------------------------------------

void ClassicStartPageState::loadBoardDetails(int index)
{
    if (index < 0 || index >= m_boards.size())
        return;
    const FeedItem item = m_boards.at(index);
    const QString key = item.key();
    // Each board key is fetched at most once, since keys stay in m_requested.
    if (m_requested.contains(key))
        return;
    m_requested.insert(key);
    // After each board, the next index in the ring is loaded, wrapping around, until a key already
    // requested is reached, so details load one board after another from the given index. The
    // bounds check allows for a list replaced in the meantime.
    auto chainNext = [this, index] {
        const int next = (index + 1) % int(m_boards.size());
        if (next != index && next < m_boards.size() && !m_requested.contains(m_boards.at(next).key()))
            loadBoardDetails(next);
    };
    // Only movie boards without details are fetched; series boards and movies that already have
    // details go straight on to the next board.
    if (item.movie && !m_details.contains(key)) {
        whenFinished(m_client->completeMovie(*item.movie), this,
                     [this, key, chainNext](const ProviderResult<Movie> &done) {
                         // Once the page is no longer shown, the chain stops.
                         if (!m_shown)
                             return;
                         if (done.ok()) {
                             FeedItem full;
                             full.movie = done.value;
                             m_details.insert(key, full);
                             // changed is emitted only when the loaded board is the one shown.
                             if (boardKey() == key)
                                 emit changed();
                         }
                         // A failed fetch still moves the chain on.
                         if (!m_boards.isEmpty())
                             chainNext();
                     });
        return;
    }
    chainNext();
}

// --- keys and opening -------------------------------------------------------------------------

bool ClassicStartPageState::onKey(int key, bool autoRepeat, qreal plotY)
{
    // Auto-repeated keys are left unhandled.
    if (autoRepeat)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        // Confirm keys open the continue item while it is selected, and the shown board otherwise.
        if (continueSelected())
            openContinueItem();
        else
            openBoardItem();
        return true;
    case Qt::Key_Right:
        nextBoard();
        return true;
    case Qt::Key_Left:
        emit expandWanted();
        return true;
    case Qt::Key_Down:
        // Down first moves the selection from the continue item to the board;
        // m_selectionChosenByKeys keeps a later continue pick from taking the selection back.
        if (continueSelected()) {
            m_selectionContinue = false;
            m_selectionChosenByKeys = true;
            emit changed();
            return true;
        }
        // With a scrollable plot, Down scrolls it and pauses the rotation; otherwise the key is
        // left unhandled.
        if (m_plotExtent > 4) {
            emit descriptionScrollBy(90, 220);
            pauseAdvance();
            return true;
        }
        return false;
    case Qt::Key_Up:
        // Up selects the continue item only when the plot is at its top (plotY at most 0.5) or
        // cannot scroll; otherwise it scrolls like Down.
        if (m_continue && !m_selectionContinue && (plotY <= 0.5 || m_plotExtent <= 4)) {
            m_selectionContinue = true;
            m_selectionChosenByKeys = true;
            emit changed();
            return true;
        }
        if (m_plotExtent > 4) {
            emit descriptionScrollBy(-90, 220);
            pauseAdvance();
            return true;
        }
        return false;
    default:
        // The first unhandled key only reveals the menu and is consumed.
        if (!m_menuShown) {
            revealMenu();
            return true;
        }
        return false;
    }
}

void ClassicStartPageState::openBoardItem()
{
    const std::optional<FeedItem> board = currentBoard();
    if (!board)
        return;
    // The rotation stops while the detail page is open; the page's closed signal restarts it.
    m_advance->stop();
    if (board->movie && m_moviePage)
        m_moviePage->openMovie(*board->movie, false, {});
    else if (board->series && m_seriesPage)
        m_seriesPage->openSeries(*board->series, false, false);
}

void ClassicStartPageState::openContinueItem()
{
    if (!m_continue || (!m_continue->movie && !m_continue->series))
        return;
    m_advance->stop();
    if (m_continue->movie && m_moviePage) {
        // A single-shot connection redoes the continue pick once, when this page closes.
        connect(m_moviePage, &MoviePagePort::closed, this, &ClassicStartPageState::refreshContinueItem,
                Qt::SingleShotConnection);
        m_moviePage->openMovie(*m_continue->movie, true, {});
    } else if (m_continue->series && m_seriesPage) {
        connect(m_seriesPage, &SeriesPagePort::closed, this, &ClassicStartPageState::refreshContinueItem,
                Qt::SingleShotConnection);
        m_seriesPage->openSeries(*m_continue->series, true, false);
    }
}

// --- continue item ----------------------------------------------------------------------------

void ClassicStartPageState::refreshContinueItem()
{
    // Each refresh gets a new generation, so apply discards a pick still in flight from an earlier
    // refresh.
    ++m_continueGeneration;
    pickContinueItem(m_continueGeneration);
}

void ClassicStartPageState::pickContinueItem(quint64 generation)
{
    const Profile p = profile();
    QList<ContinueItem> candidates =
        continueCandidates(m_s.profiles.history().seriesInProgress().items(),
                           m_s.profiles.history().continueWatchingMovies().items());
    // Only the first kContinueCandidates entries are considered, in continueCandidates' order.
    candidates = candidates.mid(0, kContinueCandidates);
    auto apply = [this, generation](std::optional<Picked> picked) {
        if (!m_shown || generation != m_continueGeneration)
            return;
        // The continue item takes the selection only when one appears where none was and the user
        // has not chosen by keys; losing the item moves the selection back to the board.
        const bool arrived = picked && !m_continue;
        m_continue = std::move(picked);
        if (!m_continue)
            m_selectionContinue = false;
        else if (arrived && !m_selectionChosenByKeys)
            m_selectionContinue = true;
        emit changed();
    };
    if (candidates.isEmpty()) {
        apply(std::nullopt);
        return;
    }
    QList<qint64> seriesIds, movieIds;
    for (const ContinueItem &c : std::as_const(candidates))
        (c.isSeries ? seriesIds : movieIds) << c.id;
    struct Found
    {
        QHash<qint64, Series> series;
        QHash<qint64, Movie> movies;
    };
    // The series and movie lookups fill one shared record that the chained callbacks read.
    auto found = std::make_shared<Found>();
    auto resolve = [this, p, candidates, found, apply]() {
        withKidsScope(*m_client, this, p, m_s.facts, [candidates, found, apply](std::optional<KidsScope> scope) {
            if (!scope) {
                apply(std::nullopt);
                return;
            }
            // The first candidate in list order that was found and passes the kids scope wins;
            // movies flagged adult are always skipped.
            for (const ContinueItem &c : candidates) {
                if (c.isSeries) {
                    auto it = found->series.constFind(c.id);
                    if (it != found->series.constEnd() && scope->seriesAllowed(*it)) {
                        apply(Picked{c, std::nullopt, *it});
                        return;
                    }
                } else {
                    auto it = found->movies.constFind(c.id);
                    if (it != found->movies.constEnd() && !it->adult && scope->movieAllowed(*it)) {
                        apply(Picked{c, *it, std::nullopt});
                        return;
                    }
                }
            }
            apply(std::nullopt);
        });
    };
    auto loadMovies = [this, movieIds, found, resolve, apply]() {
        if (movieIds.isEmpty()) {
            resolve();
            return;
        }
        whenFinished(m_s.remembered.loadMovieBookmarks(movieIds), this,
                     [found, resolve, apply](const ProviderResult<QList<Movie>> &list) {
                         // A failed lookup leaves no continue item.
                         if (!list.ok()) {
                             apply(std::nullopt);
                             return;
                         }
                         for (const Movie &m : list.value)
                             found->movies.insert(m.id, m);
                         resolve();
                     });
    };
    // Series load first, then movies, then the kids scope; an empty id list skips its load.
    if (seriesIds.isEmpty()) {
        loadMovies();
        return;
    }
    whenFinished(m_s.remembered.loadRememberedSeries(seriesIds), this,
                 [found, loadMovies, apply](const ProviderResult<QList<Series>> &list) {
                     if (!list.ok()) {
                         apply(std::nullopt);
                         return;
                     }
                     for (const Series &s : list.value)
                         found->series.insert(s.id, s);
                     loadMovies();
                 });
}

// --- ports ------------------------------------------------------------------------------------

ClassicStartPageState *StartScreenPorts::makeScreen(QObject *owner)
{
    // The owner becomes the new state's QObject parent.
    return new ClassicStartPageState(m_services, m_moviePage, m_seriesPage, owner);
}
