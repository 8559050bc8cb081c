/*
 * Loads the live TV catalogue, shapes it into categories and a channel view for the active
 * profile, and remembers where the user was. A stored copy can be applied first, with its full
 * list following through onFullCatalogue; a downloaded or freshly published list goes straight
 * through applyCatalogue. Every change of inputs asks for a view, which is computed on the
 * session's worker. Only the result of the newest request is taken. The model also opens the
 * remembered channel at start, writes a short head list of likely channels to the channel store,
 * and asks once about favourites that a line change may have orphaned.
 */
#include "live/livetvmodel.h"

#include "playback/variantstores.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/kidsfilter.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/providers/qualityvariants.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"

#include <QtConcurrent>

namespace {

const QString kLive = QStringLiteral("live");

} // namespace

LiveTvModel::LiveTvModel(LiveTvServices services, QObject *parent)
    : LiveCatalogueView(&services.loader, parent), m_s(services),
      m_clock(services.clock ? services.clock : Clock::system())
{
    // The sources get this model's clock only when they were given none, so both run on the same
    // time source.
    if (!m_s.sources.clock)
        m_s.sources.clock = m_clock;
    m_client = m_s.sources.open(SourceConnection::fromSettings(m_s.settings.lines(), *m_s.sources.failover));
    connect(&m_s.loader, &LiveCatalogueLoader::freshLiveCatalogueChanged, this, &LiveTvModel::onPublishedCatalogue);
    m_checkTimer = m_clock->createTimer(this);
    // The periodic store check only asks while a section is set (m_section zero or more);
    // otherwise each tick does nothing.
    connect(m_checkTimer, &ClockTimer::timeout, this, [this] {
        if (m_section >= 0)
            requestStoreCheck();
    });
    m_checkTimer->start(kStoreCheckEveryMs);
    // A new measurement can reorder a group's variants: the bundled rows follow it.
    if (m_s.streamQuality) {
        connect(m_s.streamQuality, &StreamQualityStore::versionChanged, this, [this] {
            if (m_s.settings.content().bundleChannels)
                Q_EMIT changed();
        });
    }
    m_headTimer = m_clock->createTimer(this);
    m_headTimer->setSingleShot(true);
    // A delayed head write that fires while only the stored copy is shown, or with no channels,
    // writes nothing.
    connect(m_headTimer, &ClockTimer::timeout, this, [this] {
        if (!m_waitingForFullList && !m_channels.isEmpty())
            writeHeadList();
    });
}

LiveTvModel::~LiveTvModel() = default;

// --- loading -------------------------------------------------------------------------------

void LiveTvModel::open()
{
    // Opening twice does not load again; reload() is the way to force a new load.
    if (m_opened)
        return;
    m_opened = true;
    m_catalogueFuture = m_s.loader.loadLiveCatalogue(this);
}

void LiveTvModel::reload()
{
    // The memory copy is dropped and the second argument forces a new load; the waiting flag is
    // cleared so a lost full list cannot keep blocking head writes and published lists.
    m_s.loader.clearMemoryCopy();
    m_waitingForFullList = false;
    m_catalogueFuture = m_s.loader.loadLiveCatalogue(this, true);
    Q_EMIT changed();
}

void LiveTvModel::prepareLoad()
{
    m_newChannelsName = L::current()->liveNewChannels();
}

// The stored copy is shown at once, while m_waitingForFullList holds back head writes, section
// checks and published catalogues until the full list answers. The QPointer guards a model
// destroyed before that; the failure is still logged.
LiveCatalogue LiveTvModel::applyStoredCatalogue(const LiveCatalogue &catalogue, QFuture<LiveLoad> full)
{
    m_waitingForFullList = true;
    applyCatalogue(catalogue, true);
    QPointer<LiveTvModel> self(this);
    whenFinished(full, this, [self](const LiveLoad &r) {
        if (r.ok()) {
            if (self)
                self->onFullCatalogue(r.value);
            return;
        }
        appendLog(QStringLiteral("ABLAGE ganze Liste fehlt: ") + r.error.text);
        if (self) {
            self->m_waitingForFullList = false;
            Q_EMIT self->changed();
        }
    });
    return catalogue;
}

void LiveTvModel::onFullCatalogue(const LiveCatalogue &catalogue)
{
    m_waitingForFullList = false;
    applyCatalogue(catalogue, false);
    // m_catalogueFuture now holds the list just applied, replacing the one that produced the
    // stored copy.
    m_catalogueFuture = readyFuture(LiveLoad::success(catalogue));
    Q_EMIT changed();
    // The head write comes after the waiting flag is cleared, since scheduleHeadWrite does nothing
    // while it is set.
    scheduleHeadWrite();
    requestStoreCheck();
}

LiveCatalogue LiveTvModel::applyDownloadedCatalogue(const LiveCatalogue &catalogue)
{
    m_waitingForFullList = false;
    applyCatalogue(catalogue, false);
    scheduleHeadWrite();
    requestStoreCheck();
    return catalogue;
}

// The order matters: categories are ordered and adult ids found before the kids filter runs, the
// category check runs before the new-channels entry is prepended, and the view is requested last,
// from the finished state.
void LiveTvModel::applyCatalogue(const LiveCatalogue &catalogue, bool fromStore)
{
    const Profile profile = m_s.profiles.list().activeProfile();
    m_categories = m_s.categoryOrder.visibleInOrder(kLive, catalogue.categories);
    // Only a downloaded or full list updates the new-item marks; the stored copy leaves them as
    // they are.
    if (!fromStore) {
        QSet<int> ids;
        ids.reserve(catalogue.channels.size());
        for (const Channel &c : catalogue.channels)
            ids.insert(c.id);
        // Marks follow the line's own key: two lines on one host with one user keep theirs.
        m_s.newItems.updateLive(ids, m_s.settings.activeLineKey());
    }
    m_adultCategoryIds.clear();
    for (const Category &c : catalogue.categories) {
        if (isAdultCategory(c))
            m_adultCategoryIds.insert(c.id);
    }
    // The adult ids are taken from every category, before the kids filter, and shared with the
    // session.
    m_s.session.knownAdultCategoryIds = m_adultCategoryIds;
    m_channels = catalogue.channels;
    if (profile.isKids) {
        const QStringList ids = profile.allowed.value(kLive);
        m_allowed = QSet<QString>(ids.begin(), ids.end());
        QList<Category> kept;
        for (const Category &c : std::as_const(m_categories)) {
            if (m_allowed->contains(c.id) && !isAdultCategory(c))
                kept.append(c);
        }
        m_categories = kept;
    } else {
        m_allowed.reset();
    }
    // Only a downloaded or full list moves the user off a category that vanished. Because the
    // new-channels entry is not prepended yet, first() is a real category.
    if (!fromStore && m_state.category && *m_state.category != kNewChannelsCategoryId && !m_categories.isEmpty()
        && !hasCategory(*m_state.category))
        m_state.category = m_categories.first().id;
    // With three recent channels, a "new channels" row with count 3 goes to the front; kids
    // profiles never get it.
    const int fresh = m_s.newItems.countRecentLive();
    if (fresh > 0 && !profile.isKids)
        m_categories.prepend(Category{kNewChannelsCategoryId, m_newChannelsName, fresh, false});
    m_inputs = viewInputs();
    if (!m_restored)
        restoreView();
    if (!fromStore)
        offerFavouritesHint(m_channels);
    instantTv(m_channels, fromStore);
    requestView();
    Q_EMIT changed();
}

bool LiveTvModel::hasCategory(const QString &id) const
{
    return std::any_of(m_categories.begin(), m_categories.end(), [&id](const Category &c) { return c.id == id; });
}

// --- views ---------------------------------------------------------------------------------

ChannelViewInputs LiveTvModel::viewInputs() const
{
    ChannelViewInputs in;
    in.channels = m_channels;
    in.allowedCategories = m_allowed;
    in.adultCategoryIds = m_adultCategoryIds;
    for (qint64 id : m_s.profiles.favourites().liveFavourites().ids())
        in.favourites.insert(id);
    const QStringList hidden = m_s.categoryOrder.hiddenIn(kLive);
    in.hiddenCategories = QSet<QString>(hidden.begin(), hidden.end());
    in.firstSeen = m_s.newItems.live();
    in.nowMs = m_clock->nowMs();
    in.bundle = m_s.settings.content().bundleChannels;
    if (m_s.streamQuality) {
        in.measured = m_s.streamQuality;
        // The quality version is part of the inputs so a new measurement changes them and brings a
        // new view.
        in.qualityVersion = m_s.streamQuality->version();
    }
    return in;
}

void LiveTvModel::requestView()
{
    // Favourites, hidden categories, marks and the bundling switch change between requests;
    // the channel list stays the one applied, so the grouping memo recognises it.
    const QList<Channel> channels = m_inputs.channels;
    m_inputs = viewInputs();
    m_inputs.channels = channels;
    // Each request gets the next generation, stored in the shared counter. A job that starts after
    // a newer request has been stored returns a skipped result instead of computing. For example,
    // when requests 5 and 6 are queued and 5 starts while the counter holds 6, it skips.
    LiveViewRequest request{++m_generation, m_inputs, m_state, m_instantChannel, m_jumpChannel};
    m_latest->store(m_generation);
    ChannelGroupMemo *memo = &m_s.session.groups;
    const std::shared_ptr<std::atomic<quint64>> latest = m_latest;
    const QFuture<LiveViewResult> job = QtConcurrent::run(&m_s.session.viewWorker, [request, memo, latest] {
        if (latest->load() != request.generation) {
            LiveViewResult skipped;
            skipped.generation = request.generation;
            skipped.skipped = true;
            return skipped;
        }
        return computeLiveView(request, *memo);
    });
    whenFinished(job, this, [this](const LiveViewResult &result) { onViewReady(result); });
}

void LiveTvModel::refreshViewIfInputsChanged()
{
    // Only changes other than the channel list count here; every getter below calls this, so it
    // returns the previous view until the new result arrives.
    ChannelViewInputs now = viewInputs();
    now.channels = m_inputs.channels;
    if (!sameViewInputs(now, m_inputs))
        requestView();
}

void LiveTvModel::onViewReady(const LiveViewResult &result)
{
    if (result.skipped || result.generation != m_generation)
        return; // overtaken: a later request brings the view
    m_view = result;
    // visibleCount is only taken from bundled views.
    if (m_inputs.bundle)
        m_visibleCount = result.visibleCount;
    std::optional<std::pair<QPair<int, QList<Channel>>, Channel>> open;
    // The instant channel is used only by a result whose request carried it. When that request
    // moved to the channel's category, enterCategory applies the move here without asking for
    // another view.
    if (result.instantAsked && m_instantChannel) {
        if (result.switchedCategory) {
            enterCategory(result.state.category);
        }
        open.emplace(result.instant, *m_instantChannel);
        m_instantChannel.reset();
    }
    const bool jump = m_jumpChannel.has_value();
    m_jumpChannel.reset();
    Q_EMIT changed();
    if (jump && result.jumpRow >= 0)
        Q_EMIT jumpTarget(result.jumpRow);
    if (open) {
        const QList<Channel> all = m_channels;
        // The full-screen opening waits one frame. When the channel is in the view it opens within
        // those rows at its row; otherwise it opens alone at index 0, with the whole catalogue as
        // lookup.
        afterNextFrame([this, position = open->first, channel = open->second, all] {
            if (position.first >= 0)
                Q_EMIT openFullScreen(position.second, position.first, all);
            else
                Q_EMIT openFullScreen({channel}, 0, all);
        });
    }
}

QList<Channel> LiveTvModel::rows()
{
    refreshViewIfInputsChanged();
    return m_view.rows;
}

QPair<int, QList<Channel>> LiveTvModel::positionInView(int channelId)
{
    refreshViewIfInputsChanged();
    const LiveViewResult &v = m_view;
    // Without groups that line up one to one with rows, the rows are searched directly; -1 means
    // not found.
    if (v.groups.isEmpty() || v.groups.size() != v.rows.size()) {
        for (int i = 0; i < v.rows.size(); ++i) {
            if (v.rows.at(i).id == channelId)
                return {i, v.rows};
        }
        return {-1, v.rows};
    }
    for (int i = 0; i < v.groups.size(); ++i) {
        for (int position : v.groups.at(i)) {
            if (v.channels.at(position).id != channelId)
                continue;
            // A bundled row shows one member, so the row is replaced with the exact member asked
            // for. Example: when row 2 groups positions 7 and 9 and the id sits at 9, row 2
            // becomes channels[9] and {2, rows} is returned.
            QList<Channel> out = v.rows;
            out[i] = v.channels.at(position);
            return {i, out};
        }
    }
    return {-1, v.rows};
}

QList<QList<Channel>> LiveTvModel::rowMembers()
{
    refreshViewIfInputsChanged();
    const LiveViewResult &v = m_view;
    QList<QList<Channel>> out;
    // An empty list when groups and rows do not line up, as in a view without bundling.
    if (v.groups.size() != v.rows.size())
        return out;
    out.reserve(v.groups.size());
    for (const ChannelGroup &group : v.groups) {
        QList<Channel> members;
        members.reserve(group.size());
        for (int position : group)
            members.append(v.channels.at(position));
        out.append(std::move(members));
    }
    return out;
}

int LiveTvModel::favouriteCount(FavouriteKind kind)
{
    refreshViewIfInputsChanged();
    // Slot 1 counts adult favourites, slot 0 normal ones.
    return m_view.favouriteCounts[kind == FavouriteKind::adult ? 1 : 0];
}

bool LiveTvModel::isAdultChannel(const Channel &channel)
{
    return isAdultName(channel.name) || (channel.categoryId && m_adultCategoryIds.contains(*channel.categoryId));
}

void LiveTvModel::setSearchText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Text that differs only in outer spaces asks for no new view.
    if (trimmed == m_state.searchText)
        return;
    m_state.searchText = trimmed;
    requestView();
    Q_EMIT changed();
}

// --- switching -----------------------------------------------------------------------------

void LiveTvModel::switchCategory(const std::optional<QString> &categoryId)
{
    enterCategory(categoryId);
    requestView();
    Q_EMIT changed();
}

// Takes the category without asking for a view, so onViewReady can use it on a view already
// computed for it. Entering a category leaves any favourites view, and no category is remembered
// as an empty string.
void LiveTvModel::enterCategory(const std::optional<QString> &categoryId)
{
    Q_EMIT viewReset();
    m_state.category = categoryId;
    m_state.favouriteKind.reset();
    Q_EMIT releaseImages(QStringLiteral("Kategoriewechsel Live-TV"));
    m_s.profiles.preferences().setLastCategory(kLive, categoryId.value_or(QString()));
    saveViewMemo();
    scheduleHeadWrite();
}

void LiveTvModel::showFavourites(FavouriteKind kind)
{
    Q_EMIT viewReset();
    m_state.favouriteKind = kind;
    saveViewMemo();
    requestView();
    Q_EMIT changed();
}

// --- store checks --------------------------------------------------------------------------

void LiveTvModel::requestStoreCheck()
{
    // A check is scheduled only when none is pending, so repeated triggers do not stack.
    if (!m_s.loader.checkPending())
        m_s.loader.scheduleStoreCheck();
}

void LiveTvModel::onSectionChanged(int section)
{
    m_section = section;
    // Entering section 1 asks for a check, but not while the full list is still awaited.
    if (section == 1 && !m_waitingForFullList)
        requestStoreCheck();
}

void LiveTvModel::onResumedAfterPause()
{
    requestStoreCheck();
    // Before the first restore there is no view state to adjust.
    if (!m_restored)
        return;
    const Profile profile = m_s.profiles.list().activeProfile();
    // After a pause, a non-kids profile with live favourites returns to the normal favourites view
    // unless already on it.
    if (!profile.isKids && !m_s.profiles.favourites().liveFavourites().isEmpty() && m_state.favouriteKind != FavouriteKind::normal)
        showFavourites(FavouriteKind::normal);
}

void LiveTvModel::onPublishedCatalogue()
{
    const std::optional<LiveCatalogue> fresh = m_s.loader.freshLiveCatalogue();
    // A list published while the full list is awaited is ignored.
    if (!fresh || m_waitingForFullList)
        return;
    // The jump waits for the new list's view.
    m_jumpChannel = m_focusedChannel;
    onFullCatalogue(*fresh);
}

// --- restore, instant TV, head list, favourites hint ---------------------------------------

QString LiveTvModel::memoKey() const
{
    // One memo per profile and line, so each keeps its own view.
    return m_s.profiles.list().activeProfileId() + QLatin1Char('|') + m_s.settings.lines().activeId;
}

void LiveTvModel::saveViewMemo()
{
    m_s.session.viewMemo.insert(memoKey(), LiveSession::ViewMemo{m_state.favouriteKind, m_state.category});
}

std::optional<QString> LiveTvModel::startCategory() const
{
    const std::optional<QString> last = m_s.profiles.preferences().lastCategoryOf(kLive);
    // The last category counts only while present and not the new-channels entry; otherwise the
    // first real category, and none when the list has no other.
    if (last && !last->isEmpty() && *last != kNewChannelsCategoryId && hasCategory(*last))
        return last;
    for (const Category &c : m_categories) {
        if (c.id != kNewChannelsCategoryId)
            return c.id;
    }
    return std::nullopt;
}

void LiveTvModel::restoreView()
{
    m_restored = true;
    const Profile profile = m_s.profiles.list().activeProfile();
    bool used = false;
    const auto memo = m_s.session.viewMemo.constFind(memoKey());
    // A memo pointing at adult favourites is ignored on a kids profile.
    if (memo != m_s.session.viewMemo.constEnd() && !(memo->favouriteKind == FavouriteKind::adult && profile.isKids)) {
        const bool categoryPresent = !memo->category || hasCategory(*memo->category);
        // A plain category memo is used only while its category still exists; a favourites memo is
        // always used, with the start category standing in for a vanished one.
        if (!memo->favouriteKind) {
            if (categoryPresent) {
                m_state.favouriteKind.reset();
                m_state.category = memo->category;
                used = true;
            }
        } else {
            m_state.favouriteKind = memo->favouriteKind;
            if (categoryPresent)
                m_state.category = memo->category;
            else if (const auto start = startCategory())
                m_state.category = start;
            used = true;
        }
    }
    // Without a usable memo, a non-kids profile with live favourites starts in them, and the
    // category is the start category.
    if (!used) {
        if (!profile.isKids && !m_s.profiles.favourites().liveFavourites().isEmpty())
            m_state.favouriteKind = FavouriteKind::normal;
        if (const auto start = startCategory())
            m_state.category = start;
    }
    saveViewMemo();
}

void LiveTvModel::instantTv(const QList<Channel> &channels, bool fromStore)
{
    if (!m_s.session.instantTvPending)
        return;
    const Preferences &prefs = m_s.profiles.preferences().prefs();
    // The last free channel is preferred over the last live channel; an adult channel is never
    // opened this way.
    const std::optional<qint64> wanted = prefs.lastFreeChannel ? prefs.lastFreeChannel : prefs.lastLiveChannel;
    const Channel *found = nullptr;
    if (wanted) {
        for (const Channel &c : channels) {
            if (c.id == *wanted) {
                found = &c;
                break;
            }
        }
        if (found && isAdultChannel(*found))
            found = nullptr;
    }
    if (!found) {
        // When the channel is missing from a stored copy, the wish stays pending, since the full
        // list may still hold it; otherwise it is given up.
        if (!wanted || !fromStore)
            m_s.session.instantTvPending = false;
        return;
    }
    // Cleared before opening, so the channel opens at most once per pending request.
    m_s.session.instantTvPending = false;
    appendLog(QStringLiteral("SOFORT-TV ") + found->name);
    // Opened once the next view is ready: in that view, else in the channel's category.
    m_instantChannel = *found;
}

void LiveTvModel::scheduleHeadWrite()
{
    // Restarting the timer makes a burst of changes write once, after kHeadWriteDelayMs of quiet.
    if (m_waitingForFullList || !m_s.channelStore.lineDirectory())
        return;
    m_headTimer->stop();
    m_headTimer->start(kHeadWriteDelayMs);
}

bool LiveTvModel::headWritePending() const
{
    return m_headTimer->isActive();
}

void LiveTvModel::writeHeadList()
{
    const Preferences &prefs = m_s.profiles.preferences().prefs();
    const IdSet &favourites = m_s.profiles.favourites().liveFavourites();
    const std::optional<QString> start = startCategory();
    std::optional<QString> lastFreeCategory;
    if (prefs.lastFreeChannel) {
        for (const Channel &c : std::as_const(m_channels)) {
            if (c.id == *prefs.lastFreeChannel) {
                lastFreeCategory = c.categoryId;
                break;
            }
        }
    }
    // Group keys are marked for favourites, channels of the start category, the last free channel
    // and every channel of its category, so a marked channel brings all its quality variants.
    QSet<QString> keys;
    for (const Channel &c : std::as_const(m_channels)) {
        const bool marked = favourites.contains(c.id) || (start && c.categoryId == start)
            || (prefs.lastFreeChannel && c.id == *prefs.lastFreeChannel)
            || (lastFreeCategory && c.categoryId == lastFreeCategory);
        if (marked)
            keys.insert(QualityVariants::keyOf(c));
    }
    // Channels are taken in catalogue order up to kHeadListMax; when that is 100 and 150 channels
    // carry marked keys, the first 100 are written.
    QList<Channel> head;
    for (const Channel &c : std::as_const(m_channels)) {
        if (head.size() >= kHeadListMax)
            break;
        if (keys.contains(QualityVariants::keyOf(c)))
            head.append(c);
    }
    m_s.channelStore.writeHead(m_s.profiles.list().activeProfileId(), head);
}

void LiveTvModel::offerFavouritesHint(const QList<Channel> &channels)
{
    const LineSettings &lines = m_s.settings.lines();
    // Asked only when the hint is flagged for the active line.
    if (lines.favouritesHintFor.isEmpty() || lines.favouritesHintFor != lines.activeId)
        return;
    const IdSet &favourites = m_s.profiles.favourites().liveFavourites();
    // With no live favourites there is nothing to ask about: the flag is cleared silently.
    if (favourites.isEmpty()) {
        m_s.settings.clearFavouritesHint();
        return;
    }
    QSet<qint64> present;
    for (const Channel &c : channels)
        present.insert(c.id);
    // Counts how many favourites the new list still contains. With 10 favourites and 4 present,
    // the hint reports (10, 4).
    int found = 0;
    for (qint64 id : favourites.ids())
        found += present.contains(id) ? 1 : 0;
    const int count = favourites.size();
    afterNextFrame([this, count, found] { Q_EMIT favouritesHintRequested(count, found); });
}

void LiveTvModel::answerFavouritesHint(bool clearFavourites)
{
    // The flag is cleared whatever the answer, so the question comes once.
    m_s.settings.clearFavouritesHint();
    if (clearFavourites) {
        m_s.profiles.favourites().clearLiveFavourites();
        Q_EMIT changed();
    }
}

void LiveTvModel::afterNextFrame(std::function<void()> step)
{
    // A zero delay on the model's clock, with the model as context, so the step runs after the
    // current event.
    m_clock->singleShot(0, this, std::move(step));
}
