/*
 * Builds, stores and describes the start page's new-arrival boards. FeedItem holds either a series
 * or a movie; whenever a series is set, it wins. toMap/fromMap turn an item into short-keyed JSON
 * and back, and BoardCache saves such arrays next to a settings fingerprint and a write time.
 * KidsScope decides what a kids profile may see. BoardWalk runs through the movies and then the
 * series in chunks through repeated step calls, keeping recent items with covers, and result
 * returns them newest first. The remaining functions build the continue list, the display texts
 * and the new-arrivals summary.
 */
#include "home/startboards.h"

#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/safename.h"
#include "l10n/l.h"
#include "profiles/history.h"
#include "profiles/kidsfilter.h"
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"
#include "vod/movielist.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>

namespace {
// Turns the profile's window, given in hours, into milliseconds.
constexpr qint64 kHourMs = 3600000;

// These overloads write an empty optional as JSON null, so toMap always emits every key, and
// fromMap's readers treat null as absent.
QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue orNull(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue orNull(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// A whole number, also when JSON wrote it as 12.0; none for anything else.
std::optional<qint64> wholeOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // This rejects fractions by round-tripping through an integer. For example, 12.5 becomes 12,
    // then 12.0, which differs from 12.5, so no value is returned, while 12.0 passes.
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

// Reads an optional field; false when it has the wrong type.
bool optText(const QJsonObject &m, const char *key, std::optional<QString> &out)
{
    // Absent and null both count as success and leave `out` untouched. A value of the wrong type
    // makes the caller reject the whole map.
    const QJsonValue v = m.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}
bool optInt(const QJsonObject &m, const char *key, std::optional<int> &out)
{
    const QJsonValue v = m.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    const auto n = wholeOf(v);
    if (!n)
        return false;
    out = int(*n);
    return true;
}
bool optNumber(const QJsonObject &m, const char *key, std::optional<double> &out)
{
    const QJsonValue v = m.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    // Unlike optInt, this accepts any JSON number, fractions included, which suits ratings.
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

QString joined(const QStringList &ids)
{
    return ids.join(QLatin1Char(','));
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QString FeedItem::key() const
{
    // The prefix keeps the two kinds apart, so a series with id 42 gets the key "s42" and a movie
    // with id 42 gets "v42".
    return (isSeries() ? QStringLiteral("s") : QStringLiteral("v")) + QString::number(id());
}

int FeedItem::id() const
{
    // The series is checked before the movie. An item holding neither gives id 0 and an empty
    // title.
    return series ? series->id : movie ? movie->id : 0;
}

QString FeedItem::title() const
{
    return series ? series->name : movie ? movie->name : QString();
}

QString FeedItem::cover() const
{
    // A series shows its cover and a movie its poster. A missing image becomes an empty string.
    const std::optional<QString> c = series ? series->cover : movie ? movie->poster : std::nullopt;
    return c.value_or(QString());
}

std::optional<QString> FeedItem::plot() const
{
    return series ? series->plot : movie ? movie->plot : std::nullopt;
}

QString boardExtension(const QString &url)
{
    // The whole extension is kept ("mpegts" too), so a cached board rebuilds a working
    // address; what follows the last dot is no extension when it is empty or a path.
    const int dot = url.lastIndexOf(QLatin1Char('.'));
    const QString tail = dot < 0 ? QString() : url.mid(dot + 1);
    // For example, "…/7.mkv" gives "mkv". A tail such as "b/c" after a dot in the path, or one
    // with a query, no dot at all, or a tail longer than 16 characters falls back to "mp4".
    if (tail.isEmpty() || tail.contains(QLatin1Char('/')) || tail.contains(QLatin1Char('?')) || tail.size() > 16)
        return QStringLiteral("mp4");
    return tail;
}

// A movie stores only its file extension under "x", not its address; fromMap rebuilds the address
// from the connection. The "art" key tells "s" (series) apart from "f" (movie).
QJsonObject FeedItem::toMap() const
{
    if (series) {
        const Series &s = *series;
        return QJsonObject{{QStringLiteral("art"), QStringLiteral("s")},
                           {QStringLiteral("id"), s.id},
                           {QStringLiteral("t"), s.name},
                           {QStringLiteral("j"), orNull(s.year)},
                           {QStringLiteral("p"), orNull(s.plot)},
                           {QStringLiteral("c"), orNull(s.cover)},
                           {QStringLiteral("k"), orNull(s.categoryId)},
                           {QStringLiteral("r"), orNull(s.rating)},
                           {QStringLiteral("g"), orNull(s.genre)},
                           {QStringLiteral("m"), s.lastModified}};
    }
    // An item holding neither a series nor a movie is written as a default-constructed movie.
    const Movie m = movie.value_or(Movie{});
    return QJsonObject{{QStringLiteral("art"), QStringLiteral("f")},
                       {QStringLiteral("id"), m.id},
                       {QStringLiteral("t"), m.name},
                       {QStringLiteral("j"), orNull(m.year)},
                       {QStringLiteral("tmdb"), orNull(m.tmdbId)},
                       {QStringLiteral("p"), orNull(m.plot)},
                       {QStringLiteral("c"), orNull(m.poster)},
                       {QStringLiteral("k"), orNull(m.categoryId)},
                       {QStringLiteral("neu"), m.added ? QJsonValue(double(m.added->toMSecsSinceEpoch()))
                                                       : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("r"), orNull(m.rating)},
                       {QStringLiteral("g"), orNull(m.genre)},
                       {QStringLiteral("d"), orNull(m.durationSecs)},
                       {QStringLiteral("a18"), m.adult},
                       {QStringLiteral("x"), boardExtension(m.url)}};
}

std::optional<FeedItem> FeedItem::fromMap(const QJsonObject &map, const SourceConnection &connection)
{
    const auto id = wholeOf(map.value(QStringLiteral("id")));
    const QJsonValue title = map.value(QStringLiteral("t"));
    // The id must be a whole number that fits in an int, and the title must be a string. Otherwise
    // the entry is dropped.
    if (!id || *id < INT_MIN || *id > INT_MAX || !title.isString())
        return std::nullopt;
    FeedItem out;
    // Any "art" other than "s", including a missing one, is read as a movie, which then also
    // requires an "x" string.
    if (map.value(QStringLiteral("art")).toString() == QLatin1String("s")) {
        Series s;
        s.id = int(*id);
        s.name = title.toString();
        std::optional<QString> modified;
        // A single field of the wrong type rejects the whole series, so a partly damaged cache
        // entry is never half-filled.
        if (!optInt(map, "j", s.year) || !optText(map, "c", s.cover) || !optText(map, "p", s.plot)
            || !optText(map, "k", s.categoryId) || !optNumber(map, "r", s.rating) || !optText(map, "g", s.genre)
            || !optText(map, "m", modified))
            return std::nullopt;
        s.lastModified = modified.value_or(QString());
        out.series = s;
        return out;
    }
    const QJsonValue extension = map.value(QStringLiteral("x"));
    if (!extension.isString())
        return std::nullopt;
    Movie m;
    m.id = int(*id);
    m.name = title.toString();
    // The address is rebuilt against the connection passed in, so cached boards follow the current
    // server rather than the one they were written with.
    m.url = xtreamMovieUrl(connection, m.id, extension.toString());
    const QJsonValue added = map.value(QStringLiteral("neu"));
    // A null or missing "neu" leaves `added` empty. A fractional or non-numeric value rejects the
    // movie.
    if (!added.isNull() && !added.isUndefined()) {
        const auto ms = wholeOf(added);
        if (!ms)
            return std::nullopt;
        m.added = QDateTime::fromMSecsSinceEpoch(*ms, QTimeZone::utc());
    }
    const QJsonValue adult = map.value(QStringLiteral("a18"));
    // "a18" may be missing or null, which reads as false, but any other non-bool value rejects the
    // movie.
    if (!adult.isUndefined() && !adult.isNull() && !adult.isBool())
        return std::nullopt;
    m.adult = adult.toBool(false);
    if (!optInt(map, "j", m.year) || !optInt(map, "tmdb", m.tmdbId) || !optText(map, "p", m.plot)
        || !optText(map, "c", m.poster) || !optText(map, "k", m.categoryId) || !optNumber(map, "r", m.rating)
        || !optText(map, "g", m.genre) || !optInt(map, "d", m.durationSecs))
        return std::nullopt;
    out.movie = m;
    return out;
}

qint64 newArrivalsWindowMs(const Profile &profile)
{
    // Clamps the hours to between 1 and 2160 before multiplying in 64 bits. For example, 0 hours
    // gives 3600000 ms, and 5000 hours is capped at 2160 × 3600000 = 7776000000 ms.
    return qBound(1, profile.newArrivalsHours, 2160) * kHourMs;
}

bool isRecentWithin(qint64 t, qint64 nowMs, qint64 windowMs)
{
    // Zero or negative times, meaning never seen, never count. For example, with now at 10000000
    // and a window of 3600000, t = 7000000 is 3000000 old and counts. A time later than now always
    // counts.
    return t >= 1 && nowMs - t <= windowMs;
}

QString boardFingerprint(const Profile &p)
{
    // Joins every profile setting that shapes the boards with '|', e.g.
    // "24|true|false|a,b||false|12". Changing any of them makes the cached fingerprint mismatch,
    // so the cache is ignored.
    return QStringList{QString::number(p.newArrivalsHours),
                       boolText(p.newArrivalsFilms),
                       boolText(p.newArrivalsSeries),
                       joined(p.newArrivalsFilmCategories),
                       joined(p.newArrivalsSeriesCategories),
                       boolText(p.isKids),
                       QString::number(p.maxAgeRating)}
        .join(QLatin1Char('|'));
}

// --- board cache ---------------------------------------------------------------------------

std::optional<QString> BoardCache::file(ChannelStore &store, const QString &profileId)
{
    // Without a line folder there is no cache file. read then returns none and write returns an
    // already finished future.
    const std::optional<QString> folder = store.lineDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/tafeln_") + safeFileNamePart(profileId) + QStringLiteral(".json");
}

std::optional<BoardCache::Content> BoardCache::read(ChannelStore &store, const QString &profileId,
                                                    const QString &fingerprint)
{
    const std::optional<QString> path = file(store, profileId);
    if (!path)
        return std::nullopt;
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // The stored fingerprint must be a string and equal the current one, or the whole cache is
    // ignored.
    if (o.value(QStringLiteral("merkmal")).toString() != fingerprint || !o.value(QStringLiteral("merkmal")).isString())
        return std::nullopt;
    const auto stand = wholeOf(o.value(QStringLiteral("stand")));
    const QJsonValue boards = o.value(QStringLiteral("tafeln"));
    // Only the write time and the array's type are checked here. The entries themselves are left
    // for fromMap to validate one by one.
    if (!stand || !boards.isArray())
        return std::nullopt;
    return Content{*stand, boards.toArray()};
}

QFuture<void> BoardCache::write(ChannelStore &store, const QString &profileId, const QString &fingerprint,
                                const QJsonArray &maps, qint64 nowMs)
{
    const std::optional<QString> path = file(store, profileId);
    if (!path)
        return readyFuture();
    const QJsonObject o{{QStringLiteral("merkmal"), fingerprint},
                        {QStringLiteral("stand"), double(nowMs)},
                        {QStringLiteral("tafeln"), maps}};
    // The write is queued and its result is thrown away, so callers only learn when it has
    // finished, not whether it succeeded.
    return writeFileQueued(*path, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)))
        .then([](const WriteResult &) {});
}

// --- kids rule -------------------------------------------------------------------------------

namespace {
bool categoryAllowed(const Profile &profile, const QString &section, const std::optional<QString> &id,
                     const QHash<QString, Category> &known)
{
    // Profiles that are not kids profiles see every category. A kids profile rejects items that
    // have no category id.
    if (!profile.isKids)
        return true;
    if (!id)
        return false;
    // An id missing from `known` yields a default Category. Setting its id afterwards still lets
    // the kids rule judge it by id.
    Category c = known.value(*id);
    c.id = *id;
    return kids::isCategoryAllowed(profile, section, c);
}

std::optional<int> known(std::optional<int> rating)
{
    // Negative stored ratings count as unknown, the same as no rating at all.
    return rating && *rating >= 0 ? rating : std::nullopt;
}
} // namespace

bool KidsScope::movieAllowed(const Movie &movie) const
{
    if (!profile.isKids)
        return true;
    // The checks run from cheapest to costliest: the adult flag and name first, then the category,
    // then the age rating. The first failure decides the result.
    if (movie.adult || isAdultName(movie.name))
        return false;
    if (!categoryAllowed(profile, QStringLiteral("vod"), movie.categoryId, vodCategories))
        return false;
    // Without film facts, every rating is looked up in FilmFacts::none().
    const FilmFacts &f = facts ? *facts : FilmFacts::none();
    return kids::isRatingAllowed(profile, known(f.ageRating(movie.id)));
}

bool KidsScope::seriesAllowed(const Series &series) const
{
    if (!profile.isKids)
        return true;
    // Series carry no adult flag, so only the name check applies here.
    if (isAdultName(series.name))
        return false;
    if (!categoryAllowed(profile, QStringLiteral("series"), series.categoryId, seriesCategories))
        return false;
    const FilmFacts &f = facts ? *facts : FilmFacts::none();
    return kids::isRatingAllowed(profile, known(f.seriesAgeRating(series.id)));
}

// --- board walk ------------------------------------------------------------------------------

BoardWalk::BoardWalk(KidsScope scope, QList<Movie> movies, QList<Series> series, const NewItemsStore &newItems,
                     qint64 nowMs)
    : m_scope(std::move(scope)), m_movies(std::move(movies)), m_series(std::move(series)), m_newItems(newItems),
      m_now(nowMs), m_window(newArrivalsWindowMs(m_scope.profile))
{
}

// Looks at up to `count` entries of the movies followed by the series, as one sequence, and
// resumes where the last call stopped. It returns true while entries remain, so callers repeat it
// and then call result.
bool BoardWalk::step(int count)
{
    const Profile &p = m_scope.profile;
    // The category sets are rebuilt on every call. An empty set means every category qualifies.
    const QSet<QString> movieCats(p.newArrivalsFilmCategories.begin(), p.newArrivalsFilmCategories.end());
    const QSet<QString> seriesCats(p.newArrivalsSeriesCategories.begin(), p.newArrivalsSeriesCategories.end());
    const qsizetype total = m_movies.size() + m_series.size();
    // m_next advances in the loop header, so each `continue` still moves past the rejected entry.
    for (int n = 0; n < count && m_next < total; ++n, ++m_next) {
        if (m_next < m_movies.size()) {
            const Movie &m = m_movies.at(m_next);
            // Adult movies are skipped here for every profile, not only for kids.
            if (!m.poster || m.poster->isEmpty() || m.adult)
                continue;
            if (!movieCats.isEmpty() && (!m.categoryId || !movieCats.contains(*m.categoryId)))
                continue;
            if (!m_scope.movieAllowed(m))
                continue;
            const qint64 t = m_newItems.movieFirstSeen(m.id);
            if (!isRecentWithin(t, m_now, m_window))
                continue;
            FeedItem item;
            item.movie = m;
            // A movie sorts by its added date when it has one and otherwise by its first-seen
            // time. A series below always sorts by first-seen time.
            m_kept.append({m.added ? m.added->toMSecsSinceEpoch() : t, item});
        } else {
            const Series &s = m_series.at(m_next - m_movies.size());
            if (!s.cover || s.cover->isEmpty())
                continue;
            if (!seriesCats.isEmpty() && (!s.categoryId || !seriesCats.contains(*s.categoryId)))
                continue;
            if (!m_scope.seriesAllowed(s))
                continue;
            const qint64 t = m_newItems.firstSeen(s.id);
            if (!isRecentWithin(t, m_now, m_window))
                continue;
            FeedItem item;
            item.series = s;
            m_kept.append({t, item});
        }
    }
    return m_next < total;
}

QList<FeedItem> BoardWalk::result() const
{
    QList<Kept> kept = m_kept;
    // The stable sort puts the newest first, and equal times keep walk order, so movies come
    // before series. Then only kMaxBoards items are kept.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.time > b.time; });
    QList<FeedItem> out;
    for (qsizetype i = 0; i < kept.size() && i < kMaxBoards; ++i)
        out.append(kept.at(i).item);
    return out;
}

// --- continue candidates -------------------------------------------------------------------

QList<ContinueItem> continueCandidates(const QList<QPair<qint64, SeriesProgress>> &series,
                                       const QList<QPair<qint64, ResumePoint>> &movies)
{
    // Deleted entries are dropped. Movies get season and episode 0.
    QList<ContinueItem> out;
    for (const auto &[id, p] : series)
        if (!p.del)
            out.append({true, id, p.pos, p.season, p.episodeNum, p.at});
    for (const auto &[id, p] : movies)
        if (!p.del)
            out.append({false, id, p.pos, 0, 0, p.at});
    // Sorts the most recent first. At equal times a series comes before a movie, and within the
    // same kind the lower id comes first.
    std::stable_sort(out.begin(), out.end(), [](const ContinueItem &a, const ContinueItem &b) {
        if (a.at != b.at)
            return a.at > b.at;
        if (a.isSeries == b.isSeries)
            return a.id < b.id;
        return a.isSeries;
    });
    return out;
}

// --- texts ----------------------------------------------------------------------------------

QString runTimeText(std::optional<int> seconds)
{
    // A missing, zero or negative duration gives an empty text. Under 60 seconds it gives zero
    // minutes.
    if (!seconds || *seconds <= 0)
        return QString();
    const int minutes = *seconds / 60;
    // For example, 5400 s is 90 minutes, so h = 1 and m = 30, which gives the hours-and-minutes
    // text. 7200 s gives h = 2 and m = 0, which gives the hours-only text.
    const int h = minutes / 60, m = minutes % 60;
    const auto l = L::current();
    if (h == 0)
        return l->durationMinutes(m);
    if (m == 0)
        return l->durationHours(h);
    return l->durationHoursMinutes(h, m);
}

QString ratingText(double rating)
{
    // Uses one decimal with a comma as the separator, e.g. 7.46 becomes "7,5".
    return QString::number(rating, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString startHeaderTitle(const HeaderTitleInputs &in)
{
    // The order of precedence is: the brand when rebranded, then the trimmed line name, then a
    // display name that differs from the address (or the brand if that display name is empty), and
    // finally the bare host.
    if (in.rebranded)
        return in.brandName;
    const QString line = in.lineName.trimmed();
    if (!line.isEmpty())
        return line;
    if (in.serverDisplay != in.serverAddress)
        return in.serverDisplay.isEmpty() ? in.brandName : in.serverDisplay;
    // Strips an http or https scheme and cuts at the first colon after position 0, so a port after
    // the host is dropped.
    QString host = in.serverAddress;
    if (host.startsWith(QLatin1String("http://")))
        host = host.mid(7);
    else if (host.startsWith(QLatin1String("https://")))
        host = host.mid(8);
    const int colon = host.indexOf(QLatin1Char(':'));
    if (colon > 0)
        host = host.left(colon);
    return host;
}

QString continueLabelText(const QString &title, bool isSeries, int season, int episode, qint64 positionMs)
{
    QStringList parts{title.trimmed()};
    if (isSeries && season > 0 && episode > 0)
        parts << QStringLiteral("· S%1E%2").arg(season, 2, 10, QLatin1Char('0')).arg(episode, 2, 10, QLatin1Char('0'));
    const auto l = L::current();
    if (positionMs > 0)
        parts << l->fromTime(formatResumeTime(positionMs));
    return l->resumeEpisode(parts.join(QLatin1Char(' ')));
}

// --- new arrivals ---------------------------------------------------------------------------

NewArrivals arrivalsOf(const KidsScope &scope, const QList<Movie> &movies, const std::optional<QList<Series>> &series,
                       const NewItemsStore &newItems, qint64 nowMs)
{
    // The totals count every allowed item, whether or not it is recent or has artwork. Only recent
    // items with a poster or cover enter the lists, capped at NewArrivals::kMax.
    const qint64 window = newArrivalsWindowMs(scope.profile);
    NewArrivals out;
    QList<QPair<qint64, Movie>> newMovies;
    for (const Movie &m : movies) {
        // Adult movies are left out even for profiles that are not kids profiles, unlike series.
        if (m.adult || !scope.movieAllowed(m))
            continue;
        ++out.movieTotal;
        const qint64 t = newItems.movieFirstSeen(m.id);
        if (m.poster && !m.poster->isEmpty() && isRecentWithin(t, nowMs, window))
            newMovies.append({t, m});
    }
    std::stable_sort(newMovies.begin(), newMovies.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = 0; i < newMovies.size() && i < NewArrivals::kMax; ++i)
        out.movies.append(newMovies.at(i).second);
    // When no series list is available, the result carries movies only and seriesTotal stays at
    // zero.
    if (!series)
        return out;
    QList<QPair<qint64, Series>> newSeries;
    QList<Series> pool;
    for (const Series &s : *series) {
        if (!scope.seriesAllowed(s))
            continue;
        ++out.seriesTotal;
        if (!s.cover || s.cover->isEmpty())
            continue;
        pool.append(s);
        const qint64 t = newItems.firstSeen(s.id);
        if (isRecentWithin(t, nowMs, window))
            newSeries.append({t, s});
    }
    std::stable_sort(newSeries.begin(), newSeries.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // When no series is recent, the list falls back to the allowed series with covers, ordered by
    // their last-modified time, newest first.
    if (newSeries.isEmpty()) {
        std::stable_sort(pool.begin(), pool.end(),
                         [](const Series &a, const Series &b) { return a.lastModifiedSecs() > b.lastModifiedSecs(); });
        for (qsizetype i = 0; i < pool.size() && i < NewArrivals::kMax; ++i)
            out.series.append(pool.at(i));
    } else {
        for (qsizetype i = 0; i < newSeries.size() && i < NewArrivals::kMax; ++i)
            out.series.append(newSeries.at(i).second);
    }
    return out;
}
