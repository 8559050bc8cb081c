/*
 * Queries a station directory over a list of mirror servers. Each search builds a path and query
 * with searchPath and encodeComponent and hands it to query, which answers from a per-path cache
 * or walks the mirrors in order through tryMirror until one answer parses into at least one
 * station. Id look-ups go through query one id at a time, and play reports walk the mirrors
 * through clickFrom until one replies ok. Each shared promise is held by the pending callbacks, so
 * it lives until the walk finishes it.
 */
#include "media/radio/radiodirectory.h"

#include "core/futures.h"
#include "core/httpclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>

namespace {

// One client serves every mirror: no cookies, and the class's connect and receive limits.
HttpClientOptions directoryOptions()
{
    HttpClientOptions o;
    o.defaultHeaders = {{"User-Agent", "Telvar/1.0"}};
    o.connectTimeoutMs = RadioDirectory::kConnectTimeoutMs;
    o.receiveTimeoutMs = RadioDirectory::kReceiveTimeoutMs;
    o.cookieJar = false;
    return o;
}

// Example: field "tag", value "jazz" and limit 150 give a search with tag=jazz, broken stations
// hidden, the most clicked first and limit=150. The value is encoded first, so a "&" in it cannot
// start a new parameter.
QString searchPath(const char *field, const QString &value, int limit)
{
    return QStringLiteral("/json/stations/search?%1=%2&hidebroken=true&order=clickcount&reverse=true&limit=%3")
        .arg(QLatin1String(field), RadioDirectory::encodeComponent(value))
        .arg(limit);
}

// The usable stations of one answer; empty when the answer is no array or an element holds
// a key of the wrong type (the whole answer then counts as failed).
QList<RadioStation> stationsOf(const HttpResponse &reply)
{
    if (!reply.ok())
        return {};
    // A blank body reads as an empty array, which gives an empty list, and tryMirror moves on from
    // an empty list just as it does from a failed reply.
    const QByteArray body = reply.body.trimmed().isEmpty() ? QByteArray("[]") : reply.body;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<RadioStation> out;
    for (const QJsonValue &element : doc.array()) {
        QString typeError;
        std::optional<RadioStation> s = RadioStation::fromJson(element, &typeError);
        // One wrongly typed key discards the whole answer, while elements that are no objects or
        // lack an id, name or http address come back as none without an error and are only
        // skipped.
        if (!typeError.isEmpty())
            return {};
        if (s)
            out.append(*s);
    }
    return out;
}

} // namespace

QList<QUrl> RadioDirectory::defaultMirrors()
{
    return {QUrl(QStringLiteral("https://de1.api.radio-browser.info")),
            QUrl(QStringLiteral("https://fi1.api.radio-browser.info")),
            QUrl(QStringLiteral("https://all.api.radio-browser.info"))};
}

QString RadioDirectory::publicAddress()
{
    return QStringLiteral("https://www.radio-browser.info");
}

RadioDirectory::RadioDirectory(QList<QUrl> mirrors, Clock *clock, QObject *parent)
    : QObject(parent), m_mirrors(std::move(mirrors)), m_http(new HttpClient(directoryOptions(), clock, this))
{
}

RadioDirectory::~RadioDirectory() = default;

// Example: "rock & roll" gives "rock+%26+roll", and "ü" becomes its two UTF-8 bytes "%C3%BC",
// upper-cased by toUpper.
QString RadioDirectory::encodeComponent(const QString &value)
{
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    QString out;
    for (const char c : value.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || kept.contains(c))
            out.append(QLatin1Char(c));
        else if (u == ' ')
            out.append(QLatin1Char('+'));
        else
            out.append(QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}

QUrl RadioDirectory::urlFor(int mirror, const QString &pathAndQuery) const
{
    // Trailing slashes are cut so that a base given with one does not produce a doubled slash
    // before the path.
    QString base = m_mirrors.at(mirror).toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Tolerant mode keeps the "+" and the percent escapes exactly as encoded.
    return QUrl(base + pathAndQuery, QUrl::TolerantMode);
}

QFuture<QList<RadioStation>> RadioDirectory::byTag(const QString &tag)
{
    return query(searchPath("tag", tag, kTagLimit));
}

QFuture<QList<RadioStation>> RadioDirectory::byCountry(const QString &countryCode)
{
    return query(searchPath("countrycode", countryCode, kCountryLimit));
}

QFuture<QList<RadioStation>> RadioDirectory::byName(const QString &text)
{
    return query(searchPath("name", text, kNameLimit));
}

// The cache key is the whole path and query, so the same search with another limit is a separate
// entry; a hit comes back as an already finished future.
QFuture<QList<RadioStation>> RadioDirectory::query(const QString &pathAndQuery)
{
    const auto cached = m_cache.constFind(pathAndQuery);
    if (cached != m_cache.constEnd())
        return readyFuture(*cached);
    auto promise = std::make_shared<QPromise<QList<RadioStation>>>();
    promise->start();
    QFuture<QList<RadioStation>> f = promise->future();
    tryMirror(0, pathAndQuery, promise);
    return f;
}

void RadioDirectory::tryMirror(int mirror, QString path, std::shared_ptr<QPromise<QList<RadioStation>>> promise)
{
    // Past the last mirror the search ends with an empty list that is not cached, so the next
    // identical call asks the mirrors again; an empty mirror list ends here at once.
    if (mirror >= m_mirrors.size()) {
        promise->addResult(QList<RadioStation>());
        promise->finish();
        return;
    }
    whenFinished(m_http->get(urlFor(mirror, path)), this, [this, mirror, path, promise](const HttpResponse &reply) {
        const QList<RadioStation> stations = stationsOf(reply);
        if (stations.isEmpty()) {
            tryMirror(mirror + 1, path, promise);
            return;
        }
        m_cache.insert(path, stations);
        promise->addResult(stations);
        promise->finish();
    });
}

QFuture<QList<RadioStation>> RadioDirectory::byUuid(const QStringList &ids)
{
    auto job = std::make_shared<UuidLookup>();
    job->pending = ids.mid(0, kMaxUuidLookups);
    job->promise.start();
    QFuture<QList<RadioStation>> f = job->promise.future();
    lookupNext(job);
    return f;
}

void RadioDirectory::lookupNext(std::shared_ptr<UuidLookup> job)
{
    if (job->pending.isEmpty()) {
        job->promise.addResult(job->found);
        job->promise.finish();
        return;
    }
    // Each id goes through query, so it uses the cache and the mirror walk; an id that no mirror
    // knows adds nothing, and the next id starts only after this answer.
    const QString id = job->pending.takeFirst();
    whenFinished(query(QStringLiteral("/json/stations/byuuid/") + encodeComponent(id)), this,
                 [this, job](const QList<RadioStation> &stations) {
                     job->found.append(stations);
                     lookupNext(job);
                 });
}

QFuture<void> RadioDirectory::countClick(const QString &stationId)
{
    if (stationId.isEmpty())
        return readyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> f = promise->future();
    clickFrom(0, QStringLiteral("/json/url/") + encodeComponent(stationId), promise);
    return f;
}

void RadioDirectory::clickFrom(int mirror, QString path, std::shared_ptr<QPromise<void>> promise)
{
    if (mirror >= m_mirrors.size()) {
        promise->finish();
        return;
    }
    // Only the reply status counts; after the last mirror fails the future still completes, with
    // no sign of the failure.
    whenFinished(m_http->get(urlFor(mirror, path)), this, [this, mirror, path, promise](const HttpResponse &reply) {
        if (reply.ok())
            promise->finish();
        else
            clickFrom(mirror + 1, path, promise);
    });
}
