#include "sources/providers/qualityvariants.h"

#include "sources/providers/catalogue.h"

#include <QHash>
#include <QRegularExpression>

#include <string>
#include <string_view>

namespace {

// QRegularExpression's \b without Unicode properties is the ASCII word boundary the
// names need: letters, digits and underscore against everything else.
const QRegularExpression &qualityWords()
{
    static const QRegularExpression re(
        QStringLiteral("\\b(4k|uhd|2160p?|fhd|1080p?|hd|720p?|sd|480p?|hdr|hevc|h\\.?265|10bit|raw)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &heightPattern(int which)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("\\b(4k|uhd|2160p?)\\b"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\b(fhd|1080p?)\\b"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\b(hd|720p?)\\b"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\b(sd|480p?)\\b"), QRegularExpression::CaseInsensitiveOption),
    };
    return patterns[which];
}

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

void appendCodePoint(QString &out, char32_t cp)
{
    if (QChar::requiresSurrogates(cp)) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
        out.append(QChar(char16_t(cp)));
    }
}

} // namespace

QString normalizeForMatching(const QString &text)
{
    if (isAscii(text))
        return normalizeAscii(text);
    // Composed form first, so a decomposed "a" + diaeresis folds like "ä".
    QString t = text.normalized(QString::NormalizationForm_C).toLower();
    t.replace(QChar(0x00E4), QLatin1String("ae"));
    t.replace(QChar(0x00F6), QLatin1String("oe"));
    t.replace(QChar(0x00FC), QLatin1String("ue"));
    t.replace(QChar(0x00DF), QLatin1String("ss"));
    // Letters and digits of every script stay (with the marks that belong to them, which
    // Devanagari and Arabic words need), so titles in Cyrillic, Greek, Arabic, CJK or
    // Devanagari keep their own keys; everything else becomes a blank.
    QString out;
    out.reserve(t.size());
    for (const char32_t cp : t.toUcs4()) {
        bool keep = cp == U' ';
        if (!keep) {
            switch (QChar::category(cp)) {
            case QChar::Letter_Lowercase:
            case QChar::Letter_Uppercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other:
            case QChar::Number_DecimalDigit:
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
                keep = true;
                break;
            default:
                break;
            }
        }
        if (keep)
            appendCodePoint(out, cp);
        else
            out.append(QLatin1Char(' '));
    }
    return out.simplified();
}

QString foldStyledLetters(const QString &text)
{
    bool any = false;
    for (const QChar c : text)
        if (c.unicode() > 0x024F) {
            any = true;
            break;
        }
    if (!any)
        return text;
    const QHash<char32_t, char> &table = styledLetters();
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        const auto it = table.constFind(cp);
        if (it != table.cend())
            out += QLatin1Char(*it);
        else
            appendCodePoint(out, cp);
    }
    return out;
}

namespace {

// What an ASCII name's words say about its quality, read in one pass. Word boundaries
// are those of the patterns above (ASCII letters, digits and underscore form words), so
// every quality word is one whole run of word characters, except "h.265", which is the
// run "h", a dot and the run "265".
struct AsciiQuality
{
    QString key;
    bool raw = false;
    int height = 0;
};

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

AsciiQuality scanAscii(const QString &name)
{
    const char16_t *const s = reinterpret_cast<const char16_t *>(name.utf16());
    const qsizetype n = name.size();
    // The name with quality words and non-word characters blanked, letters lowered.
    std::u16string blanked(size_t(n), u' ');
    bool seen[4] = {false, false, false, false};
    AsciiQuality q;
    qsizetype i = 0;
    while (i < n) {
        if (!isAsciiWordChar(s[i])) {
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
            for (qsizetype k = i; k < end; ++k)
                if (s[k] != u'_')
                    blanked[size_t(k)] = asciiLower(s[k]);
            break;
        case Word::raw: q.raw = true; break;
        case Word::h2160: seen[0] = true; break;
        case Word::h1080: seen[1] = true; break;
        case Word::h720: seen[2] = true; break;
        case Word::h480: seen[3] = true; break;
        case Word::quality: break;
        }
        i = matchEnd;
    }
    static const int heights[] = {2160, 1080, 720, 480};
    for (int k = 0; k < 4; ++k)
        if (seen[k]) {
            q.height = heights[k];
            break;
        }
    q.key = collapseBlanks(blanked.data(), blanked.data() + blanked.size());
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
    QString t = foldStyledLetters(name);
    t.replace(qualityWords(), QStringLiteral(" "));
    return normalizeForMatching(t);
}

QString keyOf(const Channel &channel)
{
    if (channel.variantKey)
        return *channel.variantKey;
    return variantKey(channel.name);
}

bool isRaw(const QString &name)
{
    static const QRegularExpression raw(QStringLiteral("\\braw\\b"), QRegularExpression::CaseInsensitiveOption);
    return raw.match(foldStyledLetters(name)).hasMatch();
}

int qualityHeight(const QString &name, const QString &categoryName)
{
    const QString text = foldStyledLetters(name) + QLatin1Char(' ') + foldStyledLetters(categoryName);
    static const int heights[] = {2160, 1080, 720, 480};
    for (int i = 0; i < 4; ++i)
        if (heightPattern(i).match(text).hasMatch())
            return heights[i];
    return 0;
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
    return labelOf(qualityHeight(name), isRaw(name));
}

void applyTo(Channel &channel)
{
    // Decoders call this for every channel of a list, so names in plain ASCII (nearly all)
    // are read in one pass; the rest go through the patterns.
    bool raw = false;
    int height = 0;
    if (isAscii(channel.name)) {
        AsciiQuality q = scanAscii(channel.name);
        channel.variantKey = std::move(q.key);
        raw = q.raw;
        height = q.height;
    } else {
        channel.variantKey = variantKey(channel.name);
        raw = isRaw(channel.name);
        height = qualityHeight(channel.name);
    }
    channel.variantRank = raw ? -1 : height;
    channel.variantLabel = labelOf(height, raw);
}

} // namespace QualityVariants
