/*
 * Converts a Profile to and from its JSON record and reconciles two copies of one record field by
 * field. toOrderedJson always writes a fixed set of keys and writes the optional keys only when
 * they differ from their defaults. fromJson reads the record back through small typed readers that
 * share one wrong flag; a present value of the wrong JSON kind sets it, and the profile is then
 * rejected. mergeProfileRecords gives each field a change time, its fAt entry or else the record's
 * at, and takes each field from the copy that changed it last. syncedFields and stampFields
 * provide the field set and the times that feed this merge.
 */
#include "profiles/profile.h"

#include "core/wholenumbers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Keeps the list order; an empty list gives an empty array.
OrderedJson textList(const QStringList &list)
{
    OrderedJson a = OrderedJson::array();
    for (const QString &s : list)
        a.append(s);
    return a;
}

// Reads an optional typed key; a present, non-null value of another kind marks the record.
bool readBool(const QJsonObject &o, const char *key, bool *wrong, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isBool()) {
        *wrong = true;
        return fallback;
    }
    return v.toBool();
}

// A missing or null key gives an empty string without setting the flag, so an absent key and an
// empty value read the same.
QString readText(const QJsonObject &o, const char *key, bool *wrong)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString()) {
        *wrong = true;
        return {};
    }
    return v.toString();
}

// Only JSON numbers are accepted, made whole by clampedWhole; a string such as "24" sets the flag
// and yields the fallback.
qint64 readInt(const QJsonObject &o, const char *key, bool *wrong, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble()) {
        *wrong = true;
        return fallback;
    }
    return clampedWhole<qint64>(v.toDouble());
}

// Non-string elements set the flag but are skipped rather than stopping the read, so ["a", 3, "b"]
// yields a and b with the flag set.
QStringList readTextList(const QJsonValue &v, bool *wrong)
{
    QStringList out;
    if (v.isUndefined() || v.isNull())
        return out;
    if (!v.isArray()) {
        *wrong = true;
        return out;
    }
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString()) {
            *wrong = true;
            continue;
        }
        out.append(e.toString());
    }
    return out;
}

} // namespace

// A section is appended to allowedOrder only the first time it is set, so setting it again
// replaces its ids but keeps its place in the written JSON.
void Profile::setAllowed(const QString &section, const QStringList &ids)
{
    if (!allowed.contains(section))
        allowedOrder.append(section);
    allowed.insert(section, ids);
}

OrderedJson Profile::toOrderedJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("isKids"), isKids);
    // A missing pin is written as an explicit null; fromJson reads null the same as absent.
    o.insert(QStringLiteral("pin"), pin ? OrderedJson(*pin) : OrderedJson(QJsonValue(QJsonValue::Null)));
    o.insert(QStringLiteral("avatarIndex"), avatarIndex);
    o.insert(QStringLiteral("maxFsk"), maxAgeRating);
    // Sections are written in allowedOrder rather than in hash order. A section listed there but
    // missing from allowed is written as an empty array.
    OrderedJson al = OrderedJson::object();
    for (const QString &section : allowedOrder)
        al.insert(section, textList(allowed.value(section)));
    o.insert(QStringLiteral("allowed"), al);
    o.insert(QStringLiteral("at"), at);
    // From here on, keys appear only away from their defaults, and these defaults match the
    // fallbacks in fromJson; for example, startH is written only when newArrivalsHours is not 24.
    if (autoCreated)
        o.insert(QStringLiteral("auto"), true);
    if (del)
        o.insert(QStringLiteral("del"), true);
    if (!accent.isEmpty())
        o.insert(QStringLiteral("accent"), accent);
    if (!lang.isEmpty())
        o.insert(QStringLiteral("lang"), lang);
    if (!glass.isEmpty())
        o.insert(QStringLiteral("glass"), glass);
    if (!appearance.isEmpty())
        o.insert(QStringLiteral("optik"), appearance);
    if (!startPage)
        o.insert(QStringLiteral("start"), false);
    if (instantTv)
        o.insert(QStringLiteral("sofort"), true);
    if (!tileCovers)
        o.insert(QStringLiteral("kCov"), false);
    if (!preview.isEmpty())
        o.insert(QStringLiteral("vorsch"), preview);
    if (newArrivalsHours != 24)
        o.insert(QStringLiteral("startH"), newArrivalsHours);
    if (!newArrivalsFilms)
        o.insert(QStringLiteral("startF"), false);
    if (!newArrivalsSeries)
        o.insert(QStringLiteral("startS"), false);
    if (!newArrivalsFilmCategories.isEmpty())
        o.insert(QStringLiteral("startFK"), textList(newArrivalsFilmCategories));
    if (!newArrivalsSeriesCategories.isEmpty())
        o.insert(QStringLiteral("startSK"), textList(newArrivalsSeriesCategories));
    // The keys are sorted, so fAt's order in the text does not depend on hash iteration.
    if (!fAt.isEmpty()) {
        QStringList keys = fAt.keys();
        keys.sort();
        OrderedJson f = OrderedJson::object();
        for (const QString &k : keys)
            f.insert(k, fAt.value(k));
        o.insert(QStringLiteral("fAt"), f);
    }
    return o;
}

QJsonObject Profile::toJson() const
{
    // The content is the same, but QJsonObject keeps its keys sorted, so the insertion order of
    // toOrderedJson is lost.
    return toOrderedJson().toJsonValue().toObject();
}

std::optional<Profile> Profile::fromJson(const QJsonObject &o, bool *wrongKind)
{
    bool wrongLocal = false;
    // A local flag stands in when the caller passes none, because the final check on *wrong
    // decides whether the profile is returned.
    bool *wrong = wrongKind ? wrongKind : &wrongLocal;
    const QJsonValue idV = o.value(QLatin1String("id"));
    const QJsonValue nameV = o.value(QLatin1String("name"));
    // A missing or null id or name is not a kind error: the record yields nothing and the flag is
    // left untouched.
    if (idV.isUndefined() || idV.isNull() || nameV.isUndefined() || nameV.isNull())
        return std::nullopt;
    if (!idV.isString() || !nameV.isString()) {
        *wrong = true;
        return std::nullopt;
    }
    Profile p;
    p.id = idV.toString();
    p.name = nameV.toString();
    p.isKids = readBool(o, "isKids", wrong, false);
    // The pin is read by hand because any string, even an empty one, must become a present
    // optional, while absent or null leaves it unset.
    const QJsonValue pinV = o.value(QLatin1String("pin"));
    if (pinV.isString())
        p.pin = pinV.toString();
    else if (!pinV.isUndefined() && !pinV.isNull())
        *wrong = true;
    p.avatarIndex = int(readInt(o, "avatarIndex", wrong, 0));
    p.maxAgeRating = int(readInt(o, "maxFsk", wrong, 12));
    const QJsonValue allowedV = o.value(QLatin1String("allowed"));
    // A section whose value is not an array is skipped silently; only an allowed value that is not
    // an object sets the flag.
    if (allowedV.isObject()) {
        const QJsonObject a = allowedV.toObject();
        for (auto it = a.begin(); it != a.end(); ++it)
            if (it.value().isArray())
                p.setAllowed(it.key(), readTextList(it.value(), wrong));
    } else if (!allowedV.isUndefined() && !allowedV.isNull()) {
        *wrong = true;
    }
    p.at = readInt(o, "at", wrong, 0);
    // auto, del and sofort count only when exactly true. start, kCov, startF and startS are true
    // unless exactly false. A value of another kind therefore falls back to the default without
    // setting the flag.
    p.autoCreated = o.value(QLatin1String("auto")) == QJsonValue(true);
    p.del = o.value(QLatin1String("del")) == QJsonValue(true);
    p.accent = readText(o, "accent", wrong);
    p.lang = readText(o, "lang", wrong);
    p.glass = readText(o, "glass", wrong);
    p.appearance = readText(o, "optik", wrong);
    p.startPage = o.value(QLatin1String("start")) != QJsonValue(false);
    p.instantTv = o.value(QLatin1String("sofort")) == QJsonValue(true);
    p.tileCovers = o.value(QLatin1String("kCov")) != QJsonValue(false);
    // vorsch is not checked for kind: anything but the strings "an" or "aus" becomes empty, which
    // is the default.
    const QString preview = o.value(QLatin1String("vorsch")).toString();
    p.preview = (preview == QLatin1String("an") || preview == QLatin1String("aus")) ? preview : QString();
    p.newArrivalsHours = int(readInt(o, "startH", wrong, 24));
    p.newArrivalsFilms = o.value(QLatin1String("startF")) != QJsonValue(false);
    p.newArrivalsSeries = o.value(QLatin1String("startS")) != QJsonValue(false);
    p.newArrivalsFilmCategories = readTextList(o.value(QLatin1String("startFK")), wrong);
    p.newArrivalsSeriesCategories = readTextList(o.value(QLatin1String("startSK")), wrong);
    const QJsonValue fAtV = o.value(QLatin1String("fAt"));
    // Non-numeric fAt entries are dropped without setting the flag, and an fAt that is not an
    // object is ignored.
    if (fAtV.isObject()) {
        const QJsonObject f = fAtV.toObject();
        for (auto it = f.begin(); it != f.end(); ++it)
            if (it.value().isDouble())
                p.fAt.insert(it.key(), clampedWhole<qint64>(it.value().toDouble()));
    }
    // Any kind mismatch seen above, even in an optional key, drops the whole profile.
    if (*wrong)
        return std::nullopt;
    return p;
}

// These keys describe the record itself rather than a setting; fieldTimes leaves them out, and
// they match the keys that syncedFields removes.
bool isProfileMetaKey(const QString &key)
{
    return key == QLatin1String("id") || key == QLatin1String("at") || key == QLatin1String("fAt")
        || key == QLatin1String("auto") || key == QLatin1String("del");
}

namespace {

qint64 stampOf(const QJsonValue &v)
{
    // A missing or non-numeric value counts as 0, the oldest time, and the cast truncates
    // fractions.
    return v.isDouble() ? qint64(v.toDouble()) : 0;
}

// The time of every field key of one copy: its fAt entry, else the copy's at.
QHash<QString, qint64> fieldTimes(const QJsonObject &copy)
{
    QHash<QString, qint64> times;
    // Each non-meta key first gets the copy's at, and fAt entries then override it. Keys that
    // appear only in fAt still get a time, which lets a field left out at its default win the
    // merge.
    const qint64 at = stampOf(copy.value(QLatin1String("at")));
    for (auto it = copy.begin(); it != copy.end(); ++it)
        if (!isProfileMetaKey(it.key()))
            times.insert(it.key(), at);
    const QJsonObject f = copy.value(QLatin1String("fAt")).toObject();
    for (auto it = f.begin(); it != f.end(); ++it)
        if (it.value().isDouble() && !isProfileMetaKey(it.key()))
            times.insert(it.key(), qint64(it.value().toDouble()));
    return times;
}

} // namespace

QJsonObject mergeProfileRecords(const QJsonObject &a, const QJsonObject &b)
{
    const qint64 atA = stampOf(a.value(QLatin1String("at")));
    const qint64 atB = stampOf(b.value(QLatin1String("at")));
    const bool autoA = a.value(QLatin1String("auto")) == QJsonValue(true);
    const bool autoB = b.value(QLatin1String("auto")) == QJsonValue(true);
    // Example: with both at 500, if a is automatic and b is not, b becomes the base. If neither is
    // automatic, or both are, a stays the base.
    const bool baseIsB = atB > atA || (atA == atB && autoA && !autoB);
    QJsonObject result = baseIsB ? b : a;

    // keys is the union of both copies' fields, so a field present in only one copy, or only in
    // its fAt, is still decided.
    const QHash<QString, qint64> ta = fieldTimes(a), tb = fieldTimes(b);
    QSet<QString> keys;
    for (auto it = ta.begin(); it != ta.end(); ++it)
        keys.insert(it.key());
    for (auto it = tb.begin(); it != tb.end(); ++it)
        keys.insert(it.key());

    QJsonObject fAt;
    for (const QString &key : std::as_const(keys)) {
        const qint64 tA = ta.value(key, 0), tB = tb.value(key, 0);
        // The merged fAt keeps the later of the two times; a field whose times are both 0 gets no
        // entry.
        if (tA > 0 || tB > 0)
            fAt.insert(key, qMax(tA, tB));
        // Equal times keep the base's value. Example: with tA 300, tB 200 and b as the base, a's
        // value is copied over, or the key is removed if a leaves it out.
        if (tA == tB)
            continue;
        const QJsonObject &decider = tA > tB ? a : b;
        if (decider.contains(key))
            result.insert(key, decider.value(key));
        else
            result.remove(key); // left out there because it is at its default
    }
    // Apart from fAt and at, which are rebuilt from both copies, the meta keys id, auto and del
    // come from the base unchanged.
    if (fAt.isEmpty())
        result.remove(QLatin1String("fAt"));
    else
        result.insert(QStringLiteral("fAt"), fAt);
    result.insert(QStringLiteral("at"), qMax(atA, atB));
    return result;
}

QJsonObject Profile::syncedFields() const
{
    // This is built from toJson, so fields at their default are absent here too, and a reset to a
    // default shows up as a removed key.
    QJsonObject o = toJson();
    for (const char *k : {"id", "at", "fAt", "auto", "del"})
        o.remove(QLatin1String(k));
    return o;
}

void Profile::stampFields(const QSet<QString> &keys, qint64 nowMs)
{
    // Only the given keys get an fAt entry. A field without one takes its time from at, so after
    // this call it also counts as changed at nowMs in fieldTimes.
    at = nowMs;
    for (const QString &k : keys)
        fAt.insert(k, nowMs);
    // With auto cleared, the profile no longer loses ties as the automatic copy in
    // mergeProfileRecords, and dropUnusedAutoProfiles skips it.
    autoCreated = false;
}

QString toBase36(qint64 value)
{
    // QString::number writes lowercase letters in base 36; for example, 35 gives "z" and 36 gives
    // "10".
    return QString::number(value, 36);
}
