/*
 * Merges a local and a remote copy of each synced JSON file and compares whole file sets.
 * mergeFileSets takes the union of both sets, sends each file present on both sides to a merge
 * rule chosen by its name, and then drops the per-profile files of profiles marked deleted. Each
 * rule parses both texts and compares change times at the finest grain the file records: per
 * record, per setting key, per history entry, per list id or per section. Helpers in the anonymous
 * namespace turn JSON numbers into clamped whole times, and they log a value that should be a
 * number but is not, instead of failing the merge.
 */
#include "sync/filemerge.h"

#include "core/log.h"
#include "profiles/preferences.h"
#include "profiles/profile.h"
#include "sync/linesync.h"
#include "vpn/vpnstore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace {

const QLatin1String kProfiles("profiles.json");
const QLatin1String kVpn("vpn.json");
const QLatin1String kLines("lines.json");
const QLatin1String kOrderPrefix("category_order_");
const QLatin1String kPrefsPrefix("profile_");

// Converts a JSON double to a time: NaN or infinity becomes 0, values beyond qint64 are clamped,
// and the rest is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2.
qint64 cut(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (v <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(v));
}

// True only for a finite number with no fraction: 3.0 passes, while 3.5, a string "3" or NaN do
// not.
bool isWhole(const QJsonValue &v)
{
    return v.isDouble() && std::isfinite(v.toDouble()) && std::trunc(v.toDouble()) == v.toDouble();
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A value that must be a number and is something else: left out, and said once per merge.
void skipBadValue(const QString &where)
{
    appendLog(QStringLiteral("ABGLEICH: Wert ohne Zahl übersprungen (%1)").arg(where));
}

// --- profiles ----------------------------------------------------------------------------

struct IndexedRecords
{
    // Ids in first-insertion order; a later put for the same id replaces the value in byId without
    // moving it here.
    QStringList order;
    QHash<QString, QJsonObject> byId;
    void put(const QString &id, const QJsonObject &o)
    {
        if (!byId.contains(id))
            order.append(id);
        byId.insert(id, o);
    }
};

// --- preferences ---------------------------------------------------------------------------

const QStringList &mergedSettingKeys()
{
    // Preference keys that are merged one by one by their settingsAt time; every other top-level
    // key comes from the base document.
    static const QStringList keys = {
        QStringLiteral("vodSortIndex"),   QStringLiteral("seriesSortIndex"), QStringLiteral("vodGridView"),
        QStringLiteral("seriesGridView"), QStringLiteral("sportSportarten"), QStringLiteral("sportLigen"),
        QStringLiteral("sportVereine"),   QStringLiteral("sportTickerTore"), QStringLiteral("bereichsleiste"),
        QStringLiteral("linesInLeiste"),  QStringLiteral("linesLeisteAus"),  QStringLiteral("radioFavorites"),
    };
    return keys;
}

// Top-level maps whose entries each carry an "at" time; the newest entry wins per key.
const char *const kHistoryMaps[] = {"movies", "moviesByTitle", "episodes", "series", "seriesByTitle"};

// Returns nullopt both when prefsAt is absent or null and when it has the wrong type, but only the
// wrong type is logged.
std::optional<qint64> prefsAtOf(const QJsonObject &doc)
{
    const QJsonValue v = doc.value(QLatin1String("prefsAt"));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble()) {
        skipBadValue(QStringLiteral("prefsAt"));
        return std::nullopt;
    }
    return cut(v.toDouble());
}

// Collects per-key times from settingsAt, skipping non-numeric ones, so a key with no time later
// counts as 0.
QHash<QString, qint64> prefsKeyTimestamps(const QJsonObject &doc)
{
    QHash<QString, qint64> times;
    const QJsonObject at = doc.value(QLatin1String("settingsAt")).toObject();
    for (auto it = at.begin(); it != at.end(); ++it)
        if (it.value().isDouble())
            times.insert(it.key(), cut(it.value().toDouble()));
    const std::optional<qint64> prefsAt = prefsAtOf(doc);
    // The four view keys fall back to the document-wide prefsAt when they have no own time. For
    // example, prefsAt 500 and settingsAt {vodGridView: 900} give vodGridView 900 and 500 for the
    // other three.
    if (prefsAt && *prefsAt > 0)
        for (const char *k : {"vodSortIndex", "seriesSortIndex", "vodGridView", "seriesGridView"})
            if (!times.contains(QLatin1String(k)))
                times.insert(QLatin1String(k), *prefsAt);
    return times;
}

// Newest whole "at" among all history entries, or 0 when none; this picks which side serves as the
// base document.
qint64 latestHistoryTime(const QJsonObject &doc)
{
    qint64 latest = 0;
    for (const char *map : kHistoryMaps) {
        const QJsonObject m = doc.value(QLatin1String(map)).toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            const QJsonValue at = it.value().toObject().value(QLatin1String("at"));
            if (isWhole(at))
                latest = qMax(latest, cut(at.toDouble()));
        }
    }
    return latest;
}

using IdTimes = QMap<qint64, qint64>;

// kind -> the integer ids of its list, in list order.
QList<QPair<QString, QList<qint64>>> readIdSets(const QJsonObject &doc, const QString &key)
{
    // The kinds keep the object's key order; a kind whose value is not an array is skipped
    // entirely.
    QList<QPair<QString, QList<qint64>>> out;
    const QJsonObject lists = doc.value(key).toObject();
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        if (!it.value().isArray())
            continue;
        QList<qint64> ids;
        // Non-integral values are dropped, and a repeated id keeps only its first position, so [3,
        // 1.5, 3, 7] reads as [3, 7].
        for (const QJsonValue &v : it.value().toArray())
            if (isWhole(v) && !ids.contains(cut(v.toDouble())))
                ids.append(cut(v.toDouble()));
        out.append({it.key(), ids});
    }
    return out;
}

// Reads {kind: {id: time}}. Kinds left with no usable entry are omitted, so callers must also
// check the raw object to see whether a kind was present.
QHash<QString, IdTimes> readTimestampMaps(const QJsonValue &value, const QString &where)
{
    QHash<QString, IdTimes> out;
    const QJsonObject kinds = value.toObject();
    for (auto k = kinds.begin(); k != kinds.end(); ++k) {
        IdTimes times;
        const QJsonObject entries = k.value().toObject();
        for (auto e = entries.begin(); e != entries.end(); ++e) {
            bool ok = false;
            const qint64 id = e.key().toLongLong(&ok);
            // The key must be an integer written in its canonical form: "07" and "7.0" are
            // rejected because QString::number(7) gives "7". Null times are skipped silently,
            // without a log line.
            if (!ok || QString::number(id) != e.key() || e.value().isNull())
                continue;
            if (!e.value().isDouble()) {
                skipBadValue(where);
                continue;
            }
            times.insert(id, cut(e.value().toDouble()));
        }
        if (!times.isEmpty())
            out.insert(k.key(), times);
    }
    return out;
}

// Merges the id lists under key together with their per-id change times under key+"At". An id with
// no time on either side is always kept. Otherwise the side with the newer time decides, and the
// local side decides on ties and when only it has a time. Merged times take the maximum per id.
void mergeIdLists(const QJsonObject &local, const QJsonObject &remote, const QJsonObject &base, const QString &key,
                  QJsonObject &result)
{
    const QString timesKey = key + QStringLiteral("At");
    const auto lSets = readIdSets(local, key), rSets = readIdSets(remote, key);
    auto setOf = [](const QList<QPair<QString, QList<qint64>>> &sets, const QString &kind) -> const QList<qint64> * {
        for (const auto &s : sets)
            if (s.first == kind)
                return &s.second;
        return nullptr;
    };
    const QHash<QString, IdTimes> lTimes = readTimestampMaps(local.value(timesKey), timesKey);
    const QHash<QString, IdTimes> rTimes = readTimestampMaps(remote.value(timesKey), timesKey);
    const QJsonObject lRaw = local.value(timesKey).toObject(), rRaw = remote.value(timesKey).toObject();

    // Kind order follows base first, for kinds still present on one side, then local, then remote.
    // A kind found only in base is dropped.
    QStringList kinds;
    for (const auto &s : readIdSets(base, key))
        if (setOf(lSets, s.first) || setOf(rSets, s.first))
            kinds.append(s.first);
    for (const auto &s : lSets)
        if (!kinds.contains(s.first))
            kinds.append(s.first);
    for (const auto &s : rSets)
        if (!kinds.contains(s.first))
            kinds.append(s.first);

    auto mergedTimes = [&](const QString &kind, QJsonObject &times) -> bool {
        const IdTimes l = lTimes.value(kind), r = rTimes.value(kind);
        IdTimes all = l;
        for (auto it = r.cbegin(); it != r.cend(); ++it)
            all.insert(it.key(), qMax(it.value(), l.value(it.key(), 0)));
        QJsonObject obj;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            obj.insert(QString::number(it.key()), it.value());
        // An empty times object is still written when either side had the kind, even if all its
        // entries were unreadable, so an explicit empty map survives.
        if (obj.isEmpty() && !lRaw.contains(kind) && !rRaw.contains(kind))
            return false;
        times.insert(kind, obj);
        return true;
    };

    QJsonObject lists, times;
    bool anyTimes = false;
    for (const QString &kind : kinds) {
        const QList<qint64> empty;
        const QList<qint64> &ls = setOf(lSets, kind) ? *setOf(lSets, kind) : empty;
        const QList<qint64> &rs = setOf(rSets, kind) ? *setOf(rSets, kind) : empty;
        const IdTimes lt = lTimes.value(kind), rt = rTimes.value(kind);
        QList<qint64> walk = ls;
        for (qint64 id : rs)
            if (!walk.contains(id))
                walk.append(id);
        QJsonArray kept;
        for (qint64 id : walk) {
            const bool hasL = lt.contains(id), hasR = rt.contains(id);
            bool keep = true;
            // For example, local [1,2] with times {2:100}, and remote [1,3] with times {2:200,
            // 3:50}. Walking [1,2,3]: 1 has no time and is kept; for 2 the remote time 200 is
            // newer and remote lacks 2, so it is dropped; 3 is timed only remotely and present
            // there, so it is kept. The result is [1,3].
            if (hasL || hasR) {
                const bool remoteDecides = (hasR && !hasL) || (hasL && hasR && lt.value(id) < rt.value(id));
                keep = remoteDecides ? rs.contains(id) : ls.contains(id);
            }
            if (keep)
                kept.append(id);
        }
        lists.insert(kind, kept);
        anyTimes |= mergedTimes(kind, times);
    }
    // Kinds that appear only in the time maps still get their times merged, so removal times
    // outlive an emptied list.
    QStringList timeOnly;
    for (const QString &k : lTimes.keys() + lRaw.keys() + rTimes.keys() + rRaw.keys())
        if (!kinds.contains(k) && !timeOnly.contains(k))
            timeOnly.append(k);
    for (const QString &kind : timeOnly)
        anyTimes |= mergedTimes(kind, times);
    // When neither side nor base had any list, the key is left as the base document had it.
    if (!kinds.isEmpty())
        result.insert(key, lists);
    if (anyTimes)
        result.insert(timesKey, times);
}

// --- category order ----------------------------------------------------------------------

qint64 orderDocumentAt(const QJsonObject &doc)
{
    // A missing or null "at" quietly means 0; a non-number also gives 0 but is logged.
    const QJsonValue at = doc.value(QLatin1String("at"));
    if (at.isUndefined() || at.isNull())
        return 0;
    if (!at.isDouble()) {
        skipBadValue(QStringLiteral("category_order at"));
        return 0;
    }
    return cut(at.toDouble());
}

// A section's own "at" counts only when it is at least 1; otherwise the section inherits the
// document time.
qint64 sectionTime(const QJsonValue &section, const QJsonObject &doc)
{
    const QJsonValue at = section.toObject().value(QLatin1String("at"));
    if (at.isDouble() && at.toDouble() >= 1)
        return cut(at.toDouble());
    return orderDocumentAt(doc);
}

} // namespace

// Accepts the three fixed names and any .json name with either prefix. For example,
// "profile_x.json" passes, while "profile_x.txt" fails the suffix check first.
bool isSyncedFile(const QString &name)
{
    if (!name.endsWith(QLatin1String(".json")))
        return false;
    return name == kProfiles || name == kVpn || name == kLines || name.startsWith(kOrderPrefix)
           || name.startsWith(kPrefsPrefix);
}

// Returns nullopt for invalid JSON and also for a valid top-level array.
std::optional<QJsonObject> parseJsonObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A top-level array, or an "at" that is not a number, also gives 0.
qint64 documentTime(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return -1;
    if (!doc.isObject())
        return 0;
    const QJsonValue at = doc.object().value(QLatin1String("at"));
    return at.isDouble() ? cut(at.toDouble()) : 0;
}

// Object key order does not matter, but array element order does. Scalars use QJsonValue equality,
// so 1 and 1.0 compare equal.
bool jsonDeepEquals(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!y.contains(it.key()) || !jsonDeepEquals(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!jsonDeepEquals(x.at(i), y.at(i)))
                return false;
        return true;
    }
    return a == b;
}

// Two sets are the same when they hold the same names and each pair of texts is either
// byte-identical or parses to deeply equal JSON, so formatting differences alone do not count as a
// change.
bool sameFileSet(const FileSet &a, const FileSet &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        auto other = b.constFind(it.key());
        if (other == b.cend())
            return false;
        if (*other == it.value())
            continue;
        QJsonParseError ea{}, eb{};
        const QJsonDocument da = QJsonDocument::fromJson(it.value().toUtf8(), &ea);
        const QJsonDocument db = QJsonDocument::fromJson(other->toUtf8(), &eb);
        // Text that differs and fails to parse on either side counts as different.
        if (ea.error != QJsonParseError::NoError || eb.error != QJsonParseError::NoError)
            return false;
        const QJsonValue va = da.isObject() ? QJsonValue(da.object()) : QJsonValue(da.array());
        const QJsonValue vb = db.isObject() ? QJsonValue(db.object()) : QJsonValue(db.array());
        if (!jsonDeepEquals(va, vb))
            return false;
    }
    return true;
}

QSet<QString> deletedProfileIdsInDoc(const std::optional<QString> &profilesText)
{
    QSet<QString> ids;
    if (!profilesText)
        return ids;
    const std::optional<QJsonObject> doc = parseJsonObject(*profilesText);
    if (!doc)
        return ids;
    for (const QJsonValue &v : doc->value(QLatin1String("profiles")).toArray()) {
        const QJsonObject o = v.toObject();
        // Only a literal true in "del" marks a deletion, and only string ids are collected.
        if (o.value(QLatin1String("del")).toBool(false) && o.value(QLatin1String("del")) == QJsonValue(true)
            && o.value(QLatin1String("id")).isString())
            ids.insert(o.value(QLatin1String("id")).toString());
    }
    return ids;
}

// Files present on one side only are taken unchanged, and local wins when the merge loop does not
// replace a name. Every name not matched explicitly, which includes the profile_ files, goes to
// the preference merge.
FileSet mergeFileSets(const FileSet &local, const FileSet &remote)
{
    FileSet result = remote;
    for (auto it = local.cbegin(); it != local.cend(); ++it)
        result.insert(it.key(), it.value());
    for (auto it = result.begin(); it != result.end(); ++it) {
        const QString &name = it.key();
        if (!local.contains(name) || !remote.contains(name))
            continue;
        const QString &l = local.value(name), &r = remote.value(name);
        if (name == kProfiles)
            *it = mergeProfilesFiles(l, r);
        else if (name == kVpn)
            *it = mergeVpnFiles(l, r);
        else if (name == kLines)
            *it = mergeLinesFiles(l, r);
        else if (name.startsWith(kOrderPrefix))
            *it = mergeCategoryOrderFiles(l, r);
        else
            *it = mergePreferenceFiles(l, r);
    }
    // Deletions are read from the already merged profiles.json, so a profile deleted on either
    // side loses its profile_<id>.json here, even when the other side still had that file.
    const auto profiles = result.constFind(kProfiles);
    const QSet<QString> deleted =
        deletedProfileIdsInDoc(profiles == result.cend() ? std::nullopt : std::optional<QString>(*profiles));
    for (const QString &id : deleted)
        result.remove(QStringLiteral("profile_%1.json").arg(id));
    return result;
}

// Either text unreadable, or "profiles" present but not an array, returns local unchanged. Records
// without a string id are dropped.
QString mergeProfilesFiles(const QString &local, const QString &remote)
{
    const std::optional<QJsonObject> l = parseJsonObject(local), r = parseJsonObject(remote);
    if (!l || !r)
        return local;
    const QJsonValue lp = l->value(QLatin1String("profiles")), rp = r->value(QLatin1String("profiles"));
    if ((!lp.isUndefined() && !lp.isArray()) || (!rp.isUndefined() && !rp.isArray()))
        return local;
    IndexedRecords records;
    // Remote records are indexed first, so the output order is remote order followed by profiles
    // that exist only locally.
    for (const QJsonValue &v : rp.toArray())
        if (v.isObject() && v.toObject().value(QLatin1String("id")).isString())
            records.put(v.toObject().value(QLatin1String("id")).toString(), v.toObject());
    for (const QJsonValue &v : lp.toArray()) {
        if (!v.isObject() || !v.toObject().value(QLatin1String("id")).isString())
            continue;
        const QJsonObject mine = v.toObject();
        const QString id = mine.value(QLatin1String("id")).toString();
        auto twin = records.byId.constFind(id);
        if (twin == records.byId.cend())
            records.put(id, mine);
        else
            records.put(id, mergeProfileRecords(mine, *twin));
    }
    QJsonArray list;
    for (const QString &id : records.order)
        list.append(records.byId.value(id));
    QJsonObject out;
    out.insert(QStringLiteral("profiles"), list);
    // The active profile comes from local whenever local has the key at all, even when its value
    // is null.
    const QJsonValue active = l->contains(QLatin1String("active")) ? l->value(QLatin1String("active"))
                                                                    : r->value(QLatin1String("active"));
    if (!active.isUndefined())
        out.insert(QStringLiteral("active"), active);
    return compact(out);
}

// Merges two preference documents. The document with the newer history acts as the base, the
// listed setting keys and history entries are then decided by their own times, and the favorites
// and gemerkt id lists are merged on top.
QString mergePreferenceFiles(const QString &local, const QString &remote)
{
    std::optional<QJsonObject> lo = parseJsonObject(local), ro = parseJsonObject(remote);
    if (!lo || !ro)
        return local;
    QJsonObject l = *lo, r = *ro;
    // Both sides are migrated before comparing, so an old-format side cannot lose its favorites
    // against a migrated one.
    migrateFavoritesToWatchlist(l);
    migrateFavoritesToWatchlist(r);
    // When the latest history times tie, local becomes the base.
    const QJsonObject &base = latestHistoryTime(l) < latestHistoryTime(r) ? r : l;
    QJsonObject result = base;

    const QHash<QString, qint64> lt = prefsKeyTimestamps(l), rt = prefsKeyTimestamps(r);
    QJsonObject keyTimes;
    for (const QString &key : mergedSettingKeys()) {
        const qint64 a = lt.value(key, 0), b = rt.value(key, 0);
        if (a > 0 || b > 0)
            keyTimes.insert(key, qMax(a, b));
        // Equal times, including both being 0, leave the base value in place.
        if (a == b)
            continue;
        // If the newer side lacks the key, the base value stays rather than the key being removed.
        const QJsonObject &winner = a > b ? l : r;
        if (winner.contains(key))
            result.insert(key, winner.value(key));
    }
    if (!keyTimes.isEmpty())
        result.insert(QStringLiteral("settingsAt"), keyTimes);

    // prefsAt is written only when the sides differ; with equal values the base copy stays.
    const qint64 pa = prefsAtOf(l).value_or(0), pb = prefsAtOf(r).value_or(0);
    if (pa != pb)
        result.insert(QStringLiteral("prefsAt"), qMax(pa, pb));

    for (const char *mapKey : kHistoryMaps) {
        QJsonObject merged = l.value(QLatin1String(mapKey)).toObject();
        const QJsonObject theirs = r.value(QLatin1String(mapKey)).toObject();
        for (auto it = theirs.begin(); it != theirs.end(); ++it) {
            const QJsonValue rAt = it.value().toObject().value(QLatin1String("at"));
            // A remote entry without a whole "at" never replaces anything. A local entry with a
            // non-whole "at" is kept as it is.
            if (!isWhole(rAt))
                continue;
            qint64 localAt = 0;
            if (merged.contains(it.key())) {
                const QJsonValue lAt = merged.value(it.key()).toObject().value(QLatin1String("at"));
                if (!lAt.isUndefined() && !isWhole(lAt))
                    continue;
                localAt = lAt.isUndefined() ? 0 : cut(lAt.toDouble());
            }
            // Remote replaces a local entry only when strictly newer; a local entry without "at"
            // counts as 0, so any remote entry with a positive whole time replaces it.
            if (cut(rAt.toDouble()) > localAt)
                merged.insert(it.key(), it.value());
        }
        // When the merged map is empty, the base's value for this key stays in the result.
        if (!merged.isEmpty())
            result.insert(QLatin1String(mapKey), merged);
    }

    // Both lists are ordered by the chosen base, so the merged kinds follow the document that also
    // supplied the other keys.
    mergeIdLists(l, r, base, QStringLiteral("favorites"), result);
    mergeIdLists(l, r, base, QStringLiteral("gemerkt"), result);
    return compact(result);
}

// Merges per-category section orders. Unreadable text on one side yields the other side's text
// unchanged.
QString mergeCategoryOrderFiles(const QString &local, const QString &remote)
{
    const std::optional<QJsonObject> l = parseJsonObject(local), r = parseJsonObject(remote);
    if (!l)
        return remote;
    if (!r)
        return local;
    const QJsonValue ls = l->value(QLatin1String("sections")), rs = r->value(QLatin1String("sections"));
    if (ls.isObject() && rs.isObject()) {
        const QJsonObject lo = ls.toObject(), ro = rs.toObject();
        QStringList names = lo.keys();
        for (const QString &k : ro.keys())
            if (!names.contains(k))
                names.append(k);
        QJsonObject sections;
        qint64 docAt = 0;
        for (const QString &name : names) {
            const qint64 lt = lo.contains(name) ? sectionTime(lo.value(name), *l) : 0;
            const qint64 rt = ro.contains(name) ? sectionTime(ro.value(name), *r) : 0;
            QJsonValue chosen;
            // The remote section wins only when strictly newer; ties and sections present only
            // locally keep the local value.
            if (ro.contains(name) && rt > lt)
                chosen = ro.value(name);
            else if (lo.contains(name))
                chosen = lo.value(name);
            else
                chosen = ro.value(name);
            // A section chosen as null is left out, which is how a section removal travels.
            if (chosen.isNull() || chosen.isUndefined())
                continue;
            sections.insert(name, chosen);
            // The document time becomes the newest time among kept sections. For example, kept
            // sections timed 40 and 90 give an "at" of 90.
            docAt = qMax(docAt, qMax(lt, rt));
        }
        QJsonObject out;
        out.insert(QStringLiteral("at"), docAt);
        out.insert(QStringLiteral("sections"), sections);
        return compact(out);
    }
    // Without a sections object on both sides, the whole newer document wins, and ties keep local.
    return documentTime(remote) > documentTime(local) ? remote : local;
}
