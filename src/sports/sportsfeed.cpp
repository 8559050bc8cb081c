/*
 * Decodes the sports feed's JSON bodies into the records of sportsfeed.h and brings a stored
 * league selection up to date with the catalogue's key moves. Each decoder reads the body into a
 * JsonTree through ProviderJson, finds the named top-level list or object, and turns each element
 * into a record with the small typed readers below. A reader that meets a present value of the
 * wrong kind throws FeedDecodeError out of the whole decode, while an element missing a required
 * field only yields none and is skipped. SportKeyMoves::apply rebuilds a selection entry by entry
 * through the add helpers.
 */
#include "sports/sportsfeed.h"

#include "sources/providers/providerjson.h"

#include <algorithm>
#include <cmath>

namespace {

using Id = JsonTree::Id;

// Every typing failure goes through here, so the message names the member key and the exception
// leaves the whole decode rather than just the element.
[[noreturn]] void wrongType(const char *key)
{
    throw FeedDecodeError(std::string("Feld \"") + key + "\" hat den falschen Typ");
}

// A text field: absent or null gives none; another kind fails the file.
std::optional<QString> optText(const JsonTree &t, Id object, const char *key)
{
    const Id v = t.member(object, key);
    if (t.isAbsent(v))
        return std::nullopt;
    // A number, bool, array or object under a text key fails the file instead of reading as empty.
    if (!t.isString(v))
        wrongType(key);
    return t.string(v);
}

// Absent and null read as an empty string, so callers cannot tell them from an empty text; a wrong
// type still throws through optText.
QString text(const JsonTree &t, Id object, const char *key)
{
    return optText(t, object, key).value_or(QString());
}

// The same rule as optText for numbers: absent or null gives none, any other non-number throws.
std::optional<double> optNumber(const JsonTree &t, Id object, const char *key)
{
    const Id v = t.member(object, key);
    if (t.isAbsent(v))
        return std::nullopt;
    if (!t.isNumber(v))
        wrongType(key);
    return t.number(v);
}

// Non-finite values (NaN, infinities) become 0; others are clamped to ±9e15 before the fraction is
// cut toward zero, which keeps the later multiplication by 1000 inside qint64 (9e18 is below its
// maximum of about 9.22e18). Example: 1700000000.9 gives 1700000000, -2.5 gives -2.
qint64 truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    return qint64(std::trunc(std::clamp(value, -9.0e15, 9.0e15)));
}

int integer(const JsonTree &t, Id object, const char *key, int fallback)
{
    const std::optional<double> n = optNumber(t, object, key);
    // Truncates, then clamps into int range: 3.9 gives 3, 1e12 gives INT_MAX; the fallback is used
    // only when the member is absent or null.
    return n ? int(std::clamp<qint64>(truncated(*n), INT_MIN, INT_MAX)) : fallback;
}

// Seconds since the epoch (fraction cut off) as ms.
std::optional<qint64> optSecondsMs(const JsonTree &t, Id object, const char *key)
{
    const std::optional<double> n = optNumber(t, object, key);
    if (!n)
        return std::nullopt;
    // Example: 1700000000.5 s gives 1700000000000 ms; the clamp in truncated bounds this product.
    return truncated(*n) * 1000;
}

bool readTree(const QByteArray &body, JsonTree &tree)
{
    ProviderJson json(body);
    // Only a body whose top level is a JSON object counts; any other result of read() gives false
    // and the decoders answer none.
    return json.read(tree) == ProviderJson::Top::Object;
}

// The list under `key` of an object body; none when the body or the member is not that.
std::optional<Id> listOf(const JsonTree &tree, const char *key)
{
    // A missing member or one of any other kind gives none, which makes the whole decode answer
    // none rather than an empty list.
    const Id list = tree.member(tree.root(), key);
    if (!tree.isArray(list))
        return std::nullopt;
    return list;
}

std::optional<LiveMatch> liveFromJson(const JsonTree &t, Id e)
{
    // Elements that are not objects are dropped without failing the file.
    if (!t.isObject(e))
        return std::nullopt;
    LiveMatch m;
    // An unknown sport name leaves sport empty rather than dropping the match; a non-text sport
    // throws.
    if (const std::optional<QString> sport = optText(t, e, "sport"))
        m.sport = enumFromName<Sport>(*sport);
    m.league = text(t, e, "liga");
    m.home = text(t, e, "heim");
    m.away = text(t, e, "gast");
    m.status = text(t, e, "stand");
    // The goals member is read only when it is an array: its first entry is the home score, its
    // second the away score, and an absent or null entry counts 0; further entries are ignored. A
    // non-array goals member is ignored, a non-number entry fails the file.
    const Id goals = t.member(e, "tore");
    if (t.isArray(goals)) {
        const Id first = t.firstChild(goals);
        auto goal = [&](Id g) {
            if (g == JsonTree::kNone || t.isAbsent(g))
                return 0;
            if (!t.isNumber(g))
                wrongType("tore");
            return int(std::clamp<qint64>(truncated(t.number(g)), INT_MIN, INT_MAX));
        };
        if (first != JsonTree::kNone) {
            m.goalsHome = goal(first);
            const Id second = t.nextSibling(first);
            if (second != JsonTree::kNone)
                m.goalsAway = goal(second);
        }
    }
    // A match needs both team names; one that lacks either is dropped, but only after its fields
    // were type-checked.
    if (m.home.isEmpty() || m.away.isEmpty())
        return std::nullopt;
    return m;
}

std::optional<SportFixture> fixtureFromJson(const JsonTree &t, Id e)
{
    if (!t.isObject(e))
        return std::nullopt;
    SportFixture f;
    // Every member is read before the required ones are checked, so a wrongly typed field fails
    // the file even in an element that would be dropped.
    const std::optional<QString> sportName = optText(t, e, "sport");
    f.competition = text(t, e, "wettbewerb");
    f.title = text(t, e, "titel");
    f.home = optText(t, e, "heim");
    f.away = optText(t, e, "gast");
    // Read only so that a wrongly typed id fails the file, as optText throws on it; the values are
    // not stored.
    optText(t, e, "heimId");
    optText(t, e, "gastId");
    const std::optional<qint64> start = optSecondsMs(t, e, "start");
    const std::optional<qint64> end = optSecondsMs(t, e, "ende");
    // A present channel list must be an array; entries for which string() gives none are skipped,
    // the rest stored lower-cased.
    const Id channels = t.member(e, "sender");
    if (!t.isAbsent(channels)) {
        if (!t.isArray(channels))
            wrongType("sender");
        for (Id c = t.firstChild(channels); c != JsonTree::kNone; c = t.nextSibling(c)) {
            if (const std::optional<QString> name = t.string(c))
                f.channels.append(name->toLower());
        }
    }
    f.country = text(t, e, "land");
    f.league = text(t, e, "liga");
    f.tier = integer(t, e, "stufe", 9);
    f.edition = text(t, e, "austragung");
    // Only a JSON true sets allDay; false, absent or any other kind leave it false without a type
    // error.
    f.allDay = t.kind(t.member(e, "ganztags")) == JsonKind::True;
    const std::optional<Sport> sport = sportName ? enumFromName<Sport>(*sportName) : std::nullopt;
    // Sport and start are required; an unknown sport name drops the element just like a missing
    // one.
    if (!sport || !start)
        return std::nullopt;
    f.sport = *sport;
    f.startMs = *start;
    // A missing end defaults to two hours after start: start 1000 s gives startMs 1000000 and
    // endMs 8200000.
    f.endMs = end.value_or(*start + 7200LL * 1000);
    return f;
}

std::optional<SportBroadcast> broadcastFromJson(const JsonTree &t, Id e)
{
    if (!t.isObject(e))
        return std::nullopt;
    SportBroadcast b;
    b.title = text(t, e, "titel").trimmed();
    const std::optional<qint64> start = optSecondsMs(t, e, "start");
    const std::optional<qint64> end = optSecondsMs(t, e, "ende");
    b.sport = text(t, e, "sport");
    b.competition = text(t, e, "wettbewerb");
    // Unlike a fixture, a broadcast needs an end as well as a title that is non-empty after
    // trimming, so a title of spaces only is dropped.
    if (b.title.isEmpty() || !start || !end)
        return std::nullopt;
    b.startMs = *start;
    b.endMs = *end;
    return b;
}

// Shared by the three list decoders: none for a non-object body or a missing list, otherwise each
// element that fromJson turns into a record, in file order; FeedDecodeError from fromJson passes
// through to the caller.
template <typename T, typename F>
std::optional<QList<T>> decodeList(const QByteArray &body, const char *key, F &&fromJson)
{
    JsonTree tree;
    if (!readTree(body, tree))
        return std::nullopt;
    const std::optional<Id> list = listOf(tree, key);
    if (!list)
        return std::nullopt;
    QList<T> out;
    for (Id e = tree.firstChild(*list); e != JsonTree::kNone; e = tree.nextSibling(e)) {
        if (std::optional<T> item = fromJson(tree, e))
            out.append(std::move(*item));
    }
    return out;
}

SportCatalogue catalogueOf(const JsonTree &t, Id sport)
{
    SportCatalogue c;
    const Id countries = t.member(sport, "laender");
    // A non-object countries member gives a catalogue without countries; country and league
    // entries that are not objects are skipped, and missing counts and tiers default to 0 and 9.
    if (t.isObject(countries)) {
        for (Id k = t.firstChild(countries); k != JsonTree::kNone; k = t.nextSibling(k)) {
            if (!t.isObject(k))
                continue;
            SportCountry country;
            country.count = integer(t, k, "anzahl", 0);
            const Id leagues = t.member(k, "ligen");
            if (t.isObject(leagues)) {
                for (Id l = t.firstChild(leagues); l != JsonTree::kNone; l = t.nextSibling(l)) {
                    if (!t.isObject(l))
                        continue;
                    country.leagues.items.append({t.keyText(l), {integer(t, l, "anzahl", 0), integer(t, l, "stufe", 9)}});
                }
            }
            // stable_sort keeps equal tiers in file order: leagues a, b, c with tiers 2, 1, 2 end
            // up as b, a, c.
            std::stable_sort(country.leagues.items.begin(), country.leagues.items.end(),
                             [](const auto &a, const auto &b) { return a.second.tier < b.second.tier; });
            c.countries.items.append({t.keyText(k), std::move(country)});
        }
    }
    // Read only so that a wrongly typed sport count fails the file; the value is not stored.
    optNumber(t, sport, "anzahl");
    const Id editions = t.member(sport, "austragung");
    if (t.isObject(editions)) {
        for (Id k = t.firstChild(editions); k != JsonTree::kNone; k = t.nextSibling(k)) {
            if (!t.isObject(k))
                continue;
            OrderedList<int> counts;
            for (Id n = t.firstChild(k); n != JsonTree::kNone; n = t.nextSibling(n)) {
                // Inside an edition, members that are not numbers are skipped silently rather than
                // failing the file.
                if (t.isNumber(n))
                    counts.items.append({t.keyText(n), int(std::clamp<qint64>(truncated(t.number(n)), INT_MIN, INT_MAX))});
            }
            c.editions.items.append({t.keyText(k), std::move(counts)});
        }
    }
    return c;
}

std::optional<SportKeyMoves> keyMovesOf(const JsonTree &t, Id sports)
{
    // Moves come from the root's move object, whose array members map their key to new keys; known
    // keys are gathered from every sport's countries and leagues, including sports decodeCatalogue
    // leaves out by name.
    const Id moved = t.member(t.root(), "umzug");
    if (!t.isObject(moved) || !t.isObject(sports))
        return std::nullopt;
    SportKeyMoves km;
    for (Id m = t.firstChild(moved); m != JsonTree::kNone; m = t.nextSibling(m)) {
        if (!t.isArray(m))
            continue;
        const QString oldKey = t.keyText(m);
        QStringList targets;
        for (Id n = t.firstChild(m); n != JsonTree::kNone; n = t.nextSibling(n)) {
            const std::optional<QString> key = t.string(n);
            // A target counts only when it is text, holds a bar and differs from the old key; an
            // old key left without targets gets no entry.
            if (key && key->contains(QLatin1Char('|')) && *key != oldKey)
                targets.append(*key);
        }
        if (!targets.isEmpty())
            km.moves.insert(oldKey, targets);
    }
    for (Id s = t.firstChild(sports); s != JsonTree::kNone; s = t.nextSibling(s)) {
        const Id countries = t.member(s, "laender");
        if (!t.isObject(countries))
            continue;
        for (Id k = t.firstChild(countries); k != JsonTree::kNone; k = t.nextSibling(k)) {
            const QString country = t.keyText(k);
            km.knownKeys.insert(country + QLatin1Char('|'));
            const Id leagues = t.member(k, "ligen");
            if (!t.isObject(leagues))
                continue;
            for (Id l = t.firstChild(leagues); l != JsonTree::kNone; l = t.nextSibling(l))
                km.knownKeys.insert(country + QLatin1Char('|') + t.keyText(l));
        }
    }
    // Without any move or any known key the file yields no moves at all.
    if (km.moves.isEmpty() || km.knownKeys.isEmpty())
        return std::nullopt;
    return km;
}

void addCountry(SportSelection &s, const QString &country)
{
    // Inserting an empty list replaces any league list already held, so a whole country wins over
    // single leagues whatever order they arrive in.
    s.insert(country, QStringList());
}

void addLeague(SportSelection &s, const QString &country, const QString &league)
{
    auto it = s.find(country);
    if (it == s.end()) {
        s.insert(country, QStringList{league});
        return;
    }
    // A country already taken whole stays whole, and a league already listed is not added twice.
    if (it->isEmpty() || it->contains(league))
        return;
    it->append(league);
}

void addKey(SportSelection &s, const QString &key)
{
    // Keys reaching here come from knownKeys, which all hold a bar, so the split is at the first
    // one: "A|x" adds league x under A, "A|" adds A whole.
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    const QString country = key.left(bar);
    const QString league = key.mid(bar + 1);
    if (league.isEmpty())
        addCountry(s, country);
    else
        addLeague(s, country, league);
}

} // namespace

std::optional<SportSelection> SportKeyMoves::apply(const SportSelection &selection) const
{
    const QChar bar = QLatin1Char('|');
    // The selection is rebuilt from scratch: each whole country and each league is kept when the
    // catalogue still knows its key or no move applies, otherwise replaced by its known targets.
    SportSelection next;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        const QString &country = it.key();
        const QString countryKey = country + bar;
        if (it->isEmpty()) {
            // A whole country moves only when its own key is gone and a move exists; each target
            // then adds its country, taken whole.
            if (knownKeys.contains(countryKey) || !moves.contains(countryKey)) {
                addCountry(next, country);
            } else {
                for (const QString &target : moves.value(countryKey))
                    addCountry(next, target.left(target.indexOf(bar)));
            }
            continue;
        }
        for (const QString &league : *it) {
            const QString key = countryKey + league;
            if (knownKeys.contains(key)) {
                addLeague(next, country, league);
                continue;
            }
            // Candidates come from the league's own move, then a wildcard move for that league
            // name from any country, then the country's moves with the league name carried over;
            // only the first non-empty source is used.
            QStringList candidates = moves.value(key);
            if (candidates.isEmpty())
                candidates = moves.value(QStringLiteral("*|") + league);
            if (candidates.isEmpty()) {
                for (const QString &target : moves.value(countryKey))
                    candidates.append(target.left(target.indexOf(bar) + 1) + league);
            }
            QStringList known;
            for (const QString &c : candidates) {
                if (knownKeys.contains(c))
                    known.append(c);
            }
            // Targets the catalogue does not know are dropped, and with none left the old league
            // is kept. Example: {A: [x]} with "A|x" unknown, moved to ["B|x"] and "B|x" known,
            // becomes {B: [x]}.
            if (known.isEmpty()) {
                addLeague(next, country, league);
                continue;
            }
            for (const QString &c : known)
                addKey(next, c);
        }
    }
    // The same countries with the same lists in the same order give none, so the caller writes
    // nothing back.
    if (next.size() == selection.size()) {
        bool same = true;
        for (auto it = selection.begin(); it != selection.end() && same; ++it) {
            const auto n = next.find(it.key());
            same = n != next.end() && *n == *it;
        }
        if (same)
            return std::nullopt;
    }
    return next;
}

QString selectionText(const SportSelection &selection)
{
    QStringList parts;
    for (auto it = selection.begin(); it != selection.end(); ++it)
        parts.append(it.key() + QStringLiteral(": [") + it->join(QStringLiteral(", ")) + QLatin1Char(']'));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

namespace SportsFeed {

std::optional<QList<LiveMatch>> decodeLive(const QByteArray &body)
{
    return decodeList<LiveMatch>(body, "spiele", liveFromJson);
}

std::optional<QList<SportFixture>> decodeFixtures(const QByteArray &body)
{
    return decodeList<SportFixture>(body, "ereignisse", fixtureFromJson);
}

std::optional<QList<SportBroadcast>> decodeEventProgramme(const QByteArray &body)
{
    return decodeList<SportBroadcast>(body, "sendungen", broadcastFromJson);
}

CatalogueFile decodeCatalogue(const QByteArray &body)
{
    CatalogueFile file;
    JsonTree tree;
    if (!readTree(body, tree))
        return file;
    // A body that is not an object or has no sports object gives a file with neither part.
    const Id sports = tree.member(tree.root(), "sportarten");
    if (!tree.isObject(sports))
        return file;
    SportCatalogues catalogue;
    for (Id s = tree.firstChild(sports); s != JsonTree::kNone; s = tree.nextSibling(s)) {
        const QString name = tree.keyText(s);
        // Sports whose key is not a known Sport name or whose value is not an object are left out
        // of the catalogue.
        if (!enumFromName<Sport>(name) || !tree.isObject(s))
            continue;
        catalogue.items.append({name, catalogueOf(tree, s)});
    }
    file.catalogue = std::move(catalogue);
    // Key moves are read independently of the catalogue and may be none even when the catalogue is
    // present.
    file.keyMoves = keyMovesOf(tree, sports);
    return file;
}

} // namespace SportsFeed
