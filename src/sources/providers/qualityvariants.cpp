#include "sources/providers/qualityvariants.h"

#include "sources/providers/catalogue.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>

namespace {

const QHash<char32_t, char> &styledLetters()
{
    static const QHash<char32_t, char> table = {
        {0x029C, 'h'}, {0x1D05, 'd'}, {0xA730, 'f'}, {0x1D1C, 'u'}, {0x1D0B, 'k'}, {0x0299, 'b'},
        {0x1D18, 'p'}, {0xA731, 's'}, {0x1D07, 'e'}, {0x0280, 'r'}, {0x1D0F, 'o'}, {0x026A, 'i'},
        {0x1D1B, 't'}, {0x029F, 'l'}, {0x0274, 'n'}, {0x1D00, 'a'}, {0x1D04, 'c'}, {0x1D21, 'w'},
        {0x1D20, 'v'}, {0x0262, 'g'}, {0x1D0D, 'm'}, {0x028F, 'y'}, {0x1D22, 'z'},
    };
    return table;
}

} // namespace

namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isAsciiWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Text whose only separators are single blanks: runs collapsed, ends trimmed.
QString collapseBlanks(const char16_t *begin, const char16_t *end)
{
    QString out;
    out.reserve(end - begin);
    bool pendingBlank = false;
    for (const char16_t *p = begin; p != end; ++p) {
        if (*p == u' ') {
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out.append(QLatin1Char(' '));
        pendingBlank = false;
        out.append(QChar(*p));
    }
    return out;
}

// The matching form of ASCII text: there composition, umlauts and other scripts play no
// part, so it is lower case letters and digits with everything else as one blank.
QString normalizeAscii(const QString &text)
{
    std::u16string buffer(size_t(text.size()), u' ');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = asciiLower(text.at(i).unicode());
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            buffer[size_t(i)] = c;
    }
    return collapseBlanks(buffer.data(), buffer.data() + buffer.size());
}

} // namespace

QString normalizeForMatching(const QString &text)
{
    if (isAscii(text))
        return normalizeAscii(text);
    // Composed form first, so a decomposed "a" + diaeresis folds like "ä".
    const QString t = text.normalized(QString::NormalizationForm_C).toLower();
    // One pass over the code points: umlauts and sharp s spelt out; letters and digits of
    // every script kept (with the marks that belong to them, which Devanagari and Arabic words
    // need), so titles in Cyrillic, Greek, Arabic, CJK or Devanagari keep their own keys;
    // everything else one blank, blanks collapsed and the ends trimmed.
    QString out;
    out.reserve(t.size() + 8);
    bool pendingBlank = false;
    auto put = [&](char16_t c) {
        if (pendingBlank && !out.isEmpty())
            out.append(QLatin1Char(' '));
        pendingBlank = false;
        out.append(QChar(c));
    };
    const QChar *p = t.constData();
    const QChar *end = p + t.size();
    while (p < end) {
        char32_t cp = (p++)->unicode();
        if (QChar::isHighSurrogate(cp) && p < end && p->isLowSurrogate())
            cp = QChar::surrogateToUcs4(char16_t(cp), (p++)->unicode());
        else if (QChar::isSurrogate(cp))
            cp = QChar::ReplacementCharacter; // a surrogate without its pair
        switch (cp) {
        case 0x00E4: put(u'a'); put(u'e'); continue;
        case 0x00F6: put(u'o'); put(u'e'); continue;
        case 0x00FC: put(u'u'); put(u'e'); continue;
        case 0x00DF: put(u's'); put(u's'); continue;
        default: break;
        }
        switch (QChar::category(cp)) {
        case QChar::Letter_Lowercase:
        case QChar::Letter_Uppercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
            if (QChar::requiresSurrogates(cp)) {
                put(QChar::highSurrogate(cp));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                put(char16_t(cp));
            }
            break;
        default:
            pendingBlank = true;
            break;
        }
    }
    return out;
}

QString foldStyledLetters(const QString &text)
{
    // The styled letters all lie in the BMP above U+024F; names without one come back as
    // they are, and only the part from the first one on is rebuilt.
    const QHash<char32_t, char> &table = styledLetters();
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n) {
        const char16_t c = text.at(first).unicode();
        if (c > 0x024F && !QChar::isSurrogate(c) && table.contains(c))
            break;
        ++first;
    }
    if (first == n)
        return text;
    QString out;
    out.reserve(n);
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 0x024F && !QChar::isSurrogate(c)) {
            const auto it = table.constFind(c);
            if (it != table.cend()) {
                out += QLatin1Char(*it);
                continue;
            }
        }
        out.append(QChar(c));
    }
    return out;
}

namespace {

// The quality words are "4k", "uhd", "2160", "2160p", "fhd", "1080", "1080p", "hd", "720",
// "720p", "sd", "480", "480p", "hdr", "hevc", "h265", "h.265", "10bit" and "raw", in any
// case, each as a whole word. Words are runs of ASCII letters, digits and underscore (the
// word boundary of a pattern without Unicode properties: every other character, in any
// script, separates words), so every quality word is one whole run, except "h.265", which
// is the run "h", a dot and the run "265". The name is read once for the group key, the
// raw mark and the height.
enum class Word { other, quality, raw, h2160, h1080, h720, h480 };

Word classifyWord(const char16_t *begin, qsizetype length)
{
    if (length > 5)
        return Word::other;
    char w[6] = {};
    for (qsizetype i = 0; i < length; ++i)
        w[i] = char(asciiLower(begin[i]));
    const std::string_view v(w, size_t(length));
    if (v == "4k" || v == "uhd" || v == "2160" || v == "2160p")
        return Word::h2160;
    if (v == "fhd" || v == "1080" || v == "1080p")
        return Word::h1080;
    if (v == "hd" || v == "720" || v == "720p")
        return Word::h720;
    if (v == "sd" || v == "480" || v == "480p")
        return Word::h480;
    if (v == "raw")
        return Word::raw;
    if (v == "hdr" || v == "hevc" || v == "h265" || v == "10bit")
        return Word::quality;
    return Word::other;
}

enum class KeyForm {
    none,    // only the raw mark and the heights
    ascii,   // the matching form of an ASCII name, quality words left out
    blanked, // the text with every quality word replaced by one blank, for the full matching form
};

struct QualityScan
{
    QString text;
    bool raw = false;
    unsigned heights = 0; // bit 0: 2160, 1: 1080, 2: 720, 3: 480
};

void scanQuality(const QString &name, KeyForm form, QualityScan &q)
{
    const char16_t *const s = reinterpret_cast<const char16_t *>(name.utf16());
    const qsizetype n = name.size();
    // ascii: letters and digits go straight into the key, with one blank for every run of
    // anything else and none at the ends.
    QString key;
    bool pendingBlank = false;
    std::u16string buffer;
    if (form == KeyForm::ascii)
        key.reserve(n);
    else if (form == KeyForm::blanked)
        buffer.reserve(size_t(n));
    qsizetype i = 0;
    while (i < n) {
        if (!isAsciiWordChar(s[i])) {
            if (form == KeyForm::blanked)
                buffer.push_back(s[i]);
            pendingBlank = !key.isEmpty();
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isAsciiWordChar(s[end]))
            ++end;
        Word word = classifyWord(s + i, end - i);
        qsizetype matchEnd = end;
        if (word == Word::other && end - i == 1 && asciiLower(s[i]) == u'h' && end < n && s[end] == u'.') {
            qsizetype next = end + 1;
            while (next < n && isAsciiWordChar(s[next]))
                ++next;
            if (next - (end + 1) == 3 && s[end + 1] == u'2' && s[end + 2] == u'6' && s[end + 3] == u'5') {
                word = Word::quality;
                matchEnd = next;
            }
        }
        switch (word) {
        case Word::other:
            if (form == KeyForm::ascii) {
                for (qsizetype k = i; k < end; ++k) {
                    if (s[k] == u'_') {
                        pendingBlank = !key.isEmpty();
                        continue;
                    }
                    if (pendingBlank)
                        key.append(QLatin1Char(' '));
                    pendingBlank = false;
                    key.append(QChar(asciiLower(s[k])));
                }
            } else if (form == KeyForm::blanked) {
                buffer.append(s + i, size_t(end - i));
            }
            break;
        case Word::raw: q.raw = true; break;
        case Word::h2160: q.heights |= 1u; break;
        case Word::h1080: q.heights |= 2u; break;
        case Word::h720: q.heights |= 4u; break;
        case Word::h480: q.heights |= 8u; break;
        case Word::quality: break;
        }
        if (word != Word::other) {
            if (form == KeyForm::blanked)
                buffer.push_back(u' ');
            pendingBlank = !key.isEmpty();
        }
        i = matchEnd;
    }
    if (form == KeyForm::ascii)
        q.text = std::move(key);
    else if (form == KeyForm::blanked)
        q.text = QString(reinterpret_cast<const QChar *>(buffer.data()), qsizetype(buffer.size()));
}

int heightOf(unsigned heights)
{
    static const int values[] = {2160, 1080, 720, 480};
    for (int k = 0; k < 4; ++k)
        if (heights & (1u << k))
            return values[k];
    return 0;
}

// Key, raw mark and heights of a name: ASCII names in one pass; others folded first, then
// the same pass, then the matching form of every script.
QualityScan scanName(const QString &name, bool withKey)
{
    QualityScan q;
    if (isAscii(name)) {
        scanQuality(name, withKey ? KeyForm::ascii : KeyForm::none, q);
    } else {
        scanQuality(foldStyledLetters(name), withKey ? KeyForm::blanked : KeyForm::none, q);
        if (withKey)
            q.text = normalizeForMatching(q.text);
    }
    return q;
}

QString labelOf(int height, bool raw)
{
    if (!raw)
        return QualityVariants::heightLabel(height);
    if (height == 0)
        return QStringLiteral("RAW");
    return QualityVariants::heightLabel(height) + QStringLiteral(" RAW");
}

} // namespace

namespace QualityVariants {

QString variantKey(const QString &name)
{
    return scanName(name, true).text;
}

QString keyOf(const Channel &channel)
{
    if (channel.variantKey)
        return *channel.variantKey;
    return variantKey(channel.name);
}

bool isRaw(const QString &name)
{
    return scanName(name, false).raw;
}

int qualityHeight(const QString &name, const QString &categoryName)
{
    // The name and the category name count as one text: the best height of either wins.
    return heightOf(scanName(name, false).heights | scanName(categoryName, false).heights);
}

QString heightLabel(int height)
{
    switch (height) {
    case 2160:
        return QStringLiteral("4K");
    case 1080:
        return QStringLiteral("FHD");
    case 720:
        return QStringLiteral("HD");
    case 480:
        return QStringLiteral("SD");
    default:
        return QStringLiteral("Standard");
    }
}

QString qualityLabel(const QString &name)
{
    const QualityScan q = scanName(name, false);
    return labelOf(heightOf(q.heights), q.raw);
}

void applyTo(Channel &channel)
{
    // Decoders and the playlist reader call this for every channel of a list: one pass
    // over the name gives all three.
    QualityScan q = scanName(channel.name, true);
    const int height = heightOf(q.heights);
    channel.variantKey = std::move(q.text);
    channel.variantRank = q.raw ? -1 : height;
    channel.variantLabel = labelOf(height, q.raw);
}

int qualityRank(const Channel &channel, const MeasuredHeights *measured)
{
    if (measured) {
        if (const auto height = measured->measuredHeight(channel.id))
            return *height;
    }
    if (channel.variantRank)
        return *channel.variantRank;
    const QualityScan q = scanName(channel.name, false);
    return q.raw ? -1 : heightOf(q.heights);
}

QString baseName(const QString &name)
{
    QualityScan q;
    scanQuality(foldStyledLetters(name), KeyForm::blanked, q);
    return q.text.simplified();
}

Groups groupVariants(const QList<Channel> &channels, const QList<int> &positions, const MeasuredHeights *measured)
{
    // Pass one: the group of every position, groups numbered as their keys first occur.
    const qsizetype n = positions.size();
    QHash<QString, int> groupOfKey;
    groupOfKey.reserve(n);
    QList<int> groupOf(n);
    QList<int> sizes;
    for (qsizetype i = 0; i < n; ++i) {
        const QString key = keyOf(channels.at(positions.at(i)));
        auto it = groupOfKey.find(key);
        if (it == groupOfKey.end()) {
            it = groupOfKey.insert(key, int(sizes.size()));
            sizes.append(0);
        }
        groupOf[i] = *it;
        ++sizes[*it];
    }
    // Pass two: the members in group order, each group's members in list order.
    Groups out;
    out.starts.resize(sizes.size() + 1);
    out.starts[0] = 0;
    for (qsizetype g = 0; g < sizes.size(); ++g)
        out.starts[g + 1] = out.starts[g] + sizes[g];
    out.members.resize(n);
    QList<int> fill(out.starts.begin(), out.starts.end() - 1);
    for (qsizetype i = 0; i < n; ++i)
        out.members[fill[groupOf[i]]++] = positions.at(i);
    // Groups of several: best first, then one member per label and rank.
    int write = 0;
    QList<int> kept(out.starts.size());
    for (qsizetype g = 0; g + 1 < out.starts.size(); ++g) {
        const int begin = out.starts[g];
        const int end = out.starts[g + 1];
        kept[g] = write;
        if (end - begin == 1) {
            out.members[write++] = out.members[begin];
            continue;
        }
        // Each member's rank once: a measured height, else the cached or named one.
        QVarLengthArray<QPair<int, int>, 8> group; // (rank, position)
        for (int k = begin; k < end; ++k) {
            const int position = out.members[k];
            group.append({qualityRank(channels.at(position), measured), position});
        }
        std::stable_sort(group.begin(), group.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QVarLengthArray<QString, 8> seen;
        for (const auto &[rank, position] : group) {
            const Channel &c = channels.at(position);
            const QString duplicate = (c.variantLabel ? *c.variantLabel : qualityLabel(c.name)) + QLatin1Char('|')
                + QString::number(rank);
            if (std::find(seen.begin(), seen.end(), duplicate) != seen.end())
                continue;
            seen.append(duplicate);
            out.members[write++] = position;
        }
    }
    kept[out.starts.size() - 1] = write;
    out.members.resize(write);
    out.starts = kept;
    return out;
}

Groups groupVariants(const QList<Channel> &channels, const MeasuredHeights *measured)
{
    QList<int> all(channels.size());
    std::iota(all.begin(), all.end(), 0);
    return groupVariants(channels, all, measured);
}

QList<Channel> buildGroup(const QList<Channel> &members, const MeasuredHeights *measured)
{
    if (members.size() < 2)
        return members;
    // One key for all: the members are one group whatever their names say.
    QList<Channel> same = members;
    for (Channel &c : same)
        c.variantKey = QString();
    const Groups g = groupVariants(same, measured);
    QList<Channel> out;
    out.reserve(g.members.size());
    for (int position : g.members)
        out.append(members.at(position));
    return out;
}

} // namespace QualityVariants
