#pragma once
// The states of the radio's three screens: the station list of the radio section, the search
// page that adds stations from the directory, and the player page that plays one station of
// a list and steps through it. RadioListPage.qml, RadioSearchPage.qml and RadioPage.qml draw
// them; the start-up hands the section its RadioScreenPorts.

#include "media/radio/radiostation.h"
#include "playback/playerenvironment.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

class Clock;
class ClockTimer;
class ProfileServices;
class RadioDirectory;
class RadioPlayer;
class RadioService;
class SettingsStore;
class StationStore;

// One row per station: what the list and the search result show of it.
class RadioStationRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, DetailsRole, LogoRole, MarkedRole, DeadRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `marked`: a favourite in the list, already in the own list in the search result.
    void reset(QList<RadioStation> stations, QSet<QString> marked, QSet<QString> dead);
    const QList<RadioStation> &stations() const { return m_stations; }

private:
    QList<RadioStation> m_stations;
    QSet<QString> m_marked;
    QSet<QString> m_dead;
};

class RadioPlayerPageState;
class RadioSearchState;

// How the screens put their full-screen pages on the route stack.
class RadioPages : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool openPlayer(RadioPlayerPageState *page) = 0;
    virtual bool openSearch(RadioSearchState *page) = 0;
    // Takes the top page off the stack (Back on the player or the search).
    virtual bool close() = 0;
};

// What all three screens share: the stores, the directory and the active profile.
struct RadioScreenServices
{
    StationStore &stations;
    RadioDirectory &directory;
    RadioService &service;
    ProfileServices &profiles;
    SettingsStore &settings;
    RadioPages &pages;
    PlayerEnvironment playerEnvironment;
    Clock *clock = nullptr;
};

// The player page: one station of the list it was opened with, its now-playing title or the
// stream's state, stepping to the neighbours, and the own-stations button.
class RadioPlayerPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The station list opens the player page.")
    Q_PROPERTY(QString name READ name NOTIFY stationChanged)
    Q_PROPERTY(QString details READ details NOTIFY stationChanged)
    Q_PROPERTY(QString logo READ logo NOTIFY stationChanged)
    Q_PROPERTY(int index READ index NOTIFY stationChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stationChanged)
    Q_PROPERTY(bool canGoOn READ canGoOn NOTIFY stationChanged)
    Q_PROPERTY(bool inOwnList READ inOwnList NOTIFY ownListChanged)
    // "error", "title", "buffering" or "none": what the status line shows.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString streamTitle READ streamTitle NOTIFY statusChanged)
public:
    RadioPlayerPageState(RadioScreenServices services, QList<RadioStation> stations, int index, QObject *parent = nullptr);
    ~RadioPlayerPageState() override;

    QString name() const { return current().name; }
    QString details() const { return stationDetailLine(current()); }
    QString logo() const { return current().favicon.value_or(QString()); }
    int index() const { return m_index; }
    bool canGoBack() const { return m_index > 0; }
    bool canGoOn() const { return m_index + 1 < m_stations.size(); }
    bool inOwnList() const;
    QString status() const;
    QString streamTitle() const;
    RadioPlayer *player() const { return m_player.get(); }

    // Starts the first station (the page calls it once it is shown).
    Q_INVOKABLE void start();
    // -1 or +1; nothing happens beyond either end.
    Q_INVOKABLE void step(int offset);
    Q_INVOKABLE void toggleOwnList();
    // Back: leaves the page, which ends the radio.
    Q_INVOKABLE bool leave() { return m_s.pages.close(); }
    // The page has gone: the radio stops.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void stationChanged();
    void ownListChanged();
    void statusChanged();
    void disposed();

private:
    const RadioStation &current() const { return m_stations.at(m_index); }
    void playCurrent();

    RadioScreenServices m_s;
    QList<RadioStation> m_stations;
    int m_index = 0;
    std::unique_ptr<RadioPlayer> m_player;
    bool m_waiting = false; // from a new stream until the player reports its state
    QPointer<QObject> m_heardController;
    bool m_disposed = false;
};

// The search page: 13 quick filters, the name search and the result with its take-over.
class RadioSearchState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The station list opens the search page.")
    Q_PROPERTY(QVariantList filters READ filters CONSTANT)
    Q_PROPERTY(QString filterId READ filterId NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
    Q_PROPERTY(int state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(RadioStationRows *rows READ rows CONSTANT)
public:
    enum State { Loading, Failed, Empty, Ready };
    Q_ENUM(State)
    static constexpr int kTypingDelayMs = 600;
    static constexpr int kMinSearchLength = 2;

    struct Filter
    {
        const char *id;
        const char *label;
        const char *country;
        const char *tag;
    };
    static const QList<Filter> &quickFilters();

    explicit RadioSearchState(RadioScreenServices services, QObject *parent = nullptr);
    ~RadioSearchState() override;

    QVariantList filters() const;
    QString filterId() const { return currentFilter().id; }
    QString searchText() const { return m_searchText; }
    QString groupName() const;
    int state() const { return m_state; }
    QString errorText() const { return m_errorText; }
    int count() const { return m_rows.rowCount(); }
    RadioStationRows *rows() { return &m_rows; }

    Q_INVOKABLE void runSearch();
    Q_INVOKABLE void chooseFilter(const QString &id);
    // Each change of the field: the search follows 600 ms after the last one.
    Q_INVOKABLE void textEdited(const QString &text);
    Q_INVOKABLE void add(int row);
    Q_INVOKABLE void takeOverAll();
    Q_INVOKABLE bool leave() { return m_s.pages.close(); }
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void changed();
    // The field is emptied (a quick filter was chosen).
    void clearField();
    void notice(const QString &text, int ms);

private:
    const Filter &currentFilter() const;
    void showRows();

    RadioScreenServices m_s;
    QString m_filterId = QStringLiteral("de");
    QString m_searchText;
    QString m_pendingText;
    int m_state = Loading;
    QString m_errorText;
    int m_searchSerial = 0;
    QList<RadioStation> m_result;
    RadioStationRows m_rows;
    ClockTimer *m_typing = nullptr;
    bool m_disposed = false;
};

// The radio section's page: the own stations with groups, sorting, favourites, dead marks,
// the take-over of older favourites, and the ways to the search and the player.
class RadioListState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up makes the radio list through its ports.")
    Q_PROPERTY(QString sortMode READ sortMode WRITE setSortMode NOTIFY changed)
    Q_PROPERTY(QString currentGroup READ currentGroup NOTIFY changed)
    Q_PROPERTY(QVariantList groups READ groupsVariant NOTIFY changed)
    Q_PROPERTY(bool groupBarShown READ groupBarShown NOTIFY changed)
    Q_PROPERTY(int stationCount READ stationCount NOTIFY changed)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(RadioStationRows *rows READ rows CONSTANT)
public:
    static constexpr char kOwnOrder[] = "eigene";
    static constexpr char kAlphabetical[] = "alpha";
    static constexpr char kQuality[] = "qualitaet";

    explicit RadioListState(RadioScreenServices services, QObject *parent = nullptr);
    ~RadioListState() override;

    QString sortMode() const { return m_sortMode; }
    void setSortMode(const QString &mode);
    QString currentGroup() const;
    QVariantList groupsVariant() const;
    bool groupBarShown() const;
    int stationCount() const;
    int shownCount() const { return m_rows.rowCount(); }
    bool loaded() const;
    RadioStationRows *rows() { return &m_rows; }
    // The stations shown, in their order on screen.
    QList<RadioStation> shownStations() const;

    // The category bar's choice; null or "__alle__" for all.
    Q_INVOKABLE void chooseGroup(const QVariant &id);
    Q_INVOKABLE void toggleFavourite(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE bool play(int row);
    Q_INVOKABLE bool openSearch();
    Q_INVOKABLE void checkStations();
    // The page stops listening; nothing it started changes it afterwards.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void changed();
    // A page above this one (player or search) has closed.
    void returned();
    void notice(const QString &text, int ms);

private:
    QString profileId() const;
    void rebuild();
    void takeOverFavourites();

    RadioScreenServices m_s;
    QString m_sortMode = QString::fromLatin1(kOwnOrder);
    QString m_group = QString::fromLatin1(kAllGroupsFilter);
    bool m_takeOverRan = false;
    bool m_disposed = false;
    RadioStationRows m_rows;
};

// The section's services: QML asks them for the list page's state.
class RadioScreenPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the radio page its ports.")
public:
    RadioScreenPorts(RadioScreenServices services, QObject *parent = nullptr) : QObject(parent), m_services(services) {}
    // A new list state owned by `owner` (the page).
    Q_INVOKABLE RadioListState *makeList(QObject *owner);
    RadioListState *current() const { return m_current; }

private:
    RadioScreenServices m_services;
    QPointer<RadioListState> m_current;
};
