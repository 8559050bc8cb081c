/*
 * Checks the translation files in a directory and returns one readable problem line per finding,
 * empty when none is found. Each supported language's "<code>.json" is loaded and its "messages"
 * parsed into Message records; a message that fails to parse is reported and left out. English is
 * the reference: without an English file only the loading problems come back. Every language,
 * English included, is then compared with English for missing and extra keys and identical
 * arguments, its plural forms are held against the categories ICU's rule reaches for integer
 * counts, and every text's {placeholders} are matched against the argument names in both
 * directions.
 */
#include "l10n/cataloguecheck.h"

#include "l10n/catalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>

namespace {
// Messages called with a value that none of their texts shows on purpose: the drop count
// that is always five and spelled out, and the default folder name written into the text.
const QSet<QString> &valuesNotShown()
{
    // Keys exempt from the rule that every text shows every argument.
    static const QSet<QString> keys{QStringLiteral("downloadDroppedFiveTimes"), QStringLiteral("channelDroppedFiveTimes"),
                                    QStringLiteral("recordingsFolderDefault")};
    return keys;
}

struct Message
{
    // Each entry is "name:type" with an optional ":grouped"; the order is part of what must match
    // English.
    QStringList args;      // "name:type[:grouped]"
    QString plural;        // counted argument, empty for a non-plural message
    QMap<QString, QString> texts;  // "" for a plain text, else the form key
};

const QStringList &formKeys()
{
    // Form keys a plural message may use; "=n" is an explicit count, the rest are plural category
    // names.
    static const QStringList keys{QStringLiteral("=0"), QStringLiteral("=1"), QStringLiteral("=2"),
                                  QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                  QStringLiteral("few"), QStringLiteral("many"), QStringLiteral("other")};
    return keys;
}

/// The categories that integer counts reach in a language. The probe covers
/// every integer rule of CLDR (French, Spanish, Italian and Portuguese reach
/// "many" only at a million).
QMap<QString, QSet<double>> integerCategories(const QString &code)
{
    // Maps each category name to the probed counts that select it; English gives "one" → {1} and
    // "other" for the rest. A locale ICU cannot load gives an empty map, so no category is
    // required and every named category form is reported as never selected.
    QMap<QString, QSet<double>> result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(code.toLatin1().constData()), status));
    if (U_FAILURE(status))
        return result;
    auto add = [&](double n) {
        icu::UnicodeString s = rules->select(n);
        result[QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length())].insert(n);
    };
    // Every count up to 1000, then large round numbers for rules that change only at millions.
    for (int n = 0; n <= 1000; ++n)
        add(n);
    for (double n : {10000.0, 100000.0, 1000000.0, 2000000.0, 10000000.0, 1000000000.0})
        add(n);
    return result;
}

bool parseMessage(const QString &key, const QJsonValue &value, Message &out, QString &error)
{
    // A bare string is a plain text stored under the empty form key.
    if (value.isString()) {
        out.texts.insert(QString(), value.toString());
        return true;
    }
    if (!value.isObject()) {
        error = QStringLiteral("is neither a text nor an object");
        return false;
    }
    const QJsonObject o = value.toObject();
    for (const QJsonValue &a : o.value(QStringLiteral("args")).toArray())
        out.args.append(a.toString());
    // Example: "count:int:grouped" passes, "count:long" and "2n:int" fail; a non-string entry
    // becomes "" and fails too.
    static const QRegularExpression argPattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*:(text|int|double|int:grouped)$"));
    for (const QString &a : std::as_const(out.args)) {
        if (!argPattern.match(a).hasMatch()) {
            error = QStringLiteral("has a bad argument \"%1\"").arg(a);
            return false;
        }
    }
    out.plural = o.value(QStringLiteral("plural")).toString();
    // Without "plural" the object needs a string "text"; a present "forms" is then ignored.
    if (out.plural.isEmpty()) {
        if (!o.value(QStringLiteral("text")).isString()) {
            error = QStringLiteral("has no text");
            return false;
        }
        out.texts.insert(QString(), o.value(QStringLiteral("text")).toString());
        return true;
    }
    // Form keys are taken as given here and checked against formKeys later; a plural message
    // without "forms" parses with no texts and is caught by the missing "other" check.
    const QJsonObject forms = o.value(QStringLiteral("forms")).toObject();
    for (auto it = forms.begin(); it != forms.end(); ++it) {
        if (!it.value().isString()) {
            error = QStringLiteral("has a form \"%1\" that is no text").arg(it.key());
            return false;
        }
        out.texts.insert(it.key(), it.value().toString());
    }
    Q_UNUSED(key);
    return true;
}

}  // namespace

QStringList catalogueProblems(const QString &directory)
{
    QStringList problems;
    QMap<QString, QMap<QString, Message>> catalogue;
    QMap<QString, QStringList> order;
    // A missing or unparseable file skips the language, so it takes no part in the comparison.
    for (const QString &code : supportedLanguageCodes()) {
        QFile file(QDir(directory).filePath(code + QStringLiteral(".json")));
        if (!file.open(QIODevice::ReadOnly)) {
            problems << QStringLiteral("%1: file missing").arg(code);
            continue;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (!doc.isObject()) {
            problems << QStringLiteral("%1: not a JSON object (%2)").arg(code, parseError.errorString());
            continue;
        }
        const QJsonObject root = doc.object();
        // A wrong "language" value is reported but the file is still parsed.
        if (root.value(QStringLiteral("language")).toString() != code)
            problems << QStringLiteral("%1: \"language\" is not \"%1\"").arg(code);
        const QJsonObject messages = root.value(QStringLiteral("messages")).toObject();
        QMap<QString, Message> parsed;
        for (auto it = messages.begin(); it != messages.end(); ++it) {
            Message m;
            QString error;
            if (!parseMessage(it.key(), it.value(), m, error)) {
                problems << QStringLiteral("%1: %2 %3").arg(code, it.key(), error);
                continue;
            }
            parsed.insert(it.key(), m);
        }
        catalogue.insert(code, parsed);
    }
    // Without English there is nothing to compare against.
    if (!catalogue.contains(QStringLiteral("en")))
        return problems;
    const QMap<QString, Message> &reference = catalogue.value(QStringLiteral("en"));
    // Matches a brace pair with no brace inside; the captured name may be empty or contain spaces
    // and then fails the argument-name check.
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));

    // English is checked too, so its own forms and placeholders meet the same rules.
    for (auto lang = catalogue.cbegin(); lang != catalogue.cend(); ++lang) {
        const QString &code = lang.key();
        const QMap<QString, QSet<double>> categories = integerCategories(code);
        for (auto ref = reference.cbegin(); ref != reference.cend(); ++ref) {
            if (!lang->contains(ref.key()))
                problems << QStringLiteral("%1: %2 missing").arg(code, ref.key());
        }
        for (auto it = lang->cbegin(); it != lang->cend(); ++it) {
            const QString &key = it.key();
            const Message &m = it.value();
            if (!reference.contains(key)) {
                problems << QStringLiteral("%1: %2 is not an English message").arg(code, key);
                continue;
            }
            const Message &ref = reference.value(key);
            // Arguments must match in order, name and kind: "n:int" and "n:int:grouped" differ.
            if (m.args != ref.args || m.plural != ref.plural)
                problems << QStringLiteral("%1: %2 has other arguments than English").arg(code, key);
            QSet<QString> argNames;
            for (const QString &a : m.args)
                argNames.insert(a.section(QLatin1Char(':'), 0, 0));
            if (!m.plural.isEmpty()) {
                if (!m.args.contains(m.plural + QStringLiteral(":int"))
                    && !m.args.contains(m.plural + QStringLiteral(":int:grouped")))
                    problems << QStringLiteral("%1: %2 counts %3, which is no integer argument").arg(code, key, m.plural);
                for (auto f = m.texts.cbegin(); f != m.texts.cend(); ++f) {
                    if (!formKeys().contains(f.key()))
                        problems << QStringLiteral("%1: %2 has an unknown form \"%3\"").arg(code, key, f.key());
                    else if (!f.key().startsWith(QLatin1Char('=')) && f.key() != QLatin1String("other")
                             && !categories.contains(f.key()))
                        problems << QStringLiteral("%1: %2 has the form \"%3\", which the language's plural rule never selects")
                                        .arg(code, key, f.key());
                }
                QSet<double> explicitCounts;
                for (int n = 0; n <= 2; ++n) {
                    if (m.texts.contains(QStringLiteral("=%1").arg(n)))
                        explicitCounts.insert(n);
                }
                if (!m.texts.contains(QStringLiteral("other")))
                    problems << QStringLiteral("%1: %2 lacks the plural form \"other\"").arg(code, key);
                // QSet::contains with a set tests that all its counts are explicit, so English
                // "=1" alone covers "one" = {1}.
                for (auto c = categories.cbegin(); c != categories.cend(); ++c) {
                    // A category is given by its form, or wholly by explicit forms
                    // (Arabic "zero" is the count 0 alone).
                    if (!m.texts.contains(c.key()) && !explicitCounts.contains(c.value()))
                        problems << QStringLiteral("%1: %2 lacks the plural form \"%3\"").arg(code, key, c.key());
                }
            }
            for (auto t = m.texts.cbegin(); t != m.texts.cend(); ++t) {
                const QString where = t.key().isEmpty() ? key : QStringLiteral("%1[%2]").arg(key, t.key());
                // A text of only whitespace counts as empty, and its placeholders are not checked.
                if (t.value().trimmed().isEmpty()) {
                    problems << QStringLiteral("%1: %2 is empty").arg(code, where);
                    continue;
                }
                QSet<QString> used;
                auto matches = placeholder.globalMatch(t.value());
                while (matches.hasNext()) {
                    const QString name = matches.next().captured(1);
                    used.insert(name);
                    if (!argNames.contains(name))
                        problems << QStringLiteral("%1: %2 uses the unknown value {%3}").arg(code, where, name);
                }
                // Whole placeholders are removed first, so a leftover brace is unmatched: "{a {b}"
                // leaves "{a ".
                QString rest = t.value();
                rest.remove(placeholder);
                if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
                    problems << QStringLiteral("%1: %2 has an unmatched brace").arg(code, where);
                // A plain text shows every value; a plural form may write its count
                // out in words where it stands for one count only ("=1", or a
                // category such as Arabic "two").
                const bool singleCount = t.key().startsWith(QLatin1Char('='))
                                         || categories.value(t.key()).size() == 1;
                for (const QString &name : std::as_const(argNames)) {
                    // Only the counted argument may be left out of a single-count form; the exempt
                    // keys may leave out any argument.
                    const bool mayOmit = (name == m.plural && singleCount) || valuesNotShown().contains(key);
                    if (!used.contains(name) && !mayOmit)
                        problems << QStringLiteral("%1: %2 does not show {%3}").arg(code, where, name);
                }
            }
        }
    }
    return problems;
}
