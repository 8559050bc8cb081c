/*
 * Computes the live list's views from in-memory inputs. ChannelViews filters the list for the kids
 * profile, hidden categories, the category or new channels, the search text and the favourites
 * kind. With bundling on, it groups quality variants into one row per group. The costly grouping
 * is kept in a ChannelGroupMemo keyed by list identity, allowed set, hidden set and quality
 * version. computeLiveView runs one full request: rows, an optional instant-channel lookup that
 * may switch to the channel's category, the jump row and both favourite counts.
 */
#include "live/channelviews.h"

#include "profiles/kidsfilter.h"

#include <algorithm>

namespace {

// A group with no member in the category gets this key, so it sorts after every group that has
// one.
constexpr int kNoPosition = 1073741824;

bool sameList(const QList<Channel> &a, const QList<Channel> &b)
{
    // Lists match by shared storage, not content: an implicitly shared copy counts as the same
    // list, while an equal list built separately, or one detached by a change, does not.
    return a.constData() == b.constData() && a.size() == b.size();
}

bool nameContains(const QString &name, const QString &text)
{
    return name.contains(text, Qt::CaseInsensitive);
}

} // namespace

// A stamp of 0 or less never counts as recent, so channels with no first-seen mark are never new.
bool isRecent(qint64 stampMs, qint64 nowMs, qint64 maxAgeMs)
{
    return stampMs > 0 && nowMs - stampMs <= maxAgeMs;
}

bool sameViewInputs(const ChannelViewInputs &a, const ChannelViewInputs &b)
{
    return sameList(a.channels, b.channels) && a.allowedCategories == b.allowedCategories
        && a.adultCategoryIds == b.adultCategoryIds && a.favourites == b.favourites
        && a.hiddenCategories == b.hiddenCategories && a.firstSeen == b.firstSeen
        && a.qualityVersion == b.qualityVersion && a.bundle == b.bundle;
}

// --- memo --------------------------------------------------------------------------------

const ChannelGroupMemo::Entry *ChannelGroupMemo::find(const QList<Channel> &channels,
                                                      const std::optional<QSet<QString>> &allowed,
                                                      const QSet<QString> &hidden, int version) const
{
    for (const Entry &e : m_entries) {
        // The hidden set compares by value, so an entry of the same kind but with another hidden
        // set misses, and store() then replaces it.
        if (sameList(e.channels, channels) && e.allowed == allowed && e.version == version && e.hidden == hidden)
            return &e;
    }
    return nullptr;
}

const ChannelGroupMemo::Entry &ChannelGroupMemo::store(Entry entry)
{
    const bool withHidden = !entry.hidden.isEmpty();
    // Removes entries for another list, allowed set or version, plus the one of the same kind
    // (hidden empty or not). At most one entry with hidden categories and one without survive, so
    // switching between a category and all channels keeps both groupings.
    m_entries.removeIf([&entry, withHidden](const Entry &e) {
        return !sameList(e.channels, entry.channels) || e.allowed != entry.allowed || e.version != entry.version
            || e.hidden.isEmpty() == !withHidden;
    });
    m_entries.append(std::move(entry));
    // The reference, like the pointer from find(), stays valid only until the memo's entry list
    // next changes.
    return m_entries.last();
}

const QHash<int, int> &ChannelGroupMemo::providerPositions(const QList<Channel> &channels)
{
    if (!sameList(m_positionsOf, channels)) {
        m_positionsOf = channels;
        m_positions.clear();
        m_positions.reserve(channels.size());
        // Only the first occurrence of an id is kept: ids [5, 7, 5] give {5: 0, 7: 1}.
        for (int i = 0; i < channels.size(); ++i) {
            const int id = channels.at(i).id;
            if (!m_positions.contains(id))
                m_positions.insert(id, i);
        }
    }
    return m_positions;
}

void ChannelGroupMemo::clear()
{
    m_entries.clear();
    m_positionsOf.clear();
    m_positions.clear();
}

// --- views -------------------------------------------------------------------------------

ChannelViews::ChannelViews(const ChannelViewInputs &inputs, ChannelGroupMemo &memo) : m_in(inputs), m_memo(memo) {}

bool ChannelViews::isAdultChannel(const Channel &channel) const
{
    return isAdultName(channel.name) || (channel.categoryId && m_in.adultCategoryIds.contains(*channel.categoryId));
}

bool ChannelViews::isNew(const Channel &channel) const
{
    // A channel is new for 28 days after its first-seen mark.
    return isRecent(m_in.firstSeen.value(channel.id, 0), m_in.nowMs, 28 * kDayMs);
}

bool ChannelViews::passesKids(const Channel &channel) const
{
    if (!m_in.allowedCategories)
        return true;
    // A channel without a category, of a category the provider marks adult or with an
    // adult name is never shown to a kids profile.
    return channel.categoryId && m_in.allowedCategories->contains(*channel.categoryId)
        && !m_in.adultCategoryIds.contains(*channel.categoryId) && !isAdultName(channel.name);
}

QList<int> ChannelViews::visibleChannels(const ChannelViewState &state) const
{
    // Hidden categories are dropped only from the all-channels view; choosing one explicitly still
    // shows it.
    const bool dropHidden = !state.category && !state.favouriteKind && !m_in.hiddenCategories.isEmpty();
    QList<int> out;
    out.reserve(m_in.channels.size());
    for (int i = 0; i < m_in.channels.size(); ++i) {
        const Channel &c = m_in.channels.at(i);
        if (!passesKids(c))
            continue;
        if (dropHidden && c.categoryId && m_in.hiddenCategories.contains(*c.categoryId))
            continue;
        out.append(i);
    }
    return out;
}

const QualityVariants::Groups &ChannelViews::variantGroupsFor(const ChannelViewState &state)
{
    return variantEntryFor(state).groups;
}

const ChannelGroupMemo::Entry &ChannelViews::variantEntryFor(const ChannelViewState &state)
{
    // The hidden set is the memo key only where visibleChannels drops hidden channels; elsewhere
    // it is empty, so a category view and a favourites view share one entry.
    const QSet<QString> hidden = !state.category && !state.favouriteKind ? m_in.hiddenCategories : QSet<QString>();
    if (const auto *hit = m_memo.find(m_in.channels, m_in.allowedCategories, hidden, m_in.qualityVersion)) {
        // A hit reuses the count taken when the entry was stored, so visibleCount() stays right
        // without filtering again.
        m_visibleCount = hit->count;
        return *hit;
    }
    const QList<int> visible = visibleChannels(state);
    m_visibleCount = int(visible.size());
    ChannelGroupMemo::Entry entry{m_in.channels, m_in.allowedCategories, hidden, m_in.qualityVersion,
                                  QualityVariants::groupVariants(m_in.channels, visible, m_in.measured), m_visibleCount, {}};
    return m_memo.store(std::move(entry));
}

bool ChannelViews::isFavouriteOfKind(const Channel &channel, FavouriteKind kind) const
{
    // The adult favourites view holds only adult favourites and the normal one only the rest; each
    // favourite appears in exactly one of them.
    return m_in.favourites.contains(channel.id) && isAdultChannel(channel) == (kind == FavouriteKind::adult);
}

QList<Channel> ChannelViews::flatView(const ChannelViewState &state) const
{
    // While a favourites view is shown, the category is ignored.
    const std::optional<QString> effective = state.favouriteKind ? std::nullopt : state.category;
    const bool dropHidden = !effective && !state.favouriteKind && !m_in.hiddenCategories.isEmpty();
    QList<Channel> out;
    for (const Channel &c : m_in.channels) {
        if (!passesKids(c))
            continue;
        if (effective) {
            // A channel without a category never matches a real category here, because an empty
            // optional differs from any id.
            if (*effective == kNewChannelsCategoryId ? !isNew(c) : c.categoryId != effective)
                continue;
        } else if (dropHidden && c.categoryId && m_in.hiddenCategories.contains(*c.categoryId)) {
            continue;
        }
        if (!state.searchText.isEmpty() && !nameContains(c.name, state.searchText))
            continue;
        if (state.favouriteKind && !isFavouriteOfKind(c, *state.favouriteKind))
            continue;
        out.append(c);
    }
    return out;
}

bool ChannelViews::keepsGroup(const ChannelGroupMemo::Entry &entry, int group,
                              const std::optional<QString> &effective, const ChannelViewState &state) const
{
    const QualityVariants::Groups &groups = entry.groups;
    const int begin = groups.starts.at(group);
    const int end = groups.starts.at(group + 1);
    // Each test passes if any one member matches, so the category, search and favourite tests may
    // each be met by different members of the group.
    auto any = [&](auto test) {
        for (int k = begin; k < end; ++k) {
            if (test(m_in.channels.at(groups.members.at(k))))
                return true;
        }
        return false;
    };
    if (effective) {
        const bool kept = *effective == kNewChannelsCategoryId
            ? any([this](const Channel &c) { return isNew(c); })
            : any([&effective](const Channel &c) { return c.categoryId == effective; });
        if (!kept)
            return false;
    }
    if (!state.searchText.isEmpty()) {
        // baseNames must already hold this group's name when searching; groupedView fills it
        // before calling here.
        if (!nameContains(entry.baseNames.at(group), state.searchText)
            && !any([&state](const Channel &c) { return nameContains(c.name, state.searchText); }))
            return false;
    }
    if (state.favouriteKind && !any([this, &state](const Channel &c) { return isFavouriteOfKind(c, *state.favouriteKind); }))
        return false;
    return true;
}

QList<ChannelGroup> ChannelViews::groupedView(const ChannelViewState &state)
{
    const ChannelGroupMemo::Entry &entry = variantEntryFor(state);
    const QualityVariants::Groups &groups = entry.groups;
    // Base names are computed once, at the first search on this entry, and later searches on the
    // same groups reuse them.
    if (!state.searchText.isEmpty() && entry.baseNames.size() != groups.size()) {
        entry.baseNames.clear();
        entry.baseNames.reserve(groups.size());
        for (int g = 0; g < groups.size(); ++g)
            entry.baseNames.append(QualityVariants::baseName(m_in.channels.at(groups.first(g)).name));
    }
    const std::optional<QString> effective = state.favouriteKind ? std::nullopt : state.category;
    QList<ChannelGroup> out;
    for (int g = 0; g < groups.size(); ++g) {
        if (!keepsGroup(entry, g, effective, state))
            continue;
        out.append(ChannelGroup(groups.members.begin() + groups.starts.at(g),
                                groups.members.begin() + groups.starts.at(g + 1)));
    }
    // Only a real category is reordered, by the provider's positions; the all-channels and
    // new-channels views keep the grouping's order.
    if (effective && *effective != kNewChannelsCategoryId)
        out = orderVariantGroups(std::move(out), m_in.channels, *effective, m_memo.providerPositions(m_in.channels));
    return out;
}

QList<Channel> ChannelViews::rows(const ChannelViewState &state)
{
    if (!m_in.bundle)
        return flatView(state);
    QList<Channel> out;
    const QList<ChannelGroup> groups = groupedView(state);
    out.reserve(groups.size());
    for (const ChannelGroup &g : groups)
        out.append(m_in.channels.at(g.first()));
    return out;
}

QPair<int, QList<Channel>> ChannelViews::positionInView(int channelId, const ChannelViewState &state)
{
    if (!m_in.bundle) {
        const QList<Channel> flat = flatView(state);
        for (int i = 0; i < flat.size(); ++i) {
            if (flat.at(i).id == channelId)
                return {i, flat};
        }
        return {-1, flat};
    }
    const QList<ChannelGroup> groups = groupedView(state);
    QList<Channel> out;
    out.reserve(groups.size());
    int row = -1;
    for (int i = 0; i < groups.size(); ++i) {
        const ChannelGroup &g = groups.at(i);
        int shown = g.first();
        if (row < 0) {
            // Only the first row holding the channel shows it in place of the group's best
            // variant; later rows keep their first member.
            for (int position : g) {
                if (m_in.channels.at(position).id == channelId) {
                    row = i;
                    shown = position;
                    break;
                }
            }
        }
        out.append(m_in.channels.at(shown));
    }
    return {row, out};
}

int ChannelViews::favouriteCount(FavouriteKind kind) const
{
    int n = 0;
    // Counts over the whole list, whatever the kids, category or search filters of the current
    // view.
    for (const Channel &c : m_in.channels) {
        if (isFavouriteOfKind(c, kind))
            ++n;
    }
    return n;
}

QList<ChannelGroup> orderVariantGroups(QList<ChannelGroup> groups, const QList<Channel> &channels,
                                       const QString &categoryId, const QHash<int, int> &providerPositions)
{
    if (groups.size() < 2)
        return groups;
    QList<QPair<int, qsizetype>> keys;
    keys.reserve(groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        int best = kNoPosition;
        for (int position : groups.at(g)) {
            const Channel &c = channels.at(position);
            // Only members in this category count: a group whose in-category members sit at
            // positions 7 and 3 gets key 3, ahead of a group keyed 5.
            if (c.categoryId == categoryId)
                best = std::min(best, providerPositions.value(c.id, kNoPosition));
        }
        keys.append({best, g});
    }
    // Sorting key and original index pairs with a stable sort keeps tied groups in their incoming
    // order; the groups are then moved out by index.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ChannelGroup> out;
    out.reserve(groups.size());
    for (const auto &k : keys)
        out.append(std::move(groups[k.second]));
    return out;
}

LiveViewResult computeLiveView(const LiveViewRequest &request, ChannelGroupMemo &memo)
{
    LiveViewResult r;
    r.generation = request.generation;
    r.state = request.state;
    r.channels = request.inputs.channels;
    ChannelViews views(request.inputs, memo);
    // visibleCount is set only for bundled views, because only groupedView computes it.
    auto take = [&] {
        if (request.inputs.bundle) {
            r.groups = views.groupedView(r.state);
            r.rows.clear();
            r.rows.reserve(r.groups.size());
            for (const ChannelGroup &g : std::as_const(r.groups))
                r.rows.append(r.channels.at(g.first()));
            r.visibleCount = views.visibleCount();
        } else {
            r.groups.clear();
            r.rows = views.flatView(r.state);
        }
    };
    take();
    if (request.instantChannel) {
        r.instantAsked = true;
        const Channel &channel = *request.instantChannel;
        r.instant = views.positionInView(channel.id, r.state);
        // The fallback is only tried when the channel has a non-empty category; it clears the
        // favourites kind so that category takes effect, then recomputes the rows.
        if (r.instant.first < 0 && channel.categoryId && !channel.categoryId->isEmpty()) {
            r.state.category = channel.categoryId;
            r.state.favouriteKind.reset();
            r.switchedCategory = true;
            take();
            r.instant = views.positionInView(channel.id, r.state);
        }
    }
    if (request.jumpChannel)
        r.jumpRow = views.positionInView(*request.jumpChannel, r.state).first;
    r.favouriteCounts[0] = views.favouriteCount(FavouriteKind::normal);
    r.favouriteCounts[1] = views.favouriteCount(FavouriteKind::adult);
    return r;
}
