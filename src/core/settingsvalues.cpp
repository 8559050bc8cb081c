/*
 * Turns stored settings text into in-memory values and back: picture-margin rounding, the ordered
 * key/value map of one access line and how it is read from JSON, the JSON form of the sync
 * bookkeeping, and fresh line ids. LineMap is a list searched from the front, so set and
 * normalised decide the order of a line's keys.
 */
#include "core/settingsvalues.h"

#include "core/settingskeys.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {
const QString kXtream = QStringLiteral("xtream");
}

double roundPictureMargin(double value)
{
    // NaN and infinities give 0 here, because std::clamp would hand a NaN back unchanged.
    if (!std::isfinite(value))
        return 0.0;
    // Doubling, rounding and halving gives steps of 0.5: 3.3 becomes 6.6, then 7, then 3.5; 12.2
    // becomes 12, which the clamp lowers to 10; -0.2 ends at 0.
    const double rounded = std::round(value * 2.0) / 2.0;
    return std::clamp(rounded, 0.0, 10.0);
}

// --- LineMap ---------------------------------------------------------------------------

QString LineMap::value(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.first == key)
            return e.second;
    // A missing key gives a null string, which reads like an empty value; contains tells the two
    // apart.
    return QString();
}

bool LineMap::contains(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.first == key)
            return true;
    return false;
}

void LineMap::set(const QString &key, const QString &value)
{
    for (auto &e : m_entries)
        if (e.first == key) {
            e.second = value;
            return;
        }
    m_entries.append({key, value});
}

void LineMap::remove(const QString &key)
{
    m_entries.removeIf([&](const auto &e) { return e.first == key; });
}

LineMap LineMap::normalised(const QJsonObject &o)
{
    LineMap m;
    auto text = [&](const char *key) { return settingsValueAsText(o.value(QLatin1String(key))); };
    for (const char *key : {"id", "name", "host", "user", "pass"})
        m.set(QLatin1String(key), text(key));
    const QString kind = text("kind");
    // Only an absent or null kind falls back to xtream; an empty kind string stays empty.
    m.set(QStringLiteral("kind"), o.contains(QLatin1String("kind")) && !o.value(QLatin1String("kind")).isNull()
                                      ? kind : kXtream);
    m.set(QStringLiteral("url"), text("url"));
    // hidden and fernhosts are kept only as 1, and leiste only as 0; any other value, empty
    // included, leaves the key out.
    if (text("hidden") == QLatin1String("1"))
        m.set(QStringLiteral("hidden"), QStringLiteral("1"));
    // These keys are added only when non-empty and after the seven fixed ones; keys not named here
    // are dropped.
    for (const char *key : {"dlmax", "hosts", "hostmode", "hostshow", "fern"})
        if (!text(key).isEmpty())
            m.set(QLatin1String(key), text(key));
    if (text("fernhosts") == QLatin1String("1"))
        m.set(QStringLiteral("fernhosts"), QStringLiteral("1"));
    if (text("leiste") == QLatin1String("0"))
        m.set(QStringLiteral("leiste"), QStringLiteral("0"));
    return m;
}

QJsonObject LineMap::toJsonObject() const
{
    QJsonObject o;
    // Every value goes in as a JSON string, and QJsonObject sorts its keys, so the entry order
    // does not carry over.
    for (const auto &e : m_entries)
        o.insert(e.first, e.second);
    return o;
}

// --- SyncMarks -------------------------------------------------------------------------

SyncMarks SyncMarks::fromJson(const QJsonValue &value)
{
    SyncMarks m;
    if (!value.isObject())
        return m;
    const QJsonObject o = value.toObject();
    m.account = o.value(QLatin1String("konto")).toString();
    for (const QJsonValue &v : o.value(QLatin1String("fremd")).toArray())
        if (v.isString())
            m.foreign << v.toString();
    for (const QJsonValue &v : o.value(QLatin1String("weg")).toArray())
        if (v.isString())
            m.deleted << v.toString();
    const QJsonObject e = o.value(QLatin1String("e")).toObject();
    for (auto it = e.begin(); it != e.end(); ++it)
        if (it.value().isObject())
            m.entries.insert(it.key(), it.value());
    return m;
}

QJsonObject SyncMarks::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("konto"), account);
    o.insert(QStringLiteral("e"), entries);
    // Empty fremd and weg lists are left out, which fromJson reads back as empty; konto and e are
    // always written.
    if (!foreign.isEmpty())
        o.insert(QStringLiteral("fremd"), QJsonArray::fromStringList(foreign));
    if (!deleted.isEmpty())
        o.insert(QStringLiteral("weg"), QJsonArray::fromStringList(deleted));
    return o;
}


QString freshLineId(const QList<LineMap> &lines, qint64 nowMs)
{
    auto taken = [&lines](const QString &id) {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const LineMap &l) { return l.value(QStringLiteral("id")) == id; });
    };
    // On a clash the millisecond count goes up by one: 1000 gives rs, and if a line already holds
    // rs, 1001 gives rt.
    QString id = QString::number(nowMs, 36);
    while (taken(id))
        id = QString::number(++nowMs, 36);
    return id;
}
