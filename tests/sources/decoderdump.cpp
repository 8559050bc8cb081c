/*
 * Turns every decoder's result into text so that results can be compared as plain strings. Helpers
 * render absent optionals, doubles and JSON values in one fixed form. The dumpOf overloads write a
 * header or error line, then one pipe-separated line per item. dumpAllDecoders feeds one body to
 * every decoder of a DecoderSet, and dumpPortalReaders does the same with the portal readers, each
 * joining the parts in a fixed order.
 */
#include "decoderdump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString real(double d)
{
    // The sign is written separately so that -0.0 prints as -0, and 17 significant digits are
    // enough to tell any two distinct doubles apart.
    return (std::signbit(d) ? QStringLiteral("-") : QString()) + QString::number(std::fabs(d), 'g', 17);
}
QString opt(const std::optional<QString> &v)
{
    // An absent value prints as ~, and a present string is quoted, so an empty string stays
    // distinct from an absent one.
    return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("~");
}
QString opt(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("~");
}
QString opt(const std::optional<double> &v)
{
    return v ? real(*v) : QStringLiteral("~");
}
QString opt(const std::optional<QDateTime> &v)
{
    if (!v)
        return QStringLiteral("~");
    // A present but invalid time prints as invalid; a valid one prints as milliseconds since the
    // epoch.
    return v->isValid() ? QString::number(v->toMSecsSinceEpoch()) : QStringLiteral("invalid");
}
QString errorOf(const ProviderError &e)
{
    // Why a reply is not JSON is worded differently by each reader; that it is not is the result.
    const QString text = e.text.contains(QLatin1String("kein JSON")) ? e.text.left(e.text.indexOf(QLatin1String("kein JSON")) + 9) : e.text;
    // The kind prints as its number. A text containing kein JSON keeps everything up to the end of
    // that phrase, which is the index plus its 9 characters.
    return QStringLiteral("FAIL %1 %2").arg(int(e.kind)).arg(text);
}
QString listHead(qint64 rawChars, const QString &error, qsizetype n)
{
    return QStringLiteral("chars=%1 error=%2 n=%3\n").arg(rawChars).arg(error).arg(n);
}
QString json(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // A number prints both as a double and as a qint64. toInteger falls back to the qint64
        // minimum when the value is not a whole number in range, so 1.5 gives
        // n(1.5|-9223372036854775808) and 2 gives n(2|2).
        return QStringLiteral("n(%1|%2)").arg(real(v.toDouble())).arg(v.toInteger(std::numeric_limits<qint64>::min()));
    case QJsonValue::String: return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &e : v.toArray())
            parts << json(e);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        // An object is a map: its members in the order of their names (Qt's parser and
        // QJsonObject::insert order names outside ASCII differently).
        const QJsonObject o = v.toObject();
        QStringList keys = o.keys();
        std::sort(keys.begin(), keys.end());
        QStringList parts;
        for (const QString &key : keys)
            parts << QLatin1Char('"') + key + QStringLiteral("\":") + json(o.value(key));
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("undefined");
}

} // namespace

QString dumpOf(const DecodedList<Channel> &list)
{
    QString out = listHead(list.rawChars, list.error, list.items.size());
    for (const Channel &c : list.items)
        out += QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11\n")
                   .arg(c.id).arg(c.name, c.url, opt(c.logo), opt(c.categoryId), opt(c.epgId))
                   .arg(c.hasArchive).arg(c.archiveDays).arg(opt(c.variantKey), opt(c.variantRank), opt(c.variantLabel));
    return out;
}

QString dumpOf(const DecodedList<Movie> &list)
{
    QString out = listHead(list.rawChars, list.error, list.items.size());
    for (const Movie &m : list.items)
        out += QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14\n")
                   .arg(m.id).arg(m.name, m.url, opt(m.year), opt(m.tmdbId), opt(m.plot), opt(m.poster), opt(m.categoryId),
                                   opt(m.added))
                   .arg(opt(m.releaseDate), opt(m.rating), opt(m.genre), opt(m.durationSecs))
                   .arg(m.adult);
    return out;
}

QString dumpOf(const DecodedList<Series> &list)
{
    QString out = listHead(list.rawChars, list.error, list.items.size());
    for (const Series &s : list.items)
        out += QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10\n")
                   .arg(s.id).arg(s.name, opt(s.year), opt(s.cover), opt(s.plot), opt(s.categoryId), opt(s.rating),
                                   opt(s.storedDate), opt(s.genre), s.lastModified);
    return out;
}

QString dumpOf(const ProviderResult<QList<Category>> &result)
{
    // A failed result prints only its error line. A success prints the count, then id, name, count
    // and adult flag for each category.
    if (!result.ok())
        return errorOf(result.error);
    QString out = QStringLiteral("categories %1\n").arg(result.value.size());
    for (const Category &c : result.value)
        out += QStringLiteral("%1|%2|%3|%4\n").arg(c.id, c.name, opt(c.count)).arg(c.adult);
    return out;
}

QString dumpOf(const ProviderResult<SeriesInfo> &result)
{
    if (!result.ok())
        return errorOf(result.error);
    const SeriesInfo &i = result.value;
    QString out = QStringLiteral("info %1|%2|%3|%4|%5\n")
                      .arg(opt(i.episodeRunTime), opt(i.plot), opt(i.cast), opt(i.rating), opt(i.releaseDate));
    // One line per episode, prefixed with its season key and following the iteration order of
    // seasons.
    for (auto it = i.seasons.begin(); it != i.seasons.end(); ++it)
        for (const Episode &e : it.value())
            out += QStringLiteral("%1:%2|%3|%4|%5|%6|%7|%8\n")
                       .arg(it.key()).arg(e.id).arg(e.title).arg(e.season).arg(e.number)
                       .arg(e.url, opt(e.releaseDate), opt(e.durationSecs));
    return out;
}

QString dumpOf(const ProviderResult<QJsonObject> &result)
{
    return result.ok() ? json(result.value) : errorOf(result.error);
}

QString dumpOf(const ProviderResult<ProviderAccountInfo> &result)
{
    if (!result.ok())
        return errorOf(result.error);
    const ProviderAccountInfo &a = result.value;
    return QStringLiteral("account %1|%2|%3|%4|%5")
        .arg(opt(a.status), opt(a.expires)).arg(a.isTrial).arg(opt(a.activeConnections), opt(a.maxConnections));
}

QString dumpOf(ZugangBefund verdict)
{
    return QStringLiteral("login %1").arg(int(verdict));
}

// Bundles the present decoding functions into a DecoderSet. dumpAllDecoders takes the set as a
// parameter, so any set with the same members is dumped the same way.
DecoderSet currentDecoders()
{
    return {&decodeXtreamChannels, &decodeXtreamMovies, &decodeXtreamSeries, &decodeCategoryList,
            &decodeSeriesInfo,     &decodeMovieInfoReply, &decodeAccountInfo, &judgeLoginReply};
}

// Every decoder gets the same body whether or not it suits the decoder's kind, so failures and
// partial reads show up in the output as well.
QString dumpAllDecoders(const QByteArray &body, const DecoderSet &set)
{
    // The fixed server and credentials, also copied into the job, make anything the decoders build
    // from them the same on every run.
    SourceConnection connection;
    connection.server = QStringLiteral("http://p.example:8080");
    connection.user = QStringLiteral("u");
    connection.password = QStringLiteral("p");
    CatalogueParseJob job;
    job.rawText = body;
    job.server = connection.server;
    job.user = connection.user;
    job.password = connection.password;

    QString out;
    out += dumpOf(set.channels(job)) + dumpOf(set.movies(job)) + dumpOf(set.series(job));
    // A second pass over the list decoders with hidden categories and kept ids set, so the
    // filtered output sits next to the unfiltered one.
    job.hiddenCategories = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("null")};
    job.keepIds = {1, 2};
    out += dumpOf(set.channels(job)) + dumpOf(set.movies(job)) + dumpOf(set.series(job));
    out += dumpOf(set.categories(body)) + QLatin1Char('\n') + dumpOf(set.seriesInfo(body, connection)) + QLatin1Char('\n');
    const auto info = set.movieInfo(body);
    out += dumpOf(info) + QLatin1Char('\n');
    // Only a successfully decoded movie info is passed to readMovieInfo, on a movie with id 1 and
    // a fixed link. Its movie prints as a one-item list, followed by whether a release date was
    // given.
    if (info.ok()) {
        Movie movie;
        movie.id = 1;
        movie.url = QStringLiteral("http://p.example:8080/movie/u/p/1.mkv");
        const auto read = readMovieInfo(info.value, movie);
        if (read.ok())
            out += dumpOf(DecodedList<Movie>{{read.value.movie}, QString(), 0})
                + QStringLiteral("given=%1 %2\n").arg(read.value.releaseDateGiven).arg(opt(read.value.releaseDate));
        else
            out += errorOf(read.error) + QLatin1Char('\n');
    }
    out += dumpOf(set.account(body)) + QLatin1Char('\n') + dumpOf(set.login(body)) + QLatin1Char('\n');
    return out;
}

QString dumpItem(bool hasEpisodes, const std::optional<Movie> &movie, const std::optional<Series> &series,
                 const std::optional<QList<Episode>> &episodes)
{
    QString out = QStringLiteral("item episodes=%1\n").arg(hasEpisodes);
    // Single items are wrapped as one-item lists with an empty error and zero chars so they reuse
    // the list line format. Episodes go under season key 0.
    out += movie ? dumpOf(DecodedList<Movie>{{*movie}, QString(), 0}) : QStringLiteral("no movie\n");
    out += series ? dumpOf(DecodedList<Series>{{*series}, QString(), 0}) : QStringLiteral("no series\n");
    if (episodes) {
        SeriesInfo info;
        info.seasons.insert(0, *episodes);
        out += dumpOf(ProviderResult<SeriesInfo>::success(info));
    }
    return out;
}

QString dumpPortalParts(const std::optional<QString> &token, const QList<Category> &categories,
                        const QList<Channel> &channels, const QString &link, const QList<PortalPageDump> &pages)
{
    QString out = QStringLiteral("token %1\n").arg(opt(token));
    out += dumpOf(ProviderResult<QList<Category>>::success(categories));
    out += dumpOf(DecodedList<Channel>{channels, QString(), 0});
    out += QStringLiteral("link %1\n").arg(link);
    // Each page prints a line with its two flags, followed by the dumps of its items joined
    // without separators.
    for (const PortalPageDump &p : pages)
        out += QStringLiteral("page malformed=%1 last=%2\n").arg(p.malformed).arg(p.last) + p.items.join(QString());
    return out;
}

QString dumpPortalReaders(const QByteArray &body)
{
    const QString base = QStringLiteral("http://portal.example/stalker_portal");
    // The body is read once, and that result is shared by every portal reader below.
    const auto js = stalkerJs(body);
    QList<PortalPageDump> pages;
    for (int page : {1, 400}) {
        const StalkerPage p = stalkerPage(js, page);
        PortalPageDump d{p.malformed, p.last, {}};
        for (const JsonTree::Id item : p.items) {
            std::optional<QList<Episode>> episodes;
            // stalkerSeries fills episodes through the pointer, and dumpItem prints them only when
            // it set them.
            const auto series = stalkerSeries(base, *p.tree, item, &episodes);
            d.items << dumpItem(stalkerItemHasEpisodes(*p.tree, item), stalkerMovie(base, *p.tree, item), series, episodes);
        }
        pages << d;
    }
    return dumpPortalParts(stalkerToken(js), stalkerCategories(js), stalkerChannels(base, js), stalkerLink(js), pages);
}
