/*
 * Converts station and findings records between JSON and their structs and formats a station for
 * display. The readers share textOf, wholeOf and countsOf, which pass the first type error out
 * through an error text; a record with such an error is rejected as a whole, while absent or null
 * keys fall back to empty values. The writers produce ordered JSON and leave out empty station
 * fields.
 */
#include "media/radio/radiostation.h"

#include "core/wholenumbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// The trimmed text under `key`; none when absent or null. Another type is an error.
std::optional<QString> textOf(const QJsonObject &o, const char *key, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Only the first type error is kept, so the message names the earliest bad key.
    if (!v.isString()) {
        if (error && error->isEmpty())
            *error = QStringLiteral("\"%1\" ist kein Text").arg(QLatin1String(key));
        return std::nullopt;
    }
    return v.toString().trimmed();
}

qint64 wholeOf(const QJsonObject &o, const char *key, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble()) {
        if (error && error->isEmpty())
            *error = QStringLiteral("\"%1\" ist keine Zahl").arg(QLatin1String(key));
        return 0;
    }
    // Any JSON number is accepted and passed through clampedWhole<qint64>.
    return clampedWhole<qint64>(v.toDouble());
}

// Milliseconds since 1970 that a date can hold (the range of a JavaScript date).
constexpr double kMaxDateMs = 8640000000000000.0;

QMap<QString, qint64> countsOf(const QJsonValue &v, const char *key, QString *error)
{
    QMap<QString, qint64> out;
    if (v.isUndefined() || v.isNull())
        return out;
    if (!v.isObject()) {
        *error = QStringLiteral("\"%1\" ist kein Objekt").arg(QLatin1String(key));
        return out;
    }
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue n = it.value();
        // A null count is read as 0; any non-number empties the whole map and overwrites the error
        // text.
        if (n.isNull()) {
            out.insert(it.key(), 0);
        } else if (n.isDouble()) {
            out.insert(it.key(), clampedWhole<qint64>(n.toDouble()));
        } else {
            *error = QStringLiteral("\"%1\" enthaelt keine Zahl").arg(QLatin1String(key));
            return {};
        }
    }
    return out;
}

OrderedJson countsJson(const QMap<QString, qint64> &counts)
{
    OrderedJson o = OrderedJson::object();
    // QMap iterates in key order, so the counts are written sorted by key.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

} // namespace

std::optional<RadioStation> RadioStation::fromJson(const QJsonValue &value, QString *error)
{
    QString localError;
    QString *err = error ? error : &localError;
    err->clear();
    // A value that is no object gives none without an error, so a list reader skips it instead of
    // failing.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const std::optional<QString> id = textOf(o, "stationuuid", err);
    const std::optional<QString> name = textOf(o, "name", err);
    // The resolved address wins; the plain url is the fallback when it is absent, null or empty.
    std::optional<QString> address = textOf(o, "url_resolved", err);
    if (!address || address->isEmpty())
        address = textOf(o, "url", err);
    if (!err->isEmpty())
        return std::nullopt;
    // Only an "http" prefix is checked here; isNetworkStreamAddress does the strict check before
    // playing or probing.
    if (!id || id->isEmpty() || !name || name->isEmpty() || !address || !address->startsWith(QLatin1String("http")))
        return std::nullopt;

    RadioStation s;
    s.stationuuid = *id;
    s.name = *name;
    s.url = *address;
    const std::optional<QString> favicon = textOf(o, "favicon", err);
    if (favicon && !favicon->isEmpty())
        s.favicon = *favicon;
    const QString tags = textOf(o, "tags", err).value_or(QString());
    // Example: "pop, rock,,jazz" gives the tags pop, rock and jazz, with blank pieces dropped.
    for (const QString &piece : tags.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty())
            s.tags.append(tag);
    }
    s.country = textOf(o, "country", err).value_or(QString());
    s.language = textOf(o, "language", err).value_or(QString());
    s.codec = textOf(o, "codec", err).value_or(QString());
    s.bitrate = wholeOf(o, "bitrate", err);
    s.clickcount = wholeOf(o, "clickcount", err);
    s.group = textOf(o, "vrk_gruppe", err).value_or(QString());
    // A type error in any optional field rejects the station as well.
    if (!err->isEmpty())
        return std::nullopt;
    return s;
}

OrderedJson RadioStation::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("stationuuid"), stationuuid);
    o.insert(QStringLiteral("name"), name);
    // The address goes under url_resolved, the key fromJson prefers.
    o.insert(QStringLiteral("url_resolved"), url);
    if (favicon)
        o.insert(QStringLiteral("favicon"), *favicon);
    if (!tags.isEmpty())
        o.insert(QStringLiteral("tags"), tags.join(QLatin1Char(',')));
    if (!country.isEmpty())
        o.insert(QStringLiteral("country"), country);
    if (!language.isEmpty())
        o.insert(QStringLiteral("language"), language);
    if (!codec.isEmpty())
        o.insert(QStringLiteral("codec"), codec);
    // Zero counts and empty texts are left out; fromJson reads them back as 0 or empty.
    if (bitrate > 0)
        o.insert(QStringLiteral("bitrate"), bitrate);
    if (clickcount > 0)
        o.insert(QStringLiteral("clickcount"), clickcount);
    if (!group.isEmpty())
        o.insert(QStringLiteral("vrk_gruppe"), group);
    return o;
}

RadioStation RadioStation::withGroup(const QString &newGroup) const
{
    RadioStation copy = *this;
    copy.group = newGroup;
    return copy;
}

QString stationDetailLine(const RadioStation &station)
{
    QStringList parts;
    if (station.bitrate > 0)
        parts.append(QStringLiteral("%1 kbit/s").arg(station.bitrate));
    if (!station.codec.isEmpty())
        parts.append(station.codec.toUpper());
    if (!station.country.isEmpty())
        parts.append(station.country);
    // Example: 128, "mp3" and "Germany" give "128 kbit/s · MP3 · Germany", with two spaces around
    // each dot; a station with none of these gives an empty line.
    return parts.join(QStringLiteral("  \u00B7  "));
}

bool isNetworkStreamAddress(const QString &address)
{
    // Example: "http:/path" parses with an http scheme but has no host, so it is refused.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

RadioFindings RadioFindings::fromJson(const QJsonValue &value, QString *error)
{
    QString localError;
    QString *err = error ? error : &localError;
    err->clear();
    RadioFindings f;
    // A value that is no object gives empty findings and no error.
    if (!value.isObject())
        return f;
    const QJsonObject o = value.toObject();

    const QJsonValue time = o.value(QLatin1String("geprueftAm"));
    if (!time.isUndefined() && !time.isNull()) {
        if (!time.isDouble()) {
            *err = QStringLiteral("\"geprueftAm\" ist keine Zahl");
            return {};
        }
        const double ms = time.toDouble();
        // The negated form also refuses NaN, which fails every ordered comparison.
        if (!(ms >= -kMaxDateMs && ms <= kMaxDateMs)) {
            *err = QStringLiteral("\"geprueftAm\" ausserhalb des Datumsbereichs");
            return {};
        }
        f.checkTime = QDateTime::fromMSecsSinceEpoch(clampedWhole<qint64>(ms));
    }

    const QJsonValue dead = o.value(QLatin1String("tot"));
    if (!dead.isUndefined() && !dead.isNull()) {
        if (!dead.isArray()) {
            *err = QStringLiteral("\"tot\" ist keine Liste");
            return {};
        }
        for (const QJsonValue &id : dead.toArray()) {
            // Every element is kept as text: numbers with up to 17 significant digits, so 42
            // becomes "42", booleans and null as their words, arrays and objects as compact JSON.
            if (id.isString())
                f.deadIds.append(id.toString());
            else if (id.isDouble())
                f.deadIds.append(QString::number(id.toDouble(), 'g', 17));
            else if (id.isBool())
                f.deadIds.append(id.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            else if (id.isNull())
                f.deadIds.append(QStringLiteral("null"));
            else if (id.isArray())
                f.deadIds.append(QString::fromUtf8(QJsonDocument(id.toArray()).toJson(QJsonDocument::Compact)));
            else
                f.deadIds.append(QString::fromUtf8(QJsonDocument(id.toObject()).toJson(QJsonDocument::Compact)));
        }
    }

    // The removal counts are read only when the added counts had no error, so the message names
    // the first bad key.
    f.added = countsOf(o.value(QLatin1String("dazu")), "dazu", err);
    if (err->isEmpty())
        f.gone = countsOf(o.value(QLatin1String("weg")), "weg", err);
    if (!err->isEmpty())
        return {};
    return f;
}

OrderedJson RadioFindings::toJson() const
{
    OrderedJson o = OrderedJson::object();
    // All four keys are written every time; a missing check time becomes null, which fromJson
    // reads back as no time.
    o.insert(QStringLiteral("geprueftAm"), checkTime ? OrderedJson(checkTime->toMSecsSinceEpoch()) : OrderedJson());
    OrderedJson dead = OrderedJson::array();
    for (const QString &id : deadIds)
        dead.append(id);
    o.insert(QStringLiteral("tot"), dead);
    o.insert(QStringLiteral("dazu"), countsJson(added));
    o.insert(QStringLiteral("weg"), countsJson(gone));
    return o;
}
