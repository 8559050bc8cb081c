#pragma once
// The views of a live line's channels: all channels, one category, the new channels or one
// of the two favourites views, narrowed by the search text and, for a kids profile, by its
// allowed categories; with quality variants bundled, one row per variant group. Computed from
// data in memory, off the UI thread for the live model (a grouping over a big line takes far
// longer than a frame); the grouping, the costly step, is kept in a memo that lives for the
// whole run and is only ever used by one thread at a time.

#include "core/enums.h"
#include "sources/providers/catalogue.h"
#include "sources/providers/qualityvariants.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// FavouriteKind (core/enums.h): the two favourites views, favourites that are not adult and the
// adult ones.

// The reserved id of the new-channels category.
inline const QString kNewChannelsCategoryId = QStringLiteral("__neu__");

inline constexpr qint64 kDayMs = 86400000LL;
// True when the stamp is above 0 and at most `maxAgeMs` before now.
bool isRecent(qint64 stampMs, qint64 nowMs, qint64 maxAgeMs = kDayMs);
// Ms since the epoch in this many microseconds, rounded down.
inline qint64 nowMillis(qint64 nowUs)
{
    return nowUs >= 0 ? nowUs / 1000 : -((-nowUs + 999) / 1000);
}

struct ChannelViewState
{
    std::optional<QString> category; // "__neu__": the new channels; none: all channels
    std::optional<FavouriteKind> favouriteKind;    // while set it overrides the category
    QString searchText;              // trimmed; empty: no search

    bool operator==(const ChannelViewState &) const = default;
};

// What the views are computed from; every container is implicitly shared, so filling one
// copies no channel.
struct ChannelViewInputs
{
    QList<Channel> channels;
    std::optional<QSet<QString>> allowedCategories; // a kids profile's only
    QSet<QString> adultCategoryIds;
    QSet<qint64> favourites;         // the profile's live favourites
    QSet<QString> hiddenCategories;  // the profile's hidden live categories
    QHash<int, qint64> firstSeen;    // first-seen marks of the line's channels, ms
    qint64 nowMs = 0;
    int qualityVersion = 0;          // the stream-quality measurements' version
    const MeasuredHeights *measured = nullptr; // measured heights of that version
    bool bundle = false;             // quality variants share one row
};

// True when both would give the same views (the clock aside): the same channel list by
// identity and equal filters, favourites, marks and switches.
bool sameViewInputs(const ChannelViewInputs &a, const ChannelViewInputs &b);

// A row of the grouped view: positions in the channel list, best variant first.
using ChannelGroup = QList<int>;

// The grouping memo and the provider positions of the last list, kept for the whole run.
// A list is recognised by identity: an entry holds a shared copy, so its storage stays
// alive and cannot be taken for another list.
class ChannelGroupMemo
{
public:
    struct Entry
    {
        QList<Channel> channels;
        std::optional<QSet<QString>> allowed;
        QSet<QString> hidden;
        int version = 0;
        QualityVariants::Groups groups;
        int count = 0;
        // Each group's base name, taken at the first search over these groups.
        mutable QStringList baseNames;
    };

    const Entry *find(const QList<Channel> &channels, const std::optional<QSet<QString>> &allowed,
                      const QSet<QString> &hidden, int version) const;
    // Drops the entries of other lists, sets or versions and the one of the same kind (with
    // or without hidden categories), then keeps this one: at most two entries remain.
    const Entry &store(Entry entry);
    // Channel id -> index of its first occurrence, computed once per list.
    const QHash<int, int> &providerPositions(const QList<Channel> &channels);

    int size() const { return int(m_entries.size()); }
    void clear();

private:
    QList<Entry> m_entries;
    QList<Channel> m_positionsOf;
    QHash<int, int> m_positions;
};

class ChannelViews
{
public:
    ChannelViews(const ChannelViewInputs &inputs, ChannelGroupMemo &memo);

    bool isAdultChannel(const Channel &channel) const;
    bool isNew(const Channel &channel) const;
    // Positions of the channels that pass the kids and hidden-category filters.
    QList<int> visibleChannels(const ChannelViewState &state) const;
    // The variant groups of the visible channels, from the memo when it has them.
    const QualityVariants::Groups &variantGroupsFor(const ChannelViewState &state);
    // Channels that passed the kids and hidden filters when the groups were last taken.
    int visibleCount() const { return m_visibleCount; }

    QList<Channel> flatView(const ChannelViewState &state) const;
    QList<ChannelGroup> groupedView(const ChannelViewState &state);
    // The rows of the view (flat or grouped, as `bundle` says).
    QList<Channel> rows(const ChannelViewState &state);
    // The row showing the channel (-1 when none) and the rows, that row holding this
    // channel even when it is not its group's best variant.
    QPair<int, QList<Channel>> positionInView(int channelId, const ChannelViewState &state);
    int favouriteCount(FavouriteKind kind) const;

private:
    bool passesKids(const Channel &channel) const;
    bool isFavouriteOfKind(const Channel &channel, FavouriteKind kind) const;
    const ChannelGroupMemo::Entry &variantEntryFor(const ChannelViewState &state);
    bool keepsGroup(const ChannelGroupMemo::Entry &entry, int group, const std::optional<QString> &effective,
                    const ChannelViewState &state) const;

    const ChannelViewInputs &m_in;
    ChannelGroupMemo &m_memo;
    int m_visibleCount = 0;
};

// Groups in a category ordered by the smallest provider position of their members in that
// category (1073741824 when none); ties keep their order.
QList<ChannelGroup> orderVariantGroups(QList<ChannelGroup> groups, const QList<Channel> &channels,
                                       const QString &categoryId, const QHash<int, int> &providerPositions);

// One computation of the view the live model shows, done in one go off the UI thread.
struct LiveViewRequest
{
    quint64 generation = 0;
    ChannelViewInputs inputs;
    ChannelViewState state;
    // Instant TV: the channel to open; when the view lacks it, its category is tried.
    std::optional<Channel> instantChannel;
    // The channel whose row the list jumps to once the view is shown.
    std::optional<int> jumpChannel;
};

struct LiveViewResult
{
    quint64 generation = 0;
    bool skipped = false;          // overtaken before it started: nothing computed
    ChannelViewState state;        // the request's, or the instant channel's category view
    QList<Channel> channels;       // the list the groups index
    QList<Channel> rows;
    QList<ChannelGroup> groups;    // bundled views only: each row's variants
    int visibleCount = 0;
    int favouriteCounts[2] = {0, 0}; // FavouriteKind::normal, FavouriteKind::adult
    bool instantAsked = false;
    bool switchedCategory = false; // the instant channel's category view was taken
    QPair<int, QList<Channel>> instant{-1, {}};
    int jumpRow = -1;
};

LiveViewResult computeLiveView(const LiveViewRequest &request, ChannelGroupMemo &memo);
