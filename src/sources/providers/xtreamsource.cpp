/*
 * Serves an Xtream line's catalogue by sending each request through the transport's apiGet and
 * turning the reply into records with free decoder functions. Each public call first checks the
 * connection kind; calls for other kinds get a ready result and send no request. A call hands back
 * a promise's future, and a whenFinished callback fulfils that promise later. Lists go through
 * loadList, which packs a CatalogueParseJob and decodes the reply on a QtConcurrent thread.
 * Categories ask once more after an empty reply, and completeMovie chains movieInfo, readMovieInfo
 * and the release-date recorder.
 */
#include "sources/providers/xtreamsource.h"

#include "core/wholenumbers.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "core/log.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/itemids.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/store/categoryorderstore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// A value whose text is a decimal integer, without blanks around it.
std::optional<int> decimalOf(const QString &text)
{
    // The pattern admits only an optional sign followed by digits, so " 5" and "5.0" give none.
    // toInt then rejects values beyond int's range, so "3000000000" also gives none.
    bool ok = false;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

// out is reset first, so an absent, null or wrongly typed field always leaves it empty. For
// example, "plot": 5 returns false, and the error names "plot".
bool optionalJsonText(const QJsonObject &o, const char *key, std::optional<QString> &out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    out.reset();
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    if (v.isUndefined() || v.isNull())
        return true;
    if (error)
        *error = QStringLiteral("Feld %1 ist kein Text").arg(QLatin1String(key));
    return false;
}

// --- movie information --------------------------------------------------------------

ProviderResult<QJsonObject> decodeMovieInfoReply(const QByteArray &body)
{
    using R = ProviderResult<QJsonObject>;
    JsonTree tree;
    QString error;
    // Only an object reply keeps its contents. A list or scalar top still counts as success and
    // gives an empty object.
    const std::optional<ProviderJson::Top> top = readReplyTree(body, tree, error);
    if (!top)
        return R::failure(ProviderError::badReply(QStringLiteral("Filmdaten: kein JSON: ") + error));
    return R::success(*top == ProviderJson::Top::Object ? tree.toJsonValue(tree.root()).toObject() : QJsonObject());
}

ProviderResult<MovieInfoReading> readMovieInfo(const QJsonObject &reply, const Movie &movie)
{
    using R = ProviderResult<MovieInfoReading>;
    MovieInfoReading reading;
    const QJsonValue infoValue = reply.value(QLatin1String("info"));
    // Without an "info" object, the movie comes back unchanged and releaseDateGiven stays false.
    if (!infoValue.isObject()) {
        reading.movie = movie;
        return R::success(reading);
    }
    const QJsonObject info = infoValue.toObject();
    std::optional<QString> released, releaseAlt, plot, description, genre, duration;
    QString error;
    // The checks short-circuit, so the first field of a wrong type stops the read, and error
    // describes only that field.
    if (!optionalJsonText(info, "releasedate", released, &error) || !optionalJsonText(info, "release_date", releaseAlt, &error)
        || !optionalJsonText(info, "plot", plot, &error) || !optionalJsonText(info, "description", description, &error)
        || !optionalJsonText(info, "genre", genre, &error) || !optionalJsonText(info, "duration", duration, &error))
        return R::failure(ProviderError::badReply(QStringLiteral("Filmdaten: ") + error));
    Movie::Changes c;
    // release_date is used only when releasedate is absent. A releasedate that is present but
    // blank wins and gives no date. A non-blank but unreadable text still sets releaseDateGiven,
    // with whatever parseDateOrNull returns.
    const QString dateText = (released ? *released : releaseAlt.value_or(QString())).trimmed();
    if (!dateText.isEmpty()) {
        c.releaseDate = parseDateOrNull(QJsonValue(dateText));
        reading.releaseDateGiven = true;
        reading.releaseDate = c.releaseDate;
    }
    // description stands in only when plot is absent. A blank plot leaves no plot and does not
    // fall back to description.
    const QString p = (plot ? *plot : description.value_or(QString())).trimmed();
    if (!p.isEmpty())
        c.plot = p;
    const QString g = genre.value_or(QString()).trimmed();
    if (!g.isEmpty())
        c.genre = g;
    // A TMDB id or year already on the movie is kept. The reply fills them only when the movie has
    // none, and the year then comes from the parsed release date.
    c.tmdbId = movie.tmdbId ? movie.tmdbId : asIntOrNull(info.value(QLatin1String("tmdb_id")));
    c.year = movie.year ? movie.year : (c.releaseDate ? std::optional<int>(c.releaseDate->date().year()) : std::nullopt);
    // A numeric duration_secs wins. Only when it is missing or unreadable is the "duration" text
    // read through parseHms.
    c.durationSecs = asIntOrNull(info.value(QLatin1String("duration_secs")));
    if (!c.durationSecs && duration)
        c.durationSecs = parseHms(*duration);
    reading.movie = movie.copyWith(c);
    return R::success(reading);
}

// --- account information --------------------------------------------------------------

ProviderResult<ProviderAccountInfo> decodeAccountInfo(const QByteArray &body)
{
    using R = ProviderResult<ProviderAccountInfo>;
    JsonTree t;
    QString error;
    const std::optional<ProviderJson::Top> top = readReplyTree(body, t, error);
    if (!top)
        return R::failure(ProviderError::badReply(QStringLiteral("Kontodaten: kein JSON: ") + error));
    ProviderAccountInfo info;
    // user_info is looked up only under an object top. Any other top, a missing user_info, or one
    // that is not an object, gives a successful empty info.
    const JsonTree::Id u = *top == ProviderJson::Top::Object ? t.member(t.root(), "user_info") : JsonTree::kNone;
    if (!t.isObject(u))
        return R::success(info);
    static constexpr std::string_view keys[] = {"exp_date", "status", "is_trial", "active_cons", "max_connections"};
    JsonTree::Id f[std::size(keys)];
    // members fills f in the order of keys, so f[0] is exp_date and f[4] is max_connections.
    t.members(u, keys, f);
    std::optional<qint64> seconds;
    // A numeric exp_date is clamped into qint64. A text one counts only when it is a plain
    // decimal. Zero or a negative value leaves expires unset.
    if (t.isNumber(f[0])) {
        seconds = clampedWhole<qint64>(t.number(f[0]));
    } else {
        bool ok = false;
        const QString text = jsonValueText(t, f[0]);
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const qint64 n = decimal.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
        if (ok)
            seconds = n;
    }
    if (seconds && *seconds >= 1)
        info.expires = dateFromEpochSeconds(*seconds);
    if (!textField(t, f[1], "status", info.status, &error))
        return R::failure(ProviderError::badReply(QStringLiteral("Kontodaten: ") + error));
    // isTrial is true only when the value reads exactly "1". Any other text, such as "true", gives
    // false.
    info.isTrial = jsonValueText(t, f[2]) == QLatin1String("1");
    // Connection counts go through decimalOf, so "3" gives 3 while "3.5" or text that is not a
    // number gives none.
    info.activeConnections = decimalOf(jsonValueText(t, f[3]));
    info.maxConnections = decimalOf(jsonValueText(t, f[4]));
    return R::success(info);
}

// --- source ---------------------------------------------------------------------------

bool XtreamSource::serverUsable(const QString &server)
{
    // An empty server is accepted. Text without a scheme and "//" is read by QUrl as a path, so
    // its host is empty and it is rejected.
    return server.isEmpty() || !QUrl(server).host().isEmpty();
}

// The members are initialised in declaration order. m_transport is built from the already-built
// m_connection, and m_clock reads the transport, so it must come after it. The transport is a
// child of this source and goes with it.
XtreamSource::XtreamSource(SourceConnection connection, Services services, QObject *parent)
    : QObject(parent),
      m_connection(std::move(connection)),
      m_transport(new XtreamTransport(m_connection, services.clock, services.failover, services.cap, this)),
      m_clock(m_transport->clock()),
      m_categoryOrder(services.categoryOrder),
      m_releaseDates(std::move(services.releaseDates))
{
}

XtreamSource::~XtreamSource() = default;

QString XtreamSource::baseAddress() const
{
    return m_transport->baseAddress();
}

QList<QPair<QString, QString>> XtreamSource::authParams() const
{
    return m_transport->authParams();
}

QString XtreamSource::timeshiftUrl(int minutes, const QDateTime &start, qint64 streamId) const
{
    return ::timeshiftUrl(m_connection, minutes, start, streamId);
}

QSet<QString> XtreamSource::hiddenCategories(const QString &section) const
{
    // With no category store, nothing is hidden, and whole lists keep every category.
    if (!m_categoryOrder)
        return {};
    const QStringList hidden = m_categoryOrder->hiddenIn(section);
    return QSet<QString>(hidden.cbegin(), hidden.cend());
}

QFuture<ProviderResult<QByteArray>> XtreamSource::apiGet(const QList<QPair<QString, QString>> &keys,
                                                         RequestBudget budget)
{
    return m_transport->apiGet(keys, budget);
}

// --- lists ----------------------------------------------------------------------------

namespace {
template <typename T>
QFuture<ProviderResult<T>> notAvailable(const QString &what)
{
    return readyFuture(ProviderResult<T>::failure(ProviderError::notAvailable(what)));
}
// Any section other than "live" or "series", "vod" included, asks for the VOD categories.
QString categoriesAction(const QString &section)
{
    if (section == QLatin1String("live"))
        return QStringLiteral("get_live_categories");
    if (section == QLatin1String("series"))
        return QStringLiteral("get_series_categories");
    return QStringLiteral("get_vod_categories");
}
} // namespace

QFuture<ProviderResult<QList<Category>>> XtreamSource::categories(const QString &section)
{
    if (m_connection.kind != SourceKind::xtream)
        return notAvailable<QList<Category>>(QStringLiteral("Kategorien"));
    // The same promise is passed on through the retry, so the caller's future spans both requests.
    auto promise = startedPromise<ProviderResult<QList<Category>>>();
    fetchCategories(categoriesAction(section), false, promise);
    return promise->future();
}

// A transport failure, a decode failure or a non-empty list fulfils the promise at once. The first
// empty list schedules one more fetch after kCategoryRetryMs (1200 ms) on m_clock, with second
// set, and an empty second list fails with noCategories.
void XtreamSource::fetchCategories(const QString &action, bool second,
                                   std::shared_ptr<QPromise<ProviderResult<QList<Category>>>> promise)
{
    QPointer<XtreamSource> self(this);
    whenFinished(apiGet({{QStringLiteral("action"), action}}), this,
                 [self, action, second, promise](const ProviderResult<QByteArray> &r) {
        if (!r.ok()) {
            fulfil(promise, ProviderResult<QList<Category>>::failure(r.error));
            return;
        }
        auto list = decodeCategoryList(r.value);
        if (!list.ok() || !list.value.isEmpty()) {
            fulfil(promise, list);
            return;
        }
        if (second) {
            fulfil(promise, ProviderResult<QList<Category>>::failure(ProviderError::noCategories(action)));
            return;
        }
        self->m_clock->singleShot(kCategoryRetryMs, self, [self, action, promise] {
            self->fetchCategories(action, true, promise);
        });
    });
}

template <typename T>
QFuture<ProviderResult<QList<T>>> XtreamSource::loadList(const QString &action, const QString &section,
                                                         const std::optional<QString> &categoryId, const QString &what,
                                                         DecodedList<T> (*decoder)(CatalogueParseJob &&),
                                                         bool keepFavourites)
{
    using R = ProviderResult<QList<T>>;
    auto promise = startedPromise<R>();
    // One shared stopwatch serves both callbacks. networkMs is taken when the reply arrives, and
    // the later elapsed() also includes the decode time.
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    QList<QPair<QString, QString>> keys{{QStringLiteral("action"), action}};
    if (categoryId)
        keys.append({QStringLiteral("category_id"), *categoryId});
    // Hidden categories are filtered only for a whole list, since a single-category request names
    // its category itself. keepIds is filled only when keepFavourites is set, which only
    // liveChannels does.
    CatalogueParseJob job;
    if (!categoryId)
        job.hiddenCategories = hiddenCategories(section);
    if (keepFavourites)
        job.keepIds = keepChannelIds();
    job.server = m_connection.server;
    job.user = m_connection.user;
    job.password = m_connection.password;
    // Only whole lists write a load line.
    const bool logLoad = !categoryId;
    // The lambda is mutable because job is filled with the reply and then moved into the
    // background task, instead of being copied again.
    whenFinished(apiGet(keys), this, [this, promise, stopwatch, job, decoder, what, logLoad](const ProviderResult<QByteArray> &r) mutable {
        if (!r.ok()) {
            fulfil(promise, R::failure(r.error));
            return;
        }
        const qint64 networkMs = stopwatch->elapsed();
        // An empty body is decoded as "[]", so it yields an empty list rather than a decode error.
        job.rawText = r.value.isEmpty() ? QByteArray("[]") : r.value;
        // The job goes to the decoder whole, so the reply's memory is freed there, not here.
        whenFinished(QtConcurrent::run([decoder, job = std::move(job)]() mutable { return decoder(std::move(job)); }), this,
                     [promise, stopwatch, networkMs, what, logLoad](const DecodedList<T> &decoded) {
            // A decoder error becomes a badReply prefixed with the list's name, such as "Filme:
            // …". In that case no load line is logged.
            if (!decoded.error.isEmpty()) {
                fulfil(promise, R::failure(ProviderError::badReply(what + QStringLiteral(": ") + decoded.error)));
                return;
            }
            if (logLoad)
                appendLog(catalogueLoadLine(what, int(decoded.items.size()), decoded.rawChars, networkMs, stopwatch->elapsed()));
            fulfil(promise, R::success(decoded.items));
        });
    });
    return promise->future();
}

QFuture<ProviderResult<QList<Channel>>> XtreamSource::liveChannels(const std::optional<QString> &categoryId)
{
    if (m_connection.kind != SourceKind::xtream)
        return notAvailable<QList<Channel>>(QStringLiteral("Sender"));
    // Only the live list passes keepFavourites as true, so kept channels survive hidden
    // categories.
    return loadList<Channel>(QStringLiteral("get_live_streams"), QStringLiteral("live"), categoryId,
                             QStringLiteral("Sender"), &decodeXtreamChannels, true);
}

QFuture<ProviderResult<QList<Movie>>> XtreamSource::movies(const std::optional<QString> &categoryId)
{
    if (m_connection.kind != SourceKind::xtream)
        return notAvailable<QList<Movie>>(QStringLiteral("Filme"));
    return loadList<Movie>(QStringLiteral("get_vod_streams"), QStringLiteral("vod"), categoryId,
                           QStringLiteral("Filme"), &decodeXtreamMovies, false);
}

QFuture<ProviderResult<QList<Series>>> XtreamSource::series(const std::optional<QString> &categoryId)
{
    if (m_connection.kind != SourceKind::xtream)
        return notAvailable<QList<Series>>(QStringLiteral("Serien"));
    return loadList<Series>(QStringLiteral("get_series"), QStringLiteral("series"), categoryId,
                            QStringLiteral("Serien"), &decodeXtreamSeries, false);
}

// --- details --------------------------------------------------------------------------

QFuture<ProviderResult<SeriesInfo>> XtreamSource::seriesInfo(int seriesId)
{
    using R = ProviderResult<SeriesInfo>;
    if (m_connection.kind != SourceKind::xtream)
        return notAvailable<SeriesInfo>(QStringLiteral("Folgen"));
    auto promise = startedPromise<R>();
    // The connection is copied into the callback, so decoding episodes reads this copy and not the
    // source's members.
    const SourceConnection connection = m_connection;
    whenFinished(apiGet({{QStringLiteral("action"), QStringLiteral("get_series_info")},
                         {QStringLiteral("series_id"), QString::number(seriesId)}}),
                 this, [promise, connection](const ProviderResult<QByteArray> &r) {
        fulfil(promise, r.ok() ? decodeSeriesInfo(r.value, connection) : R::failure(r.error));
    });
    return promise->future();
}

QFuture<ProviderResult<QJsonObject>> XtreamSource::movieInfo(int movieId)
{
    using R = ProviderResult<QJsonObject>;
    // Unlike the list calls, a connection of another kind succeeds here with an empty object.
    if (m_connection.kind != SourceKind::xtream)
        return readyFuture(R::success(QJsonObject()));
    auto promise = startedPromise<R>();
    whenFinished(apiGet({{QStringLiteral("action"), QStringLiteral("get_vod_info")},
                         {QStringLiteral("vod_id"), QString::number(movieId)}}),
                 this, [promise](const ProviderResult<QByteArray> &r) {
        fulfil(promise, r.ok() ? decodeMovieInfoReply(r.value) : R::failure(r.error));
    });
    return promise->future();
}

QFuture<ProviderResult<Movie>> XtreamSource::completeMovie(const Movie &movie)
{
    using R = ProviderResult<Movie>;
    if (m_connection.kind != SourceKind::xtream)
        return readyFuture(R::success(movie));
    auto promise = startedPromise<R>();
    // The recorder is captured as a copy of m_releaseDates, so the callback holds its own function
    // object.
    whenFinished(movieInfo(movie.id), this, [promise, movie, releaseDates = m_releaseDates](const ProviderResult<QJsonObject> &r) {
        if (!r.ok()) {
            fulfil(promise, R::failure(r.error));
            return;
        }
        const auto read = readMovieInfo(r.value, movie);
        if (!read.ok()) {
            fulfil(promise, R::failure(read.error));
            return;
        }
        // The recorder is called whenever the reply named a date, even an unreadable one, and then
        // it receives none. A reply without a date leaves the recorder uncalled.
        if (read.value.releaseDateGiven && releaseDates)
            releaseDates(movie.id, read.value.releaseDate);
        fulfil(promise, R::success(read.value.movie));
    });
    return promise->future();
}

QFuture<ProviderResult<ProviderAccountInfo>> XtreamSource::accountInfo()
{
    using R = ProviderResult<ProviderAccountInfo>;
    if (m_connection.kind != SourceKind::xtream)
        return readyFuture(R::success(ProviderAccountInfo()));
    auto promise = startedPromise<R>();
    // With no keys, only the auth parameters are sent, which asks for the account reply.
    whenFinished(apiGet({}), this, [promise](const ProviderResult<QByteArray> &r) {
        fulfil(promise, r.ok() ? decodeAccountInfo(r.value) : R::failure(r.error));
    });
    return promise->future();
}
