/*
 * Shared language base and language tables for the catalogue. LBase builds an ICU plural rule and
 * two number formatters once from its locale name; every formatting member then falls back to
 * plain Qt output when its ICU object could not be built. selectPluralForm layers a message's
 * explicit 0/1/2 forms and its mask of available forms over the ICU category. The free functions
 * give the fixed language lists, a code-to-native-name lookup, locale-tag normalisation through
 * ICU and a fixed day.month.year date text.
 */
#include "l10n/catalogue.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>

// Defined here because the header only forward-declares it; each pointer stays null when ICU could
// not build that object for the locale.
struct LBase::Icu
{
    std::unique_ptr<icu::PluralRules> plural;
    // grouped writes integers with grouping and no fraction digits; decimal keeps ICU's default
    // fraction handling.
    std::unique_ptr<icu::NumberFormat> grouped;
    std::unique_ptr<icu::NumberFormat> decimal;
};

namespace {

// Copies the UTF-16 code units of an ICU string into a QString of the same length.
QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

}  // namespace

LBase::LBase(QString localeName) : m_localeName(std::move(localeName)), m_icu(std::make_unique<Icu>())
{
    const QByteArray name = m_localeName.toLatin1();
    // The status is reset before each ICU call because ICU calls given a failing status fail at
    // once, so one failure would otherwise carry into the next object.
    UErrorCode status = U_ZERO_ERROR;
    m_icu->plural.reset(icu::PluralRules::forLocale(icu::Locale(name.constData()), status));
    // With no plural rule, pluralCategory answers "other" for every count.
    if (U_FAILURE(status))
        m_icu->plural.reset();
    // Numbers are written in Latin digits in every language, like the plain
    // integers of the messages; only separators and grouping follow the language.
    const QByteArray numberLocale = name + "@numbers=latn";
    status = U_ZERO_ERROR;
    m_icu->grouped.reset(icu::NumberFormat::createInstance(icu::Locale(numberLocale.constData()), status));
    if (U_FAILURE(status))
        m_icu->grouped.reset();
    else
        m_icu->grouped->setMaximumFractionDigits(0);
    status = U_ZERO_ERROR;
    m_icu->decimal.reset(icu::NumberFormat::createInstance(icu::Locale(numberLocale.constData()), status));
    if (U_FAILURE(status))
        m_icu->decimal.reset();
}

LBase::~LBase() = default;

// The count goes to ICU as a double; in English 1 gives "one" and 5 gives "other".
QString LBase::pluralCategory(qint64 count) const
{
    if (!m_icu->plural)
        return QStringLiteral("other");
    return fromIcu(m_icu->plural->select(static_cast<double>(count)));
}

PluralForm::Form LBase::selectPluralForm(qint64 count, unsigned available) const
{
    using namespace PluralForm;
    // Explicit forms are checked before the category, so a mask with Exact1 and One picks Exact1
    // for the count 1.
    if (count == 0 && (available & Exact0))
        return Exact0;
    if (count == 1 && (available & Exact1))
        return Exact1;
    if (count == 2 && (available & Exact2))
        return Exact2;
    const QString category = pluralCategory(count);
    Form form = Other;
    if (category == QLatin1String("zero"))
        form = Zero;
    else if (category == QLatin1String("one"))
        form = One;
    else if (category == QLatin1String("two"))
        form = Two;
    else if (category == QLatin1String("few"))
        form = Few;
    else if (category == QLatin1String("many"))
        form = Many;
    // Example: English with mask One|Other, count 1 and no Exact1 gives category "one" and returns
    // One; count 0 gives "other" and returns Other.
    if (available & form)
        return form;
    // Only Two has an intermediate fall-back; Zero, One, Few and Many go straight to Other when
    // absent.
    if (form == Two && (available & Few))
        return Few;
    return Other;
}

QString LBase::groupedInteger(qint64 value) const
{
    // Without a formatter the digits come ungrouped: 12345 stays "12345".
    if (!m_icu->grouped)
        return QString::number(value);
    icu::UnicodeString out;
    m_icu->grouped->format(static_cast<int64_t>(value), out);
    return fromIcu(out);
}

QString LBase::decimalNumber(double value) const
{
    // Qt's fallback always uses "." and at most six significant digits.
    if (!m_icu->decimal)
        return QString::number(value);
    icu::UnicodeString out;
    m_icu->decimal->format(value, out);
    return fromIcu(out);
}

const QStringList &supportedLanguageCodes()
{
    // Built once on first call; the check reads one "<code>.json" per entry.
    static const QStringList codes{
        QStringLiteral("ar"), QStringLiteral("cs"), QStringLiteral("da"), QStringLiteral("de"),
        QStringLiteral("el"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fi"),
        QStringLiteral("fr"), QStringLiteral("hi"), QStringLiteral("hu"), QStringLiteral("it"),
        QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("nb"), QStringLiteral("nl"),
        QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ro"), QStringLiteral("ru"),
        QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("uk"), QStringLiteral("zh")};
    return codes;
}

const QList<LanguageEntry> &languageList()
{
    // Chooser order, not alphabetical; the same 24 codes as supportedLanguageCodes.
    static const QList<LanguageEntry> list{
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("ro"), QStringLiteral("Română")},
        {QStringLiteral("el"), QStringLiteral("Ελληνικά")},
        {QStringLiteral("sv"), QStringLiteral("Svenska")},
        {QStringLiteral("da"), QStringLiteral("Dansk")},
        {QStringLiteral("nb"), QStringLiteral("Norsk")},
        {QStringLiteral("fi"), QStringLiteral("Suomi")},
        {QStringLiteral("cs"), QStringLiteral("Čeština")},
        {QStringLiteral("hu"), QStringLiteral("Magyar")},
        {QStringLiteral("uk"), QStringLiteral("Українська")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
    };
    return list;
}

QString nativeLanguageName(const QString &code)
{
    for (const LanguageEntry &e : languageList()) {
        if (e.code == code)
            return e.nativeName;
    }
    // An unknown or empty code comes back unchanged.
    return code;
}

QString canonicalLanguageCode(const QString &locale)
{
    // Example: "de_DE.UTF-8" becomes "de-DE" and then "de"; "sr_RS@latin" loses everything from
    // "@".
    QString tag = locale.trimmed();
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    const int at = tag.indexOf(QLatin1Char('@'));
    if (at >= 0)
        tag.truncate(at);
    const int dot = tag.indexOf(QLatin1Char('.'));  // POSIX names such as de_DE.UTF-8
    if (dot >= 0)
        tag.truncate(dot);
    // A blank or whitespace-only input, or one that is only a suffix, gives an empty code.
    if (tag.isEmpty())
        return QString();
    const QByteArray bytes = tag.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale parsed = icu::Locale::forLanguageTag(bytes.constData(), status);
    // A tag ICU cannot parse, or one with no language subtag, gives an empty code.
    if (U_FAILURE(status) || parsed.isBogus() || *parsed.getLanguage() == '\0')
        return QString();
    // ICU's canonicalisation replaces deprecated and legacy language codes by
    // their preferred values (CLDR's alias table, built on the IANA registry).
    const icu::Locale canonical = icu::Locale::createCanonical(parsed.getName());
    // If canonicalisation yields a bogus locale, the language of the parsed tag is used as is.
    const char *language = canonical.isBogus() ? parsed.getLanguage() : canonical.getLanguage();
    return QString::fromLatin1(language).toLower();
}

QString formatDate(const QDate &value)
{
    // Day 5 and month 3 give "05.03." followed by the year without padding.
    return QStringLiteral("%1.%2.%3")
        .arg(value.day(), 2, 10, QLatin1Char('0'))
        .arg(value.month(), 2, 10, QLatin1Char('0'))
        .arg(value.year());
}

QString formatDate(const QDateTime &value)
{
    // Takes the date as stored in the value, with no conversion to another time zone.
    return formatDate(value.date());
}
