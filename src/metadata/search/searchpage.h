#pragma once
// The search section's page and the genre page: the debounced query, the six areas answering
// one by one (older runs dropped by their generation), genre chips over the movie and series
// hits, the start view with the genre index, and opening a hit.

#include "metadata/search/searchcatalogue.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Clock;
class ClockTimer;
class GenrePageState;

// Where hits lead: the players and detail pages of other sections, wired by the start-up.
class SearchOpenPort
{
public:
    virtual ~SearchOpenPort() = default;
    virtual void openMovie(const Movie &movie) = 0;
    virtual void openSeries(const Series &series) = 0;
    // `channels` at `index`; `whole` is the line's whole list, for the variants.
    virtual void openChannel(const QList<Channel> &channels, int index, const QList<Channel> &whole) = 0;
    virtual void openGenrePage(GenrePageState *page) = 0;
    // A file hit (library, recordings): false when no player for it is in this build.
    virtual bool openFile(const SearchFile &file) { Q_UNUSED(file); return false; }
};

QString searchAreaLabel(SearchArea area);
// "movie", "series", "live", "mediathek", "private", "recordings": the icon's name.
QString searchAreaIcon(SearchArea area);

class SearchResultsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The search section's ports make the page.")
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool startView READ startView NOTIFY changed)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString nothingFoundText READ nothingFoundText NOTIFY changed)
    Q_PROPERTY(QString noGenreResultsText READ noGenreResultsText NOTIFY changed)
    Q_PROPERTY(QString runningText READ runningText NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(bool genreIndexBuilding READ genreIndexBuilding NOTIFY changed)
    Q_PROPERTY(QString coverageText READ coverageText NOTIFY changed)
    Q_PROPERTY(QVariantList genreButtons READ genreButtons NOTIFY changed)
    Q_PROPERTY(QString selectedGenre READ selectedGenre NOTIFY changed)

public:
    static constexpr qint64 kDebounceMs = 500;
    static constexpr int kShownPerArea = 50;

    SearchResultsPageState(SearchBackend &search, SearchOpenPort &open, Clock &clock, QObject *parent = nullptr);
    ~SearchResultsPageState() override;

    QString query() const { return m_query; }
    bool startView() const { return m_query.size() < SearchCatalogue::kMinQueryLength; }
    bool canRefresh() const { return !startView(); }
    QVariantList sections() const;
    QVariantList chips() const;
    QString nothingFoundText() const;
    QString noGenreResultsText() const;
    QString runningText() const;
    QString startText() const;
    bool genreIndexBuilding() const { return !m_index.has_value(); }
    QString coverageText() const;
    QVariantList genreButtons() const;
    QString selectedGenre() const { return m_selectedGenre.value_or(QString()); }

    // The field's text changed (typing, clearing).
    Q_INVOKABLE void textChanged(const QString &text);
    // The keyboard's search action.
    Q_INVOKABLE void submit(const QString &text);
    // The title bar's "Search again".
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void chooseChip(const QString &key);
    Q_INVOKABLE void openHit(int area, int index);
    Q_INVOKABLE void openGenre(int index);
    // The shell shows another section (or the search section again).
    Q_INVOKABLE void sectionShown(bool isSearch);

    // For tests: the run number and the areas still awaited.
    int generation() const { return m_generation; }
    QList<SearchArea> runningAreas() const { return m_running; }
    QList<SearchResult> hitsOf(SearchArea area) const { return m_results.value(int(area)); }

Q_SIGNALS:
    void changed();

private:
    void runSearch(const QString &q);
    void buildGenreIndex();
    QList<SearchResult> shownHits(SearchArea area) const;
    // The hits of the chosen genre, made once per answer or choice, not per redraw.
    void refilter(SearchArea area);
    QString genreName(const QString &key) const;

    SearchBackend &m_search;
    SearchOpenPort &m_open;
    ClockTimer *m_debounce;
    QString m_pendingText;
    int m_generation = 0;
    QString m_query;
    QHash<int, QList<SearchResult>> m_results;
    QHash<int, QHash<QString, int>> m_genreCounts; // per area, as the answers counted them
    QHash<int, QList<SearchResult>> m_genreHits;   // per area, those of the chosen genre
    QList<SearchArea> m_running;
    QHash<int, QString> m_failures;
    std::optional<GenreIndex> m_index;
    std::optional<QString> m_selectedGenre;
};

class GenrePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The search page opens the genre page.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString coverageText READ coverageText CONSTANT)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)

public:
    GenrePageState(SearchBackend &search, SearchOpenPort &open, GenreIndexEntry entry, GenreIndex index,
                   QObject *parent = nullptr);

    QString title() const { return m_entry.name; }
    bool loading() const { return !m_movies || !m_series; }
    QString coverageText() const;
    QVariantList sections() const;
    QString emptyText() const;
    const GenreIndexEntry &entry() const { return m_entry; }

    // Loads the movies, then the series; both are shown together.
    Q_INVOKABLE void load();
    Q_INVOKABLE void openHit(int area, int index);
    // Back on the page; the page's end tells `closed`.
    Q_INVOKABLE void requestClose() { emit closeRequested(); }
    Q_INVOKABLE void dispose() { emit closed(); }

Q_SIGNALS:
    void changed();
    void closeRequested();
    void closed();

private:
    SearchBackend &m_search;
    SearchOpenPort &m_open;
    GenreIndexEntry m_entry;
    GenreIndex m_index;
    std::optional<QList<SearchResult>> m_movies;
    std::optional<QList<SearchResult>> m_series;
    bool m_started = false;
};

// The search section's services, handed to the page by the shell.
class SearchScreenPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the search page its ports.")
public:
    SearchScreenPorts(SearchBackend &search, SearchOpenPort &open, Clock &clock, QObject *parent = nullptr)
        : QObject(parent), m_search(search), m_open(open), m_clock(clock)
    {
    }
    Q_INVOKABLE SearchResultsPageState *makeScreen(QObject *owner);
    SearchResultsPageState *current() const { return m_current; }

private:
    SearchBackend &m_search;
    SearchOpenPort &m_open;
    Clock &m_clock;
    QPointer<SearchResultsPageState> m_current;
};
