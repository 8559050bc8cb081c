#include "sources/providers/xtreamdecoders.h"

#include "core/log.h"
#include "sources/providers/itemids.h"
#include "sources/providers/qualityvariants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <bit>
#include <cmath>
#include <cstring>

// --- shared helpers -------------------------------------------------------------------

QString jsonValueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("null");
}

qint64 utf8CharCount(const QByteArray &bytes)
{
    // Every byte except continuation bytes (10xxxxxx) starts a character; eight bytes at a
    // time, as replies run to tens of megabytes.
    const char *p = bytes.constData();
    const qsizetype size = bytes.size();
    qint64 continuation = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        continuation += std::popcount(w & ~(w << 1) & 0x8080808080808080ULL);
    }
    for (; i < size; ++i)
        continuation += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
    return size - continuation;
}

namespace {

// A field read as text: text or missing (null counts as missing); any other type is an
// error of the whole reply.
bool textField(const QJsonObject &o, QLatin1String key, std::optional<QString> &out, QString *error)
{
    const QJsonValue v = o.value(key);
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    out.reset();
    if (v.isUndefined() || v.isNull())
        return true;
    if (error)
        *error = QStringLiteral("Feld %1 ist kein Text").arg(key);
    return false;
}

std::optional<QString> categoryIdOf(const QJsonObject &o)
{
    const QJsonValue v = o.value(QLatin1String("category_id"));
    if (v.isUndefined())
        return std::nullopt;
    if (v.isString())
        return v.toString();
    return jsonValueText(v);
}

bool hiddenAway(const CatalogueParseJob &job, const QJsonObject &o, int id)
{
    if (job.hiddenCategories.isEmpty())
        return false;
    const QJsonValue v = o.value(QLatin1String("category_id"));
    const QString text = v.isUndefined() ? QStringLiteral("null") : jsonValueText(v);
    return job.hiddenCategories.contains(text) && !job.keepIds.contains(id);
}

std::optional<double> ratingOf(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// The list of a reply; none when it is not JSON or not a list.
std::optional<QJsonArray> listOf(const QByteArray &raw)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

// A stream address from the base of the list's addresses, in one allocation.
QString streamAddress(const QString &base, int id, QLatin1String dot, const QString &extension)
{
    QString url;
    url.reserve(base.size() + 12 + dot.size() + extension.size());
    url += base;
    url += QString::number(id);
    url += dot;
    url += extension;
    return url;
}

SourceConnection connectionOf(const CatalogueParseJob &job)
{
    SourceConnection c;
    c.server = job.server;
    c.user = job.user;
    c.password = job.password;
    return c;
}

QString extensionOf(const std::optional<QString> &ext)
{
    const QString e = ext ? ext->trimmed() : QString();
    return e.isEmpty() ? QStringLiteral("mp4") : e;
}

} // namespace

// --- lists ----------------------------------------------------------------------------

DecodedList<Channel> decodeXtreamChannels(const CatalogueParseJob &job)
{
    DecodedList<Channel> out;
    out.rawChars = utf8CharCount(job.rawText);
    const auto list = listOf(job.rawText);
    if (!list)
        return out;
    const QString urlBase = xtreamStreamBase(connectionOf(job), "live");
    QList<std::optional<int>> numbers;
    out.items.reserve(list->size());
    numbers.reserve(list->size());
    for (const QJsonValue &e : *list) {
        if (!e.isObject())
            continue;
        const QJsonObject o = e.toObject();
        const auto id = asIntOrNull(o.value(QLatin1String("stream_id")));
        std::optional<QString> name;
        if (!textField(o, QLatin1String("name"), name, &out.error))
            return {{}, out.error, out.rawChars};
        const QString trimmed = name ? name->trimmed() : QString();
        if (!id || trimmed.isEmpty())
            continue;
        if (hiddenAway(job, o, *id))
            continue;
        Channel ch;
        ch.id = *id;
        ch.name = trimmed;
        if (!textField(o, QLatin1String("stream_icon"), ch.logo, &out.error)
            || !textField(o, QLatin1String("epg_channel_id"), ch.epgId, &out.error))
            return {{}, out.error, out.rawChars};
        ch.categoryId = categoryIdOf(o);
        ch.hasArchive = jsonValueText(o.value(QLatin1String("tv_archive"))) == QLatin1String("1");
        ch.archiveDays = asIntOrNull(o.value(QLatin1String("tv_archive_duration"))).value_or(0);
        ch.url = streamAddress(urlBase, ch.id, QLatin1String(".ts"), QString());
        QualityVariants::applyTo(ch);
        numbers.append(asIntOrNull(o.value(QLatin1String("num"))));
        out.items.append(std::move(ch));
    }
    out.items = orderChannelsByNumber(std::move(out.items), numbers);
    return out;
}

DecodedList<Movie> decodeXtreamMovies(const CatalogueParseJob &job)
{
    DecodedList<Movie> out;
    out.rawChars = utf8CharCount(job.rawText);
    const auto list = listOf(job.rawText);
    if (!list)
        return out;
    const QString urlBase = xtreamStreamBase(connectionOf(job), "movie");
    out.items.reserve(list->size());
    for (const QJsonValue &e : *list) {
        if (!e.isObject())
            continue;
        const QJsonObject o = e.toObject();
        const auto id = asIntOrNull(o.value(QLatin1String("stream_id")));
        if (!id || hiddenAway(job, o, *id))
            continue;
        std::optional<QString> name, ext;
        Movie m;
        if (!textField(o, QLatin1String("name"), name, &out.error)
            || !textField(o, QLatin1String("container_extension"), ext, &out.error)
            || !textField(o, QLatin1String("stream_icon"), m.poster, &out.error))
            return {{}, out.error, out.rawChars};
        const QString trimmed = name ? name->trimmed() : QString();
        if (trimmed.isEmpty())
            continue;
        const auto [title, nameYear] = splitTitleYear(trimmed);
        m.id = *id;
        m.name = title;
        if (const auto added = asIntOrNull(o.value(QLatin1String("added"))))
            m.added = dateFromEpochSeconds(*added);
        m.year = asIntOrNull(o.value(QLatin1String("year")));
        if (!m.year)
            m.year = nameYear;
        m.tmdbId = asIntOrNull(o.value(QLatin1String("tmdb")));
        if (!m.tmdbId)
            m.tmdbId = asIntOrNull(o.value(QLatin1String("tmdb_id")));
        m.rating = ratingOf(o.value(QLatin1String("rating")));
        m.adult = asIntOrNull(o.value(QLatin1String("is_adult"))) == 1;
        m.categoryId = categoryIdOf(o);
        m.url = streamAddress(urlBase, m.id, QLatin1String("."), extensionOf(ext));
        out.items.append(std::move(m));
    }
    return out;
}

DecodedList<Series> decodeXtreamSeries(const CatalogueParseJob &job)
{
    DecodedList<Series> out;
    out.rawChars = utf8CharCount(job.rawText);
    const auto list = listOf(job.rawText);
    if (!list)
        return out;
    out.items.reserve(list->size());
    for (const QJsonValue &e : *list) {
        if (!e.isObject())
            continue;
        const QJsonObject o = e.toObject();
        const auto id = asIntOrNull(o.value(QLatin1String("series_id")));
        std::optional<QString> name;
        Series s;
        if (!textField(o, QLatin1String("name"), name, &out.error)
            || !textField(o, QLatin1String("cover"), s.cover, &out.error)
            || !textField(o, QLatin1String("plot"), s.plot, &out.error))
            return {{}, out.error, out.rawChars};
        const QString trimmed = name ? name->trimmed() : QString();
        if (!id || trimmed.isEmpty() || hiddenAway(job, o, *id))
            continue;
        const auto [title, nameYear] = splitTitleYear(trimmed);
        s.id = *id;
        s.name = title;
        s.categoryId = categoryIdOf(o);
        s.rating = ratingOf(o.value(QLatin1String("rating")));
        s.year = asIntOrNull(o.value(QLatin1String("year")));
        if (!s.year)
            s.year = nameYear;
        const QJsonValue lm = o.value(QLatin1String("last_modified"));
        s.lastModified = (lm.isUndefined() || lm.isNull()) ? QString() : jsonValueText(lm);
        out.items.append(std::move(s));
    }
    return out;
}

ProviderResult<QList<Category>> decodeCategoryList(const QByteArray &body)
{
    using R = ProviderResult<QList<Category>>;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("[]") : body, &pe);
    if (pe.error != QJsonParseError::NoError)
        return R::failure(ProviderError::badReply(QStringLiteral("Kategorien: kein JSON (%1)").arg(pe.errorString())));
    QList<Category> out;
    if (!doc.isArray())
        return R::success(out);
    for (const QJsonValue &e : doc.array()) {
        if (!e.isObject())
            return R::failure(ProviderError::badReply(QStringLiteral("Kategorien: Eintrag ist kein Objekt")));
        const QJsonObject o = e.toObject();
        std::optional<QString> name;
        QString error;
        if (!textField(o, QLatin1String("category_name"), name, &error))
            return R::failure(ProviderError::badReply(error));
        const QJsonValue id = o.value(QLatin1String("category_id"));
        const QString trimmed = name ? name->trimmed() : QString();
        if (id.isUndefined() || trimmed.isEmpty())
            continue;
        Category c;
        c.id = jsonValueText(id);
        c.name = trimmed;
        c.count = asIntOrNull(o.value(QLatin1String("stream_count")));
        c.adult = asIntOrNull(o.value(QLatin1String("is_adult"))) == 1;
        out.append(c);
    }
    return R::success(out);
}

// --- details --------------------------------------------------------------------------

std::optional<Episode> decodeXtreamEpisode(const QJsonObject &o, int season, const SourceConnection &connection,
                                           QString *error)
{
    std::optional<QString> title, ext;
    if (!textField(o, QLatin1String("title"), title, error)
        || !textField(o, QLatin1String("container_extension"), ext, error))
        return std::nullopt;
    const auto id = asIntOrNull(o.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    Episode ep;
    ep.id = *id;
    QString t = title ? title->trimmed() : QString();
    static const QRegularExpression marker(QStringLiteral("S\\d+\\s*E\\d+\\s*-\\s*(.+)$"));
    const QRegularExpressionMatch m = marker.match(t);
    if (m.hasMatch())
        t = m.captured(1).trimmed();
    const QJsonValue info = o.value(QLatin1String("info"));
    if (info.isObject()) {
        const QJsonObject i = info.toObject();
        std::optional<QString> released, duration;
        if (!textField(i, QLatin1String("releasedate"), released, error)
            || !textField(i, QLatin1String("duration"), duration, error))
            return std::nullopt;
        ep.releaseDate = parseDateOrNull(i.value(QLatin1String("releasedate")));
        ep.durationSecs = asIntOrNull(i.value(QLatin1String("duration_secs")));
        if (!ep.durationSecs && duration)
            ep.durationSecs = parseHms(*duration);
    }
    const QJsonValue num = o.value(QLatin1String("episode_num"));
    if (t.isEmpty())
        t = QStringLiteral("Episode ") + jsonValueText(num);
    ep.title = t;
    ep.number = asIntOrNull(num).value_or(0);
    ep.season = season;
    ep.url = xtreamEpisodeUrl(connection, ep.id, extensionOf(ext));
    return ep;
}

bool parseSeasonEpisodes(const QString &key, const QJsonValue &value, const SourceConnection &connection,
                         SeriesInfo &info, QString *error)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(key).hasMatch() || !value.isArray())
        return true;
    bool ok = false;
    const int season = key.toInt(&ok);
    if (!ok)
        return true;
    QList<Episode> episodes;
    for (const QJsonValue &e : value.toArray()) {
        if (!e.isObject()) {
            if (error)
                *error = QStringLiteral("Folge ist kein Objekt");
            return false;
        }
        QString err;
        const auto ep = decodeXtreamEpisode(e.toObject(), season, connection, &err);
        if (!err.isEmpty()) {
            if (error)
                *error = err;
            return false;
        }
        if (ep)
            episodes.append(*ep);
    }
    std::stable_sort(episodes.begin(), episodes.end(), compareEpisodeNumber);
    if (!episodes.isEmpty())
        info.seasons.insert(season, episodes);
    return true;
}

ProviderResult<SeriesInfo> decodeSeriesInfo(const QByteArray &body, const SourceConnection &connection)
{
    using R = ProviderResult<SeriesInfo>;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("{}") : body, &pe);
    if (pe.error != QJsonParseError::NoError)
        return R::failure(ProviderError::badReply(QStringLiteral("Serie: kein JSON (%1)").arg(pe.errorString())));
    SeriesInfo info;
    if (!doc.isObject())
        return R::success(info);
    const QJsonObject root = doc.object();
    const QJsonValue episodes = root.value(QLatin1String("episodes"));
    if (episodes.isObject()) {
        const QJsonObject seasons = episodes.toObject();
        for (auto it = seasons.begin(); it != seasons.end(); ++it) {
            QString error;
            if (!parseSeasonEpisodes(it.key(), it.value(), connection, info, &error))
                return R::failure(ProviderError::badReply(error));
        }
    }
    const QJsonValue infoValue = root.value(QLatin1String("info"));
    if (infoValue.isObject()) {
        const QJsonObject i = infoValue.toObject();
        std::optional<QString> plot, description, cast, released;
        QString error;
        if (!textField(i, QLatin1String("plot"), plot, &error) || !textField(i, QLatin1String("description"), description, &error)
            || !textField(i, QLatin1String("cast"), cast, &error)
            || !textField(i, QLatin1String("releaseDate"), released, &error))
            return R::failure(ProviderError::badReply(error));
        const QString p = (plot ? *plot : description.value_or(QString())).trimmed();
        if (!p.isEmpty())
            info.plot = p;
        info.cast = cast;
        info.rating = toDoubleOrNull(i.value(QLatin1String("rating")));
        info.releaseDate = parseDateOrNull(i.value(QLatin1String("releaseDate")));
        info.episodeRunTime = asIntOrNull(i.value(QLatin1String("episode_run_time")));
    }
    return R::success(info);
}

QList<Movie> filterMoviesByCategory(const QList<Movie> &movies, const std::optional<QString> &categoryId)
{
    if (!categoryId)
        return movies;
    QList<Movie> out;
    for (const Movie &m : movies)
        if (m.categoryId == *categoryId)
            out.append(m);
    return out;
}

QList<Series> filterSeriesByCategory(const QList<Series> &series, const std::optional<QString> &categoryId)
{
    if (!categoryId)
        return series;
    QList<Series> out;
    for (const Series &s : series)
        if (s.categoryId == *categoryId)
            out.append(s);
    return out;
}

// --- errors ---------------------------------------------------------------------------

ProviderError ProviderError::none()
{
    ProviderError e;
    e.kind = Kind::None;
    e.http = HttpError::None;
    e.text.clear();
    return e;
}

ProviderError ProviderError::fromResponse(const HttpResponse &r)
{
    ProviderError e;
    e.kind = Kind::Http;
    e.http = r.error;
    e.status = r.status;
    QString text = httpErrorName(r.error);
    if (r.error == HttpError::Status)
        text += QStringLiteral(" %1").arg(r.status);
    else if (!r.errorText.isEmpty())
        text += QStringLiteral(": ") + r.errorText;
    e.text = maskSecrets(text);
    return e;
}

ProviderError ProviderError::capRefused()
{
    ProviderError e;
    e.kind = Kind::CapRefused;
    e.http = HttpError::Canceled;
    e.text = QString::fromUtf8(kCapRefusedText);
    return e;
}

ProviderError ProviderError::badReply(const QString &reason)
{
    ProviderError e;
    e.kind = Kind::BadReply;
    e.http = HttpError::None;
    e.text = maskSecrets(reason);
    return e;
}

ProviderError ProviderError::noCategories(const QString &action)
{
    ProviderError e;
    e.kind = Kind::NoCategories;
    e.http = HttpError::None;
    e.action = action;
    e.text = QStringLiteral("Exception: no categories (%1)").arg(action);
    return e;
}

ProviderError ProviderError::notAvailable(const QString &what)
{
    ProviderError e;
    e.kind = Kind::NotAvailable;
    e.http = HttpError::None;
    e.text = QStringLiteral("%1: nicht verfügbar").arg(what);
    return e;
}
