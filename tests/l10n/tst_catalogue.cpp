/*
 * Qt Test suite for the localisation layer. It checks the shipped JSON catalogues through
 * catalogueProblems and how language codes are made canonical. It also covers how LocaleController
 * picks a language from a chosen code or a device list, plural selection, number and date
 * formatting, and the texts that L::forLocale builds for each language. The last tests check that
 * L::current and UiTexts, including its QML singleton, follow the chosen language. Several tests
 * change the process-wide LocaleController::instance(), so they depend on cleanup() resetting its
 * chosen language after every test function.
 */
#include "l10n/catalogue.h"
#include "l10n/cataloguecheck.h"
#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "l10n/uitexts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// Returns the "messages" object of <dir>/<code>.json. It returns an empty object when the file
// cannot be opened, and also when the JSON does not parse, because the null document's object() is
// empty. Callers treat empty as failure (see checkFindsFaults).
QJsonObject readMessages(const QString &dir, const QString &code)
{
    QFile f(QDir(dir).filePath(code + QStringLiteral(".json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("messages")).toObject();
}

// Writes the same shape readMessages reads: a root with the code under "language" and the messages
// under "messages". Truncate drops any earlier content of the file.
void writeMessages(const QString &dir, const QString &code, const QJsonObject &messages)
{
    QFile f(QDir(dir).filePath(code + QStringLiteral(".json")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QJsonObject root{{QStringLiteral("language"), code}, {QStringLiteral("messages"), messages}};
    f.write(QJsonDocument(root).toJson());
}

}  // namespace

// Each private slot is a test function. A slot ending in _data supplies rows for the slot of the
// same name, which reads one row at a time with QFETCH.
class TstCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void shippedCatalogueIsComplete();
    void checkFindsFaults_data();
    void checkFindsFaults();

    void canonicalLanguageCodes_data();
    void canonicalLanguageCodes();
    void resolveLocale_data();
    void resolveLocale();
    void languageList();

    void pluralMessages_data();
    void pluralMessages();
    void pluralSelectionFallbacks_data();
    void pluralSelectionFallbacks();
    void numberFormats_data();
    void numberFormats();
    void formatDate_data();
    void formatDate();

    void languageStructures_data();
    void languageStructures();
    void everyLanguageHasItsOwnClass();

    void currentIsCachedPerLanguage();
    void uiTextsSwitchAllRowsAtOnce();
    void qmlSingletonFollowsLanguage();
};

void TstCatalogue::initTestCase()
{
    // Runs once before the first test function, on the same singleton controller that the later
    // tests switch.
    watchLocaleChanges(LocaleController::instance());
}

void TstCatalogue::cleanup()
{
    // Runs after every test function. It clears the singleton's chosen language so that a language
    // set by one test does not carry over into the next.
    LocaleController::instance().setChosenLanguage(QString());
}

void TstCatalogue::shippedCatalogueIsComplete()
{
    // The data directory holds the shipped catalogues. Any problem fails the test, and the message
    // lists every problem, one per line.
    const QStringList problems = catalogueProblems(QStringLiteral(TELVAR_L10N_DATA_DIR));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TstCatalogue::checkFindsFaults_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");  // undefined removes the key
    QTest::addColumn<QString>("expected");

    // Each row changes exactly one message in one language. "expected" is the single problem line
    // the check must then report.
    QTest::newRow("missing key") << "fr" << "save" << QJsonValue(QJsonValue::Undefined) << "fr: save missing";
    QTest::newRow("extra key") << "it" << "saveTypo" << QJsonValue(QStringLiteral("Salva"))
                               << "it: saveTypo is not an English message";
    // The English versionLabel takes other arguments than the v:text list given here, so the
    // argument lists differ.
    QTest::newRow("other arguments")
        << "sv" << "versionLabel"
        << QJsonValue(QJsonObject{{"args", QJsonArray{"v:text"}}, {"text", "Version {v}"}})
        << "sv: versionLabel has other arguments than English";
    QTest::newRow("empty text") << "pl" << "save" << QJsonValue(QStringLiteral(" ")) << "pl: save is empty";
    QTest::newRow("unknown placeholder")
        << "es" << "welcomeTo"
        << QJsonValue(QJsonObject{{"args", QJsonArray{"name:text"}}, {"text", "Bienvenido a {name}, {nombre}"}})
        << "es: welcomeTo uses the unknown value {nombre}";
    QTest::newRow("value not shown")
        << "nl" << "welcomeTo"
        << QJsonValue(QJsonObject{{"args", QJsonArray{"name:text"}}, {"text", "Welkom"}})
        << "nl: welcomeTo does not show {name}";
    // The Japanese plural rule selects only "other" (compare row "ja 1 other" in pluralMessages),
    // so a "one" form is reported as unreachable.
    QTest::newRow("japanese has no one form")
        << "ja" << "minutesCount"
        << QJsonValue(QJsonObject{{"args", QJsonArray{"count:int"}}, {"plural", "count"},
                                  {"forms", QJsonObject{{"one", "{count} 分"}, {"other", "{count} 分"}}}})
        << "ja: minutesCount has the form \"one\", which the language's plural rule never selects";
    // Russian selects "few" for counts such as 2 (row "ru 2" in pluralSelectionFallbacks), so a
    // plural message without it is incomplete.
    QTest::newRow("russian lacks few")
        << "ru" << "minutesCount"
        << QJsonValue(QJsonObject{{"args", QJsonArray{"count:int"}}, {"plural", "count"},
                                  {"forms", QJsonObject{{"one", "{count} минута"}, {"many", "{count} минут"},
                                                        {"other", "{count} минуты"}}}})
        << "ru: minutesCount lacks the plural form \"few\"";
    QTest::newRow("unknown form")
        << "cs" << "minutesCount"
        << QJsonValue(QJsonObject{{"args", QJsonArray{"count:int"}}, {"plural", "count"},
                                  {"forms", QJsonObject{{"one", "{count} minuta"}, {"few", "{count} minuty"},
                                                        {"several", "{count} minut"}, {"other", "{count} minut"}}}})
        << "cs: minutesCount has an unknown form \"several\"";
    // A category form like "one" may stand for several counts; in pluralSelectionFallbacks,
    // Russian 21 also selects One. The check therefore requires {count} in every category form.
    QTest::newRow("category form hides the count")
        << "uk" << "minutesCount"
        << QJsonValue(QJsonObject{{"args", QJsonArray{"count:int"}}, {"plural", "count"},
                                  {"forms", QJsonObject{{"one", "одна хвилина"}, {"few", "{count} хвилини"},
                                                        {"many", "{count} хвилин"}, {"other", "{count} хвилини"}}}})
        << "uk: minutesCount[one] does not show {count}";
}

void TstCatalogue::checkFindsFaults()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, expected);

    // QTemporaryDir deletes the directory and its files when it goes out of scope, so the shipped
    // catalogues are never modified.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Every supported catalogue is copied, so the check sees a complete set and only the one
    // edited file can differ.
    for (const QString &code : supportedLanguageCodes())
        QVERIFY(QFile::copy(QDir(QStringLiteral(TELVAR_L10N_DATA_DIR)).filePath(code + ".json"),
                            dir.filePath(code + ".json")));
    QJsonObject messages = readMessages(dir.path(), language);
    // An empty object means the catalogue was missing or did not parse. The edit would then test
    // nothing.
    QVERIFY(!messages.isEmpty());
    if (value.isUndefined())
        messages.remove(key);
    else
        messages.insert(key, value);
    // Removing the copy first makes writeMessages create a new file rather than reopen the copied
    // one.
    QFile::remove(dir.filePath(language + ".json"));
    writeMessages(dir.path(), language, messages);

    const QStringList problems = catalogueProblems(dir.path());
    // The expected line must be present, and the next line requires it to be the only problem. The
    // edit must cause exactly one fault and nothing else may be reported.
    QVERIFY2(problems.contains(expected), qPrintable(problems.join(QLatin1Char('\n'))));
    QCOMPARE(problems.size(), 1);
}

void TstCatalogue::canonicalLanguageCodes_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    // Deprecated ISO 639 codes are mapped to their current ones: iw to he, mo to ro, in to id, ji
    // to yi and jw to jv.
    QTest::newRow("iw") << "iw" << "he";
    QTest::newRow("iw-IL") << "iw-IL" << "he";
    QTest::newRow("mo") << "mo" << "ro";
    QTest::newRow("in") << "in" << "id";
    QTest::newRow("ji") << "ji" << "yi";
    QTest::newRow("jw") << "jw" << "jv";
    // nn is kept as it is and is not merged into another Norwegian code.
    QTest::newRow("nn stays") << "nn" << "nn";
    // Region, script and encoding parts are dropped, both '-' and '_' work as separators, and
    // upper case is folded. Empty and non-letter input give an empty code.
    QTest::newRow("pt-BR") << "pt-BR" << "pt";
    QTest::newRow("pt_BR") << "pt_BR" << "pt";
    QTest::newRow("posix name") << "de_DE.UTF-8" << "de";
    QTest::newRow("script") << "zh-Hans-CN" << "zh";
    QTest::newRow("upper case") << "EN-us" << "en";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("garbage") << "!!" << "";
}

void TstCatalogue::canonicalLanguageCodes()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QCOMPARE(canonicalLanguageCode(locale), code);
}

void TstCatalogue::resolveLocale_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("device");
    QTest::addColumn<QString>("expected");
    // The device list is tried in order, and the first entry whose canonical code is supported
    // wins, otherwise the result is en. For example, iw-IL becomes he, which is not supported, so
    // "iw then de" falls through to de.
    QTest::newRow("pt-BR then en") << "" << QStringList{"pt-BR", "en"} << "pt";
    QTest::newRow("iw alone") << "" << QStringList{"iw-IL"} << "en";
    QTest::newRow("iw then de") << "" << QStringList{"iw-IL", "de-DE"} << "de";
    QTest::newRow("mo") << "" << QStringList{"mo"} << "ro";
    QTest::newRow("nn is not nb") << "" << QStringList{"nn-NO"} << "en";
    QTest::newRow("nn then sv") << "" << QStringList{"nn", "sv-SE"} << "sv";
    QTest::newRow("nothing") << "" << QStringList{} << "en";
    QTest::newRow("country dropped") << "" << QStringList{"de-AT"} << "de";
    // A non-empty chosen language overrides the device list.
    QTest::newRow("chosen wins") << "de" << QStringList{"en-US"} << "de";
}

void TstCatalogue::resolveLocale()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, device);
    QFETCH(QString, expected);

    // A separate controller fed by a lambda returning this row's device list, so the singleton
    // stays untouched.
    LocaleController controller([device] { return device; });
    QSignalSpy changed(&controller, &LocaleController::chosenLanguageChanged);
    controller.applyAppLanguage(chosen);
    // Applying an empty choice to the fresh controller emits no chosenLanguageChanged, while a
    // real code emits exactly one.
    QCOMPARE(changed.size(), chosen.isEmpty() ? 0 : 1);
    QCOMPARE(controller.current(), expected);
    QCOMPARE(controller.currentLanguageCode(), expected);

    // An empty stored language hands the choice back to the device.
    controller.applyAppLanguage(QString());
    QCOMPARE(controller.chosenLanguage(), QString());
    // After the choice is cleared, the device list decides again. In rows with a chosen language,
    // expected held the chosen code, so the result is compared with resolve(device) instead.
    QCOMPARE(controller.current(), chosen.isEmpty() ? expected : controller.resolve(device));
}

void TstCatalogue::languageList()
{
    const QList<LanguageEntry> &list = ::languageList();
    // The list holds 24 entries in a display order that is not alphabetical: de comes first, ar is
    // at index 10, el at 12 and hi is last.
    QCOMPARE(list.size(), 24);
    QCOMPARE(list.first().code, QStringLiteral("de"));
    QCOMPARE(list.at(10).code, QStringLiteral("ar"));
    QCOMPARE(list.at(10).nativeName, QStringLiteral("العربية"));
    QCOMPARE(list.at(12).code, QStringLiteral("el"));
    QCOMPARE(list.last().nativeName, QStringLiteral("हिन्दी"));
    QStringList codes;
    for (const LanguageEntry &e : list)
        codes << e.code;
    // After sorting, the codes must equal supportedLanguageCodes(), so both hold the same set and
    // supportedLanguageCodes() is in sorted order.
    codes.sort();
    QCOMPARE(codes, supportedLanguageCodes());
    QCOMPARE(nativeLanguageName(QStringLiteral("nb")), QStringLiteral("Norsk"));
    // For a code that is not in the list, nativeLanguageName returns the code itself.
    QCOMPARE(nativeLanguageName(QStringLiteral("nn")), QStringLiteral("nn"));
}

void TstCatalogue::pluralMessages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en 0") << "en" << 0 << "0 minutes";
    QTest::newRow("en 1") << "en" << 1 << "1 minute";
    QTest::newRow("en 2") << "en" << 2 << "2 minutes";
    QTest::newRow("de 1") << "de" << 1 << "1 Minute";
    // Arabic 2 uses a dual word without a numeral, 3 takes "few" and 11 takes "many".
    QTest::newRow("ar 2 dual") << "ar" << 2 << "دقيقتان";
    QTest::newRow("ar 3 few") << "ar" << 3 << "3 دقائق";
    QTest::newRow("ar 11 many") << "ar" << 11 << "11 دقيقة";
    QTest::newRow("ru 1") << "ru" << 1 << "1 мин.";
    QTest::newRow("ru 2") << "ru" << 2 << "2 мин.";
    QTest::newRow("pl 1") << "pl" << 1 << "1 minuta";
    QTest::newRow("pl 2") << "pl" << 2 << "2 minuty";
    QTest::newRow("pl 5") << "pl" << 5 << "5 minut";
    // Polish 22 takes the same form as 2 ("minuty"), while 5 takes "minut".
    QTest::newRow("pl 22") << "pl" << 22 << "22 minuty";
    QTest::newRow("ja 1 other") << "ja" << 1 << "1 分";
}

void TstCatalogue::pluralMessages()
{
    QFETCH(QString, language);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(L::forLocale(language)->minutesCount(count), expected);
}

void TstCatalogue::pluralSelectionFallbacks_data()
{
    using namespace PluralForm;
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<uint>("available");
    QTest::addColumn<uint>("expected");
    // "available" is a bit mask of the PluralForm forms a message defines, and "expected" is the
    // single form chosen. English 0 selects Other when no Exact0 is present.
    QTest::newRow("en 0 other") << "en" << 0 << uint(One | Other) << uint(Other);
    // Exact-number forms such as Exact0, Exact1 and Exact2 win over the category that the count
    // would otherwise select.
    QTest::newRow("explicit 0 wins") << "en" << 0 << uint(Exact0 | One | Other) << uint(Exact0);
    QTest::newRow("explicit 1 wins over one") << "en" << 1 << uint(Exact1 | One | Other) << uint(Exact1);
    QTest::newRow("explicit 2") << "de" << 2 << uint(Exact2 | Other) << uint(Exact2);
    QTest::newRow("ar 2 two") << "ar" << 2 << uint(Zero | One | Two | Few | Many | Other) << uint(Two);
    QTest::newRow("ar 0 zero") << "ar" << 0 << uint(Zero | Other) << uint(Zero);
    // A missing Two falls back to Few when present, otherwise to Other. Missing Many and Zero fall
    // back to Other.
    QTest::newRow("two falls back to few") << "ar" << 2 << uint(Few | Other) << uint(Few);
    QTest::newRow("two falls back to other") << "ar" << 2 << uint(One | Other) << uint(Other);
    QTest::newRow("many falls back to other") << "ru" << 5 << uint(One | Few | Other) << uint(Other);
    QTest::newRow("zero falls back to other") << "ar" << 0 << uint(One | Few | Other) << uint(Other);
    QTest::newRow("ru 1") << "ru" << 1 << uint(One | Few | Many | Other) << uint(One);
    QTest::newRow("ru 2") << "ru" << 2 << uint(One | Few | Many | Other) << uint(Few);
    QTest::newRow("ru 5") << "ru" << 5 << uint(One | Few | Many | Other) << uint(Many);
    QTest::newRow("ru 21") << "ru" << 21 << uint(One | Few | Many | Other) << uint(One);
    QTest::newRow("ja only other") << "ja" << 1 << uint(Other) << uint(Other);
    // French puts 0 in One, and one million in Many.
    QTest::newRow("fr 0 one") << "fr" << 0 << uint(One | Many | Other) << uint(One);
    QTest::newRow("fr million many") << "fr" << 1000000 << uint(One | Many | Other) << uint(Many);
}

void TstCatalogue::pluralSelectionFallbacks()
{
    QFETCH(QString, language);
    QFETCH(int, count);
    QFETCH(uint, available);
    QFETCH(uint, expected);
    // The enum result is cast to uint to match the uint column of flags.
    QCOMPARE(uint(L::forLocale(language)->selectPluralForm(count, available)), expected);
}

void TstCatalogue::numberFormats_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("grouped");  // of 1234567
    QTest::addColumn<QString>("margin");   // marginValue(2.5, 1.0)
    QTest::newRow("en") << "en" << "1,234,567" << "Margin left and right 2.5%, top and bottom 1%";
    QTest::newRow("de") << "de" << "1.234.567" << "Rand links und rechts 2,5 %, oben und unten 1 %";
    // Arabic keeps Latin digits with comma grouping, and Hindi groups 1234567 as 12,34,567. An
    // empty margin column skips the margin check for these rows.
    QTest::newRow("ar latin digits") << "ar" << "1,234,567" << QString();
    QTest::newRow("hi") << "hi" << "12,34,567" << QString();
}

void TstCatalogue::numberFormats()
{
    QFETCH(QString, language);
    QFETCH(QString, grouped);
    QFETCH(QString, margin);
    const auto l = L::forLocale(language);
    QCOMPARE(l->groupedInteger(1234567), grouped);
    if (!margin.isEmpty())
        QCOMPARE(l->marginValue(2.5, 1.0), margin);
    // Integers of plain messages are never grouped.
    QVERIFY(l->selectedCount(12345).contains(QStringLiteral("12345")));
}

void TstCatalogue::formatDate_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("expected");
    // The format is dd.MM.yyyy, taken in the value's own zone. 23:30 at UTC-10 stays 05.03.2025,
    // and year 999 is not padded to four digits.
    QTest::newRow("new year") << QDateTime(QDate(2025, 1, 1), QTime(0, 0)) << "01.01.2025";
    QTest::newRow("december") << QDateTime(QDate(2025, 12, 9), QTime(12, 0)) << "09.12.2025";
    QTest::newRow("own zone, no conversion")
        << QDateTime(QDate(2025, 3, 5), QTime(23, 30), QTimeZone(-10 * 3600)) << "05.03.2025";
    QTest::newRow("utc late") << QDateTime(QDate(2025, 3, 5), QTime(23, 59), QTimeZone::utc()) << "05.03.2025";
    QTest::newRow("short year") << QDateTime(QDate(999, 7, 4), QTime(8, 0)) << "04.07.999";
}

void TstCatalogue::formatDate()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, expected);
    // The leading :: calls the free function rather than the test slot that shares its name.
    QCOMPARE(::formatDate(value), expected);
}

void TstCatalogue::languageStructures_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // The rows are built while the data function runs. The test function then only compares the
    // strings already produced.
    auto l = [](const char *code) { return L::forLocale(QString::fromLatin1(code)); };
    QTest::newRow("en untilTime") << "en" << l("en")->untilTime("20:15") << "until 20:15";
    QTest::newRow("de untilTime") << "de" << l("de")->untilTime("20:15") << "bis 20:15 Uhr";
    // An empty argument is substituted as empty text and the surrounding words stay, which leaves
    // two spaces in "bis  Uhr".
    QTest::newRow("de untilTime empty") << "de" << l("de")->untilTime("") << "bis  Uhr";
    QTest::newRow("ja untilTime") << "ja" << l("ja")->untilTime("20:15") << "20:15まで";
    QTest::newRow("tr untilTime") << "tr" << l("tr")->untilTime("20:15") << "20:15 kadar";
    QTest::newRow("ru fromTo") << "ru" << l("ru")->fromTo("20:15", "22:00") << "с 20:15 до 22:00";
    QTest::newRow("fi fromTo") << "fi" << l("fi")->fromTo("20:15", "22:00") << "20:15–22:00";
    QTest::newRow("de fromTo") << "de" << l("de")->fromTo("20:15", "22:00") << "20:15 bis 22:00";
    QTest::newRow("hu attempt") << "hu" << l("hu")->attemptNumber(3) << "3. próbálkozás";
    QTest::newRow("de keyNowOn") << "de" << l("de")->keyNowOn("Pause", "F5") << "„Pause“ liegt jetzt auf: F5";
    QTest::newRow("en keyNowOn") << "en" << l("en")->keyNowOn("Pause", "F5") << "\"Pause\" is now on: F5";
    QTest::newRow("ja startedOn") << "ja" << l("ja")->startedOn("12.05.") << "12.05. に開始";
    // The Finnish suffix is attached directly after the argument, so an empty name leaves ":hon".
    QTest::newRow("fi welcome empty") << "fi" << l("fi")->welcomeTo("") << "Tervetuloa :hon";
    QTest::newRow("hi countOfTotal") << "hi" << l("hi")->countOfTotal("3", "10") << "10 में से 3";
    QTest::newRow("ko countOfTotal") << "ko" << l("ko")->countOfTotal("3", "10") << "10개 중 3개";
    QTest::newRow("ko positionOf") << "ko" << l("ko")->positionOf("3", "10") << "10 중 3";
    QTest::newRow("fi positionOf") << "fi" << l("fi")->positionOf("3", "10") << "3 / 10";
    QTest::newRow("en activeWith empty") << "en" << l("en")->activeWith("") << "Active · ";
    QTest::newRow("en errorWhileLoading empty") << "en" << l("en")->errorWhileLoading("") << "Error while loading:\n";
    QTest::newRow("en startNow empty") << "en" << l("en")->startNowQuestion("") << "Start \"\" now?";
    QTest::newRow("ru startNow") << "ru" << l("ru")->startNowQuestion("X") << "Запустить «X» сейчас?";
    QTest::newRow("fr startNow") << "fr" << l("fr")->startNowQuestion("X") << "Lancer « X » maintenant ?";
    QTest::newRow("en versionLabel empty") << "en" << l("en")->versionLabel("") << "Version ";
    QTest::newRow("en allWithCount 0") << "en" << l("en")->allWithCount(0) << "All (0)";
    QTest::newRow("ja allWithCount") << "ja" << l("ja")->allWithCount(4) << "すべて（4）";
    QTest::newRow("de minutesCountShort") << "de" << l("de")->minutesCountShort(90) << "90 Min.";
    QTest::newRow("en selectedCount 1") << "en" << l("en")->selectedCount(1) << "1 selected";
    QTest::newRow("cs cet") << "cs" << l("cs")->centralEuropeanTime() << "SEČ";
    QTest::newRow("fr cet") << "fr" << l("fr")->centralEuropeanSummerTime() << "CEST";
    QTest::newRow("ar close") << "ar" << l("ar")->close() << "موافق";
    QTest::newRow("zh allSections") << "zh" << l("zh")->allSectionsInSidebar() << "没有——所有板块都在侧栏中。";
    QTest::newRow("es aboutLine") << "es" << l("es")->aboutLine("1.19.369")
                                  << "Telvar · Your TV, your way  •  Versión 1.19.369";
    QTest::newRow("de durationHoursMinutes") << "de" << l("de")->durationHoursMinutes(1, 5) << "1 Std 5 Min";
    // The trailing underscore avoids the C++ keyword delete.
    QTest::newRow("en delete") << "en" << l("en")->delete_() << "Delete";
    // One row per supported language. Every language must join the pair with the same " — "
    // separator.
    for (const QString &code : supportedLanguageCodes()) {
        const QByteArray row = "dashPair " + code.toLatin1();
        QTest::newRow(row.constData()) << code << L::forLocale(code)->dashPair("A", "B") << "A — B";
    }
}

void TstCatalogue::languageStructures()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TstCatalogue::everyLanguageHasItsOwnClass()
{
    // Each code builds its own language; an unknown code gives English.
    for (const QString &code : supportedLanguageCodes())
        QCOMPARE(L::forLocale(code)->localeName(), code);
    // mo is made canonical to ro, and an unknown code such as xx gives English.
    QCOMPARE(L::forLocale(QStringLiteral("mo"))->localeName(), QStringLiteral("ro"));
    QCOMPARE(L::forLocale(QStringLiteral("xx"))->localeName(), QStringLiteral("en"));
    QCOMPARE(L::forLocale(QStringLiteral("de"))->save(), QStringLiteral("Speichern"));
}

void TstCatalogue::currentIsCachedPerLanguage()
{
    LocaleController &controller = LocaleController::instance();
    controller.setChosenLanguage(QStringLiteral("de"));
    // Repeated calls return the same object while the chosen language stays the same, and a new
    // object once it changes.
    const auto first = L::current();
    QCOMPARE(first->localeName(), QStringLiteral("de"));
    QCOMPARE(L::current().get(), first.get());

    controller.setChosenLanguage(QStringLiteral("fr"));
    const auto second = L::current();
    QCOMPARE(second->localeName(), QStringLiteral("fr"));
    QVERIFY(second.get() != first.get());
    // A text handed out before the change stays in its language.
    QCOMPARE(first->save(), QStringLiteral("Speichern"));
}

void TstCatalogue::uiTextsSwitchAllRowsAtOnce()
{
    LocaleController &controller = LocaleController::instance();
    controller.setChosenLanguage(QStringLiteral("en"));
    // UiTexts is built on the singleton after it is set to en, so each switch in the loop is a
    // real change.
    UiTexts texts(controller);
    QSignalSpy changed(&texts, &UiTexts::languageChanged);
    for (const QString &code : {QStringLiteral("de"), QStringLiteral("ja"), QStringLiteral("ar")}) {
        changed.clear();
        controller.setChosenLanguage(code);
        // One languageChanged per switch, whatever the number of texts, is what lets every row
        // update together.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(texts.languageCode(), code);
        const QJsonObject messages = readMessages(QStringLiteral(TELVAR_L10N_DATA_DIR), code);
        const QMetaObject *mo = texts.metaObject();
        int checked = 0;
        // Starting at propertyOffset skips the properties inherited from QObject, so only UiTexts'
        // own properties are visited.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            QString key = QString::fromLatin1(p.name());
            if (key == QLatin1String("languageCode"))
                continue;
            // Every text property must use languageChanged as its notify signal; otherwise bound
            // views would not refresh.
            QCOMPARE(p.notifySignal().name(), QByteArray("languageChanged"));
            // A trailing underscore in a property name, as in delete_, is removed to get the
            // catalogue key.
            if (key.endsWith(QLatin1Char('_')))
                key.chop(1);
            // Each property must match a plain string message. Messages with arguments or plural
            // forms are objects in the catalogue and are reached through methods instead.
            QVERIFY2(messages.value(key).isString(), qPrintable(key));
            QCOMPARE(p.read(&texts).toString(), messages.value(key).toString());
            ++checked;
        }
        // The lower bound makes sure the loop actually visited the text properties rather than
        // passing with none.
        QVERIFY(checked > 200);
        // Methods with arguments must give the same text as a fresh L object for the same
        // language.
        QCOMPARE(texts.versionLabel(QStringLiteral("2")), L::forLocale(code)->versionLabel(QStringLiteral("2")));
    }
}

void TstCatalogue::qmlSingletonFollowsLanguage()
{
    LocaleController::instance().setChosenLanguage(QStringLiteral("en"));
    // Registration happens before the engine compiles the component. The module Telvar.L10n
    // exposes UiTexts as L.
    UiTexts::registerQmlSingleton();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Telvar.L10n\n"
                      "Item { property string save: L.save; property string lang: L.languageCode }",
                      QUrl());
    // The object is declared after the engine, so it is destroyed before the engine.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("save").toString(), QStringLiteral("Save"));
    // The bindings re-evaluate on languageChanged, so the existing object shows German without
    // being created again.
    LocaleController::instance().setChosenLanguage(QStringLiteral("de"));
    QCOMPARE(object->property("save").toString(), QStringLiteral("Speichern"));
    QCOMPARE(object->property("lang").toString(), QStringLiteral("de"));
}

// Runs the suite with a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TstCatalogue)
#include "tst_catalogue.moc"
