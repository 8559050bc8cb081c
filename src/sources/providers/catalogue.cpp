/*
 * Gathers the catalogue's shared value handling: the connection a source uses, lenient parsers
 * that turn JSON or text into optional numbers and dates, the compact array rows that movies and
 * series are written to and read from, and the stream addresses built from a connection. A
 * SourceConnection takes its server from the failover's current address when there is one. The url
 * builders join that server with the percent-encoded user and password. Movie and Series rows
 * round-trip through toRow and fromRow by fixed positions, and fromRow reports the first bad
 * position by its 1-based number.
 */
#include "sources/providers/catalogue.h"

#include "core/settingsstore.h"
#include "core/wholenumbers.h"
#include "sources/lines/linerecord.h"
#include "sources/providers/hostfailover.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

// --- SourceConnection -----------------------------------------------------------------

SourceConnection SourceConnection::fromSettings(const LineSettings &s, const HostFailover &failover)
{
    SourceConnection c;
    const QString current = failover.currentUrl();
    // The failover's current address wins; an empty one falls back to the line's own host.
    c.server = current.isEmpty() ? s.host : current;
    c.user = s.user;
    c.password = s.password;
    c.kind = s.kind;
    c.listUrl = s.playlistUrl;
    c.hosts = hostList(s);
    return c;
}

// --- value parsers --------------------------------------------------------------------

namespace {

// Dates in ISO 8601 style, with or without a time, "T" or a blank between.
std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Tried first with milliseconds, then as plain ISO; text matching neither gives no date.
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

bool isWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // A number counts as whole only if it is a whole double no larger than 2^53, the range in
    // which a double holds every integer. NaN, infinities and fractions fail.
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740992.0;
}

// The JS-style range of a date-time: ±100,000,000 days around 1970.
constexpr qint64 kMaxEpochMs = 8640000000000000LL;

} // namespace

std::optional<int> wholeIntOf(double d)
{
    // 3.0 gives 3, while 3.5, NaN and 3e9 (past the int range) give none.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}

std::optional<int> decimalIntOf(QStringView text)
{
    // Checked by hand rather than with a pattern: this runs for several fields of every
    // element of lists with 100,000 entries.
    const QStringView t = text.trimmed();
    // One leading sign is allowed; a lone "+" or "-" has no digits and gives none.
    qsizetype i = (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    for (; i < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
    bool ok = false;
    // Digits alone can still overflow int, and toInt then reports failure, so "99999999999" gives
    // none.
    const int n = t.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<double> realOf(QStringView text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(d))
        return d;
    return std::nullopt;
}

std::optional<QDateTime> parseDateText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return parseIsoDateTime(t);
}

QString numberText(double d)
{
    // Whole values below about 9.2e18 (inside qint64) print without a decimal point, so 3.0 gives
    // "3". Other values use 17 significant digits, so 2.5 gives "2.5".
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 17);
}

std::optional<int> asIntOrNull(const QJsonValue &value)
{
    // Numbers must be whole and fit an int, and strings must be plain decimal; booleans, null and
    // objects give none.
    if (value.isDouble())
        return wholeIntOf(value.toDouble());
    if (value.isString())
        return decimalIntOf(value.toString());
    return std::nullopt;
}

std::optional<double> toDoubleOrNull(const QJsonValue &value)
{
    // Unlike asIntOrNull, any JSON number is taken as it is, fractions included.
    if (value.isDouble())
        return value.toDouble();
    if (value.isString())
        return realOf(value.toString());
    return std::nullopt;
}

std::optional<QDateTime> parseDateOrNull(const QJsonValue &value)
{
    // Only strings are read as dates; a number such as epoch milliseconds gives none here.
    if (!value.isString())
        return std::nullopt;
    return parseDateText(value.toString());
}

std::optional<int> parseHms(const QString &text)
{
    // There must be exactly three colon-separated fields of digits only. "01:02:03" is 1*3600 +
    // 2*60 + 3 = 3723 seconds, while "1:2" or "-1:00:00" give none.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    int values[3];
    for (int i = 0; i < 3; ++i) {
        if (!decimal.match(parts.at(i)).hasMatch())
            return std::nullopt;
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return values[0] * 3600 + values[1] * 60 + values[2];
}

bool compareEpisodeNumber(const Episode &a, const Episode &b)
{
    return a.number < b.number;
}

std::optional<QDateTime> dateFromEpochSeconds(qint64 seconds)
{
    // The bound is checked on seconds before multiplying, so seconds * 1000 stays inside the date
    // range and cannot overflow qint64.
    if (seconds > kMaxEpochMs / 1000 || seconds < -kMaxEpochMs / 1000)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

std::optional<qint64> seriesRowToMillis(const std::optional<QDateTime> &time)
{
    // An absent or invalid time is written as null in a row.
    if (!time || !time->isValid())
        return std::nullopt;
    return time->toMSecsSinceEpoch();
}

std::optional<QDateTime> millisToDate(const QJsonValue &value)
{
    if (!isWholeNumber(value))
        return std::nullopt;
    // The cast is exact, since isWholeNumber limits the value to 2^53; the range check then keeps
    // it within ±8.64e15 ms.
    const qint64 ms = static_cast<qint64>(value.toDouble());
    if (ms > kMaxEpochMs || ms < -kMaxEpochMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// --- records --------------------------------------------------------------------------

Movie Movie::copyWith(const Changes &c) const
{
    // Only fields set in the changes replace the copy's values. An unset field keeps its old
    // value, so this cannot clear a field.
    Movie m = *this;
    if (c.durationSecs)
        m.durationSecs = c.durationSecs;
    if (c.genre)
        m.genre = c.genre;
    if (c.plot)
        m.plot = c.plot;
    if (c.releaseDate)
        m.releaseDate = c.releaseDate;
    if (c.tmdbId)
        m.tmdbId = c.tmdbId;
    if (c.year)
        m.year = c.year;
    return m;
}

namespace {
template <typename T>
QJsonValue orNull(const std::optional<T> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
// qint64 gets its own overload and is converted to double explicitly, the form in which QJsonValue
// holds numbers.
QJsonValue orNull(const std::optional<qint64> &v)
{
    return v ? QJsonValue(static_cast<double>(*v)) : QJsonValue(QJsonValue::Null);
}
} // namespace

QJsonArray Movie::toRow() const
{
    // Only the extension is stored, because fromRow rebuilds the url from the connection, the id
    // and the extension. For example, ".../42.mkv" stores "mkv".
    const int dot = url.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? url : url.mid(dot + 1);
    // The positions are the row format that fromRow reads back; adult is stored as 1 or 0.
    return QJsonArray{id,
                      name,
                      extension,
                      orNull(year),
                      orNull(tmdbId),
                      orNull(plot),
                      orNull(poster),
                      orNull(categoryId),
                      orNull(seriesRowToMillis(added)),
                      orNull(seriesRowToMillis(releaseDate)),
                      orNull(rating),
                      orNull(genre),
                      orNull(durationSecs),
                      adult ? 1 : 0};
}

// --- compact rows ------------------------------------------------------------------------

namespace {

bool isAbsent(const QJsonValue &v)
{
    // Null and undefined both count as absent.
    return v.isNull() || v.isUndefined();
}

// A whole number that fits an int (ids and years); a larger one is a damaged row, not a cast.
std::optional<int> rowInt(const QJsonValue &v)
{
    return isWholeNumber(v) ? exactWhole<int>(v.toDouble()) : std::nullopt;
}

bool readOptionalInt(const QJsonValue &v, std::optional<int> &out)
{
    // Fails only for a present value of the wrong kind; an absent one leaves out untouched and
    // succeeds.
    if (isAbsent(v))
        return true;
    const std::optional<int> n = rowInt(v);
    if (!n)
        return false;
    out = *n;
    return true;
}

bool readOptionalText(const QJsonValue &v, std::optional<QString> &out)
{
    if (isAbsent(v))
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

template <typename R>
std::optional<R> rowFailure(QString *error, int position, const char *what)
{
    // position is 1-based, so a bad value at index 1 is reported as "Wert 2".
    if (error)
        *error = QStringLiteral("Zeile: Wert %1 ist kein %2").arg(position).arg(QLatin1String(what));
    return std::nullopt;
}

} // namespace

std::optional<Movie> Movie::fromRow(const QJsonArray &row, const SourceConnection &connection, QString *error)
{
    auto fail = [&](int position, const char *what) { return rowFailure<Movie>(error, position, what); };
    // A short row names the first missing position: a 12-element row reports value 13.
    if (row.size() < 14)
        return fail(row.size() + 1, "Wert");
    auto optInt = [&](int i, std::optional<int> &out) { return readOptionalInt(row.at(i), out); };
    auto optText = [&](int i, std::optional<QString> &out) { return readOptionalText(row.at(i), out); };

    Movie m;
    const std::optional<int> id = rowInt(row.at(0));
    if (!id)
        return fail(1, "ganze Zahl");
    m.id = *id;
    if (!row.at(1).isString())
        return fail(2, "Text");
    m.name = row.at(1).toString();
    if (!row.at(2).isString())
        return fail(3, "Text");
    const QString extension = row.at(2).toString();
    if (!optInt(3, m.year))
        return fail(4, "ganze Zahl");
    if (!optInt(4, m.tmdbId))
        return fail(5, "ganze Zahl");
    if (!optText(5, m.plot))
        return fail(6, "Text");
    if (!optText(6, m.poster))
        return fail(7, "Text");
    if (!optText(7, m.categoryId))
        return fail(8, "Text");
    // Times are read only from whole numbers; a huge one is outside the range of a date.
    for (int i : {8, 9}) {
        const QJsonValue v = row.at(i);
        // Only a whole number outside the date range fails the row. Any other non-date, such as a
        // string, just leaves the date empty.
        if (isWholeNumber(v) && !millisToDate(v))
            return fail(i + 1, "Datum im gültigen Bereich");
    }
    m.added = millisToDate(row.at(8));
    m.releaseDate = millisToDate(row.at(9));
    const QJsonValue rating = row.at(10);
    // Rating accepts any JSON number, fractions included, unlike the int positions.
    if (!rating.isNull() && !rating.isUndefined()) {
        if (!rating.isDouble())
            return fail(11, "Zahl");
        m.rating = rating.toDouble();
    }
    if (!optText(11, m.genre))
        return fail(12, "Text");
    if (!optInt(12, m.durationSecs))
        return fail(13, "ganze Zahl");
    // Only exactly 1 marks a movie adult; 0, null, true or 2 do not.
    m.adult = isWholeNumber(row.at(13)) && row.at(13).toDouble() == 1.0;
    // The url is built from the connection passed in, so the same row yields addresses for
    // whichever server and credentials that connection holds.
    m.url = xtreamMovieUrl(connection, m.id, extension);
    return m;
}

qint64 Series::lastModifiedSecs() const
{
    bool ok = false;
    const qint64 n = lastModified.trimmed().toLongLong(&ok);
    // Text that does not parse as a whole number, empty text included, counts as 0.
    return ok ? n : 0;
}

QJsonArray Series::toRow() const
{
    return QJsonArray{id,
                      name,
                      orNull(year),
                      orNull(cover),
                      orNull(plot),
                      orNull(categoryId),
                      orNull(rating),
                      orNull(seriesRowToMillis(storedDate)),
                      orNull(genre),
                      lastModified};
}

std::optional<Series> Series::fromRow(const QJsonArray &row, QString *error)
{
    auto fail = [&](int position, const char *what) { return rowFailure<Series>(error, position, what); };
    if (row.size() < 10)
        return fail(row.size() + 1, "Wert");
    auto optText = [&](int i, std::optional<QString> &out) { return readOptionalText(row.at(i), out); };
    Series s;
    const std::optional<int> id = rowInt(row.at(0));
    if (!id)
        return fail(1, "ganze Zahl");
    s.id = *id;
    if (!row.at(1).isString())
        return fail(2, "Text");
    s.name = row.at(1).toString();
    if (!readOptionalInt(row.at(2), s.year))
        return fail(3, "ganze Zahl");
    if (!optText(3, s.cover))
        return fail(4, "Text");
    if (!optText(4, s.plot))
        return fail(5, "Text");
    if (!optText(5, s.categoryId))
        return fail(6, "Text");
    const QJsonValue rating = row.at(6);
    if (!rating.isNull() && !rating.isUndefined()) {
        if (!rating.isDouble())
            return fail(7, "Zahl");
        s.rating = rating.toDouble();
    }
    // The same date rule as for movies: only an out-of-range whole number fails the row.
    if (isWholeNumber(row.at(7)) && !millisToDate(row.at(7)))
        return fail(8, "Datum im gültigen Bereich");
    s.storedDate = millisToDate(row.at(7));
    if (!optText(8, s.genre))
        return fail(9, "Text");
    // lastModified is required text, so null fails the row, unlike the optional fields.
    if (!row.at(9).isString())
        return fail(10, "Text");
    s.lastModified = row.at(9).toString();
    return s;
}

// --- stream addresses -----------------------------------------------------------------

QString streamPathSegment(const QString &text)
{
    // Every character outside the unreserved set is percent-encoded, so a user "a/b" becomes
    // "a%2Fb" and cannot add a path level.
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    // "." and ".." are left alone by percent-encoding but name other folders in a path.
    if (encoded == QLatin1String(".") || encoded == QLatin1String(".."))
        encoded.replace(QLatin1Char('.'), QLatin1String("%2E"));
    return encoded;
}

namespace {
QString streamUrl(const SourceConnection &c, const char *kind, qint64 id, const QString &extension)
{
    return xtreamStreamBase(c, kind) + QString::number(id) + QLatin1Char('.') + extension;
}
} // namespace

QString xtreamStreamBase(const SourceConnection &c, const char *kind)
{
    // Forms server/kind/user/password/ with both credentials encoded; the trailing slash lets the
    // id follow directly.
    return c.server + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/') + streamPathSegment(c.user)
        + QLatin1Char('/') + streamPathSegment(c.password) + QLatin1Char('/');
}

QString xtreamLiveUrl(const SourceConnection &c, qint64 streamId)
{
    return streamUrl(c, "live", streamId, QStringLiteral("ts"));
}

QString xtreamMovieUrl(const SourceConnection &c, qint64 streamId, const QString &extension)
{
    return streamUrl(c, "movie", streamId, extension);
}

QString xtreamEpisodeUrl(const SourceConnection &c, qint64 episodeId, const QString &extension)
{
    return streamUrl(c, "series", episodeId, extension);
}

QString timeshiftUrl(const SourceConnection &c, int minutes, const QDateTime &start, qint64 streamId)
{
    const QDate d = start.date();
    const QTime t = start.time();
    // Zero-pads to two digits, so 7 becomes "07".
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // The start is written as year-month-day:hour-minute, taken from start's own date and time
    // without any zone conversion.
    const QString when = QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-')
        + two(d.day()) + QLatin1Char(':') + two(t.hour()) + QLatin1Char('-') + two(t.minute());
    // A duration of zero or less is sent as 1 minute.
    return c.server + QStringLiteral("/timeshift/") + streamPathSegment(c.user) + QLatin1Char('/')
        + streamPathSegment(c.password) + QLatin1Char('/') + QString::number(minutes <= 0 ? 1 : minutes)
        + QLatin1Char('/') + when + QLatin1Char('/') + QString::number(streamId) + QStringLiteral(".ts");
}
