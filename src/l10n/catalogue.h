#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

/// Forms a plural message can carry: explicit forms for 0, 1 and 2, then the
/// CLDR categories. Used as a bit mask of the forms a message gives.
namespace PluralForm {
enum Form : unsigned {
    Exact0 = 1u << 0,
    Exact1 = 1u << 1,
    Exact2 = 1u << 2,
    Zero = 1u << 3,
    One = 1u << 4,
    Two = 1u << 5,
    Few = 1u << 6,
    Many = 1u << 7,
    Other = 1u << 8,
};
}

struct LanguageEntry
{
    QString code;
    QString nativeName;
};

/// What every language class of the catalogue shares: its locale (the two-letter
/// language code), the language's plural rule and its number formats.
class LBase
{
public:
    explicit LBase(QString localeName);
    virtual ~LBase();
    LBase(const LBase &) = delete;
    LBase &operator=(const LBase &) = delete;

    QString localeName() const { return m_localeName; }

    /// The form a count selects among the forms given (a mask of PluralForm):
    /// an explicit 0/1/2 form wins, then the CLDR category of the count, then
    /// the fall-backs two -> few -> other and zero/one/few/many -> other.
    PluralForm::Form selectPluralForm(qint64 count, unsigned available) const;
    /// The CLDR plural category of a count in this language ("one", "few", ...).
    QString pluralCategory(qint64 count) const;
    /// An integer with the language's decimal grouping (12.345 in German).
    QString groupedInteger(qint64 value) const;
    /// A number in the language's decimal format (2,5 in German; 2.0 gives 2).
    QString decimalNumber(double value) const;

private:
    struct Icu;
    QString m_localeName;
    std::unique_ptr<Icu> m_icu;
};

/// The 24 UI languages in alphabetical order.
const QStringList &supportedLanguageCodes();
/// The languages in the order the language chooser offers them, with native names.
const QList<LanguageEntry> &languageList();
/// The native name of a language; a code not in the list gives the code itself.
QString nativeLanguageName(const QString &code);
/// The language subtag of a locale name or tag ("pt-BR", "iw_IL"), lower case,
/// with a deprecated code replaced by its preferred value (iw -> he, mo -> ro).
QString canonicalLanguageCode(const QString &locale);
/// day.month.year with two-digit day and month, in the value's own time zone.
QString formatDate(const QDateTime &value);
QString formatDate(const QDate &value);
