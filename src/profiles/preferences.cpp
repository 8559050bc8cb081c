/*
 * Converts a profile's preferences between JSON and the Preferences struct, and reconciles two
 * copies of one document. fromDocument reads key by key and skips values of the wrong type, so the
 * defaults stay. toJsonText writes compact JSON through the hand-built Writer in a fixed key
 * order. migrateFavoritesToWatchlist rewrites a raw document in place, and mergePrefsDocuments
 * runs it on both sides before merging: stamped setting keys follow the newer stamp, history
 * entries the newer "at", and favourite and watchlist ids are decided one id at a time by their
 * per-id stamps.
 */
#include "profiles/preferences.h"

#include "core/jsonfile.h"
#include "core/wholenumbers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The kinds the constructor creates in favorites; fromDocument reads ids only for these, so any
// other kind in a file is dropped.
const QStringList kFavKinds = {QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")};
// The watchlist kinds, and the only kinds migrateFavoritesToWatchlist moves; live favourites stay
// where they are.
const QStringList kWatchKinds = {QStringLiteral("vod"), QStringLiteral("series")};
// The five history maps whose entries carry an "at" stamp; newestHistoryTime and the merge walk
// this same list.
const char *const kHistoryMaps[] = {"movies", "moviesByTitle", "episodes", "series", "seriesByTitle"};

// A JSON number that exactWhole accepts as a whole qint64; strings, bools and null are rejected.
bool isInteger(const QJsonValue &v)
{
    return v.isDouble() && exactWhole<qint64>(v.toDouble()).has_value();
}

// "12" gives 12; an empty or non-numeric key gives nothing, and the caller skips that entry.
std::optional<qint64> parseId(const QString &key)
{
    bool ok = false;
    const qint64 id = key.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

// Keeps only the non-empty string entries; a value that is not an array gives an empty list.
QStringList nonEmptyTexts(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        if (e.isString() && !e.toString().isEmpty())
            out.append(e.toString());
    return out;
}


} // namespace

// An id already present returns false and changes nothing, so the list keeps the position of its
// first insertion.
bool IdSet::insert(qint64 id)
{
    if (m_set.contains(id))
        return false;
    m_set.insert(id);
    m_list.append(id);
    return true;
}

// removeOne scans the list, so removal costs time linear in the set's size while contains stays a
// hash lookup.
bool IdSet::remove(qint64 id)
{
    if (!m_set.remove(id))
        return false;
    m_list.removeOne(id);
    return true;
}

// Function-local static: built on the first call, and the returned reference stays valid for the
// rest of the program.
const QStringList &stampedPreferenceKeys()
{
    static const QStringList keys = {
        QStringLiteral("vodSortIndex"),    QStringLiteral("seriesSortIndex"), QStringLiteral("vodGridView"),
        QStringLiteral("seriesGridView"),  QStringLiteral("sportSportarten"), QStringLiteral("sportLigen"),
        QStringLiteral("sportVereine"),    QStringLiteral("sportTickerTore"), QStringLiteral("sportTickerModus"),
        QStringLiteral("bereichsleiste"),  QStringLiteral("linesInLeiste"),   QStringLiteral("linesLeisteAus"),
    };
    return keys;
}

// Seeds each known kind with an empty entry; readSets and readStamps in fromDocument fill only the
// kinds already present.
Preferences::Preferences()
{
    for (const QString &k : kFavKinds) {
        favorites.insert(k, {});
        favoritesAt.insert(k, {});
    }
    for (const QString &k : kWatchKinds) {
        watchlist.insert(k, {});
        watchlistAt.insert(k, {});
    }
}

// Overwrites these fields of p instead of adding to them, so it can refresh an existing
// Preferences from a newer document.
void Preferences::readSportsAndRail(const QJsonObject &doc, Preferences &p)
{
    auto v = [&doc](const char *key) { return doc.value(QLatin1String(key)); };
    p.sports = nonEmptyTexts(v("sportSportarten"));
    p.sportLeagues.clear();
    const QJsonObject sl = v("sportLigen").toObject();
    for (auto it = sl.begin(); it != sl.end(); ++it)
        p.sportLeagues.insert(it.key(), nonEmptyTexts(it.value()));
    p.sportClubs = nonEmptyTexts(v("sportVereine"));
    // Only an explicit false turns goals off; a missing, null or non-boolean value reads as true.
    p.tickerGoals = v("sportTickerTore") != QJsonValue(false);
    p.tickerMode.reset();
    if (v("sportTickerModus").isString())
        p.tickerMode = v("sportTickerModus").toString();
    p.sectionsBar.clear();
    for (const QJsonValue &e : v("bereichsleiste").toArray())
        if (isInteger(e))
            p.sectionsBar.append(e.toInt());
    // Stored inverted: only an explicit true in linesLeisteAus hides the lines, and linesInLeiste
    // is never read.
    p.linesInBar = v("linesLeisteAus") != QJsonValue(true);
}

// Starts from the constructor defaults and overwrites a field only when its key holds the expected
// JSON type.
Preferences Preferences::fromDocument(const QJsonObject &doc)
{
    Preferences p;
    auto v = [&doc](const char *key) { return doc.value(QLatin1String(key)); };
    if (v("vodSortIndex").isDouble())
        p.vodSortIndex = v("vodSortIndex").toInt();
    if (v("seriesSortIndex").isDouble())
        p.seriesSortIndex = v("seriesSortIndex").toInt();
    if (v("vodGridView").isBool())
        p.vodGridView = v("vodGridView").toBool();
    if (v("seriesGridView").isBool())
        p.seriesGridView = v("seriesGridView").toBool();
    if (v("prefsAt").isDouble())
        p.prefsAt = clampedWhole<qint64>(v("prefsAt").toDouble());
    const QJsonObject sa = v("settingsAt").toObject();
    for (auto it = sa.begin(); it != sa.end(); ++it)
        if (isInteger(it.value()))
            p.settingsAt.insert(it.key(), clampedWhole<qint64>(it.value().toDouble()));
    // lastTab is taken only from files that record lastTabScheme 3, the value toJsonText writes;
    // any other file leaves it at 0.
    if (v("lastTabScheme").toInt() == 3 && v("lastTab").isDouble())
        p.lastTab = v("lastTab").toInt();
    const QJsonObject lc = v("lastCategory").toObject();
    for (auto it = lc.begin(); it != lc.end(); ++it)
        if (it.value().isString())
            p.lastCategory.insert(it.key(), it.value().toString());
    readSportsAndRail(doc, p);
    // A null or fractional channel leaves the optional empty, which matches the null toJsonText
    // writes when there is no channel.
    if (isInteger(v("lastLiveChannel")))
        p.lastLiveChannel = clampedWhole<qint64>(v("lastLiveChannel").toDouble());
    if (isInteger(v("lastFreeChannel")))
        p.lastFreeChannel = clampedWhole<qint64>(v("lastFreeChannel").toDouble());

    // Walks the kinds already in sets, not those in the file, so unknown kinds are skipped;
    // IdSet::insert drops repeated ids.
    auto readSets = [](const QJsonValue &val, QMap<QString, IdSet> &sets) {
        const QJsonObject o = val.toObject();
        for (auto it = sets.begin(); it != sets.end(); ++it)
            for (const QJsonValue &e : o.value(it.key()).toArray())
                if (isInteger(e))
                    it->insert(clampedWhole<qint64>(e.toDouble()));
    };
    // Keys must parse as ids, while a value only has to be a number, so a fractional stamp also
    // goes through clampedWhole.
    auto readStamps = [](const QJsonValue &val, QMap<QString, QMap<qint64, qint64>> &stamps) {
        const QJsonObject o = val.toObject();
        for (auto it = stamps.begin(); it != stamps.end(); ++it) {
            const QJsonObject inner = o.value(it.key()).toObject();
            for (auto j = inner.begin(); j != inner.end(); ++j)
                if (const auto id = parseId(j.key()); id && j.value().isDouble())
                    it->insert(*id, clampedWhole<qint64>(j.value().toDouble()));
        }
    };
    readSets(v("favorites"), p.favorites);
    readSets(v("gemerkt"), p.watchlist);
    readStamps(v("favoritesAt"), p.favoritesAt);
    readStamps(v("gemerktAt"), p.watchlistAt);
    // Unlike nonEmptyTexts, this keeps empty strings.
    for (const QJsonValue &e : v("radioFavorites").toArray())
        if (e.isString())
            p.radioFavorites.append(e.toString());

    // Object keys come out of QJsonObject sorted; the stored order is the file's order only
    // up to that, which is all the history lists need (screens order them by time).
    const QJsonObject movies = v("movies").toObject();
    for (auto it = movies.begin(); it != movies.end(); ++it)
        if (const auto id = parseId(it.key()))
            if (const auto rp = ResumePoint::fromJson(it.value()))
                p.movies.insert(*id, *rp);
    // An empty title key is skipped, since resumeTitleKey gives empty for titles that must never
    // match by key.
    const QJsonObject mbt = v("moviesByTitle").toObject();
    for (auto it = mbt.begin(); it != mbt.end(); ++it)
        if (!it.key().isEmpty())
            if (const auto rp = ResumePoint::fromJson(it.value()))
                p.moviesByTitle.insert(it.key(), *rp);
    const QJsonObject eps = v("episodes").toObject();
    for (auto it = eps.begin(); it != eps.end(); ++it)
        if (const auto id = parseId(it.key()))
            if (const auto rp = ResumePoint::fromJson(it.value()))
                p.episodes.insert(*id, *rp);
    const QJsonObject ser = v("series").toObject();
    for (auto it = ser.begin(); it != ser.end(); ++it)
        if (const auto id = parseId(it.key()))
            if (const auto sp = SeriesProgress::fromJson(it.value()))
                p.series.insert(*id, *sp);
    const QJsonObject sbt = v("seriesByTitle").toObject();
    for (auto it = sbt.begin(); it != sbt.end(); ++it)
        if (!it.key().isEmpty())
            if (const auto sp = SeriesProgress::fromJson(it.value()))
                p.seriesByTitle.insert(it.key(), *sp);
    return p;
}

namespace {

// The document is written by hand: the history maps hold tens of thousands of entries, and
// their keys are unique already, so no writer needs to look them up while it appends.
class Writer
{
public:
    // The growing JSON text; toJsonText reserves space in it up front and returns it as it stands.
    QByteArray out;
    // The key is copied without escaping, so it must hold no quote, backslash or control
    // character.
    void key(const char *k)
    {
        comma();
        out += '"';
        out += k;
        out += "\":";
        // Set after a key so that the value following it gets no comma.
        m_first = true;
    }
    void key(const QString &k)
    {
        comma();
        appendJsonString(out, k);
        out += ':';
        m_first = true;
    }
    void num(qint64 v) { comma(); out += QByteArray::number(v); }
    void boolean(bool v) { comma(); out += v ? "true" : "false"; }
    void text(const QString &v) { comma(); appendJsonString(out, v); }
    void null() { comma(); out += "null"; }
    // A newly opened container has no members yet, so its first member gets no comma.
    void open(char c) { comma(); out += c; m_first = true; }
    // No comma goes before the closing bracket, but the next sibling of this container needs one.
    void close(char c) { out += c; m_first = false; }

private:
    // Called before each key and value: it adds a comma unless this is a container's first member
    // or follows a key directly.
    void comma()
    {
        if (!m_first)
            out += ',';
        m_first = false;
    }
    bool m_first = true;
};

// del is written only when set, so a live entry carries just three fields.
void writePoint(Writer &w, const ResumePoint &p)
{
    w.open('{');
    w.key("pos"); w.num(p.pos);
    w.key("dur"); w.num(p.dur);
    w.key("at"); w.num(p.at);
    if (p.del) { w.key("del"); w.boolean(true); }
    w.close('}');
}

// The same fields as writePoint plus the episode data; del, when set, comes first.
void writeProgress(Writer &w, const SeriesProgress &s)
{
    w.open('{');
    if (s.del) { w.key("del"); w.boolean(true); }
    w.key("episodeId"); w.num(s.episodeId);
    w.key("season"); w.num(s.season);
    w.key("episodeNum"); w.num(s.episodeNum);
    w.key("title"); w.text(s.title);
    w.key("pos"); w.num(s.pos);
    w.key("dur"); w.num(s.dur);
    w.key("at"); w.num(s.at);
    w.close('}');
}

void writeTexts(Writer &w, const QStringList &list)
{
    w.open('[');
    for (const QString &s : list)
        w.text(s);
    w.close(']');
}

} // namespace

// Keys come in a fixed order; the history maps go last, each in the insertion order of its
// OrderedMap.
QByteArray Preferences::toJsonText() const
{
    Writer w;
    // A rough size guess to avoid regrowth: 1000 movies and no other history reserve 64*1000+4096
    // = 68096 bytes.
    w.out.reserve(64 * (movies.size() + moviesByTitle.size() + episodes.size()) + 4096);
    w.open('{');
    w.key("vodSortIndex"); w.num(vodSortIndex);
    w.key("seriesSortIndex"); w.num(seriesSortIndex);
    w.key("vodGridView"); w.boolean(vodGridView);
    w.key("seriesGridView"); w.boolean(seriesGridView);
    w.key("prefsAt"); w.num(prefsAt);
    w.key("settingsAt"); w.open('{');
    for (auto it = settingsAt.begin(); it != settingsAt.end(); ++it) { w.key(it.key()); w.num(it.value()); }
    w.close('}');
    w.key("lastTab"); w.num(lastTab);
    // fromDocument requires exactly 3 here before it reads lastTab.
    w.key("lastTabScheme"); w.num(3);
    w.key("lastCategory"); w.open('{');
    for (auto it = lastCategory.begin(); it != lastCategory.end(); ++it) { w.key(it.key()); w.text(it.value()); }
    w.close('}');
    w.key("sportSportarten"); writeTexts(w, sports);
    w.key("sportLigen"); w.open('{');
    for (auto it = sportLeagues.begin(); it != sportLeagues.end(); ++it) { w.key(it.key()); writeTexts(w, it.value()); }
    w.close('}');
    w.key("sportVereine"); writeTexts(w, sportClubs);
    w.key("sportTickerTore"); w.boolean(tickerGoals);
    // Omitted when unset, so reading the file back leaves tickerMode empty instead of holding an
    // empty string.
    if (tickerMode) { w.key("sportTickerModus"); w.text(*tickerMode); }
    w.key("bereichsleiste"); w.open('[');
    for (int s : sectionsBar)
        w.num(s);
    w.close(']');
    // Both forms are written, but fromDocument reads only linesLeisteAus, which holds the
    // negation.
    w.key("linesInLeiste"); w.boolean(linesInBar);
    w.key("linesLeisteAus"); w.boolean(!linesInBar);
    // Written as null when there is no channel; isInteger rejects null when reading, which keeps
    // the optional empty.
    w.key("lastLiveChannel"); lastLiveChannel ? w.num(*lastLiveChannel) : w.null();
    w.key("lastFreeChannel"); lastFreeChannel ? w.num(*lastFreeChannel) : w.null();
    auto sets = [&w](const char *name, const QMap<QString, IdSet> &m) {
        w.key(name); w.open('{');
        for (auto it = m.begin(); it != m.end(); ++it) {
            w.key(it.key()); w.open('[');
            for (qint64 id : it->ids())
                w.num(id);
            w.close(']');
        }
        w.close('}');
    };
    // Ids become decimal string keys, the form parseId reads back.
    auto stamps = [&w](const char *name, const QMap<QString, QMap<qint64, qint64>> &m) {
        w.key(name); w.open('{');
        for (auto it = m.begin(); it != m.end(); ++it) {
            w.key(it.key()); w.open('{');
            for (auto j = it->begin(); j != it->end(); ++j) { w.key(QString::number(j.key())); w.num(j.value()); }
            w.close('}');
        }
        w.close('}');
    };
    sets("favorites", favorites);
    sets("gemerkt", watchlist);
    stamps("favoritesAt", favoritesAt);
    stamps("gemerktAt", watchlistAt);
    w.key("radioFavorites"); writeTexts(w, radioFavorites);
    w.key("movies"); w.open('{');
    for (const auto &[id, rp] : movies.items()) { w.key(QString::number(id)); writePoint(w, rp); }
    w.close('}');
    w.key("moviesByTitle"); w.open('{');
    for (const auto &[key, rp] : moviesByTitle.items()) { w.key(key); writePoint(w, rp); }
    w.close('}');
    w.key("episodes"); w.open('{');
    for (const auto &[id, rp] : episodes.items()) { w.key(QString::number(id)); writePoint(w, rp); }
    w.close('}');
    w.key("series"); w.open('{');
    for (const auto &[id, sp] : series.items()) { w.key(QString::number(id)); writeProgress(w, sp); }
    w.close('}');
    w.key("seriesByTitle"); w.open('{');
    for (const auto &[key, sp] : seriesByTitle.items()) { w.key(key); writeProgress(w, sp); }
    w.close('}');
    w.close('}');
    return w.out;
}

// Nothing when readValidated yields no text; otherwise the object parsed from that text.
std::optional<QJsonObject> readPreferencesFile(const QString &path)
{
    const std::optional<QString> text = readValidated(path, isJsonObjectText);
    if (!text)
        return std::nullopt;
    return QJsonDocument::fromJson(text->toUtf8()).object();
}

// Works per kind on the raw document so it can run before fromDocument or on both sides of a
// merge. The raised stamps make the emptied favourite and the new watchlist entry newer than the
// favourite was before the move.
bool migrateFavoritesToWatchlist(QJsonObject &doc)
{
    bool moved = false;
    QJsonObject favorites = doc.value(QLatin1String("favorites")).toObject();
    for (const QString &kind : kWatchKinds) {
        const QJsonArray favList = favorites.value(kind).toArray();
        // A kind with no favourites array, or an empty one, is left untouched and does not count
        // as moved.
        if (!favorites.value(kind).isArray() || favList.isEmpty())
            continue;
        auto objectAt = [&doc](const char *key) {
            const QJsonValue v = doc.value(QLatin1String(key));
            return v.isObject() ? v.toObject() : QJsonObject();
        };
        QJsonObject favAt = objectAt("favoritesAt");
        QJsonObject gemAt = objectAt("gemerktAt");
        QJsonObject watchlist = objectAt("gemerkt");
        QJsonObject favAtKind = favAt.value(kind).isObject() ? favAt.value(kind).toObject() : QJsonObject();
        QJsonObject gemAtKind = gemAt.value(kind).isObject() ? gemAt.value(kind).toObject() : QJsonObject();
        QJsonArray watch = watchlist.value(kind).toArray();
        QSet<qint64> inWatch;
        for (const QJsonValue &e : watch)
            inWatch.insert(clampedWhole<qint64>(e.toDouble()));
        QSet<qint64> seen;
        for (const QJsonValue &e : favList) {
            if (!e.isDouble())
                continue;
            const qint64 id = clampedWhole<qint64>(e.toDouble());
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const QString key = QString::number(id);
            // A missing stamp counts as 0, so it becomes 1. For example, a favourite stamped 100
            // with a watchlist stamp of 50 ends at 101 on both sides.
            const qint64 f = clampedWhole<qint64>(favAtKind.value(key).toDouble(0));
            // An id that is already in the watchlist keeps its place and its watchlist stamp; only
            // its favourite stamp rises.
            if (!inWatch.contains(id)) {
                inWatch.insert(id);
                watch.append(id);
                const qint64 g = clampedWhole<qint64>(gemAtKind.value(key).toDouble(0));
                gemAtKind.insert(key, qMax(g, f) + 1);
            }
            favAtKind.insert(key, f + 1);
        }
        favAt.insert(kind, favAtKind);
        gemAt.insert(kind, gemAtKind);
        watchlist.insert(kind, watch);
        // The kind stays present as an empty array, which together with the raised stamps records
        // the removal for the merge.
        favorites.insert(kind, QJsonArray());
        // Written back on each pass because the next kind reads these objects from doc again
        // through objectAt.
        doc.insert(QStringLiteral("favoritesAt"), favAt);
        doc.insert(QStringLiteral("gemerktAt"), gemAt);
        doc.insert(QStringLiteral("gemerkt"), watchlist);
        doc.insert(QStringLiteral("favorites"), favorites);
        moved = true;
    }
    return moved;
}

namespace {

// The largest whole "at" across all five history maps, or 0 when there is none; the merge uses it
// to pick its base.
qint64 newestHistoryTime(const QJsonObject &doc)
{
    qint64 newest = 0;
    for (const char *map : kHistoryMaps) {
        const QJsonObject m = doc.value(QLatin1String(map)).toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            const QJsonValue at = it.value().toObject().value(QLatin1String("at"));
            if (isInteger(at))
                newest = qMax(newest, clampedWhole<qint64>(at.toDouble()));
        }
    }
    return newest;
}

// The stamp of each setting key: the settingsAt entries, with prefsAt as the fallback for the four
// view keys. Example: prefsAt 500 and a settingsAt entry of 700 for vodSortIndex give vodSortIndex
// 700 and seriesSortIndex 500.
QHash<QString, qint64> stampTable(const QJsonObject &doc)
{
    QHash<QString, qint64> t;
    const QJsonObject sa = doc.value(QLatin1String("settingsAt")).toObject();
    for (auto it = sa.begin(); it != sa.end(); ++it)
        if (it.value().isDouble())
            t.insert(it.key(), clampedWhole<qint64>(it.value().toDouble()));
    const qint64 prefsAt = clampedWhole<qint64>(doc.value(QLatin1String("prefsAt")).toDouble(0));
    if (prefsAt > 0)
        for (const char *k : {"vodSortIndex", "seriesSortIndex", "vodGridView", "seriesGridView"})
            if (!t.contains(QLatin1String(k)))
                t.insert(QLatin1String(k), prefsAt);
    return t;
}

} // namespace

// Builds the result from a base document, then overrides stamped settings, prefsAt, the history
// maps and the favourite and watchlist lists separately.
QByteArray mergePrefsDocuments(const QByteArray &aText, const QByteArray &bText)
{
    QJsonParseError ea{}, eb{};
    const QJsonDocument da = QJsonDocument::fromJson(aText, &ea);
    const QJsonDocument db = QJsonDocument::fromJson(bText, &eb);
    if (ea.error != QJsonParseError::NoError || eb.error != QJsonParseError::NoError || !da.isObject()
        || !db.isObject())
        return aText;
    QJsonObject a = da.object(), b = db.object();
    // Both sides are migrated first so that favourites and the watchlist are compared in the same
    // form.
    migrateFavoritesToWatchlist(a);
    migrateFavoritesToWatchlist(b);
    // The side with the newer history becomes the base, and a tie keeps A. Keys not merged below,
    // such as lastTab, lastCategory or sportTickerModus, come from the base as they are.
    const bool baseIsB = newestHistoryTime(b) > newestHistoryTime(a);
    const QJsonObject &base = baseIsB ? b : a;
    QJsonObject result = base;

    const QHash<QString, qint64> ta = stampTable(a), tb = stampTable(b);
    static const QStringList merged = {
        QStringLiteral("vodSortIndex"),   QStringLiteral("seriesSortIndex"), QStringLiteral("vodGridView"),
        QStringLiteral("seriesGridView"), QStringLiteral("sportSportarten"), QStringLiteral("sportLigen"),
        QStringLiteral("sportVereine"),   QStringLiteral("sportTickerTore"), QStringLiteral("bereichsleiste"),
        QStringLiteral("linesInLeiste"),  QStringLiteral("linesLeisteAus"),  QStringLiteral("radioFavorites"),
    };
    QJsonObject mergedStamps;
    // The newer stamp picks the value even against the base. Example: A stamps a key 300 and B has
    // no stamp, so A's value is written even when B is the base. Equal stamps, or a winner without
    // the key, keep the base's value.
    for (const QString &key : merged) {
        const qint64 sa = ta.value(key, 0), sb = tb.value(key, 0);
        if (sa > 0 || sb > 0)
            mergedStamps.insert(key, qMax(sa, sb));
        if (sa == sb)
            continue;
        const QJsonObject &winner = sa > sb ? a : b;
        if (winner.contains(key))
            result.insert(key, winner.value(key));
    }
    // When any listed key has a stamp, settingsAt is replaced by the larger stamps of these keys
    // alone.
    if (!mergedStamps.isEmpty())
        result.insert(QStringLiteral("settingsAt"), mergedStamps);
    const QJsonValue pa = a.value(QLatin1String("prefsAt")), pb = b.value(QLatin1String("prefsAt"));
    // Differing values give the larger one, so 0 against 500 gives 500; equal values keep the
    // base's.
    if (pa != pb)
        result.insert(QStringLiteral("prefsAt"), qMax(clampedWhole<qint64>(pa.toDouble(0)), clampedWhole<qint64>(pb.toDouble(0))));

    // Starts from A's map, not the base's, and takes B's entry only when B's "at" is whole and
    // strictly newer. Example: A at 100 and B at 150 take B's; a tie keeps A's. An A entry whose
    // "at" is not whole is never replaced.
    for (const char *mapKey : kHistoryMaps) {
        QJsonObject m = a.value(QLatin1String(mapKey)).toObject();
        const QJsonObject mb = b.value(QLatin1String(mapKey)).toObject();
        for (auto it = mb.begin(); it != mb.end(); ++it) {
            const QJsonValue atB = it.value().toObject().value(QLatin1String("at"));
            if (!isInteger(atB))
                continue;
            const QJsonValue mine = m.value(it.key());
            qint64 atA = 0;
            if (!mine.isUndefined()) {
                const QJsonValue v = mine.toObject().value(QLatin1String("at"));
                if (!isInteger(v))
                    continue;
                atA = clampedWhole<qint64>(v.toDouble());
            }
            if (clampedWhole<qint64>(atB.toDouble()) > atA)
                m.insert(it.key(), it.value());
        }
        if (!m.isEmpty())
            result.insert(QLatin1String(mapKey), m);
        else
            result.remove(QLatin1String(mapKey));
    }

    // Decides each id on its own: the side with the newer per-id stamp says whether the id stays,
    // a tie goes to A, and an id with no stamp on either side is kept. Order is A's ids, then B's
    // new ones.
    for (const auto &[listKey, stampKey] : {std::pair{"favorites", "favoritesAt"}, std::pair{"gemerkt", "gemerktAt"}}) {
        const QJsonObject la = a.value(QLatin1String(listKey)).toObject();
        const QJsonObject lb = b.value(QLatin1String(listKey)).toObject();
        const QJsonObject sa = a.value(QLatin1String(stampKey)).toObject();
        const QJsonObject sb = b.value(QLatin1String(stampKey)).toObject();
        QStringList kinds = la.keys();
        for (const QString &k : lb.keys())
            if (!kinds.contains(k))
                kinds.append(k);
        QJsonObject lists, stamps;
        for (const QString &kind : kinds) {
            // The kind appears in the merged list only when either side has an array for it, but
            // its stamps are kept in any case.
            const bool listed = la.value(kind).isArray() || lb.value(kind).isArray();
            const QJsonObject ska = sa.value(kind).toObject(), skb = sb.value(kind).toObject();
            QSet<qint64> inA, inB;
            QList<qint64> order;
            QSet<qint64> seen;
            for (const QJsonValue &e : la.value(kind).toArray())
                if (e.isDouble()) {
                    const qint64 id = clampedWhole<qint64>(e.toDouble());
                    inA.insert(id);
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        order.append(id);
                    }
                }
            for (const QJsonValue &e : lb.value(kind).toArray())
                if (e.isDouble()) {
                    const qint64 id = clampedWhole<qint64>(e.toDouble());
                    inB.insert(id);
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        order.append(id);
                    }
                }
            // Example: id 9 is in A's list stamped 200 and missing from B's list stamped 250; B is
            // newer and lacks it, so id 9 is dropped.
            QJsonArray out;
            for (qint64 id : order) {
                const QString key = QString::number(id);
                const bool hasA = ska.value(key).isDouble(), hasB = skb.value(key).isDouble();
                bool keep = true;
                if (hasA || hasB) {
                    const qint64 tA = clampedWhole<qint64>(ska.value(key).toDouble(0)), tB = clampedWhole<qint64>(skb.value(key).toDouble(0));
                    if (hasA && (!hasB || tA >= tB))
                        keep = inA.contains(id);
                    else
                        keep = inB.contains(id);
                }
                if (keep)
                    out.append(id);
            }
            // The merged stamps are the larger of the two sides for each id, so a later merge sees
            // the same winner.
            QJsonObject kindStamps = ska;
            for (auto it = skb.begin(); it != skb.end(); ++it)
                if (it.value().isDouble())
                    kindStamps.insert(it.key(), qMax(clampedWhole<qint64>(it.value().toDouble()),
                                                     clampedWhole<qint64>(kindStamps.value(it.key()).toDouble(0))));
            if (listed)
                lists.insert(kind, out);
            if (!kindStamps.isEmpty())
                stamps.insert(kind, kindStamps);
        }
        // Always written, even when empty, so both lists and both stamp objects replace whatever
        // the base held.
        result.insert(QLatin1String(listKey), lists);
        result.insert(QLatin1String(stampKey), stamps);
    }
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}
