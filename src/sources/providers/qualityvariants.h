#pragma once
// Quality variants: providers list one programme several times (News 24 HD, News 24 FHD,
// News 24 4K, News 24 RAW). These name rules give the group key shared by such copies,
// their nominal picture height and their badge. They read only constant tables and
// patterns, so the catalogue's background decoding may use them alongside the UI thread.

#include <QList>
#include <QString>

#include <optional>

struct Channel;

// The measured picture heights of streams, by stream id: a measured height outranks the
// height a name promises.
class MeasuredHeights
{
public:
    virtual ~MeasuredHeights() = default;
    virtual std::optional<int> measuredHeight(int streamId) const = 0;
};

// The one matching form of names and titles: lower case, ä ö ü ß spelled out, letters and
// digits of every script kept, everything else turned into blanks, runs of white space
// collapsed, trimmed. An empty result is no key: callers never group or match on it.
QString normalizeForMatching(const QString &text);
// Unicode small capitals (ʜᴅ, ꜰʜᴅ …) folded to ASCII letters; other text unchanged.
QString foldStyledLetters(const QString &text);

namespace QualityVariants {
// The group key: styled letters folded, quality words blanked, matching form.
QString variantKey(const QString &name);
// The channel's cached key when the catalogue set one, else the key of its name.
QString keyOf(const Channel &channel);
bool isRaw(const QString &name);
// 2160, 1080, 720, 480 or 0, from the name and, when given, the category name.
int qualityHeight(const QString &name, const QString &categoryName = QString());
// "4K", "FHD", "HD", "SD" or "Standard"; "RAW" alone or appended for raw copies.
QString qualityLabel(const QString &name);
// The badge of a height without the raw mark.
QString heightLabel(int height);
// Fills the channel's variantKey, variantRank and variantLabel from its name, as the
// decoders do once per channel.
void applyTo(Channel &channel);

// The ordering value of a variant: its measured height when `measured` holds one for its
// stream id, else the cached rank, else -1 for a raw copy, else the height of its name.
// Higher is better.
int qualityRank(const Channel &channel, const MeasuredHeights *measured = nullptr);
// How a row names a group: the name with styled letters folded, quality words blanked and
// white space collapsed; case kept.
QString baseName(const QString &name);

// Variant groups over a channel list, kept as positions in that list so that grouping a list
// of hundreds of thousands of channels copies none of them: group g holds the positions
// members[starts[g]] up to members[starts[g + 1]], best variant first.
struct Groups
{
    QList<int> members;
    QList<int> starts{0};

    int size() const { return int(starts.size()) - 1; }
    int first(int group) const { return members.at(starts.at(group)); }
    int count(int group) const { return starts.at(group + 1) - starts.at(group); }
};
// The channels at `positions` (in that order) grouped by their key, groups in the order their
// keys first occur. A group of several is ordered by rank, highest first (equal ranks keep
// their order), and of variants with the same label and rank only the first is kept.
Groups groupVariants(const QList<Channel> &channels, const QList<int> &positions,
                     const MeasuredHeights *measured = nullptr);
// The same over the whole list.
Groups groupVariants(const QList<Channel> &channels, const MeasuredHeights *measured = nullptr);
// The members of one group, best first, duplicates removed; a group of one stays as it is.
QList<Channel> buildGroup(const QList<Channel> &members, const MeasuredHeights *measured = nullptr);
} // namespace QualityVariants
