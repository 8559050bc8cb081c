/*
 * Holds the state behind the radio's list, search and player screens, and the row model both lists
 * show. RadioStationRows gets whole row sets through reset(). RadioListState rebuilds its rows
 * from the active profile's stored stations, favourites and dead ids, and opens the search and
 * player pages through RadioPages. RadioSearchState waits for typing to pause, then asks the
 * directory and shows only the latest answer. RadioPlayerPageState makes its RadioPlayer on
 * start() and lets it go on dispose(). All three reach the shared stores through the references in
 * RadioScreenServices, and each ignores late callbacks once it has been disposed.
 */
#include "media/radio/screens/radioscreens.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "media/radio/radiodirectory.h"
#include "media/radio/radioplayer.h"
#include "media/radio/radioservice.h"
#include "media/radio/stationstore.h"
#include "playback/playercontroller.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"

#include <QFutureWatcher>

#include <algorithm>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// Rows

int RadioStationRows::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, so any valid parent reports none.
    return parent.isValid() ? 0 : int(m_stations.size());
}

QVariant RadioStationRows::data(const QModelIndex &index, int role) const
{
    // An index past the rows, such as one left over from before a reset, gives an empty value
    // instead of failing in at().
    if (!index.isValid() || index.row() >= m_stations.size())
        return {};
    const RadioStation &s = m_stations.at(index.row());
    switch (role) {
    case IdRole: return s.stationuuid;
    case NameRole: return s.name;
    case DetailsRole: return stationDetailLine(s);
    // A stored favicon is never the empty text, so the empty text here always means no logo.
    case LogoRole: return s.favicon.value_or(QString());
    // Marks are looked up by id in the sets last handed to reset().
    case MarkedRole: return m_marked.contains(s.stationuuid);
    case DeadRole: return m_dead.contains(s.stationuuid);
    default: return {};
    }
}

// These names are the properties that QML delegates read.
QHash<int, QByteArray> RadioStationRows::roleNames() const
{
    return {{IdRole, "stationId"}, {NameRole, "name"}, {DetailsRole, "details"},
            {LogoRole, "logo"},    {MarkedRole, "marked"}, {DeadRole, "dead"}};
}

void RadioStationRows::reset(QList<RadioStation> stations, QSet<QString> marked, QSet<QString> dead)
{
    // Rows count as the same when ids and names match in order. Old [a, b] against new [a, b] with
    // other marks only refreshes them, while [b, a] or a renamed station resets the model.
    const bool sameRows = stations.size() == m_stations.size()
                          && std::equal(stations.cbegin(), stations.cend(), m_stations.cbegin(),
                                        [](const RadioStation &a, const RadioStation &b) {
                                            return a.stationuuid == b.stationuuid && a.name == b.name;
                                        });
    if (sameRows) {
        // Only the marks moved: the built rows, and the focus in them, stay.
        m_stations = std::move(stations);
        m_marked = std::move(marked);
        m_dead = std::move(dead);
        // An empty list has no row range to report, and index(-1) would be invalid.
        if (!m_stations.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_stations.size()) - 1));
        return;
    }
    // A full reset makes views rebuild their delegates and lose the focus.
    beginResetModel();
    m_stations = std::move(stations);
    m_marked = std::move(marked);
    m_dead = std::move(dead);
    endResetModel();
}

// ---------------------------------------------------------------------------------------------
// Player page

RadioPlayerPageState::RadioPlayerPageState(RadioScreenServices services, QList<RadioStation> stations, int index,
                                           QObject *parent)
    : QObject(parent), m_s(services), m_stations(std::move(stations)),
      m_index(std::clamp(index, 0, std::max(0, int(m_stations.size()) - 1)))
{
    // The constructor clamped the index into the list, so an empty list gives 0 with no current
    // station. A store revision can change whether the current station is in the own list.
    connect(&m_s.stations, &StationStore::revisionChanged, this, &RadioPlayerPageState::ownListChanged);
}

RadioPlayerPageState::~RadioPlayerPageState()
{
    // dispose() returns at once if it already ran, so the destructor only stops a player that is
    // still there.
    dispose();
}

bool RadioPlayerPageState::inOwnList() const
{
    // The empty check keeps current() from reading outside the list.
    return !m_stations.isEmpty() && m_s.stations.contains(m_s.profiles.list().activeProfileId(), current().stationuuid);
}

QString RadioPlayerPageState::streamTitle() const
{
    return m_player ? m_player->streamTitle() : QString();
}

// A failure wins over a title, and a title over buffering: a stream that buffers while it shows a
// title reports "title".
QString RadioPlayerPageState::status() const
{
    if (m_player && m_player->hasFailed())
        return QStringLiteral("error");
    // A title made only of spaces counts as none.
    if (!streamTitle().trimmed().isEmpty())
        return QStringLiteral("title");
    if (m_waiting || (m_player && m_player->isBuffering()))
        return QStringLiteral("buffering");
    return QStringLiteral("none");
}

void RadioPlayerPageState::start()
{
    // Runs once: a second call, a call after dispose, or a call with no stations does nothing.
    if (m_player || m_disposed || m_stations.isEmpty())
        return;
    // The stored volume is held to 0..100, so 130 gives 100.
    const double volume = std::clamp(m_s.settings.playback().volume, 0.0, 100.0);
    m_player = std::make_unique<RadioPlayer>(m_s.directory, m_s.playerEnvironment, volume);
    RadioPlayer *p = m_player.get();
    // The first report of the stream (buffering, a title, a failure, playing) ends the wait.
    const auto heard = [this] {
        m_waiting = false;
        Q_EMIT statusChanged();
    };
    // Any of these reports ends the wait whatever it says, so after a failure the status moves
    // from "buffering" to "error".
    connect(p, &RadioPlayer::streamTitleChanged, this, heard);
    connect(p, &RadioPlayer::failedChanged, this, heard);
    connect(p, &RadioPlayer::bufferingChanged, this, heard);
    playCurrent();
}

void RadioPlayerPageState::playCurrent()
{
    // Until the first report, status() shows "buffering" for the new stream.
    m_waiting = true;
    m_player->play(current());
    // Connects each controller object only once. m_heardController is a QPointer, so once a
    // controller is destroyed a new one is connected again.
    if (PlayerController *c = m_player->controller(); c && c != m_heardController) {
        // A stream that plays without ever buffering ends the wait as well.
        m_heardController = c;
        connect(c, &PlayerController::playingChanged, this, [this](bool playing) {
            if (playing && m_waiting) {
                m_waiting = false;
                Q_EMIT statusChanged();
            }
        });
    }
    // Announces the waiting state at once, before the stream reports anything.
    Q_EMIT statusChanged();
}

void RadioPlayerPageState::step(int offset)
{
    // At index 0, step(-1) gives -1 and is refused; at the last index, step(+1) is refused
    // likewise.
    const int next = m_index + offset;
    if (m_disposed || next < 0 || next >= m_stations.size())
        return;
    m_index = next;
    Q_EMIT stationChanged();
    // The new station may differ in its own-list membership.
    Q_EMIT ownListChanged();
    // Before start(), stepping only changes the station shown; start() then plays whichever is
    // current.
    if (m_player)
        playCurrent();
}

void RadioPlayerPageState::toggleOwnList()
{
    if (m_stations.isEmpty())
        return;
    const QString profile = m_s.profiles.list().activeProfileId();
    if (inOwnList())
        m_s.stations.remove(profile, current().stationuuid);
    else
        m_s.stations.add(profile, current());
    Q_EMIT ownListChanged();
}

void RadioPlayerPageState::dispose()
{
    // The destructor calls this again after QML has disposed the page, so the second call must do
    // nothing.
    if (m_disposed)
        return;
    m_disposed = true;
    // From here on, store revisions no longer reach the page.
    disconnect(&m_s.stations, nullptr, this, nullptr);
    if (m_player) {
        m_player->disconnect(this);
        // The player stops and goes without the page waiting for it.
        RadioPlayer *p = m_player.release();
        p->stop();
        p->deleteLater();
    }
    // The list that opened the page deletes it on this signal and announces its return.
    Q_EMIT disposed();
}

// ---------------------------------------------------------------------------------------------
// Search page

const QList<RadioSearchState::Filter> &RadioSearchState::quickFilters()
{
    // Each filter carries either a country code or a tag, the other being null. The first entry,
    // "de", is the fallback for an unknown id.
    static const QList<Filter> filters{
        {"de", "Deutschland", "DE", nullptr},   {"at", "Österreich", "AT", nullptr},
        {"ch", "Schweiz", "CH", nullptr},       {"pop", "Pop", nullptr, "pop"},
        {"rock", "Rock", nullptr, "rock"},      {"schlager", "Schlager", nullptr, "schlager"},
        {"news", "Nachrichten", nullptr, "news"}, {"klassik", "Klassik", nullptr, "classical"},
        {"jazz", "Jazz", nullptr, "jazz"},      {"elektro", "Elektronisch", nullptr, "electronic"},
        {"oldies", "Oldies", nullptr, "oldies"}, {"country", "Country", nullptr, "country"},
        {"hiphop", "Hip-Hop", nullptr, "hip hop"},
    };
    return filters;
}

RadioSearchState::RadioSearchState(RadioScreenServices services, QObject *parent)
    : QObject(parent), m_s(services), m_rows(this)
{
    // Services may bring their own clock; otherwise the system clock drives the typing timer.
    Clock *clock = m_s.clock ? m_s.clock : Clock::system();
    m_typing = clock->createTimer(this);
    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingDelayMs);
    // A single-shot timer: only when it fires does the pending text become the search text.
    connect(m_typing, &ClockTimer::timeout, this, [this] {
        if (m_disposed)
            return;
        m_searchText = m_pendingText;
        runSearch();
    });
    // Store changes refresh which result rows are marked as already in the own list.
    connect(&m_s.stations, &StationStore::revisionChanged, this, [this] {
        if (!m_disposed)
            showRows();
    });
}

RadioSearchState::~RadioSearchState() = default;

QVariantList RadioSearchState::filters() const
{
    QVariantList out;
    for (const Filter &f : quickFilters())
        out.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(f.id)}, {QStringLiteral("name"), QString::fromUtf8(f.label)}});
    return out;
}

const RadioSearchState::Filter &RadioSearchState::currentFilter() const
{
    // An unknown id falls back to "de", so filterId() reports "de" even though m_filterId keeps
    // the other id.
    for (const Filter &f : quickFilters())
        if (m_filterId == QLatin1String(f.id))
            return f;
    return quickFilters().constFirst();
}

QString RadioSearchState::groupName() const
{
    // Search text "a" names the group after the filter, such as "Deutschland"; "ab" gives "Suche:
    // ab". add() and takeOverAll() store stations under this name.
    if (m_searchText.size() < kMinSearchLength)
        return QString::fromUtf8(currentFilter().label);
    return QStringLiteral("Suche: ") + m_searchText;
}

void RadioSearchState::runSearch()
{
    if (m_disposed)
        return;
    QFuture<QList<RadioStation>> search;
    // Empty or one-character text does not search by name; the current filter's country or tag is
    // used instead.
    if (m_searchText.size() >= kMinSearchLength)
        search = m_s.directory.byName(m_searchText);
    else if (const Filter &f = currentFilter(); f.country)
        search = m_s.directory.byCountry(QString::fromLatin1(f.country));
    else
        search = m_s.directory.byTag(QString::fromLatin1(f.tag));
    // Each run raises the serial. If search 1 is slow and search 2 starts, search 1 later finds 1
    // != 2 and is dropped.
    const int serial = ++m_searchSerial;
    m_state = Loading;
    m_errorText.clear();
    // The old result goes at once, so the rows are empty while the search loads.
    m_result.clear();
    showRows();
    Q_EMIT changed();
    auto *watcher = new QFutureWatcher<QList<RadioStation>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial] {
        // The watcher is freed in every case, including answers that get dropped.
        watcher->deleteLater();
        // Only the latest search is shown.
        if (m_disposed || serial != m_searchSerial)
            return;
        QFuture<QList<RadioStation>> f = watcher->future();
        try {
            f.waitForFinished(); // rethrows a failure of the search
            if (f.isCanceled())
                throw std::runtime_error("cancelled");
            // A finished future with no result counts as an empty answer, not a failure.
            m_result = f.resultCount() > 0 ? f.result() : QList<RadioStation>();
            m_state = m_result.isEmpty() ? Empty : Ready;
        } catch (const std::exception &e) {
            m_result.clear();
            m_state = Failed;
            // The exception's message becomes the error text; a cancelled search reads
            // "cancelled".
            m_errorText = QString::fromUtf8(e.what());
        }
        showRows();
        Q_EMIT changed();
    });
    // The future is set only after the connection exists, so a search that has already finished
    // still reports.
    watcher->setFuture(search);
}

void RadioSearchState::showRows()
{
    // Marks are the result stations already in the active profile's list; search rows are never
    // marked dead.
    QSet<QString> inList;
    const QString profile = m_s.profiles.list().activeProfileId();
    for (const RadioStation &s : std::as_const(m_result))
        if (m_s.stations.contains(profile, s.stationuuid))
            inList.insert(s.stationuuid);
    m_rows.reset(m_result, inList, {});
}

void RadioSearchState::chooseFilter(const QString &id)
{
    if (m_disposed)
        return;
    m_filterId = id;
    m_searchText.clear();
    m_pendingText.clear();
    m_typing->stop();
    // Clearing the pending text and stopping the timer keeps a late timeout from replacing the
    // filter's search.
    Q_EMIT clearField();
    runSearch();
}

void RadioSearchState::textEdited(const QString &text)
{
    if (m_disposed)
        return;
    m_typing->stop();
    // The text is trimmed, so "  a " becomes "a", one character, and the filter search runs
    // instead.
    m_pendingText = text.trimmed();
    // Every edit restarts the delay, so the search follows 600 ms after the last keystroke.
    m_typing->start();
}

void RadioSearchState::add(int row)
{
    if (m_disposed || row < 0 || row >= m_result.size())
        return;
    const RadioStation station = m_result.at(row);
    // The station is stored under the group named at this moment; the returned flag says whether
    // it was new.
    const bool added = m_s.stations.add(m_s.profiles.list().activeProfileId(), station, groupName());
    showRows();
    const auto l = L::current();
    Q_EMIT notice(added ? l->stationNowInList(station.name) : l->stationAlreadyInList(station.name), 2000);
}

void RadioSearchState::takeOverAll()
{
    if (m_disposed || m_result.isEmpty())
        return;
    const QString group = groupName();
    // addAll() returns how many stations were new; 0 means every one was already in the list.
    const int added = m_s.stations.addAll(m_s.profiles.list().activeProfileId(), m_result, group);
    showRows();
    const auto l = L::current();
    Q_EMIT notice(added > 0 ? l->stationsTakenOver(added, group) : l->allAlreadyInList(), 4000);
}

void RadioSearchState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_typing->stop();
    // The page has gone; nothing of it is kept for the next opening.
    deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Station list

RadioListState::RadioListState(RadioScreenServices services, QObject *parent)
    : QObject(parent), m_s(services), m_rows(this)
{
    // Three sources rebuild the rows: the stored stations, the check's findings and the active
    // preferences, which hold the favourites.
    connect(&m_s.stations, &StationStore::revisionChanged, this, [this] {
        if (!m_disposed)
            rebuild();
    });
    connect(&m_s.service, &RadioService::findingsChanged, this, [this] {
        if (!m_disposed)
            rebuild();
    });
    connect(&m_s.profiles.preferences(), &ActivePreferences::prefsChanged, this, [this] {
        if (!m_disposed)
            rebuild();
    });
    // Shows whatever the store already holds before loading ends.
    rebuild();
    QPointer<RadioListState> self = this;
    // The take-over waits for the load, so its check for an empty own list sees the stored
    // stations.
    whenFinished(m_s.stations.load(), this, [self] {
        if (self && !self->m_disposed)
            self->takeOverFavourites();
    });
}

RadioListState::~RadioListState() = default;

QString RadioListState::profileId() const
{
    return m_s.profiles.list().activeProfileId();
}

bool RadioListState::loaded() const
{
    return m_s.stations.isLoaded();
}

void RadioListState::setSortMode(const QString &mode)
{
    // Any other mode, such as "name", is ignored.
    if (mode != QLatin1String(kOwnOrder) && mode != QLatin1String(kAlphabetical) && mode != QLatin1String(kQuality))
        return;
    if (mode == m_sortMode)
        return;
    m_sortMode = mode;
    rebuild();
}

QString RadioListState::currentGroup() const
{
    // A chosen group that no longer exists, such as one whose last station was removed, reads as
    // all groups.
    return m_s.stations.groupsOf(profileId()).contains(m_group) ? m_group : QString::fromLatin1(kAllGroupsFilter);
}

bool RadioListState::groupBarShown() const
{
    // With fewer than two groups, the bar has nothing to choose between.
    return m_s.stations.groupsOf(profileId()).size() >= 2;
}

int RadioListState::stationCount() const
{
    return int(m_s.stations.stationsOf(profileId()).size());
}

QVariantList RadioListState::groupsVariant() const
{
    const auto l = L::current();
    // The first entry is always "all", labelled with the total count.
    QVariantList out{QVariantMap{{QStringLiteral("id"), QString::fromLatin1(kAllGroupsFilter)},
                                 {QStringLiteral("name"), l->allWithCount(stationCount())}}};
    for (const QString &g : m_s.stations.groupsOf(profileId()))
        out.append(QVariantMap{{QStringLiteral("id"), g}, {QStringLiteral("name"), g}});
    return out;
}

QList<RadioStation> RadioListState::shownStations() const
{
    const QString group = currentGroup();
    QList<RadioStation> shown;
    for (const RadioStation &s : m_s.stations.stationsOf(profileId())) {
        // A station with an empty group matches when the no-group name is the chosen group.
        if (group == QLatin1String(kAllGroupsFilter) || s.group == group
            || (s.group.isEmpty() && group == QLatin1String(kNoGroupName)))
            shown.append(s);
    }
    // Own order keeps the store's order. Stable sorting keeps that order among equal keys;
    // alphabetical order compares lowercased names.
    if (m_sortMode == QLatin1String(kAlphabetical)) {
        std::stable_sort(shown.begin(), shown.end(),
                         [](const RadioStation &a, const RadioStation &b) { return a.name.toLower() < b.name.toLower(); });
    } else if (m_sortMode == QLatin1String(kQuality)) {
        std::stable_sort(shown.begin(), shown.end(), [](const RadioStation &a, const RadioStation &b) {
            // Higher bitrate comes first, and equal bitrates go by name: 128 before 64 before
            // unknown (0).
            return a.bitrate != b.bitrate ? a.bitrate > b.bitrate : a.name < b.name;
        });
    }
    return shown;
}

void RadioListState::rebuild()
{
    const QStringList favourites = m_s.profiles.favourites().radioFavourites();
    // Dead marks come from the last station check.
    const QStringList dead = m_s.service.findings().deadIds;
    m_rows.reset(shownStations(), QSet<QString>(favourites.cbegin(), favourites.cend()),
                 QSet<QString>(dead.cbegin(), dead.cend()));
    Q_EMIT changed();
}

void RadioListState::chooseGroup(const QVariant &id)
{
    // A null or invalid choice means all groups; "__alle__" passes through as it is.
    m_group = id.isValid() && !id.isNull() ? id.toString() : QString::fromLatin1(kAllGroupsFilter);
    rebuild();
}

void RadioListState::toggleFavourite(int row)
{
    // The row counts in the rows as shown, after the group filter and sorting.
    if (row < 0 || row >= m_rows.stations().size())
        return;
    // The profile store stamps "radioFavorites" and saves the preferences soon.
    m_s.profiles.favourites().toggleRadioFavourite(m_rows.stations().at(row).stationuuid);
    rebuild();
}

void RadioListState::remove(int row)
{
    if (row < 0 || row >= m_rows.stations().size())
        return;
    m_s.stations.remove(profileId(), m_rows.stations().at(row).stationuuid);
}

bool RadioListState::play(int row)
{
    if (m_disposed || row < 0 || row >= m_rows.stations().size())
        return false;
    // The player gets the shown stations in screen order, so stepping follows the screen. Its
    // parent is the pages object, so it can outlive this state.
    auto *page = new RadioPlayerPageState(m_s, m_rows.stations(), row, &m_s.pages);
    QPointer<RadioListState> self = this;
    // self may be gone by the time the page closes, so returned is emitted only through a live,
    // undisposed state.
    connect(page, &RadioPlayerPageState::disposed, &m_s.pages, [self, page] {
        page->deleteLater();
        if (self && !self->m_disposed)
            Q_EMIT self->returned();
    });
    // dispose() emits disposed, whose handler above deletes the page.
    if (!m_s.pages.openPlayer(page)) {
        page->dispose();
        return false;
    }
    return true;
}

bool RadioListState::openSearch()
{
    if (m_disposed)
        return false;
    auto *page = new RadioSearchState(m_s, &m_s.pages);
    QPointer<RadioListState> self = this;
    // The search page deletes itself in dispose(); this rebuild then shows the stations it added.
    connect(page, &QObject::destroyed, &m_s.pages, [self] {
        if (self && !self->m_disposed) {
            self->rebuild();
            Q_EMIT self->returned();
        }
    });
    if (!m_s.pages.openSearch(page)) {
        delete page;
        return false;
    }
    return true;
}

void RadioListState::checkStations()
{
    // An empty list has nothing to check.
    if (m_disposed || stationCount() == 0)
        return;
    Q_EMIT notice(L::current()->stationCheckRunning(), 3000);
    QPointer<RadioListState> self = this;
    whenFinished(m_s.service.checkStations(), this, [self] {
        if (self && !self->m_disposed)
            self->rebuild();
    });
}

void RadioListState::takeOverFavourites()
{
    // Runs at most once per state.
    if (m_takeOverRan || m_disposed)
        return;
    m_takeOverRan = true;
    const QStringList ids = m_s.profiles.favourites().radioFavourites();
    // Takes over only when the profile has radio favourites and its own list is empty. For
    // example, three favourite ids and no stations fetch those three from the directory.
    if (ids.isEmpty() || !m_s.stations.stationsOf(profileId()).isEmpty()) {
        rebuild();
        return;
    }
    // The profile is fixed now, so switching profile while the directory answers does not redirect
    // the stations.
    const QString profile = profileId();
    QPointer<RadioListState> self = this;
    whenFinished(m_s.directory.byUuid(ids), this, [self, profile](const QList<RadioStation> &found) {
        if (!self)
            return;
        // The stations go to the profile that was asked for, even when the page closed meanwhile.
        if (!found.isEmpty())
            self->m_s.stations.addAll(profile, found, QString::fromLatin1(kFavouritesGroup));
        if (!self->m_disposed)
            self->rebuild();
    });
}

void RadioListState::dispose()
{
    // Only sets the flag: the connections stay, and each handler checks it.
    m_disposed = true;
}

// ---------------------------------------------------------------------------------------------

RadioListState *RadioScreenPorts::makeList(QObject *owner)
{
    auto *state = new RadioListState(m_services, owner);
    // m_current is a QPointer, so it reads null once the owner destroys the state; each makeList()
    // call replaces it.
    m_current = state;
    return state;
}
