/*
 * LiveChannelRows is the list model the page draws. It keeps the rows, each row's quality
 * variants, the favourite ids and one selected id, and its setters signal only the rows that
 * changed. LiveTvScreen sits over LiveTvModel: model signals call refresh, which rebuilds the rows
 * and the count line. Focus, OK, mouse presses and two chained timers move a selection and an
 * armed flag, and every such change is pushed into PreviewController. Full screen goes through
 * LiveFullScreenPort: openFullScreen may hand over the preview's playback, and the port's closed
 * signal leads to afterFullScreen, which takes it back and reselects the last channel.
 * LiveScreenPorts holds the services and makes each screen.
 */
#include "live/screens/livetvscreen.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "live/epgcache.h"
#include "live/screens/previewcontroller.h"
#include "live/screens/previewsupport.h"
#include "live/screens/tvguide.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/providers/qualityvariants.h"

// --- rows ----------------------------------------------------------------------------------

int LiveChannelRows::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LiveChannelRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Channel &c = m_rows.at(index.row());
    switch (role) {
    // The number is the position in the current view plus one, not the channel id.
    case NumberRole: return index.row() + 1;
    case TitleRole: return c.name;
    case LogoRole: return c.logo.value_or(QString());
    case ArchiveRole: return c.hasArchive;
    case FavouriteRole: return isFavourite(index.row());
    // setSelected is given an id only while the preview is armed, so this marks the channel being
    // previewed, not just the focused one.
    case SelectedRole: return m_selected && *m_selected == c.id;
    case IdRole: return c.id;
    // A row with fewer than two variants shows nothing. Otherwise each variant's quality label is
    // joined with " · ".
    case QualitiesRole: {
        const QList<Channel> members = membersOf(index.row());
        if (members.size() < 2)
            return QString();
        QStringList labels;
        for (const Channel &m : members)
            labels.append(QualityVariants::qualityLabel(m.name));
        return labels.join(QStringLiteral(" · "));
    }
    default: return {};
    }
}

QHash<int, QByteArray> LiveChannelRows::roleNames() const
{
    return {{NumberRole, "number"},       {TitleRole, "title"},       {LogoRole, "logo"}, {ArchiveRole, "archive"},
            {FavouriteRole, "favourite"}, {SelectedRole, "selected"}, {IdRole, "channelId"},
            {QualitiesRole, "qualities"}};
}

QList<Channel> LiveChannelRows::membersOf(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    // m_members can be shorter than m_rows, or hold empty lists in an unbundled view; then the row
    // stands alone.
    if (row < m_members.size() && !m_members.at(row).isEmpty())
        return m_members.at(row);
    return {m_rows.at(row)};
}

// A bundled row is a favourite when any of its variants is one.
bool LiveChannelRows::isFavourite(int row) const
{
    // The row's own id is checked first, then each variant.
    if (m_favourites.contains(m_rows.at(row).id))
        return true;
    for (const Channel &m : membersOf(row))
        if (m_favourites.contains(m.id))
            return true;
    return false;
}

void LiveChannelRows::reset(QList<Channel> rows, QList<QList<Channel>> members, QSet<qint64> favourites,
                            std::optional<int> selectedId)
{
    const auto ids = [](const QList<Channel> &list) {
        QList<int> out;
        for (const Channel &c : list)
            out.append(c.id);
        return out;
    };
    // When the row ids, names and variant ids are unchanged, the model is not reset. Favourites
    // and selection then go through setters that signal only the rows affected. Any difference
    // resets the whole model.
    bool same = rows.size() == m_rows.size() && members.size() == m_members.size();
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = rows.at(i).id == m_rows.at(i).id && rows.at(i).name == m_rows.at(i).name;
    for (qsizetype i = 0; same && i < members.size(); ++i)
        same = ids(members.at(i)) == ids(m_members.at(i));
    if (!same) {
        beginResetModel();
        m_rows = std::move(rows);
        m_members = std::move(members);
        m_favourites = std::move(favourites);
        m_selected = selectedId;
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    setFavourites(std::move(favourites));
    setSelected(selectedId);
}

void LiveChannelRows::setFavourites(QSet<qint64> favourites)
{
    if (favourites == m_favourites)
        return;
    m_favourites = std::move(favourites);
    // An empty list emits nothing, since there is no row range to signal.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {FavouriteRole});
}

void LiveChannelRows::setSelected(std::optional<int> selectedId)
{
    if (selectedId == m_selected)
        return;
    const std::optional<int> before = m_selected;
    m_selected = selectedId;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const int id = m_rows.at(i).id;
        // Only the row that was selected before and the newly selected row are signalled.
        if ((before && *before == id) || (selectedId && *selectedId == id))
            emit dataChanged(index(int(i)), index(int(i)), {SelectedRole});
    }
}

// --- the screen ----------------------------------------------------------------------------

namespace {
QSet<qint64> favouriteSet(const ProfileServices &profiles)
{
    QSet<qint64> out;
    for (qint64 id : profiles.favourites().liveFavourites().ids())
        out.insert(id);
    return out;
}

// Maps the error kind to the matching localized text; other kinds get the general failure text.
QString loadErrorMessage(const ProviderError &error)
{
    const auto l = L::current();
    switch (error.kind) {
    case ProviderError::Kind::Http: return l->liveLoadFailedNetwork();
    case ProviderError::Kind::BadReply: return l->liveLoadFailedReply();
    case ProviderError::Kind::NoCategories: return l->liveLoadFailedNoCategories();
    default: return l->liveLoadFailed();
    }
}
} // namespace

LiveTvScreen::LiveTvScreen(LiveTvServices services, EpgCache &epg, const PlayerEnvironment &players,
                           LiveFullScreenPort *fullScreen, TvGuidePort *guide, QObject *parent)
    : QObject(parent), m_services(services), m_epg(epg), m_fullScreen(fullScreen), m_guide(guide),
      m_clock(services.clock ? services.clock : Clock::system()),
      m_model(std::make_unique<LiveTvModel>(services, nullptr))
{
    m_preview = new PreviewController(*m_clock, players, this);
    m_preview->setFailover(services.sources.failover);
    m_preview->setSupport(services.previewSupport);
    m_programmes = new ProgrammeSource(epg, *m_clock, this);
    connect(m_model.get(), &LiveTvModel::changed, this, &LiveTvScreen::refresh);
    // A view reset drops the selection and preview before the list scrolls to the top.
    connect(m_model.get(), &LiveTvModel::viewReset, this, [this] {
        clearSelection();
        emit scrollToTop();
    });
    connect(m_model.get(), &LiveTvModel::openFullScreen, this, &LiveTvScreen::openFullScreen);
    connect(m_model.get(), &LiveTvModel::favouritesHintRequested, this, &LiveTvScreen::favouritesHintRequested);
    connect(m_model.get(), &LiveTvModel::jumpTarget, this, [this](int row) {
        m_jumpIndex = row;
        emit jumpRequested();
    });
    if (m_fullScreen)
        connect(m_fullScreen, &LiveFullScreenPort::closed, this, [this] { afterFullScreen(m_wasArmed); });
}

LiveTvScreen::~LiveTvScreen()
{
    // Stops a pending select or arm step.
    cancelFocusTimer();
}

qint64 LiveTvScreen::nowMs() const
{
    // Monotonic time, so changes to the wall clock cannot stretch or shrink the mouse window.
    return m_clock->monotonicMs();
}

void LiveTvScreen::open()
{
    if (m_services.previewSupport)
        m_services.previewSupport->load();
    // prepareLoad comes before open, and the catalogue future is read only after both.
    m_model->prepareLoad();
    m_model->open();
    m_loadState = Loading;
    QPointer<LiveTvScreen> self = this;
    const QFuture<LiveLoad> future = m_model->catalogueFuture();
    whenFinished(future, this, [self](const LiveLoad &result) {
        if (!self)
            return;
        if (result.ok()) {
            self->m_loadState = Ready;
            self->m_errorText.clear();
        } else {
            self->m_loadState = Failed;
            self->m_errorText = loadErrorMessage(result.error);
            appendLog(QStringLiteral("LIVE Liste nicht geladen: ") + result.error.text);
        }
        self->refresh();
    });
    // Refreshes at once so the Loading state shows before the catalogue arrives.
    refresh();
}

void LiveTvScreen::reload()
{
    if (m_services.previewSupport)
        m_services.previewSupport->load();
    // Same flow as open, but without prepareLoad.
    m_model->reload();
    m_loadState = Loading;
    QPointer<LiveTvScreen> self = this;
    whenFinished(m_model->catalogueFuture(), this, [self](const LiveLoad &result) {
        if (!self)
            return;
        self->m_loadState = result.ok() ? Ready : Failed;
        self->m_errorText = result.ok() ? QString() : loadErrorMessage(result.error);
        if (!result.ok())
            appendLog(QStringLiteral("LIVE Liste nicht geladen: ") + result.error.text);
        self->refresh();
    });
    refresh();
}

void LiveTvScreen::refresh()
{
    const QList<Channel> rows = m_model->rows();
    m_favCount = m_model->favouriteCount(FavouriteKind::normal);
    m_fav18Count = m_model->favouriteCount(FavouriteKind::adult);
    // A selection is passed only while the preview is armed, matching setSelected elsewhere.
    m_rows.reset(rows, m_model->rowMembers(), favouriteSet(m_services.profiles),
                 m_previewArmed && m_selected ? std::optional<int>(m_selected->id) : std::nullopt);
    const auto l = L::current();
    const ChannelViewState &state = m_model->viewState();
    // Empty while the full list is pending. The combined form is used only in the unfiltered
    // all-channels view when bundling merged channels into fewer rows. Otherwise it shows rows
    // shown against all channels.
    if (m_model->waitingForFullList())
        m_countLine.clear();
    else if (m_services.settings.content().bundleChannels && !state.favouriteKind && !state.category
             && state.searchText.isEmpty() && rows.size() < m_model->visibleCount())
        m_countLine = l->liveChannelsCombined(l->groupedInteger(m_model->visibleCount()), l->groupedInteger(rows.size()));
    else
        m_countLine = l->liveChannelsShown(l->groupedInteger(rows.size()), l->groupedInteger(m_model->channels().size()));
    emit changed();
}

QVariantList LiveTvScreen::categoriesVariant() const
{
    QVariantList out;
    const QList<Category> &cats = m_model->categories();
    out.reserve(cats.size());
    for (const Category &c : cats) {
        QVariantMap m{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}};
        if (c.count)
            m.insert(QStringLiteral("count"), *c.count);
        out.append(m);
    }
    return out;
}

QVariant LiveTvScreen::selectedCategoryVariant() const
{
    const ChannelViewState &s = m_model->viewState();
    // Null in a favourites view or when no category is chosen.
    if (s.favouriteKind || !s.category)
        return {};
    return *s.category;
}

bool LiveTvScreen::favouritesShown() const
{
    return m_model->viewState().favouriteKind == FavouriteKind::normal;
}

bool LiveTvScreen::favourites18Shown() const
{
    return m_model->viewState().favouriteKind == FavouriteKind::adult;
}

bool LiveTvScreen::kidsProfile() const
{
    return m_services.profiles.list().activeProfile().isKids;
}

QString LiveTvScreen::emptyNotice() const
{
    const auto l = L::current();
    const auto &allowed = m_model->allowedCategories();
    // The kids notice appears only when an allowed list exists and is empty; no list at all gives
    // the general notice.
    if (kidsProfile() && allowed && allowed->isEmpty())
        return l->liveKidsNothingAllowed();
    return l->liveNoChannelsHere();
}

bool LiveTvScreen::previewSwitch() const
{
    return m_services.profiles.list().showPreview();
}

void LiveTvScreen::setPanelShown(bool shown)
{
    if (shown == m_panelShown)
        return;
    m_panelShown = shown;
    // Hiding the panel cancels a pending select or arm step.
    if (!shown)
        cancelFocusTimer();
    emit selectionChanged();
}

void LiveTvScreen::switchCategory(const QVariant &categoryId)
{
    // A category switch only disarms, and the selected channel stays.
    setArmed(false);
    m_model->switchCategory(categoryId.isValid() && !categoryId.isNull() ? std::optional<QString>(categoryId.toString())
                                                                         : std::nullopt);
}

void LiveTvScreen::showFavourites(bool adult)
{
    setArmed(false);
    m_model->showFavourites(adult ? FavouriteKind::adult : FavouriteKind::normal);
}

void LiveTvScreen::setSearchText(const QString &text)
{
    // Text that differs from the current search only by surrounding whitespace is ignored.
    if (text.trimmed() == m_model->viewState().searchText)
        return;
    // Unlike a category switch, a search drops the selection as well as the preview.
    if (m_previewArmed) {
        m_previewArmed = false;
        m_selected.reset();
        m_preview->setInputs(std::nullopt, std::nullopt, false, previewSwitch());
        emit selectionChanged();
    }
    m_model->setSearchText(text);
}

void LiveTvScreen::cancelFocusTimer()
{
    if (!m_focusTimer)
        return;
    m_focusTimer->stop();
    m_focusTimer->deleteLater();
    m_focusTimer = nullptr;
}

void LiveTvScreen::select(const Channel &channel)
{
    m_selected = channel;
    m_rows.setSelected(m_previewArmed ? std::optional<int>(channel.id) : std::nullopt);
    // The preview plays only when armed and when the profile's preview switch is on; the switch is
    // passed separately as well.
    m_preview->setInputs(m_selected, std::nullopt, m_previewArmed && previewSwitch(), previewSwitch());
    emit selectionChanged();
}

void LiveTvScreen::setArmed(bool armed)
{
    if (armed == m_previewArmed)
        return;
    m_previewArmed = armed;
    m_rows.setSelected(armed && m_selected ? std::optional<int>(m_selected->id) : std::nullopt);
    m_preview->setInputs(m_selected, std::nullopt, m_previewArmed && previewSwitch(), previewSwitch());
    emit selectionChanged();
}

void LiveTvScreen::clearSelection()
{
    cancelFocusTimer();
    m_previewArmed = false;
    m_selected.reset();
    m_rows.setSelected(std::nullopt);
    m_preview->setInputs(std::nullopt, std::nullopt, false, previewSwitch());
    emit selectionChanged();
}

// Each call cancels the previous timers. Leaving focus clears the model's focused channel, while a
// row out of range does nothing more.
void LiveTvScreen::channelFocus(int row, bool focused)
{
    cancelFocusTimer();
    if (!focused || row < 0 || row >= m_rows.rowCount()) {
        if (!focused)
            m_model->setFocusedChannel(std::nullopt);
        return;
    }
    const Channel channel = m_rows.channels().at(row);
    m_focused = channel;
    m_model->setFocusedChannel(channel.id);
    if (!m_panelShown)
        return;
    // Two steps: 180 ms after focus the channel is selected. If the preview switch is on and
    // nothing is armed, another 1820 ms later it is armed, but only if it is still selected. So
    // resting on a row for 2000 ms starts its preview.
    m_focusTimer = m_clock->createTimer(this);
    m_focusTimer->setSingleShot(true);
    connect(m_focusTimer, &ClockTimer::timeout, this, [this, channel] {
        cancelFocusTimer();
        if (!m_selected || m_selected->id != channel.id)
            select(channel);
        if (m_previewArmed || !previewSwitch())
            return;
        m_focusTimer = m_clock->createTimer(this);
        m_focusTimer->setSingleShot(true);
        connect(m_focusTimer, &ClockTimer::timeout, this, [this, id = channel.id] {
            cancelFocusTimer();
            if (m_selected && m_selected->id == id)
                setArmed(true);
        });
        m_focusTimer->start(kArmDelayMs);
    });
    m_focusTimer->start(kSelectDelayMs);
}

void LiveTvScreen::mouseDown(int row)
{
    Q_UNUSED(row);
    m_lastMouseDownMs = nowMs();
}

void LiveTvScreen::channelOk(int row)
{
    if (row < 0 || row >= m_rows.rowCount())
        return;
    const Channel channel = m_rows.channels().at(row);
    // The last channel is remembered before any branch, so even an OK that only arms or selects
    // updates what afterFullScreen reselects.
    m_services.profiles.preferences().rememberLastChannel(channel.id, m_model->isAdultChannel(channel));
    const bool playing = m_previewArmed && m_selected && m_selected->id == channel.id;
    // With the panel shown and previews on, the first OK on a channel that is not playing only
    // arms its preview; OK on the playing channel goes on to full screen.
    if (m_panelShown && previewSwitch() && !playing) {
        cancelFocusTimer();
        m_selected = channel;
        // Clearing the flag forces setArmed past its early return, so it announces the change even
        // when another channel was already armed.
        m_previewArmed = false; // setArmed below announces the change
        setArmed(true);
        return;
    }
    // A mouse press is used once. A click within 2000 ms of it, with the panel shown, on a channel
    // that is not selected only selects that channel.
    const bool recentMouse = m_lastMouseDownMs && nowMs() - *m_lastMouseDownMs < kMouseWindowMs;
    m_lastMouseDownMs.reset();
    if (m_panelShown && recentMouse && (!m_selected || m_selected->id != channel.id)) {
        select(channel);
        return;
    }
    openFullScreen(m_rows.channels(), row, m_model->channels());
}

void LiveTvScreen::toggleFavourite(int row)
{
    if (row < 0 || row >= m_rows.rowCount())
        return;
    // A bundled row: the star adds the group's first variant, or removes every variant that
    // is a favourite.
    const QList<Channel> members = m_rows.membersOf(row);
    const QSet<qint64> favourites = favouriteSet(m_services.profiles);
    QList<int> toggled;
    for (const Channel &m : members)
        if (favourites.contains(m.id))
            toggled.append(m.id);
    // membersOf answers at least the row itself for a valid row, so the first variant exists.
    if (toggled.isEmpty())
        toggled.append(members.constFirst().id);
    for (int id : toggled)
        m_services.profiles.favourites().toggleLiveFavourite(id);
    // Updates stars and counts without a full refresh.
    m_rows.setFavourites(favouriteSet(m_services.profiles));
    m_favCount = m_model->favouriteCount(FavouriteKind::normal);
    m_fav18Count = m_model->favouriteCount(FavouriteKind::adult);
    emit changed();
}

void LiveTvScreen::stopPreview()
{
    setArmed(false);
}

void LiveTvScreen::openGuide()
{
    if (!m_guide || m_rows.rowCount() == 0)
        return;
    setArmed(false); // the small picture does not play on under the guide
    m_guide->openGuide(m_rows.channels(), std::nullopt);
}

void LiveTvScreen::openSelectedFullScreen()
{
    if (!m_selected)
        return;
    const QList<Channel> &rows = m_rows.channels();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).id == m_selected->id) {
            openFullScreen(rows, int(i), m_model->channels());
            return;
        }
    }
}

void LiveTvScreen::onSectionChanged(int section)
{
    // Leaving the live section (any value but 1) stops the preview.
    if (section != 1 && m_previewArmed)
        setArmed(false);
    m_model->onSectionChanged(section);
}

void LiveTvScreen::openFullScreen(const QList<Channel> &rows, int index, const QList<Channel> &all)
{
    // Refuses when there is no port, the index is outside `rows`, or a player is already open.
    if (!m_fullScreen || index < 0 || index >= rows.size() || m_inFullScreen)
        return;
    m_wasArmed = m_previewArmed;
    bool handedOver = false;
    // A hand-over is tried only when the armed preview shows this same channel, and it may fail.
    if (m_previewArmed && m_selected && m_selected->id == rows.at(index).id)
        handedOver = m_preview->handOver();
    LivePlayerArgs request;
    request.channels = rows;
    request.startIndex = index;
    request.lookupChannels = all;
    const ChannelViewState &state = m_model->viewState();
    // A category view passes its id. The raw test uses the category's name, which stays empty when
    // the id is not in the list.
    if (!state.favouriteKind && state.category) {
        request.categoryId = state.category;
        QString name;
        for (const Category &c : m_model->categories())
            if (c.id == *state.category)
                name = c.name;
        request.categoryIsRaw = QualityVariants::isRaw(name);
    }
    // Set before the delayed open, so further calls are refused during the 250 ms wait.
    m_inFullScreen = true;
    // Armed but not handed over: the preview is stopped and the player opens 250 ms later through
    // the clock, guarded against the screen being deleted.
    if (m_previewArmed && !handedOver) {
        setArmed(false);
        QPointer<LiveTvScreen> self = this;
        m_clock->singleShot(250, this, [self, request] {
            if (self)
                self->m_fullScreen->open(request, nullptr);
        });
        return;
    }
    m_fullScreen->open(request, handedOver ? m_preview : nullptr);
}

void LiveTvScreen::afterFullScreen(bool wasArmed)
{
    // Ignores a closed signal for a player this screen did not open.
    if (!m_inFullScreen)
        return;
    m_inFullScreen = false;
    const std::optional<qint64> last = m_services.profiles.preferences().prefs().lastLiveChannel;
    m_preview->takeBack(last ? std::optional<int>(int(*last)) : std::nullopt);
    m_previewArmed = wasArmed;
    const QList<Channel> &rows = m_rows.channels();
    // Looks for the last channel in the current rows; if found, it is selected, marked only when
    // armed, and jumped to.
    for (qsizetype i = 0; last && i < rows.size(); ++i) {
        if (rows.at(i).id == *last) {
            m_selected = rows.at(i);
            m_rows.setSelected(m_previewArmed ? std::optional<int>(rows.at(i).id) : std::nullopt);
            m_preview->setInputs(m_selected, std::nullopt, m_previewArmed && previewSwitch(), previewSwitch());
            m_jumpIndex = int(i);
            emit selectionChanged();
            emit jumpRequested();
            return;
        }
    }
    // When the last channel is not in these rows, the earlier selection stays and jumpIndex -1 is
    // announced.
    m_preview->setInputs(m_selected, std::nullopt, m_previewArmed && previewSwitch(), previewSwitch());
    emit selectionChanged();
    m_jumpIndex = -1;
    emit jumpRequested();
}

// --- ports ---------------------------------------------------------------------------------

// Out of line: the guide's port is only declared in the header.
LiveScreenPorts::LiveScreenPorts(LiveTvServices services, EpgCache &epg, const PlayerEnvironment &players,
                                 LiveFullScreenPort *fullScreen, TvGuidePort *guide, QObject *parent)
    : QObject(parent), m_services(services), m_epg(epg), m_players(players), m_fullScreen(fullScreen), m_guide(guide)
{
}

LiveTvScreen *LiveScreenPorts::makeScreen(QObject *owner)
{
    // The newest screen becomes current; the QPointer clears when its owner deletes it.
    auto *screen = new LiveTvScreen(m_services, m_epg, m_players, m_fullScreen, m_guide, owner);
    m_current = screen;
    return screen;
}
