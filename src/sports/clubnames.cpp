/*
 * Turns club, country, competition and channel names into one lower-case word form and uses it to
 * match fixtures against channel names and programme guides. normaliseClubName underlies every
 * comparison: clubWords and clubWordSet split its output, ChannelMatcher uses it for short
 * broadcaster names, and channelEvidence checks a fixture's prepared words against the word set of
 * each programme entry. The word tables are function-local statics, built on first use.
 * ChannelMatcher and FixtureEvidenceWords hold references to the channel list and the fixture they
 * were made from, so those must outlive them.
 */
#include "sports/clubnames.h"

#include <QHash>

#include <array>

namespace {

// Words that clubWords drops, compared against the normal form, so they are all lower case with no
// punctuation. "bayer" is listed but "bayern" is not, so "Bayer 04 Leverkusen" gives only
// "leverkusen" while "FC Bayern" keeps "bayern".
const QSet<QString> &ignoredClubWords()
{
    static const QSet<QString> words = {
        QStringLiteral("fc"), QStringLiteral("sc"), QStringLiteral("sv"), QStringLiteral("cf"),
        QStringLiteral("ac"), QStringLiteral("as"), QStringLiteral("afc"), QStringLiteral("club"),
        QStringLiteral("ssc"), QStringLiteral("us"), QStringLiteral("fk"), QStringLiteral("bsc"),
        QStringLiteral("vfb"), QStringLiteral("vfl"), QStringLiteral("tsg"), QStringLiteral("rb"),
        QStringLiteral("spvgg"), QStringLiteral("bv"), QStringLiteral("fsv"), QStringLiteral("msv"),
        QStringLiteral("ksc"), QStringLiteral("united"), QStringLiteral("city"), QStringLiteral("real"),
        QStringLiteral("athletic"), QStringLiteral("sporting"), QStringLiteral("borussia"),
        QStringLiteral("eintracht"), QStringLiteral("fortuna"), QStringLiteral("hertha"), QStringLiteral("werder"),
        QStringLiteral("bayer"), QStringLiteral("the"), QStringLiteral("and"), QStringLiteral("von"),
        QStringLiteral("de"), QStringLiteral("los")};
    return words;
}

// Words a league or competition name shares with many others. FixtureEvidenceWords drops them so
// that only the distinctive part of a competition counts as evidence.
const QSet<QString> &genericCompetitionWords()
{
    static const QSet<QString> words = {
        QStringLiteral("league"), QStringLiteral("liga"), QStringLiteral("cup"), QStringLiteral("uefa"),
        QStringLiteral("fifa"), QStringLiteral("championship"), QStringLiteral("division"), QStringLiteral("the"),
        QStringLiteral("of"), QStringLiteral("and"), QStringLiteral("de"), QStringLiteral("la"),
        QStringLiteral("le"), QStringLiteral("men"), QStringLiteral("women"), QStringLiteral("qualifying")};
    return words;
}

// Applied in this order, each as a whole-word phrase.
const QList<QPair<QString, QString>> &multiWordCountries()
{
    // Each phrase gets a blank on both sides so it replaces whole words in the blank-padded text
    // normaliseClubName builds. These phrases run before the one-word table, so " northern ireland
    // " becomes " nordirland " before "ireland" alone could be mapped.
    static const QList<QPair<QString, QString>> rows = [] {
        const char *table[][2] = {
            {"northern ireland", "nordirland"},
            {"n ireland", "nordirland"},
            {"bosnia and herzegovina", "bosnien"},
            {"bosnia herzegovina", "bosnien"},
            {"bosnien herzegowina", "bosnien"},
            {"bosnien und herzegowina", "bosnien"},
            {"czech republic", "tschechien"},
            {"republic of ireland", "irland"},
            {"north macedonia", "nordmazedonien"},
            {"faroe islands", "faeroeer"},
            {"united states", "usa"},
            {"south korea", "suedkorea"},
            {"korea republic", "suedkorea"},
            {"saudi arabia", "saudiarabien"},
            {"saudi arabien", "saudiarabien"},
            {"new zealand", "neuseeland"},
            {"south africa", "suedafrika"},
            {"ivory coast", "elfenbeinkueste"},
            {"cote d ivoire", "elfenbeinkueste"},
            {"central african republic", "zentralafrika"},
            {"zentralafrikanische republik", "zentralafrika"},
            {"dr congo", "drkongo"},
            {"dr kongo", "drkongo"},
        };
        QList<QPair<QString, QString>> out;
        for (const auto &row : table)
            out.append({QLatin1Char(' ') + QLatin1String(row[0]) + QLatin1Char(' '),
                        QLatin1Char(' ') + QLatin1String(row[1]) + QLatin1Char(' ')});
        return out;
    }();
    return rows;
}

const QHash<QString, QString> &oneWordCountries()
{
    // Maps one normal-form word to one country spelling, so the feed's and the guide's variants
    // compare equal. It is applied per word after the multi-word phrases.
    static const QHash<QString, QString> table = [] {
        const char *rows[][2] = {
            {"belgium", "belgien"}, {"france", "frankreich"}, {"germany", "deutschland"}, {"italy", "italien"},
            {"spain", "spanien"}, {"netherlands", "niederlande"}, {"holland", "niederlande"},
            {"turkey", "tuerkei"}, {"turkiye", "tuerkei"}, {"tuerkiye", "tuerkei"}, {"sweden", "schweden"},
            {"poland", "polen"}, {"romania", "rumaenien"}, {"hungary", "ungarn"}, {"austria", "oesterreich"},
            {"switzerland", "schweiz"}, {"denmark", "daenemark"}, {"norway", "norwegen"},
            {"finland", "finnland"}, {"iceland", "island"}, {"ireland", "irland"}, {"scotland", "schottland"},
            {"croatia", "kroatien"}, {"serbia", "serbien"}, {"slovakia", "slowakei"}, {"slovenia", "slowenien"},
            {"greece", "griechenland"}, {"georgia", "georgien"}, {"albania", "albanien"}, {"russia", "russland"},
            {"cyprus", "zypern"}, {"estonia", "estland"}, {"latvia", "lettland"}, {"lithuania", "litauen"},
            {"kazakhstan", "kasachstan"}, {"armenia", "armenien"}, {"azerbaijan", "aserbaidschan"},
            {"moldova", "moldau"}, {"bulgaria", "bulgarien"}, {"luxembourg", "luxemburg"},
            {"czechia", "tschechien"}, {"macedonia", "nordmazedonien"}, {"weissrussland", "belarus"},
            {"brazil", "brasilien"}, {"argentina", "argentinien"}, {"mexico", "mexiko"},
            {"colombia", "kolumbien"}, {"morocco", "marokko"}, {"egypt", "aegypten"}, {"tunisia", "tunesien"},
            {"algeria", "algerien"}, {"cameroon", "kamerun"}, {"zimbabwe", "simbabwe"},
            {"australia", "australien"}, {"canada", "kanada"}, {"bolivia", "bolivien"}, {"qatar", "katar"},
            {"iraq", "irak"}, {"faroe", "faeroeer"},
        };
        QHash<QString, QString> out;
        for (const auto &row : rows)
            out.insert(QLatin1String(row[0]), QLatin1String(row[1]));
        return out;
    }();
    return table;
}

// Ranks the kinds channelEvidence keeps for an overlapping programme that is not a match. Any
// other value, including match and free, ranks 0, below other, so it never replaces a kept kind.
int strength(ChannelEvidence evidence)
{
    switch (evidence) {
    case ChannelEvidence::competition: return 3;
    case ChannelEvidence::sport: return 2;
    case ChannelEvidence::other: return 1;
    default: return 0;
    }
}

// True only for a non-empty run of ASCII digits. It keeps numbers such as years or divisions out
// of the competition words.
bool isWholeNumber(const QString &word)
{
    if (word.isEmpty())
        return false;
    for (QChar c : word) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

// Example: "1. FC Köln" is lower-cased, "köln" becomes "koeln", and the character pass gives " 1
// fc koeln ", which ends up as "1 fc koeln". "Türkiye" becomes "tuerkiye" and then, through the
// one-word table, "tuerkei".
QString normaliseClubName(const QString &input)
{
    QString s = input.toLower();
    // The city aliases are replaced before the character pass because it would turn the apostrophe
    // in "m'gladbach" into a blank and split the word. The replacements match inside longer words
    // too, not only whole words.
    static const QString gladbach = QStringLiteral("gladbach");
    for (const QString &from : {QStringLiteral("m'gladbach"), QStringLiteral("mönchengladbach"),
                                QStringLiteral("moenchengladbach"), QStringLiteral("monchengladbach")})
        s.replace(from, gladbach);
    s.replace(QStringLiteral("munich"), QStringLiteral("muenchen"));
    s.replace(QStringLiteral("münchen"), QStringLiteral("muenchen"));
    s.replace(QStringLiteral("cologne"), QStringLiteral("koeln"));
    s.replace(QStringLiteral("köln"), QStringLiteral("koeln"));

    // Umlauts spelled out, every run of other characters one blank, padded with blanks.
    QString out;
    out.reserve(s.size() + 8);
    out.append(QLatin1Char(' '));
    // blank starts true so separators at the start add nothing after the leading blank. Two or
    // more separators in a row collapse into one.
    bool blank = true;
    auto put = [&](const char *text) {
        out.append(QLatin1String(text));
        blank = false;
    };
    // Only a-z, 0-9 and the four German letters are kept. Any other character, accented letters
    // included, only ends the current word.
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            out.append(c);
            blank = false;
        } else if (u == u'ä') {
            put("ae");
        } else if (u == u'ö') {
            put("oe");
        } else if (u == u'ü') {
            put("ue");
        } else if (u == u'ß') {
            put("ss");
        } else if (!blank) {
            out.append(QLatin1Char(' '));
            blank = true;
        }
    }
    if (!blank)
        out.append(QLatin1Char(' '));
    if (out.size() == 1)
        out.append(QLatin1Char(' '));

    // Checking contains first skips the copy replace would make for the many names that hold none
    // of the phrases.
    for (const auto &row : multiWordCountries()) {
        if (out.contains(row.first))
            out.replace(row.first, row.second);
    }

    const QHash<QString, QString> &countries = oneWordCountries();
    // Splitting on blanks and dropping empty parts removes the padding. The join therefore returns
    // the words with single blanks and no leading or trailing blank.
    QStringList words = out.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &w : words) {
        const auto it = countries.constFind(w);
        if (it != countries.constEnd())
            w = *it;
    }
    return words.join(QLatin1Char(' '));
}

// A missing or empty text gives no words. Short words such as "fc" or "04" go because of the
// length check, even when the ignore set does not list them.
QStringList clubWords(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    QStringList out;
    const QSet<QString> &ignored = ignoredClubWords();
    for (const QString &w : normaliseClubName(*text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w.size() >= 3 && !ignored.contains(w))
            out.append(w);
    }
    return out;
}

// Unlike clubWords this keeps every word, short and ignored ones included. It is the side being
// searched, so "fc" in a programme title does no harm.
QSet<QString> clubWordSet(const QString &text)
{
    QSet<QString> out;
    for (const QString &w : normaliseClubName(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(w);
    return out;
}

// The words that, found in an overlapping programme, make it sport evidence. A value outside the
// listed cases falls back to the football words.
const QStringList &sportWords(Sport sport)
{
    static const QStringList football = {QStringLiteral("fussball"), QStringLiteral("football"), QStringLiteral("soccer")};
    static const QStringList handball = {QStringLiteral("handball")};
    static const QStringList darts = {QStringLiteral("darts"), QStringLiteral("dart")};
    static const QStringList basketball = {QStringLiteral("basketball"), QStringLiteral("nba"), QStringLiteral("euroleague")};
    static const QStringList formula1 = {QStringLiteral("formel"), QStringLiteral("formula"), QStringLiteral("f1")};
    static const QStringList iceHockey = {QStringLiteral("eishockey"), QStringLiteral("hockey"), QStringLiteral("nhl"),
                                          QStringLiteral("khl")};
    switch (sport) {
    case Sport::football: return football;
    case Sport::handball: return handball;
    case Sport::darts: return darts;
    case Sport::basketball: return basketball;
    case Sport::formula1: return formula1;
    case Sport::iceHockey: return iceHockey;
    }
    return football;
}

// Because of the $, the pair must end the title. Neither side may contain digits, and the
// 3-character minimum applies to each side. With case-insensitive matching, "Bayern - Dortmund"
// and "Bayern vs. Dortmund" both match.
const QRegularExpression &homeAwayTitlePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("([a-zäöüß.' ]{3,})\\s(?:-|–|—|vs\\.?|v\\.?)\\s([a-zäöüß.' ]{3,})$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// m_lowered is filled in the same order as m_channels, so an index into either list names the same
// channel.
ChannelMatcher::ChannelMatcher(const QList<Channel> &channels) : m_channels(channels)
{
    m_lowered.reserve(channels.size());
    for (const Channel &c : channels)
        m_lowered.append(c.name.toLower());
}

// Results are cached per exact name string, so a broadcaster shared by many fixtures is searched
// once. The returned reference points into m_matches, and candidates reads it fully before the
// next lookup inserts.
const QList<int> &ChannelMatcher::matchesOf(const QString &name)
{
    const auto known = m_matches.constFind(name);
    if (known != m_matches.constEnd())
        return *known;
    QList<int> found;
    // Names longer than 3 characters are found as substrings of the lower-case channel names.
    // Shorter names would hit too many unrelated names that way, so they must appear as a whole
    // word of the normal form.
    if (name.size() > 3) {
        for (int i = 0; i < m_lowered.size(); ++i) {
            if (m_lowered.at(i).contains(name))
                found.append(i);
        }
    } else {
        // The padded normal forms are built only when the first short name is looked up, since
        // normalising every channel name costs more than lower-casing it.
        if (m_padded.isEmpty()) {
            m_padded.reserve(m_channels.size());
            for (const Channel &c : m_channels)
                m_padded.append(QLatin1Char(' ') + normaliseClubName(c.name) + QLatin1Char(' '));
        }
        // With blanks on both sides, a short name "tv1" finds " tv1 hd " but not " xtv1 hd ".
        const QString word = QLatin1Char(' ') + normaliseClubName(name) + QLatin1Char(' ');
        for (int i = 0; i < m_padded.size(); ++i) {
            if (m_padded.at(i).contains(word))
                found.append(i);
        }
    }
    return *m_matches.insert(name, found);
}

// Each channel appears once even when several broadcaster names find it. The order is by
// broadcaster name first, then by channel-list order.
QList<Channel> ChannelMatcher::candidates(const QStringList &broadcasterNames)
{
    QList<Channel> out;
    QSet<int> taken;
    for (const QString &name : broadcasterNames) {
        for (int i : matchesOf(name)) {
            if (!taken.contains(i)) {
                taken.insert(i);
                out.append(m_channels.at(i));
            }
        }
    }
    return out;
}

QList<Channel> candidateChannels(const QStringList &broadcasterNames, const QList<Channel> &channels)
{
    // Returns early so that no matcher is built over the channel list when there are no names to
    // look up.
    if (broadcasterNames.isEmpty())
        return {};
    return ChannelMatcher(channels).candidates(broadcasterNames);
}

FixtureEvidenceWords::FixtureEvidenceWords(const SportFixture &f)
    : fixture(f), home(clubWords(f.home)), away(clubWords(f.away)), title(clubWords(f.title))
{
    // The league name is used when present, otherwise the competition. "Champions League", for
    // example, gives only "champions", because "league" is generic.
    for (const QString &w : clubWordSet(f.league.isEmpty() ? f.competition : f.league)) {
        if (w.size() >= 3 && !genericCompetitionWords().contains(w) && !isWholeNumber(w))
            competition.append(w);
    }
}

ChannelEvidence channelEvidence(const SportFixture &fixture, const QList<EventProgrammeEntry> &entries)
{
    return channelEvidence(FixtureEvidenceWords(fixture), entries);
}

ChannelEvidence channelEvidence(const FixtureEvidenceWords &prepared, const QList<EventProgrammeEntry> &entries)
{
    const SportFixture &fixture = prepared.fixture;
    const QStringList &home = prepared.home;
    const QStringList &away = prepared.away;
    const bool twoSided = !home.isEmpty() && !away.isEmpty();
    const QStringList &titleWords = prepared.title;
    const QStringList &competition = prepared.competition;
    const QStringList &sport = sportWords(fixture.sport);
    // A timed fixture's window runs from 10 minutes before kick-off to 20 minutes after, so a
    // kick-off at 20:00 gives 19:50 to 20:20. An all-day fixture uses its whole start-to-end span.
    const qint64 windowStart = fixture.allDay ? fixture.startMs : fixture.startMs - 10LL * 60 * 1000;
    const qint64 windowEnd = fixture.allDay ? fixture.endMs : fixture.startMs + 20LL * 60 * 1000;
    constexpr qint64 kNearMs = 45LL * 60 * 1000;

    ChannelEvidence result = ChannelEvidence::other;
    bool seen = false;
    for (const EventProgrammeEntry &e : entries) {
        const bool overlaps = e.startMs < windowEnd && e.endMs > windowStart;
        // A programme that misses the window but starts within 45 minutes of kick-off can still
        // prove a match. A programme starting at 20:40 for a 20:00 kick-off can only give match,
        // never a weaker kind.
        const bool near = !fixture.allDay && qAbs(e.startMs - fixture.startMs) <= kNearMs;
        if (!overlaps && !near)
            continue;
        const QSet<QString> words = clubWordSet(e.title + QLatin1Char(' ') + e.text);
        // For a two-sided fixture, every significant word of both clubs must appear in the
        // programme's title or text. One club named alone is not enough.
        if (twoSided) {
            bool all = true;
            for (const QString &w : home)
                all = all && words.contains(w);
            for (const QString &w : away)
                all = all && words.contains(w);
            if (all)
                return ChannelEvidence::match;
        }
        // Title words are counted with repeats, and two hits give a match. A title such as "Bayern
        // vs Dortmund" keeps "bayern" and "dortmund", so a programme naming both is a match.
        int hits = 0;
        for (const QString &w : titleWords) {
            if (words.contains(w))
                ++hits;
        }
        if (hits >= 2)
            return ChannelEvidence::match;
        if (!overlaps)
            continue;
        ChannelEvidence kind = ChannelEvidence::other;
        bool allCompetition = !competition.isEmpty();
        for (const QString &w : competition)
            allCompetition = allCompetition && words.contains(w);
        // An overlapping programme titled as a different pairing is showing another game. It
        // therefore counts only as other, even if it names the competition or the sport.
        if (twoSided && homeAwayTitlePattern().match(e.title.trimmed()).hasMatch()) {
            kind = ChannelEvidence::other;
        } else if (allCompetition) {
            kind = ChannelEvidence::competition;
        } else {
            for (const QString &w : sport) {
                if (words.contains(w)) {
                    kind = ChannelEvidence::sport;
                    break;
                }
            }
        }
        // seen is set only for overlapping programmes that are not a match. If there are none, the
        // channel is free in the window; otherwise the strongest kind seen is returned.
        seen = true;
        if (strength(kind) > strength(result))
            result = kind;
    }
    return seen ? result : ChannelEvidence::free;
}
