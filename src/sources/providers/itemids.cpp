/*
 * Holds small helpers that the provider decoders share, plus two process-wide registries. Item ids
 * are derived from text by a hash masked to 31 bits, and a trailing "(YYYY)" year is split off
 * titles by hand. Play addresses are encoded as a scheme followed by the text in URL-safe base64.
 * orderChannelsByNumber reorders channels by their numbers within the slots each category already
 * occupies. One registry holds the callback that supplies channel ids to keep; the other holds
 * three cache-clear callbacks that clearProviderCaches runs together.
 */
#include "sources/providers/itemids.h"

#include "core/settingsstore.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <vector>

int stableItemId(const QString &text)
{
    // An empty prefix gives the same id as hashing the text alone.
    return stableItemId(QStringView(), QStringView(text));
}

int stableItemId(QStringView prefix, QStringView text)
{
    // Prefix and text are hashed as one stream, so prefix "a" with text "bc" equals an empty
    // prefix with "abc"; the mask after each step keeps the value within a non-negative int.
    quint32 h = 0x811C9DC5u;
    for (const QChar c : prefix)
        h = ((h ^ c.unicode()) * 16777619u) & 0x7FFFFFFFu;
    for (const QChar c : text)
        h = ((h ^ c.unicode()) * 16777619u) & 0x7FFFFFFFu;
    // 0 is mapped to 1, so the result always lies in 1 to 2^31-1 and never equals the default id 0
    // of Channel or Movie.
    return h == 0 ? 1 : static_cast<int>(h);
}

namespace {
// White space as the title patterns know it: blank, tab, line feed, vertical tab, form feed,
// carriage return.
bool isPatternSpace(QChar c)
{
    const char16_t u = c.unicode();
    // Tab through carriage return are the codes 9 to 13.
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}
} // namespace

std::pair<QString, std::optional<int>> splitTitleYear(const QString &text)
{
    return splitTitleYear(QString(text));
}

std::pair<QString, std::optional<int>> splitTitleYear(QString &&text)
{
    // Read from the end by hand (every movie and series name passes here): optional white
    // space, ")", four ASCII digits, "(", optional white space, and the title before that.
    qsizetype end = text.size();
    while (end > 0 && isPatternSpace(text.at(end - 1)))
        --end;
    // At least six characters are needed for "(", four digits and ")"; in "Heat (1995) " the
    // trailing blank is skipped, ")" is at end-1 and "(" at end-6.
    if (end < 6 || text.at(end - 1) != u')' || text.at(end - 6) != u'(')
        return {std::move(text), std::nullopt};
    int year = 0;
    for (qsizetype i = end - 5; i < end - 1; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return {std::move(text), std::nullopt};
        // Digits accumulate left to right, so "(1995)" gives 1995.
        year = year * 10 + (c - u'0');
    }
    // Text with a broken surrogate pair never matched the pattern this replaces.
    if (year < 1881 || year > 2099 || !text.isValidUtf16())
        return {std::move(text), std::nullopt};
    // The blank before "(" is dropped too, so "Heat (1995)" gives ("Heat", 1995), and a title that
    // is only "(1995)" gives an empty title with the year.
    qsizetype titleEnd = end - 6;
    while (titleEnd > 0 && isPatternSpace(text.at(titleEnd - 1)))
        --titleEnd;
    text.truncate(titleEnd);
    return {std::move(text).trimmed(), year};
}

bool isStalkerUrl(const QString &address)
{
    return address.startsWith(QLatin1String("stalker://"));
}

bool isArdUrl(const QString &address)
{
    return address.startsWith(QLatin1String("ard://"));
}

QString encodePlayAddress(const QString &scheme, const QString &text)
{
    // The text is turned into UTF-8 before URL-safe base64, so any characters fit into an address;
    // decodePlayAddress reverses both steps.
    return scheme + QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<QString> decodePlayAddress(const QString &scheme, const QString &address)
{
    if (!address.startsWith(scheme))
        return std::nullopt;
    // A base64 error aborts decoding and gives none, just as an address without the scheme does.
    const auto decoded = QByteArray::fromBase64Encoding(address.mid(scheme.size()).toLatin1(),
                                                        QByteArray::Base64UrlEncoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return QString::fromUtf8(*decoded);
}

QList<Episode> newEpisodeList()
{
    return {};
}

LineMap emptyLineMap()
{
    return {};
}

namespace {
std::function<QSet<int>()> &keepSource()
{
    // Function-local statics give one registry per process, empty until something sets it.
    static std::function<QSet<int>()> source;
    return source;
}

std::array<std::function<void()>, 3> &cacheClears()
{
    static std::array<std::function<void()>, 3> clears;
    return clears;
}
} // namespace

void setKeepChannelIdsSource(std::function<QSet<int>()> source)
{
    keepSource() = std::move(source);
}

QSet<int> keepChannelIds()
{
    // With no source set, no channel ids are kept.
    return keepSource() ? keepSource()() : QSet<int>();
}

QList<Channel> orderChannelsByNumber(QList<Channel> channels, const QList<std::optional<int>> &numbers)
{
    const qsizetype n = channels.size();
    auto numberAt = [&](qsizetype i) { return i < numbers.size() ? numbers.at(i) : std::nullopt; };
    bool anyNumber = false;
    for (qsizetype i = 0; i < n; ++i)
        if (numberAt(i)) {
            anyNumber = true;
            break;
        }
    // With no number at all, the list is returned untouched.
    if (!anyNumber)
        return channels;

    // Positions per category in list order; channels without a category form one group of
    // their own.
    QHash<QString, qsizetype> groupOf;
    // Groups are numbered in the order their category first appears.
    std::vector<std::vector<qsizetype>> groups;
    std::vector<qsizetype> uncategorised;
    for (qsizetype i = 0; i < n; ++i) {
        const std::optional<QString> &cat = channels.at(i).categoryId;
        if (!cat) {
            uncategorised.push_back(i);
            continue;
        }
        auto it = groupOf.constFind(*cat);
        if (it == groupOf.constEnd()) {
            it = groupOf.insert(*cat, qsizetype(groups.size()));
            groups.emplace_back();
        }
        groups[size_t(*it)].push_back(i);
    }

    // source[k]: the position whose channel ends up at position k.
    std::vector<qsizetype> source(static_cast<size_t>(n));
    bool moved = false;
    // Each group's positions are sorted by number: numbered channels come before unnumbered ones,
    // and equal or missing numbers keep their order because the sort is stable. With category A at
    // positions 0 and 2 numbered 5 and 3 and category B at position 1, position 0 receives channel
    // 2, position 1 keeps its channel and position 2 receives channel 0.
    auto sortGroup = [&](const std::vector<qsizetype> &positions) {
        std::vector<qsizetype> sorted = positions;
        if (sorted.size() > 1)
            std::stable_sort(sorted.begin(), sorted.end(), [&](qsizetype a, qsizetype b) {
                const std::optional<int> na = numberAt(a), nb = numberAt(b);
                if (na && nb)
                    return *na < *nb;
                return na.has_value() && !nb.has_value();
            });
        for (size_t k = 0; k < positions.size(); ++k) {
            source[size_t(positions[k])] = sorted[k];
            moved = moved || sorted[k] != positions[k];
        }
    };
    for (const auto &positions : groups)
        sortGroup(positions);
    sortGroup(uncategorised);
    // When nothing moved, the input is returned as it is, with no new list built.
    if (!moved)
        return channels;

    QList<Channel> out;
    out.reserve(n);
    for (qsizetype k = 0; k < n; ++k)
        out.append(std::move(channels[source[size_t(k)]]));
    return out;
}

void setProviderCacheClear(ProviderCache which, std::function<void()> clear)
{
    // `which` indexes the three slots, so its value must lie in 0 to 2; setting a slot again
    // replaces its callback.
    cacheClears()[static_cast<size_t>(which)] = std::move(clear);
}

void clearProviderCaches()
{
    // Slots that were never set are skipped.
    for (const auto &clear : cacheClears())
        if (clear)
            clear();
}
