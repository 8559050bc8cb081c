/*
 * Declares the classic start page's state object, the job that computes its boards, and the port
 * object the start-up uses to create the page. StartServices bundles the stores, sources and brand
 * texts that the other classes need. StartScreenPorts keeps a copy of that bundle together with
 * the movie and series page ports, and makeScreen builds a ClassicStartPageState from them. The
 * state exposes the shown board's fields to QML as properties that all notify through the single
 * `changed` signal, and QML drives it through the invokable methods. BoardComputation reads the
 * services through a reference and reports its result once through `done`.
 */
#pragma once
// The classic start page: the boards of new arrivals one after another, each with its
// cover, facts and plot, a continue-watching button, and the automatic advance that lets
// a long plot scroll before the next board comes. ClassicStartPage.qml draws it.

#include "home/startboards.h"
#include "sources/providers/xtreamsource.h"
#include "vod/moviespage.h"
#include "vod/serieslistpage.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>

#include <memory>
#include <optional>

class ClockTimer;
class HostFailover;
class MovieListCache;
class MoviePagePort;
class ProfileServices;
class RememberedLists;
class SeriesPagePort;
class SettingsStore;

// Most members are references, so every copy of this struct (the page state and the ports each
// keep one by value) points at the same stores. Those stores must outlive every copy. The clock
// defaults to null when the start-up does not set one.
struct StartServices
{
    SettingsStore &settings;
    ProfileServices &profiles;
    ChannelStore &channels;
    NewItemsStore &newItems;
    MovieListCache &movieList;
    RememberedLists &remembered;
    HostFailover &failover;
    Clock *clock = nullptr;
    CatalogueSources sources;
    QString brandName;
    bool rebranded = false;
    QString brandTitleLine;
    const FilmFacts *facts = nullptr; // none: no age ratings known
};

// Finds the boards: the movie and series lists, their first-seen marks and, for a kids
// profile, the categories. One run per object; `done` carries none when a list failed.
class BoardComputation : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPauseEvery = 3000;
    // The computation keeps only a reference to `services`, so the StartServices object passed in
    // must stay alive until `done` has fired.
    BoardComputation(const StartServices &services, const Profile &profile, bool background,
                     QObject *parent = nullptr);
    void start();
Q_SIGNALS:
    void done(const std::optional<QList<FeedItem>> &boards);

private:
    void fail();
    void afterMovies();
    void afterSeries();
    void walk();
    // This is a reference, not a copy, unlike ClassicStartPageState::m_s.
    const StartServices &m_s;
    Profile m_profile;
    bool m_background;
    QString m_account;
    qint64 m_startMs = 0;
    std::shared_ptr<CatalogueSource> m_client;
    QList<Movie> m_movies;
    QList<Series> m_series;
    KidsScope m_scope;
    // The walk is owned here and is destroyed together with the computation.
    std::unique_ptr<BoardWalk> m_walk;
};

// Every property below shares the single `changed` signal, so one emit makes QML re-read all of
// them. QML cannot construct this type; it is built in C++ through StartScreenPorts::makeScreen.
class ClassicStartPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up makes the start page through its ports.")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int boardCount READ boardCount NOTIFY changed)
    Q_PROPERTY(int boardIndex READ shownIndex NOTIFY changed)
    Q_PROPERTY(QString boardKey READ boardKey NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(QString cover READ cover NOTIFY changed)
    Q_PROPERTY(QString runTime READ runTime NOTIFY changed)
    Q_PROPERTY(QString genre READ genre NOTIFY changed)
    Q_PROPERTY(QString year READ year NOTIFY changed)
    Q_PROPERTY(QString rating READ rating NOTIFY changed)
    // The stored age rating of the shown title, or undefined when none is known.
    Q_PROPERTY(QVariant ageRating READ ageRating NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(bool hasContinue READ hasContinue NOTIFY changed)
    Q_PROPERTY(QString continueLabel READ continueLabel NOTIFY changed)
    Q_PROPERTY(bool continueSelected READ continueSelected NOTIFY changed)
    Q_PROPERTY(bool menuShown READ menuShown NOTIFY changed)
    Q_PROPERTY(bool hintShown READ hintShown NOTIFY changed)
    Q_PROPERTY(QString titleLine READ titleLine CONSTANT)
public:
    static constexpr int kSection = 0;
    // All of these times are milliseconds: 15000 is 15 s, 10000 is 10 s, 13000 is 13 s, 20000 is
    // 20 s, 30000 is 30 s and 21600000 is six hours.
    static constexpr qint64 kAdvanceMs = 15000;
    static constexpr qint64 kScrollDelayMs = 10000;
    static constexpr qint64 kAfterScrollMs = 13000;
    static constexpr qint64 kPausedMs = 20000;
    static constexpr qint64 kRefreshDelayMs = 30000;
    static constexpr qint64 kCacheFreshMs = 21600000;
    static constexpr int kContinueCandidates = 6;

    ClassicStartPageState(StartServices services, MoviePagePort *moviePage, SeriesPagePort *seriesPage,
                          QObject *parent = nullptr);
    ~ClassicStartPageState() override;

    bool loading() const { return m_loading; }
    int boardCount() const { return int(m_boards.size()); }
    int shownIndex() const;
    QString boardKey() const;
    QString title() const;
    QString plot() const;
    QString cover() const;
    QString runTime() const;
    QString genre() const;
    QString year() const;
    QString rating() const;
    QVariant ageRating() const;
    QString headerTitle() const;
    bool hasContinue() const { return m_continue.has_value(); }
    QString continueLabel() const;
    // This also requires a picked item, so a leftover m_selectionContinue flag has no effect once
    // m_continue is empty.
    bool continueSelected() const { return m_continue && m_selectionContinue; }
    bool menuShown() const { return m_menuShown; }
    // The hint shows only while the menu is hidden and the continue button is not selected.
    // Selecting either one hides it.
    bool hintShown() const { return !m_menuShown && !continueSelected(); }
    QString titleLine() const { return m_s.brandTitleLine; }
    std::optional<FeedItem> currentBoard() const;
    const QList<FeedItem> &boards() const { return m_boards; }
    // An empty optional means no set is waiting, which is different from a waiting set that holds
    // no boards.
    const std::optional<QList<FeedItem>> &pendingBoards() const { return m_pending; }
    std::optional<ContinueItem> continueItem() const
    {
        // Returns a copy of the item alone and leaves out the movie or series that Picked may
        // carry with it.
        return m_continue ? std::optional<ContinueItem>(m_continue->item) : std::nullopt;
    }

    Q_INVOKABLE void open();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void nextBoard();
    Q_INVOKABLE void previousBoard();
    Q_INVOKABLE void selectBoard(int index);
    Q_INVOKABLE void pauseAdvance();
    Q_INVOKABLE void revealMenu();
    Q_INVOKABLE void openBoardItem();
    Q_INVOKABLE void openContinueItem();
    // `key` is the logical key (already mirrored); `plotY` the plot's scroll position.
    Q_INVOKABLE bool onKey(int key, bool autoRepeat, qreal plotY);
    // How far the plot can scroll, as the screen measured it.
    Q_INVOKABLE void setPlotExtent(qreal extent) { m_plotExtent = extent; }
    Q_INVOKABLE void onSectionChanged(int section);

    // What the load and the background run hand over.
    void setBoards(const QList<FeedItem> &boards);
    void scheduleAdvance();
    void refreshBoardsInBackground();
    void refreshContinueItem();
    bool advanceRunning() const;
    bool autoScrollRunning() const;

Q_SIGNALS:
    void changed();
    // The shell's callbacks: show the header over the collapsed start page, expand it.
    void headerWanted();
    void expandWanted();
    void descriptionToTop();
    void descriptionAutoScroll(int durationMs);
    void descriptionScrollBy(int pixels, int durationMs);

private:
    // Pairs the continue entry with the movie or series it refers to, when that record is known.
    struct Picked
    {
        ContinueItem item;
        std::optional<Movie> movie;
        std::optional<Series> series;
    };
    void loadBoards();
    void loadBoardDetails(int index);
    void afterMove();
    void pickContinueItem(quint64 generation);
    void cancelTimers();
    Profile profile() const;
    SourceConnection connection() const;

    // A by-value copy of the services. Its reference members still refer to the start-up's shared
    // stores.
    StartServices m_s;
    // QPointer reads as null once the port object is destroyed, so uses of the port must check for
    // null.
    QPointer<MoviePagePort> m_moviePage;
    QPointer<SeriesPagePort> m_seriesPage;
    Clock *m_clock;
    std::shared_ptr<CatalogueSource> m_client;
    bool m_loading = true;
    QList<FeedItem> m_boards;
    int m_index = 0;
    std::optional<QList<FeedItem>> m_pending;
    QHash<QString, FeedItem> m_details;
    QSet<QString> m_requested;
    std::optional<Picked> m_continue;
    quint64 m_continueGeneration = 0;
    bool m_selectionContinue = false;
    bool m_selectionChosenByKeys = false;
    bool m_menuShown = false;
    qreal m_plotExtent = 0;
    QString m_fingerprint;
    // Raw timer pointers that start null. They stay null until the code creates the timers.
    ClockTimer *m_advance = nullptr;
    ClockTimer *m_autoScroll = nullptr;
    ClockTimer *m_refresh = nullptr;
    // Becomes null by itself once the running computation object is deleted.
    QPointer<BoardComputation> m_computation;
    bool m_scheduled = false;
    bool m_shown = true;
};

// What the start-up hands the start section's page.
class StartScreenPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the start page its ports.")
public:
    // Copies the services bundle and guards both ports with QPointer, so a port destroyed later
    // reads as null instead of dangling.
    StartScreenPorts(StartServices services, MoviePagePort *moviePage, SeriesPagePort *seriesPage,
                     QObject *parent = nullptr)
        : QObject(parent), m_services(services), m_moviePage(moviePage), m_seriesPage(seriesPage)
    {
    }
    // Builds a page state from the stored services and ports, with `owner` given as the owner
    // object.
    Q_INVOKABLE ClassicStartPageState *makeScreen(QObject *owner);

private:
    StartServices m_services;
    QPointer<MoviePagePort> m_moviePage;
    QPointer<SeriesPagePort> m_seriesPage;
};
