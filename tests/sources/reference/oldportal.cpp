// The portal's reply readers as they read through QJsonDocument, kept while they move to the
// reply reader (see olddecoders.cpp).
#include "reference/olddecoders.h"

#include "sources/providers/itemids.h"
#include "sources/providers/playaddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace reference {

namespace {
// A field as text; empty when it is missing or null.
QString textOf(const QJsonValue &v)
{
    // Any other kind of value, numbers included, goes to old_jsonValueText, so one isEmpty() check
    // covers a missing field, a null and an empty string alike.
    return v.isUndefined() || v.isNull() ? QString() : old_jsonValueText(v);
}

// Gives nullopt instead of 0 when toInt fails, so a missing or non-numeric field stays apart from
// a real zero: "7" gives 7, while "" and "7a" give nullopt.
std::optional<int> intOfText(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// A description of only whitespace counts as absent; a non-blank one is returned as sent, without
// trimming.
std::optional<QString> describedPlot(const QJsonObject &o)
{
    const QString d = textOf(o.value(QLatin1String("description")));
    return d.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(d);
}

// screenshot_uri wins, and pic is read only when that key is missing altogether; a screenshot_uri
// that is present but null or empty leaves pic unread and yields nullopt from stalkerLogoUrl.
std::optional<QString> pictureOf(const QString &base, const QJsonObject &o)
{
    const QJsonValue shot = o.value(QLatin1String("screenshot_uri"));
    return stalkerLogoUrl(base, shot.isUndefined() ? o.value(QLatin1String("pic")) : shot);
}

// A numeric portal id is used as is; otherwise the id is hashed from the fallback text (the
// command for channels and movies, the name for series), so the same text gives the same id on
// every read.
int idOr(const QJsonObject &o, const QString &fallbackText)
{
    if (const auto id = intOfText(textOf(o.value(QLatin1String("id")))))
        return *id;
    return stableItemId(fallbackText);
}

} // namespace

// An empty body is parsed as "{}", which yields an engaged optional holding an undefined value
// rather than nullopt; only a parse error or a top level that is not an object gives nullopt.
std::optional<QJsonValue> stalkerJs(const QByteArray &body)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("{}") : body, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().value(QLatin1String("js"));
}

// The token must be a non-empty JSON string; a numeric token, a js that is not an object or no js
// at all give nullopt.
std::optional<QString> stalkerToken(const std::optional<QJsonValue> &js)
{
    const QJsonValue token = js && js->isObject() ? js->toObject().value(QLatin1String("token")) : QJsonValue();
    if (!token.isString() || token.toString().isEmpty())
        return std::nullopt;
    return token.toString();
}

// js may be the list itself or an object whose data field holds it; anything else, nullopt
// included, gives an empty list.
QList<Category> stalkerCategories(const std::optional<QJsonValue> &js)
{
    QJsonValue list = js.value_or(QJsonValue());
    if (list.isObject())
        list = list.toObject().value(QLatin1String("data"));
    QList<Category> out;
    if (!list.isArray())
        return out;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString id = textOf(o.value(QLatin1String("id")));
        const QJsonValue title = o.value(QLatin1String("title"));
        // name is read only when title is missing or null; a title that is an empty or blank
        // string is not replaced, and the entry is then dropped below.
        const QString name = textOf(title.isUndefined() || title.isNull() ? o.value(QLatin1String("name")) : title).trimmed();
        if (id.isEmpty() || name.isEmpty() || id == QLatin1String("*"))
            continue;
        out.append(Category{id, name, std::nullopt, false});
    }
    return out;
}

QList<Channel> stalkerChannels(const QString &base, const std::optional<QJsonValue> &js)
{
    const QJsonValue data = js && js->isObject() ? js->toObject().value(QLatin1String("data")) : QJsonValue();
    if (!data.isArray())
        return {};
    QList<Channel> channels;
    // numbers runs parallel to channels: both get an entry only after the name and command checks
    // pass, so index i of each refers to the same channel, as orderChannelsByNumber needs.
    QList<std::optional<int>> numbers;
    for (const QJsonValue &v : data.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        Channel c;
        c.name = textOf(o.value(QLatin1String("name"))).trimmed();
        const QString cmd = textOf(o.value(QLatin1String("cmd"))).trimmed();
        if (c.name.isEmpty() || cmd.isEmpty())
            continue;
        c.id = idOr(o, cmd);
        c.url = stalkerPlayUrl(cmd);
        c.logo = stalkerLogoUrl(base, o.value(QLatin1String("logo")));
        c.categoryId = textOf(o.value(QLatin1String("tv_genre_id")));
        channels.append(c);
        // A missing or non-numeric number gives nullopt; such channels follow the numbered ones
        // once ordered.
        numbers.append(intOfText(textOf(o.value(QLatin1String("number")))));
    }
    return orderChannelsByNumber(channels, numbers);
}

// A bare list gives its objects; no js, or an object without a data array, is marked malformed;
// otherwise the objects of data are taken and last is worked out from the paging fields.
StalkerPage stalkerPage(const std::optional<QJsonValue> &js, int page)
{
    StalkerPage out;
    if (js && js->isArray()) { // a portal without the section answers with a bare list
        for (const QJsonValue &v : js->toArray())
            if (v.isObject())
                out.items.append(v.toObject());
        return out;
    }
    if (!js || !js->isObject()) {
        out.malformed = true;
        return out;
    }
    const QJsonObject o = js->toObject();
    const QJsonValue data = o.value(QLatin1String("data"));
    if (!data.isArray()) {
        out.malformed = true;
        return out;
    }
    // An empty data array returns with no items and last left at its default, without reading
    // total_items.
    if (data.toArray().isEmpty())
        return out;
    for (const QJsonValue &v : data.toArray())
        if (v.isObject())
            out.items.append(v.toObject());
    const int total = intOfText(textOf(o.value(QLatin1String("total_items")))).value_or(0);
    // The default applies only when max_page_items is missing or non-numeric; a sent 0 makes the
    // product below 0, leaving kMaxPages as the only bound.
    const int perPage = intOfText(textOf(o.value(QLatin1String("max_page_items")))).value_or(StalkerClient::kDefaultPageItems);
    // page * perPage is taken as the items covered so far. With total_items 30 and max_page_items
    // 14, page 2 covers 28 < 30, so last is false (given page is below kMaxPages); page 3 covers
    // 42, so last is true. A missing total gives 0, hence last. The qint64 cast keeps the product
    // from overflowing int.
    out.last = !(total > 0 && qint64(page) * perPage < total && page < StalkerClient::kMaxPages);
    return out;
}

// An empty series array counts as no episodes, so such an item is read as a movie.
bool stalkerItemHasEpisodes(const QJsonObject &o)
{
    const QJsonValue parts = o.value(QLatin1String("series"));
    return parts.isArray() && !parts.toArray().isEmpty();
}

std::optional<Movie> stalkerMovie(const QString &base, const QJsonObject &o)
{
    if (stalkerItemHasEpisodes(o))
        return std::nullopt;
    Movie m;
    m.name = textOf(o.value(QLatin1String("name"))).trimmed();
    const QString cmd = textOf(o.value(QLatin1String("cmd"))).trimmed();
    if (m.name.isEmpty() || cmd.isEmpty())
        return std::nullopt;
    m.id = idOr(o, cmd);
    m.url = stalkerMoviePlayUrl(cmd);
    m.year = intOfText(textOf(o.value(QLatin1String("year"))));
    m.plot = describedPlot(o);
    m.poster = pictureOf(base, o);
    m.categoryId = textOf(o.value(QLatin1String("category_id")));
    return m;
}

// episodes must not be null: it is reset first, so a reused holder never keeps the previous item's
// list, and it stays nullopt when the name is empty or there is no non-empty series array.
std::optional<Series> stalkerSeries(const QString &base, const QJsonObject &o, std::optional<QList<Episode>> *episodes)
{
    episodes->reset();
    Series s;
    s.name = textOf(o.value(QLatin1String("name"))).trimmed();
    if (s.name.isEmpty())
        return std::nullopt;
    s.id = idOr(o, s.name);
    s.year = intOfText(textOf(o.value(QLatin1String("year"))));
    s.cover = pictureOf(base, o);
    s.plot = describedPlot(o);
    s.categoryId = textOf(o.value(QLatin1String("category_id")));
    const QJsonValue parts = o.value(QLatin1String("series"));
    if (parts.isArray() && !parts.toArray().isEmpty()) {
        // Every episode shares this one command and differs only in the entry value handed to
        // stalkerPlayUrl; the command may be empty here.
        const QString cmd = textOf(o.value(QLatin1String("cmd"))).trimmed();
        QList<Episode> eps = newEpisodeList();
        const QJsonArray a = parts.toArray();
        for (qsizetype j = 0; j < a.size(); ++j) {
            const QString v = textOf(a.at(j));
            Episode e;
            // Series id 42 with entry "3" hashes "42-3", so equal entry values in different series
            // hash different texts.
            e.id = stableItemId(QString::number(s.id) + QLatin1Char('-') + v);
            e.title = QStringLiteral("Folge ") + v;
            // The entry's own number if it parses, else its 1-based position: entries ["5","x"]
            // give 5 and 2.
            e.number = intOfText(v).value_or(int(j) + 1);
            // The flat list carries no seasons, so all episodes go to season 1.
            e.season = 1;
            e.url = stalkerPlayUrl(cmd, v);
            eps.append(e);
        }
        *episodes = eps;
    }
    return s;
}

QString stalkerLink(const std::optional<QJsonValue> &js)
{
    const QString link = js && js->isObject() ? textOf(js->toObject().value(QLatin1String("cmd"))).trimmed() : QString();
    if (link.isEmpty())
        return link;
    const QStringList parts = link.split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts.last() : link;
}

std::optional<QString> stalkerLogoUrl(const QString &portalBase, const QJsonValue &value)
{
    const QString v = textOf(value).trimmed();
    if (v.isEmpty())
        return std::nullopt;
    if (v.startsWith(QLatin1String("http")))
        return v;
    if (v.startsWith(QLatin1Char('/'))) {
        // A path from the portal's root (portals send "/stalker_portal/screenshots/…"):
        // on the portal's host, not under the logo folder.
        const QUrl resolved = QUrl(portalBase + QLatin1Char('/')).resolved(QUrl(v));
        if (resolved.isValid() && !resolved.host().isEmpty())
            return resolved.toString();
    }
    return portalBase + QStringLiteral("/misc/logos/320/") + v;
}

} // namespace reference
