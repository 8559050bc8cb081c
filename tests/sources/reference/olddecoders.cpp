// The decoders as they read replies through QJsonDocument, kept while the readers move to
// the reply reader: the parity test and the parity fuzz harness compare the two.
#include "reference/olddecoders.h"

#include "core/wholenumbers.h"
#include "sources/providers/itemids.h"
#include "sources/providers/qualityvariants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace reference {

namespace {
// Tries ISO with milliseconds first, then plain ISO; if neither gives a valid instant, the result
// is none.
std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

// True only for finite doubles with no fraction and a magnitude of at most 2^53, where every
// integer is exact; e.g. 3.0 passes, while 3.5 and infinity fail.
bool isWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740992.0;
}
} // namespace

// Takes a whole number within int range, or a trimmed string of an optional sign and decimal
// digits; e.g. " -42 " gives -42, while "4.0", "1e3", 3.0e10, booleans, null, arrays and objects
// give none.
std::optional<int> old_asIntOrNull(const QJsonValue &value)
{
    if (isWholeNumber(value)) {
        const double d = value.toDouble();
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(d);
    }
    if (value.isString()) {
        // Checked by hand rather than with a pattern: this runs for several fields of every
        // element of lists with 100,000 entries.
        const QString text = value.toString();
        const QStringView t = QStringView(text).trimmed();
        // Skips one leading sign; an empty string or a lone sign leaves i equal to the size and is
        // rejected.
        qsizetype i = (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) ? 1 : 0;
        if (i == t.size())
            return std::nullopt;
        for (; i < t.size(); ++i)
            if (t[i] < u'0' || t[i] > u'9')
                return std::nullopt;
        // Digits alone can still overflow int, e.g. "99999999999"; toInt reports this through ok.
        bool ok = false;
        const int n = t.toInt(&ok);
        return ok ? std::optional<int>(n) : std::nullopt;
    }
    return std::nullopt;
}

// Numbers pass unchanged; strings are trimmed and parsed, and a non-finite result is dropped.
// Unlike the whole-number reader, this accepts fractions and exponents.
std::optional<double> old_toDoubleOrNull(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// Only strings that are non-empty after trimming are read as dates, so numeric values always give
// none.
std::optional<QDateTime> old_parseDateOrNull(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString t = value.toString().trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return parseIsoDateTime(t);
}

namespace {
constexpr qint64 kMaxEpochMsRef = 8640000000000000LL;
}
// Limits seconds to ±8,640,000,000,000 so that the multiplication by 1000 stays within the
// millisecond bound and cannot overflow qint64; beyond that the result is none.
std::optional<QDateTime> old_dateFromEpochSeconds(qint64 seconds)
{
    if (seconds > kMaxEpochMsRef / 1000 || seconds < -kMaxEpochMsRef / 1000)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000);
}


// Renders any JSON value as text. The result feeds category ids, hidden-category matching and flag
// comparisons, so this form decides whether values compare equal; e.g. 7.0 and "7" both give "7",
// while null and undefined give "null".
QString old_jsonValueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // The bound keeps the cast inside qint64, whose maximum is about 9.22e18; whole values
        // become digits without a decimal point.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(qint64(d));
        // 17 significant digits let a double read back to the same value; e.g. 0.1 prints as
        // 0.10000000000000001.
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("null");
}

namespace {
// A string is taken; an absent or null value leaves out empty and succeeds; any other type fails
// with an error that names the key. Callers return on failure, so one field of the wrong type
// rejects the whole reply, not only its element.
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

// An absent key gives none and strings are kept verbatim; any other value, null included, becomes
// its text form, so 5 gives "5" and null gives "null".
std::optional<QString> categoryIdOf(const QJsonObject &o)
{
    const QJsonValue v = o.value(QLatin1String("category_id"));
    if (v.isUndefined())
        return std::nullopt;
    if (v.isString())
        return v.toString();
    return old_jsonValueText(v);
}

// Hidden when the text of the category id is in hiddenCategories and the id is not in keepIds. An
// absent key is looked up as "null", like an explicit null. An empty hidden set returns before any
// lookup.
bool hiddenAway(const CatalogueParseJob &job, const QJsonObject &o, int id)
{
    if (job.hiddenCategories.isEmpty())
        return false;
    const QJsonValue v = o.value(QLatin1String("category_id"));
    const QString text = v.isUndefined() ? QStringLiteral("null") : old_jsonValueText(v);
    return job.hiddenCategories.contains(text) && !job.keepIds.contains(id);
}

// Same rules as old_toDoubleOrNull: numbers pass unchanged, trimmed strings are parsed, and
// non-finite results are dropped.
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
    // A parse error or a top level that is not an array gives none; the list decoders then return
    // no items and no error.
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
    // 12 characters cover the decimal id, since any int with its sign needs at most 11.
    url.reserve(base.size() + 12 + dot.size() + extension.size());
    url += base;
    url += QString::number(id);
    url += dot;
    url += extension;
    return url;
}

// Copies only server, user and password; every other connection field keeps its default.
SourceConnection connectionOf(const CatalogueParseJob &job)
{
    SourceConnection c;
    c.server = job.server;
    c.user = job.user;
    c.password = job.password;
    return c;
}

// Falls back to mp4 when the extension is absent or blank after trimming.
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
    // Set before parsing, so unparsable and rejected replies still report their size.
    out.rawChars = utf8CharCount(job.rawText);
    const auto list = listOf(job.rawText);
    if (!list)
        return out;
    const QString urlBase = xtreamStreamBase(connectionOf(job), "live");
    // Holds one num entry for each appended channel, in the same order as out.items, so that
    // orderChannelsByNumber can pair them.
    QList<std::optional<int>> numbers;
    out.items.reserve(list->size());
    numbers.reserve(list->size());
    for (const QJsonValue &e : *list) {
        if (!e.isObject())
            continue;
        const QJsonObject o = e.toObject();
        const auto id = old_asIntOrNull(o.value(QLatin1String("stream_id")));
        std::optional<QString> name;
        // Checked before the id, so an element with no id still fails the whole list when its name
        // is not text.
        if (!textField(o, QLatin1String("name"), name, &out.error))
            return {{}, out.error, out.rawChars};
        const QString trimmed = name ? name->trimmed() : QString();
        // Elements without an integer id or with a blank name are dropped before their logo and
        // EPG id are type-checked.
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
        // Archive counts only when the text of tv_archive is exactly "1": the number 1, the number
        // 1.0 and the string "1" qualify, while true and "01" do not.
        ch.hasArchive = old_jsonValueText(o.value(QLatin1String("tv_archive"))) == QLatin1String("1");
        ch.archiveDays = old_asIntOrNull(o.value(QLatin1String("tv_archive_duration"))).value_or(0);
        ch.url = streamAddress(urlBase, ch.id, QLatin1String(".ts"), QString());
        QualityVariants::applyTo(ch);
        numbers.append(old_asIntOrNull(o.value(QLatin1String("num"))));
        out.items.append(std::move(ch));
    }
    // Ordering runs once, after every element is read, using the numbers collected alongside.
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
        const auto id = old_asIntOrNull(o.value(QLatin1String("stream_id")));
        // Unlike channels, id and hidden state are checked before the field types, so a skipped
        // movie never raises a type error.
        if (!id || hiddenAway(job, o, *id))
            continue;
        std::optional<QString> name, ext;
        Movie m;
        if (!textField(o, QLatin1String("name"), name, &out.error)
            || !textField(o, QLatin1String("container_extension"), ext, &out.error)
            || !textField(o, QLatin1String("stream_icon"), m.poster, &out.error))
            return {{}, out.error, out.rawChars};
        // The type checks above run before this blank-name skip, so a movie with a blank name and
        // a non-text poster still fails the list.
        const QString trimmed = name ? name->trimmed() : QString();
        if (trimmed.isEmpty())
            continue;
        // The name is split into a title and a year; nameYear is used only when the year field
        // yields no integer.
        const auto [title, nameYear] = splitTitleYear(trimmed);
        m.id = *id;
        m.name = title;
        // added is read as whole seconds since the epoch; a value out of range leaves added empty.
        if (const auto added = old_asIntOrNull(o.value(QLatin1String("added"))))
            m.added = old_dateFromEpochSeconds(*added);
        m.year = old_asIntOrNull(o.value(QLatin1String("year")));
        if (!m.year)
            m.year = nameYear;
        // tmdb wins; tmdb_id is read only when tmdb gives no integer.
        m.tmdbId = old_asIntOrNull(o.value(QLatin1String("tmdb")));
        if (!m.tmdbId)
            m.tmdbId = old_asIntOrNull(o.value(QLatin1String("tmdb_id")));
        m.rating = ratingOf(o.value(QLatin1String("rating")));
        // Only an is_adult of 1, as a number or a digit string, marks adult; an empty optional
        // compared with 1 is false.
        m.adult = old_asIntOrNull(o.value(QLatin1String("is_adult"))) == 1;
        m.categoryId = categoryIdOf(o);
        // E.g. base B, id 12 and extension mkv give B12.mkv.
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
        const auto id = old_asIntOrNull(o.value(QLatin1String("series_id")));
        std::optional<QString> name;
        Series s;
        // All three text fields are checked before the id, blank-name and hidden checks, so a
        // malformed element fails the list even when it would have been skipped.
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
        s.year = old_asIntOrNull(o.value(QLatin1String("year")));
        if (!s.year)
            s.year = nameYear;
        const QJsonValue lm = o.value(QLatin1String("last_modified"));
        // An absent or null last_modified gives an empty string; any other value gives its text
        // form, e.g. the number 123 gives "123".
        s.lastModified = (lm.isUndefined() || lm.isNull()) ? QString() : old_jsonValueText(lm);
        out.items.append(std::move(s));
    }
    return out;
}

ProviderResult<QList<Category>> decodeCategoryList(const QByteArray &body)
{
    using R = ProviderResult<QList<Category>>;
    QJsonParseError pe{};
    // An empty body counts as an empty list, not as a parse error.
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("[]") : body, &pe);
    if (pe.error != QJsonParseError::NoError)
        return R::failure(ProviderError::badReply(QStringLiteral("Kategorien: kein JSON (%1)").arg(pe.errorString())));
    QList<Category> out;
    // Valid JSON that is not an array, such as an object, gives an empty success.
    if (!doc.isArray())
        return R::success(out);
    for (const QJsonValue &e : doc.array()) {
        // Unlike the stream lists, a single entry that is not an object fails the whole category
        // reply.
        if (!e.isObject())
            return R::failure(ProviderError::badReply(QStringLiteral("Kategorien: Eintrag ist kein Objekt")));
        const QJsonObject o = e.toObject();
        std::optional<QString> name;
        QString error;
        if (!textField(o, QLatin1String("category_name"), name, &error))
            return R::failure(ProviderError::badReply(error));
        const QJsonValue id = o.value(QLatin1String("category_id"));
        const QString trimmed = name ? name->trimmed() : QString();
        // category_id may be any type, null included, and becomes its text form; only an absent id
        // or a blank name skips the entry.
        if (id.isUndefined() || trimmed.isEmpty())
            continue;
        Category c;
        c.id = old_jsonValueText(id);
        c.name = trimmed;
        c.count = old_asIntOrNull(o.value(QLatin1String("stream_count")));
        c.adult = old_asIntOrNull(o.value(QLatin1String("is_adult"))) == 1;
        out.append(c);
    }
    return R::success(out);
}

// --- details --------------------------------------------------------------------------

std::optional<Episode> decodeXtreamEpisode(const QJsonObject &o, int season, const SourceConnection &connection,
                                           QString *error)
{
    std::optional<QString> title, ext;
    // A type error sets error and returns none; parseSeasonEpisodes tells this apart from a
    // dropped episode by the non-empty error.
    if (!textField(o, QLatin1String("title"), title, error)
        || !textField(o, QLatin1String("container_extension"), ext, error))
        return std::nullopt;
    const auto id = old_asIntOrNull(o.value(QLatin1String("id")));
    // Without an integer id the episode is dropped silently, with error left empty.
    if (!id)
        return std::nullopt;
    Episode ep;
    ep.id = *id;
    QString t = title ? title->trimmed() : QString();
    // When the title contains a marker such as "S01E02 - ", only the trimmed text after the dash
    // is kept; e.g. "Show S1 E3 - Pilot" becomes "Pilot".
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
        // releasedate was only type-checked above; the date is read from the raw value, and an
        // unreadable date leaves it empty.
        ep.releaseDate = old_parseDateOrNull(i.value(QLatin1String("releasedate")));
        ep.durationSecs = old_asIntOrNull(i.value(QLatin1String("duration_secs")));
        // duration_secs wins; the duration text is parsed with parseHms only when no integer is
        // present.
        if (!ep.durationSecs && duration)
            ep.durationSecs = parseHms(*duration);
    }
    const QJsonValue num = o.value(QLatin1String("episode_num"));
    // A blank title becomes "Episode " plus the text of episode_num, e.g. "Episode 4", or "Episode
    // null" when the key is absent.
    if (t.isEmpty())
        t = QStringLiteral("Episode ") + old_jsonValueText(num);
    ep.title = t;
    // The number defaults to 0 whenever episode_num is not an integer.
    ep.number = old_asIntOrNull(num).value_or(0);
    ep.season = season;
    ep.url = xtreamEpisodeUrl(connection, ep.id, extensionOf(ext));
    return ep;
}

bool parseSeasonEpisodes(const QString &key, const QJsonValue &value, const SourceConnection &connection,
                         SeriesInfo &info, QString *error)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Keys that are not an optional sign followed by digits, and values that are not arrays, are
    // ignored as success; e.g. key "2" is season 2, while key "x" is skipped.
    if (!decimal.match(key).hasMatch() || !value.isArray())
        return true;
    bool ok = false;
    const int season = key.toInt(&ok);
    // A digit key too large for int is also skipped, not failed.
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
        // A non-empty error means some field had the wrong type, and it fails the whole series
        // reply.
        if (!err.isEmpty()) {
            if (error)
                *error = err;
            return false;
        }
        if (ep)
            episodes.append(*ep);
    }
    // The stable sort keeps reply order among episodes whose numbers compare equal.
    std::stable_sort(episodes.begin(), episodes.end(), compareEpisodeNumber);
    // A season with no decodable episodes is not inserted at all.
    if (!episodes.isEmpty())
        info.seasons.insert(season, episodes);
    return true;
}

ProviderResult<SeriesInfo> decodeSeriesInfo(const QByteArray &body, const SourceConnection &connection)
{
    using R = ProviderResult<SeriesInfo>;
    QJsonParseError pe{};
    // An empty body counts as an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("{}") : body, &pe);
    if (pe.error != QJsonParseError::NoError)
        return R::failure(ProviderError::badReply(QStringLiteral("Serie: kein JSON (%1)").arg(pe.errorString())));
    SeriesInfo info;
    // Valid JSON that is not an object gives empty info, not a failure.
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
        // All four text fields are type-checked before any of them is used.
        if (!textField(i, QLatin1String("plot"), plot, &error) || !textField(i, QLatin1String("description"), description, &error)
            || !textField(i, QLatin1String("cast"), cast, &error)
            || !textField(i, QLatin1String("releaseDate"), released, &error))
            return R::failure(ProviderError::badReply(error));
        // plot wins whenever it is a string, even a blank one; description is used only when plot
        // is absent or null. E.g. plot "  " with description "D" leaves info.plot unset.
        const QString p = (plot ? *plot : description.value_or(QString())).trimmed();
        if (!p.isEmpty())
            info.plot = p;
        info.cast = cast;
        info.rating = old_toDoubleOrNull(i.value(QLatin1String("rating")));
        info.releaseDate = old_parseDateOrNull(i.value(QLatin1String("releaseDate")));
        info.episodeRunTime = old_asIntOrNull(i.value(QLatin1String("episode_run_time")));
    }
    return R::success(info);
}

namespace {
// Parses the given fallback text when the body is empty. On a parse error it writes to error
// without a null check, so callers must pass a string.
std::optional<QJsonDocument> parseJson(const QByteArray &body, const char *empty, QString *error)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray(empty) : body, &pe);
    if (pe.error != QJsonParseError::NoError) {
        *error = QStringLiteral("kein JSON: %1").arg(pe.errorString());
        return std::nullopt;
    }
    return doc;
}

// Same rules as textField, but with a C-string key and an error pointer that must not be null.
bool optionalText(const QJsonObject &o, const char *key, std::optional<QString> &out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    out.reset();
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    if (v.isUndefined() || v.isNull())
        return true;
    *error = QStringLiteral("Feld %1 ist kein Text").arg(QLatin1String(key));
    return false;
}

// Accepts only values whose text form is an optional sign followed by digits that fit in int: 3
// and "3" give 3, while 3.5, "3.0", true and null give none.
std::optional<int> decimalOf(const QJsonValue &v)
{
    bool ok = false;
    const QString t = old_jsonValueText(v);
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(t).hasMatch())
        return std::nullopt;
    const int n = t.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}


} // namespace
ProviderResult<QJsonObject> decodeMovieInfoReply(const QByteArray &body)
{
    using R = ProviderResult<QJsonObject>;
    QString error;
    const auto doc = parseJson(body, "{}", &error);
    if (!doc)
        return R::failure(ProviderError::badReply(QStringLiteral("Filmdaten: ") + error));
    // Valid JSON that is not an object gives an empty object, not a failure.
    return R::success(doc->isObject() ? doc->object() : QJsonObject());
}


ProviderResult<ProviderAccountInfo> decodeAccountInfo(const QByteArray &body)
{
    using R = ProviderResult<ProviderAccountInfo>;
    QString error;
    const auto doc = parseJson(body, "{}", &error);
    if (!doc)
        return R::failure(ProviderError::badReply(QStringLiteral("Kontodaten: ") + error));
    ProviderAccountInfo info;
    // A reply without an object under user_info succeeds with empty info.
    if (!doc->isObject() || !doc->object().value(QLatin1String("user_info")).isObject())
        return R::success(info);
    const QJsonObject u = doc->object().value(QLatin1String("user_info")).toObject();
    const QJsonValue exp = u.value(QLatin1String("exp_date"));
    std::optional<qint64> seconds;
    // Finite numbers go through clampedWhole; any other value is read through its text form, and
    // only when that text is an optional sign followed by digits that fit qint64.
    if (exp.isDouble() && std::isfinite(exp.toDouble())) {
        seconds = clampedWhole<qint64>(exp.toDouble());
    } else {
        bool ok = false;
        const QString t = old_jsonValueText(exp);
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const qint64 n = decimal.match(t).hasMatch() ? t.toLongLong(&ok) : 0;
        if (ok)
            seconds = n;
    }
    // A value below 1 means no expiry date, so 0 leaves expires empty.
    if (seconds && *seconds >= 1)
        info.expires = old_dateFromEpochSeconds(*seconds);
    if (!optionalText(u, "status", info.status, &error))
        return R::failure(ProviderError::badReply(QStringLiteral("Kontodaten: ") + error));
    // Trial only when the text of is_trial is exactly "1"; the number 1 qualifies, true does not.
    info.isTrial = old_jsonValueText(u.value(QLatin1String("is_trial"))) == QLatin1String("1");
    info.activeConnections = decimalOf(u.value(QLatin1String("active_cons")));
    info.maxConnections = decimalOf(u.value(QLatin1String("max_connections")));
    return R::success(info);
}


ZugangBefund judgeLoginReply(const QByteArray &body)
{
    // An empty body, invalid JSON or a non-object top level gives nichtErreichbar; a parsed object
    // without an object user_info gives abgelehnt.
    if (body.isEmpty())
        return ZugangBefund::nichtErreichbar;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return ZugangBefund::nichtErreichbar;
    const QJsonValue info = doc.object().value(QLatin1String("user_info"));
    if (!info.isObject())
        return ZugangBefund::abgelehnt;
    const QJsonValue auth = info.toObject().value(QLatin1String("auth"));
    // Only auth equal to the number 1 or to the exact string "1" gives gut; "01", true and 2 all
    // give abgelehnt.
    if ((auth.isDouble() && auth.toDouble() == 1.0) || (auth.isString() && auth.toString() == QLatin1String("1")))
        return ZugangBefund::gut;
    return ZugangBefund::abgelehnt;
}


} // namespace reference
