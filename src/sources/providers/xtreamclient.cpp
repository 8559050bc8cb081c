/*
 * Implements the Xtream client: each API call becomes a player_api.php query that carries username
 * and password, waits for the optional request cap, and goes through host failover, which may
 * rewrite its base address. Connection failures are retried with growing delays before the call
 * moves on to another of the line's addresses; any other failure goes straight back to the caller.
 * Whole lists are decoded off the calling thread by the decoder each list passes in, and an empty
 * category list gets one delayed second request. For connections of other kinds, lists go to a
 * source built by a factory registered per kind, while movie details and account information come
 * back as empty successes. Pure readers for the movie-info and account-info replies and a
 * process-wide release-date hook sit alongside.
 */
#include "sources/providers/xtreamclient.h"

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

// Factories keyed by the int value of a SourceKind, filled by setOtherSourceFactory and read by
// otherSource; a function-local static, so it exists on first use.
QHash<int, OtherSourceFactory> &factories()
{
    static QHash<int, OtherSourceFactory> f;
    return f;
}

// Hook that completeMovie calls with a movie id and the release date read for it; empty until
// setReleaseDateRecorder sets it, and then nothing is called.
std::function<void(int, const std::optional<QDateTime> &)> &releaseDateRecorder()
{
    static std::function<void(int, const std::optional<QDateTime> &)> r;
    return r;
}

// Only these errors lead onFailure to retry and to switch addresses; for example a Network error
// that arrived with status 503 is handed back unchanged.
bool isConnectionFailure(const HttpResponse &r)
{
    // Nothing came back from the address: refused, no connection in time, or a network
    // error before any status (host not found, connection reset while connecting).
    return r.error == HttpError::Refused || r.error == HttpError::ConnectTimeout
        || (r.error == HttpError::Network && r.status == 0);
}

// A value whose text is a decimal integer, without blanks around it.
std::optional<int> decimalOf(const QString &text)
{
    bool ok = false;
    // The whole text must be an optional sign and digits, so "12 " or "1.5" give none; toInt can
    // still fail after a match, e.g. "99999999999" overflows int and gives none.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

// A string member gives its text; a missing or null member gives none and still succeeds; a
// number, bool, array or object fails and names the key in `error`. `out` is cleared first, so a
// failure leaves it empty.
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

void setOtherSourceFactory(SourceKind kind, OtherSourceFactory factory)
{
    factories().insert(int(kind), std::move(factory));
}

void setReleaseDateRecorder(std::function<void(int, const std::optional<QDateTime> &)> recorder)
{
    releaseDateRecorder() = std::move(recorder);
}

// Parse time is total minus network time, and text size is shown in MB with one decimal: 3145728
// characters give "3.0".
QString catalogueLoadLine(const QString &what, int items, qint64 rawChars, qint64 networkMs, qint64 totalMs)
{
    return QStringLiteral("LADEN %1: %2 Eintraege, %3 MB Text, Netz %4ms, Zerlegen %5ms")
        .arg(what)
        .arg(items)
        .arg(QString::number(double(rawChars) / 1048576.0, 'f', 1))
        .arg(networkMs)
        .arg(totalMs - networkMs);
}

// --- movie information --------------------------------------------------------------

ProviderResult<QJsonObject> decodeMovieInfoReply(const QByteArray &body)
{
    using R = ProviderResult<QJsonObject>;
    JsonTree tree;
    // An empty body is read as "{}", so it gives an empty object instead of a malformed-JSON
    // failure.
    ProviderJson reader(body.isEmpty() ? QByteArray("{}") : body);
    const ProviderJson::Top top = reader.read(tree);
    if (top == ProviderJson::Top::Malformed)
        return R::failure(ProviderError::badReply(QStringLiteral("Filmdaten: kein JSON: ") + reader.errorText()));
    // Valid JSON that is not an object, such as an array, also yields an empty object rather than
    // a failure.
    return R::success(top == ProviderJson::Top::Object ? tree.toJsonValue(tree.root()).toObject() : QJsonObject());
}

ProviderResult<MovieInfoReading> readMovieInfo(const QJsonObject &reply, const Movie &movie)
{
    using R = ProviderResult<MovieInfoReading>;
    MovieInfoReading reading;
    const QJsonValue infoValue = reply.value(QLatin1String("info"));
    // Without an "info" object the movie comes back unchanged and releaseDateGiven stays false.
    if (!infoValue.isObject()) {
        reading.movie = movie;
        return R::success(reading);
    }
    const QJsonObject info = infoValue.toObject();
    std::optional<QString> released, releaseAlt, plot, description, genre, duration;
    QString error;
    // A non-text value in any of the six fields fails the whole reading, even when the other
    // fields are usable.
    if (!optionalJsonText(info, "releasedate", released, &error) || !optionalJsonText(info, "release_date", releaseAlt, &error)
        || !optionalJsonText(info, "plot", plot, &error) || !optionalJsonText(info, "description", description, &error)
        || !optionalJsonText(info, "genre", genre, &error) || !optionalJsonText(info, "duration", duration, &error))
        return R::failure(ProviderError::badReply(QStringLiteral("Filmdaten: ") + error));
    Movie::Changes c;
    // "releasedate" wins whenever it is present, even as an empty string, in which case
    // "release_date" is not consulted and no date is taken.
    const QString dateText = (released ? *released : releaseAlt.value_or(QString())).trimmed();
    if (!dateText.isEmpty()) {
        c.releaseDate = parseDateOrNull(QJsonValue(dateText));
        // Set whenever the text is non-empty, even if parsing yields no date, so the recorder can
        // be handed an empty date.
        reading.releaseDateGiven = true;
        reading.releaseDate = c.releaseDate;
    }
    // "plot" wins over "description" in the same way as the two date fields.
    const QString p = (plot ? *plot : description.value_or(QString())).trimmed();
    if (!p.isEmpty())
        c.plot = p;
    const QString g = genre.value_or(QString()).trimmed();
    if (!g.isEmpty())
        c.genre = g;
    // tmdbId and year already on the movie win over the reply; otherwise the year comes from the
    // parsed release date.
    c.tmdbId = movie.tmdbId ? movie.tmdbId : asIntOrNull(info.value(QLatin1String("tmdb_id")));
    c.year = movie.year ? movie.year : (c.releaseDate ? std::optional<int>(c.releaseDate->date().year()) : std::nullopt);
    c.durationSecs = asIntOrNull(info.value(QLatin1String("duration_secs")));
    // "duration_secs" is preferred; only without it is the "duration" text parsed as hours,
    // minutes and seconds.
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
    // An empty body becomes "{}"; malformed JSON fails, while valid JSON without a "user_info"
    // object gives a default info as success.
    ProviderJson reader(body.isEmpty() ? QByteArray("{}") : body);
    const ProviderJson::Top top = reader.read(t);
    if (top == ProviderJson::Top::Malformed)
        return R::failure(ProviderError::badReply(QStringLiteral("Kontodaten: kein JSON: ") + reader.errorText()));
    ProviderAccountInfo info;
    const JsonTree::Id u = top == ProviderJson::Top::Object ? t.member(t.root(), "user_info") : JsonTree::kNone;
    if (!t.isObject(u))
        return R::success(info);
    static constexpr std::string_view keys[] = {"exp_date", "status", "is_trial", "active_cons", "max_connections"};
    JsonTree::Id f[std::size(keys)];
    // Looks up all five keys in one call; f[i] holds the member for keys[i], or none.
    t.members(u, keys, f);
    std::optional<qint64> seconds;
    // exp_date may be a JSON number, clamped to qint64, or decimal text; any other text leaves no
    // expiry.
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
    // Values below 1 give no expiry: "0" or a negative timestamp leaves `expires` unset.
    if (seconds && *seconds >= 1)
        info.expires = dateFromEpochSeconds(*seconds);
    QString error;
    // A status that textField rejects fails the whole reply, unlike the lenient fields that
    // follow.
    if (!textField(t, f[1], "status", info.status, &error))
        return R::failure(ProviderError::badReply(QStringLiteral("Kontodaten: ") + error));
    // Only the exact text "1" marks a trial; "true" or 1.0 as text do not.
    info.isTrial = jsonValueText(t, f[2]) == QLatin1String("1");
    // Connection counts take a value only from plain decimal text, via decimalOf; anything else
    // leaves them empty.
    info.activeConnections = decimalOf(jsonValueText(t, f[3]));
    info.maxConnections = decimalOf(jsonValueText(t, f[4]));
    return R::success(info);
}

// --- client ---------------------------------------------------------------------------

struct XtreamClient::Call
{
    // transmit appends the path to base; paths containing "player_api" wait for the request cap in
    // send.
    QString path;  // "/player_api.php"
    QString query; // encoded
    // Address the call goes to; set from m_base when the call is made, and replaced by failover
    // rewriting or substitution.
    QString base;
    RequestBudget budget = RequestBudget::catalogue;
    // Number of delayed repeats made so far; onFailure stops repeating at kMaxRetries.
    int retry = 0;
    // Bounded by the host count minus one in substitute, so a call never moves more times than
    // there are other addresses.
    int substitutions = 0; // how often the call moved on to another of the line's addresses
};

// An empty server counts as usable; otherwise QUrl must find a host, so text without a scheme such
// as "host:8080" (read as a scheme) is rejected.
bool XtreamClient::serverUsable(const QString &server)
{
    return server.isEmpty() || !QUrl(server).host().isEmpty();
}

// m_base starts at the configured server and then follows failover; a missing clock falls back to
// the system clock, while failover and cap may stay null.
XtreamClient::XtreamClient(SourceConnection connection, Services services, QObject *parent)
    : QObject(parent),
      m_connection(std::move(connection)),
      m_base(m_connection.server),
      m_clock(services.clock ? services.clock : Clock::system()),
      m_failover(services.failover),
      m_cap(services.cap)
{
    HttpClientOptions o;
    o.connectTimeoutMs = kConnectTimeoutMs;
    o.receiveTimeoutMs = kReceiveTimeoutMs;
    o.defaultHeaders.append({QByteArrayLiteral("User-Agent"), QByteArray(kUserAgent)});
    // Parented to this object, so it is deleted together with the client.
    m_http = new HttpClient(o, m_clock, this);
}

XtreamClient::~XtreamClient() = default;

QList<QPair<QString, QString>> XtreamClient::authParams() const
{
    return {{QStringLiteral("username"), m_connection.user}, {QStringLiteral("password"), m_connection.password}};
}

QString XtreamClient::timeshiftUrl(int minutes, const QDateTime &start, qint64 streamId) const
{
    return ::timeshiftUrl(m_connection, minutes, start, streamId);
}

// Username and password come first, then the given keys, each name and value percent-encoded. A
// Canceled response carrying the cap-refusal marker text becomes capRefused; any other failure is
// built from the response.
QFuture<ProviderResult<QByteArray>> XtreamClient::apiGet(const QList<QPair<QString, QString>> &keys,
                                                         RequestBudget budget)
{
    auto promise = startedPromise<ProviderResult<QByteArray>>();
    QStringList parts;
    for (const auto &kv : authParams() + keys)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(kv.first) + '=' + QUrl::toPercentEncoding(kv.second));
    auto call = std::make_shared<Call>();
    call->path = QStringLiteral("/player_api.php");
    call->query = parts.join(QLatin1Char('&'));
    call->base = m_base;
    call->budget = budget;
    send(call, [promise](HttpResponse r) {
        if (r.ok())
            fulfil(promise, ProviderResult<QByteArray>::success(std::move(r.body)));
        else if (r.error == HttpError::Canceled && r.errorText == QLatin1String(ProviderError::kCapRefusedText))
            fulfil(promise, ProviderResult<QByteArray>::failure(ProviderError::capRefused()));
        else
            fulfil(promise, ProviderResult<QByteArray>::failure(ProviderError::fromResponse(r)));
    });
    return promise->future();
}

void XtreamClient::send(std::shared_ptr<Call> call, Done done)
{
    // When failover rewrites the base, m_base moves too, so later calls start from the rewritten
    // address.
    const QString rewritten = m_failover ? m_failover->rewrite(call->base) : call->base;
    if (rewritten != call->base) {
        call->base = rewritten;
        m_base = rewritten;
    }
    // Only API calls are subject to the cap; other paths are transmitted at once.
    if (!call->path.contains(QLatin1String("player_api"))) {
        transmit(call, done);
        return;
    }
    QPointer<XtreamClient> self(this);
    // Without a cap the call proceeds as if allowed; the QPointer drops the result when the client
    // is gone by the time the cap answers.
    whenFinished(m_cap ? m_cap->acquire(call->budget) : QtFuture::makeReadyFuture(true), this, [self, call, done](bool allowed) {
        if (!self)
            return;
        if (!allowed) {
            // Refusal is reported as a Canceled response with the marker text that apiGet
            // recognises; it is not a connection failure, so it is neither retried nor moved.
            HttpResponse refused;
            refused.error = HttpError::Canceled;
            refused.errorText = QString::fromUtf8(ProviderError::kCapRefusedText);
            done(refused);
            return;
        }
        self->transmit(call, done);
    });
}

void XtreamClient::transmit(std::shared_ptr<Call> call, Done done)
{
    QUrl url(call->base + call->path);
    url.setQuery(call->query, QUrl::StrictMode);
    // A missing host fails at once with NotAllowed and no request; that error is not a connection
    // failure, so no retry follows.
    if (call->base.isEmpty() || url.host().isEmpty()) {
        HttpResponse r;
        r.error = HttpError::NotAllowed;
        r.errorText = QStringLiteral("keine Serveradresse");
        done(r);
        return;
    }
    QPointer<XtreamClient> self(this);
    whenFinished(m_http->get(url), this, [self, call, done](HttpResponse r) {
        if (!self)
            return;
        // A body cut short can reach us as a success; the announced length tells.
        bool lengthOk = false;
        // With Content-Length 1000 and a 600-byte body the reply becomes a Network error; its
        // status stays as received, so if that status is non-zero the error is returned, not
        // retried.
        const qint64 announced = r.header("Content-Length").toLongLong(&lengthOk);
        if (r.ok() && lengthOk && r.body.size() < announced) {
            r.error = HttpError::Network;
            r.errorText = QStringLiteral("Antwort unvollständig (%1 von %2 Bytes)").arg(r.body.size()).arg(announced);
        }
        if (r.ok()) {
            // Success is reported to failover only for paths that do not start with "http".
            if (!call->path.startsWith(QLatin1String("http")) && self->m_failover)
                self->m_failover->reportSuccess(call->base);
            done(std::move(r));
            return;
        }
        self->onFailure(call, r, done);
    });
}

void XtreamClient::onFailure(std::shared_ptr<Call> call, const HttpResponse &failure, Done done)
{
    // Errors other than connection failures, such as HTTP error statuses, go straight back to the
    // caller.
    if (!isConnectionFailure(failure)) {
        done(failure);
        return;
    }
    if (call->retry < kMaxRetries) {
        const int r = call->retry;
        QPointer<XtreamClient> self(this);
        // Delay grows linearly with the attempt: the first repeat waits one kRetryStepMs, the
        // second two.
        m_clock->singleShot(qint64(r + 1) * kRetryStepMs, this, [self, call, r, done] {
            // The repeat is a copy with a higher retry count; its own failures pass through
            // onFailure again, and a final failure is handed to substitute with the original
            // call's counts.
            auto again = std::make_shared<Call>(*call);
            again->retry = r + 1;
            self->send(again, [self, call, done](HttpResponse second) {
                if (!self)
                    return;
                if (second.ok())
                    done(std::move(second));
                else
                    self->substitute(call, second, done);
            });
        });
        return;
    }
    substitute(call, failure, done);
}

void XtreamClient::substitute(std::shared_ptr<Call> call, const HttpResponse &failure, Done done)
{
    const int addresses = int(m_connection.hosts.size());
    // Moving needs failover and at least two addresses, and is capped at addresses minus one
    // moves: three hosts allow two moves.
    if (m_failover && addresses >= 2 && call->substitutions < addresses - 1) {
        // Reporting the failure lets failover name the next address; none or an empty one ends the
        // attempt with the original failure.
        const std::optional<QString> next = m_failover->reportFailure(call->base);
        if (next && !next->isEmpty()) {
            auto moved = std::make_shared<Call>(*call);
            moved->substitutions = call->substitutions + 1;
            // The retry count resets so the new address gets its own delayed repeats; m_base moves
            // so later calls start there.
            moved->retry = 0;
            moved->base = *next;
            m_base = *next;
            QPointer<XtreamClient> self(this);
            const QString address = *next;
            send(moved, [self, address, done](HttpResponse r) {
                if (self && r.ok())
                    self->m_failover->reportSuccess(address);
                done(std::move(r));
            });
            return;
        }
    }
    done(failure);
}

std::shared_ptr<OtherCatalogueSource> XtreamClient::otherSource() const
{
    // Media library, then portal, then playlist: the first kind that applies.
    for (SourceKind kind : {SourceKind::ard, SourceKind::stalker, SourceKind::m3u}) {
        if (m_connection.kind != kind)
            continue;
        // Returns null for a kind that has no registered factory, and the loop returns null for
        // any kind not listed.
        const auto f = factories().value(int(kind));
        return f ? f(m_connection) : nullptr;
    }
    return nullptr;
}

// --- lists ----------------------------------------------------------------------------

namespace {
template <typename T>
QFuture<ProviderResult<T>> notAvailable(const QString &what)
{
    return readyFuture(ProviderResult<T>::failure(ProviderError::notAvailable(what)));
}
// Matches by substring: "get_live_categories" gives "live", "get_series" gives "series", anything
// else gives "vod".
QString sectionOfAction(const QString &action)
{
    if (action.contains(QLatin1String("live")))
        return QStringLiteral("live");
    if (action.contains(QLatin1String("series")))
        return QStringLiteral("series");
    return QStringLiteral("vod");
}
} // namespace

QFuture<ProviderResult<QList<Category>>> XtreamClient::categories(const QString &action)
{
    const QString section = sectionOfAction(action);
    // Other source kinds receive the section name, not the Xtream action.
    if (m_connection.kind != SourceKind::xtream) {
        const auto source = otherSource();
        return source ? source->categories(section) : notAvailable<QList<Category>>(QStringLiteral("Kategorien"));
    }
    auto promise = startedPromise<ProviderResult<QList<Category>>>();
    fetchCategories(action, false, promise);
    return promise->future();
}

void XtreamClient::fetchCategories(const QString &action, bool second,
                                   std::shared_ptr<QPromise<ProviderResult<QList<Category>>>> promise)
{
    QPointer<XtreamClient> self(this);
    whenFinished(apiGet({{QStringLiteral("action"), action}}), this,
                 [self, action, second, promise](const ProviderResult<QByteArray> &r) {
        if (!r.ok()) {
            fulfil(promise, ProviderResult<QList<Category>>::failure(r.error));
            return;
        }
        auto list = decodeCategoryList(r.value);
        // A decode failure or a non-empty list is final; only an empty list gets the single
        // delayed second request, and a second empty list fails with noCategories.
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

QFuture<ProviderResult<QList<Category>>> XtreamClient::liveCategories() { return categories(QStringLiteral("get_live_categories")); }
QFuture<ProviderResult<QList<Category>>> XtreamClient::vodCategories() { return categories(QStringLiteral("get_vod_categories")); }
QFuture<ProviderResult<QList<Category>>> XtreamClient::seriesCategories() { return categories(QStringLiteral("get_series_categories")); }

// A category id narrows the request; hidden categories are dropped only for the whole list, and
// keepFavourites adds channel ids to keep. Credentials go into the job so the decoder works
// without the client.
template <typename T>
QFuture<ProviderResult<QList<T>>> XtreamClient::loadList(const QString &action, const QString &section,
                                                         const std::optional<QString> &categoryId, const QString &what,
                                                         DecodedList<T> (*decoder)(CatalogueParseJob &&),
                                                         bool keepFavourites)
{
    using R = ProviderResult<QList<T>>;
    auto promise = startedPromise<R>();
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    QList<QPair<QString, QString>> keys{{QStringLiteral("action"), action}};
    if (categoryId)
        keys.append({QStringLiteral("category_id"), *categoryId});
    CatalogueParseJob job;
    if (!categoryId)
        job.hiddenCategories = hiddenCategoryIds(section);
    if (keepFavourites)
        job.keepIds = keepChannelIds();
    job.server = m_connection.server;
    job.user = m_connection.user;
    job.password = m_connection.password;
    // Only whole-list loads write the timing line to the log.
    const bool logLoad = !categoryId;
    whenFinished(apiGet(keys), this, [this, promise, stopwatch, job, decoder, what, logLoad](const ProviderResult<QByteArray> &r) mutable {
        if (!r.ok()) {
            fulfil(promise, R::failure(r.error));
            return;
        }
        const qint64 networkMs = stopwatch->elapsed();
        // An empty body is decoded as an empty array, so it yields an empty list instead of a
        // parse error.
        job.rawText = r.value.isEmpty() ? QByteArray("[]") : r.value;
        // The job goes to the decoder whole, so the reply's memory is freed there, not here.
        whenFinished(QtConcurrent::run([decoder, job = std::move(job)]() mutable { return decoder(std::move(job)); }), this,
                     [promise, stopwatch, networkMs, what, logLoad](const DecodedList<T> &decoded) {
            // A non-empty decoder error fails the load with a message that names the list being
            // loaded.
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

QFuture<ProviderResult<QList<Channel>>> XtreamClient::liveStreams(const std::optional<QString> &categoryId)
{
    if (m_connection.kind != SourceKind::xtream) {
        const auto source = otherSource();
        return source ? source->liveChannels() : notAvailable<QList<Channel>>(QStringLiteral("Sender"));
    }
    return loadList<Channel>(QStringLiteral("get_live_streams"), QStringLiteral("live"), categoryId,
                             QStringLiteral("Sender"), &decodeXtreamChannels, true);
}

QFuture<ProviderResult<QList<Movie>>> XtreamClient::vodStreams(const std::optional<QString> &categoryId)
{
    if (m_connection.kind != SourceKind::xtream) {
        const auto source = otherSource();
        if (!source)
            return notAvailable<QList<Movie>>(QStringLiteral("Filme"));
        auto promise = startedPromise<ProviderResult<QList<Movie>>>();
        // Other kinds load every movie from their source and filter by category here; a failure
        // passes through unfiltered.
        whenFinished(source->movies(), this, [promise, categoryId](ProviderResult<QList<Movie>> r) {
            if (r.ok())
                r.value = filterMoviesByCategory(r.value, categoryId);
            fulfil(promise, r);
        });
        return promise->future();
    }
    return loadList<Movie>(QStringLiteral("get_vod_streams"), QStringLiteral("vod"), categoryId,
                           QStringLiteral("Filme"), &decodeXtreamMovies, false);
}

QFuture<ProviderResult<QList<Series>>> XtreamClient::series(const std::optional<QString> &categoryId)
{
    if (m_connection.kind != SourceKind::xtream) {
        const auto source = otherSource();
        if (!source)
            return notAvailable<QList<Series>>(QStringLiteral("Serien"));
        auto promise = startedPromise<ProviderResult<QList<Series>>>();
        whenFinished(source->series(), this, [promise, categoryId](ProviderResult<QList<Series>> r) {
            if (r.ok())
                r.value = filterSeriesByCategory(r.value, categoryId);
            fulfil(promise, r);
        });
        return promise->future();
    }
    return loadList<Series>(QStringLiteral("get_series"), QStringLiteral("series"), categoryId,
                            QStringLiteral("Serien"), &decodeXtreamSeries, false);
}

// --- details --------------------------------------------------------------------------

QFuture<ProviderResult<SeriesInfo>> XtreamClient::seriesInfo(int seriesId)
{
    using R = ProviderResult<SeriesInfo>;
    auto promise = startedPromise<R>();
    if (m_connection.kind != SourceKind::xtream) {
        const auto source = otherSource();
        if (!source)
            return notAvailable<SeriesInfo>(QStringLiteral("Folgen"));
        whenFinished(source->episodes(seriesId), this, [promise](const ProviderResult<QList<Episode>> &r) {
            if (!r.ok()) {
                fulfil(promise, R::failure(r.error));
                return;
            }
            SeriesInfo info;
            // Episodes are grouped by their season number into the seasons map, in the order the
            // source gave them.
            for (const Episode &e : r.value)
                info.seasons[e.season].append(e);
            fulfil(promise, R::success(info));
        });
        return promise->future();
    }
    // A copy of the connection goes into the callback, so decodeSeriesInfo does not read client
    // state.
    const SourceConnection connection = m_connection;
    whenFinished(apiGet({{QStringLiteral("action"), QStringLiteral("get_series_info")},
                         {QStringLiteral("series_id"), QString::number(seriesId)}}),
                 this, [promise, connection](const ProviderResult<QByteArray> &r) {
        fulfil(promise, r.ok() ? decodeSeriesInfo(r.value, connection) : R::failure(r.error));
    });
    return promise->future();
}

QFuture<ProviderResult<QJsonObject>> XtreamClient::movieInfo(int movieId)
{
    using R = ProviderResult<QJsonObject>;
    // Other kinds get an empty object, so completeMovie returns their movie unchanged.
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

QFuture<ProviderResult<Movie>> XtreamClient::completeMovie(const Movie &movie)
{
    using R = ProviderResult<Movie>;
    if (m_connection.kind != SourceKind::xtream)
        return readyFuture(R::success(movie));
    auto promise = startedPromise<R>();
    whenFinished(movieInfo(movie.id), this, [promise, movie](const ProviderResult<QJsonObject> &r) {
        if (!r.ok()) {
            fulfil(promise, R::failure(r.error));
            return;
        }
        const auto read = readMovieInfo(r.value, movie);
        if (!read.ok()) {
            fulfil(promise, R::failure(read.error));
            return;
        }
        // The recorder is called only when the reply held a non-empty date text and a recorder has
        // been set.
        if (read.value.releaseDateGiven && releaseDateRecorder())
            releaseDateRecorder()(movie.id, read.value.releaseDate);
        fulfil(promise, R::success(read.value.movie));
    });
    return promise->future();
}

QFuture<ProviderResult<ProviderAccountInfo>> XtreamClient::accountInfo()
{
    using R = ProviderResult<ProviderAccountInfo>;
    if (m_connection.kind != SourceKind::xtream)
        return readyFuture(R::success(ProviderAccountInfo()));
    auto promise = startedPromise<R>();
    // No keys besides username and password; the reply to this bare query is read as account
    // information.
    whenFinished(apiGet({}), this, [promise](const ProviderResult<QByteArray> &r) {
        fulfil(promise, r.ok() ? decodeAccountInfo(r.value) : R::failure(r.error));
    });
    return promise->future();
}
