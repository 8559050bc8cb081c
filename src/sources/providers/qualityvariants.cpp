#include "sources/providers/qualityvariants.h"

#include "sources/providers/catalogue.h"

#include <QHash>
#include <QRegularExpression>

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

QString normalizeForMatching(const QString &text)
{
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
            out.append(QString::fromUcs4(&cp, 1));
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
            out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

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
    const int height = qualityHeight(name);
    if (!isRaw(name))
        return heightLabel(height);
    if (height == 0)
        return QStringLiteral("RAW");
    return heightLabel(height) + QStringLiteral(" RAW");
}

void applyTo(Channel &channel)
{
    channel.variantKey = variantKey(channel.name);
    const bool raw = isRaw(channel.name);
    channel.variantRank = raw ? -1 : qualityHeight(channel.name);
    channel.variantLabel = qualityLabel(channel.name);
}

} // namespace QualityVariants
