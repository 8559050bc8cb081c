#include "core/httpclient.h"

#include "core/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslError>

#include <algorithm>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QHttp1Configuration>
#endif

namespace {

// Stores nothing and hands out nothing.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isJsonType(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type == "application/json" || type.endsWith("+json") || type == "text/json";
}

// Everything one request needs while it runs.
struct Flight
{
    QPromise<HttpResponse> promise;
    QNetworkReply *reply = nullptr;
    ClockTimer *connectTimer = nullptr;
    ClockTimer *receiveTimer = nullptr;
    HttpError forced = HttpError::None; // set by our own abort
    QString forcedText;
    bool tlsFailed = false;
    QString tlsText;
    int redirects = 0;
    QUrl currentUrl;
    QByteArray body; // what has arrived so far
    bool finishedSeen = false;
    bool drainQueued = false;
    bool completed = false;
};

// At most this much of a body is copied out of the reply in one go; the rest waits for the
// next turn of the event loop, so a body that arrives faster than it is taken never holds
// the thread for long.
constexpr qint64 kSlice = 256 * 1024;

// Moves up to a slice of what the reply holds into the body. The body grows geometrically
// (a realloc, which for large blocks moves no bytes), with room after it for readers that
// look past the end.
void takeArrived(Flight &f, QNetworkReply *reply)
{
    if (!reply->isOpen())
        return;
    const qint64 available = std::min(reply->bytesAvailable(), kSlice);
    if (available <= 0)
        return;
    const qsizetype old = f.body.size();
    const qsizetype wanted = old + qsizetype(available) + HttpClientOptions::kBodyRoom;
    if (f.body.capacity() < wanted)
        f.body.reserve(std::max(wanted, f.body.capacity() + f.body.capacity() / 2));
    f.body.resize(old + qsizetype(available));
    const qint64 got = reply->read(f.body.data() + old, available);
    f.body.resize(old + qsizetype(std::max<qint64>(got, 0)));
}

void complete(const std::shared_ptr<Flight> &flight, QNetworkReply *reply, bool decodeJson)
{
    flight->completed = true;
    HttpResponse r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        r.headers.append(pair);
    if (flight->body.capacity() - flight->body.size() < HttpClientOptions::kBodyRoom)
        flight->body.reserve(flight->body.size() + HttpClientOptions::kBodyRoom);
    r.body = std::move(flight->body);
    r.finalUrl = reply->url();
    r.redirects = flight->redirects;
    const QNetworkReply::NetworkError e = reply->error();
    r.errorText = reply->errorString();
    if (flight->forced != HttpError::None) {
        r.error = flight->forced;
        r.errorText = flight->forcedText;
    } else if (flight->tlsFailed || e == QNetworkReply::SslHandshakeFailedError) {
        r.error = HttpError::Tls;
        if (!flight->tlsText.isEmpty())
            r.errorText = flight->tlsText;
    } else if (e == QNetworkReply::ConnectionRefusedError) {
        r.error = HttpError::Refused;
    } else if (e == QNetworkReply::TooManyRedirectsError || e == QNetworkReply::InsecureRedirectError) {
        r.error = HttpError::Redirect;
    } else if (e == QNetworkReply::TimeoutError) {
        r.error = r.status > 0 ? HttpError::ReceiveTimeout : HttpError::ConnectTimeout;
    } else if (e == QNetworkReply::OperationCanceledError) {
        r.error = HttpError::Canceled;
    } else if (r.status > 0 && (r.status < 200 || r.status > 299)) {
        r.error = HttpError::Status;
    } else if (e != QNetworkReply::NoError) {
        r.error = HttpError::Network;
    } else if (r.status == 0 && reply->url().scheme().startsWith(QLatin1String("http"))) {
        r.error = HttpError::Network;
    }
    if (r.error == HttpError::None)
        r.errorText.clear();
    if (decodeJson && isJsonType(r.header("Content-Type"))) {
        QJsonParseError pe{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &pe);
        if (pe.error == QJsonParseError::NoError) {
            r.isJson = true;
            r.json = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        }
    }
    flight->reply = nullptr;
    reply->deleteLater();
    flight->promise.addResult(std::move(r));
    flight->promise.finish();
}

void drain(const std::shared_ptr<Flight> &flight, QNetworkReply *reply, bool decodeJson);

// The next slice is taken on a later turn of the event loop (events posted while posted
// events are handled wait for the next turn), so other work runs between two slices.
void scheduleDrain(const std::shared_ptr<Flight> &flight, QNetworkReply *reply, bool decodeJson)
{
    if (flight->drainQueued || flight->completed)
        return;
    flight->drainQueued = true;
    std::weak_ptr<Flight> weak = flight;
    QMetaObject::invokeMethod(
        reply,
        [weak, reply, decodeJson] {
            if (auto f = weak.lock()) {
                f->drainQueued = false;
                drain(f, reply, decodeJson);
            }
        },
        Qt::QueuedConnection);
}

// Takes one slice of what arrived; with more waiting, the next one later. Once the reply
// has finished and nothing is left, the answer goes out.
void drain(const std::shared_ptr<Flight> &flight, QNetworkReply *reply, bool decodeJson)
{
    if (flight->completed)
        return;
    takeArrived(*flight, reply);
    if (reply->isOpen() && reply->bytesAvailable() > 0)
        scheduleDrain(flight, reply, decodeJson);
    else if (flight->finishedSeen)
        complete(flight, reply, decodeJson);
}
} // namespace

QString httpErrorName(HttpError error)
{
    switch (error) {
    case HttpError::None: return QStringLiteral("ok");
    case HttpError::Refused: return QStringLiteral("abgewiesen");
    case HttpError::ConnectTimeout: return QStringLiteral("Verbindungszeit überschritten");
    case HttpError::ReceiveTimeout: return QStringLiteral("Antwortzeit überschritten");
    case HttpError::Tls: return QStringLiteral("Zertifikat abgelehnt");
    case HttpError::Status: return QStringLiteral("Status");
    case HttpError::Redirect: return QStringLiteral("Weiterleitung abgelehnt");
    case HttpError::NotAllowed: return QStringLiteral("nicht erlaubt");
    case HttpError::Network: return QStringLiteral("Netzfehler");
    case HttpError::Canceled: return QStringLiteral("abgebrochen");
    }
    return QString();
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpClient::HttpClient(HttpClientOptions options, Clock *clock, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(clock ? clock : Clock::system())
{
}

HttpClient::~HttpClient() = default;

QNetworkAccessManager *HttpClient::manager()
{
    // One pool per client, made on first use.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setAutoDeleteReplies(false);
        if (!m_options.cookieJar)
            m_manager->setCookieJar(new NoCookieJar(m_manager));
    }
    return m_manager;
}

QFuture<HttpResponse> HttpClient::get(const QUrl &url)
{
    HttpRequest r;
    r.url = url;
    return send(r);
}

QFuture<HttpResponse> HttpClient::post(const QUrl &url, const QByteArray &body)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = body;
    return send(r);
}

QFuture<HttpResponse> HttpClient::send(const HttpRequest &request)
{
    auto flight = std::make_shared<Flight>();
    flight->promise.start();
    QFuture<HttpResponse> future = flight->promise.future();
    flight->currentUrl = request.url;

    QNetworkRequest nr(request.url);
    for (const auto &h : m_options.defaultHeaders)
        nr.setRawHeader(h.first, h.second);
    for (const auto &h : request.headers)
        nr.setRawHeader(h.first, h.second);
    nr.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                    HttpClientOptions::kIdleConnectionSeconds);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QHttp1Configuration h1;
    h1.setNumberOfConnectionsPerHost(HttpClientOptions::kConnectionsPerHost);
    nr.setHttp1Configuration(h1);
#endif
    // Qt's own policies decide; its user-verified policy repeats requests in Qt 6.4 and is
    // not used. A refused redirect ends as InsecureRedirectError, too many as
    // TooManyRedirectsError.
    switch (m_options.maxRedirects <= 0 ? HttpClientOptions::RedirectRule::Never : m_options.redirectRule) {
    case HttpClientOptions::RedirectRule::Never:
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        break;
    case HttpClientOptions::RedirectRule::NoDowngrade:
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        break;
    case HttpClientOptions::RedirectRule::SameOrigin:
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        break;
    case HttpClientOptions::RedirectRule::SameOriginHttps:
        // Only https requests are sent under this rule, so the same origin is https as well.
        if (request.url.scheme() != QLatin1String("https"))
            nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        else
            nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        break;
    }
    if (m_options.maxRedirects > 0)
        nr.setMaximumRedirectsAllowed(m_options.maxRedirects);
    if (m_options.pinnedRoots) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Replacing the list also stops Qt from loading the system's roots on demand.
        ssl.setCaCertificates(*m_options.pinnedRoots);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        nr.setSslConfiguration(ssl);
    }

    QNetworkReply *reply = request.body.isEmpty() && request.method == "GET"
        ? manager()->get(nr)
        : manager()->sendCustomRequest(nr, request.method, request.body);
    flight->reply = reply;

    const int connectMs = request.connectTimeoutMs.value_or(m_options.connectTimeoutMs);
    const int receiveMs = request.receiveTimeoutMs.value_or(m_options.receiveTimeoutMs);
    std::weak_ptr<Flight> weak = flight;
    auto abortWith = [weak](HttpError kind, const QString &text) {
        if (auto f = weak.lock()) {
            if (f->forced == HttpError::None) {
                f->forced = kind;
                f->forcedText = text;
            }
            if (f->reply)
                f->reply->abort();
        }
    };

    flight->connectTimer = m_clock->createTimer(reply);
    flight->connectTimer->setSingleShot(true);
    flight->receiveTimer = m_clock->createTimer(reply);
    flight->receiveTimer->setSingleShot(true);
    connect(flight->connectTimer, &ClockTimer::timeout, reply, [abortWith, connectMs] {
        abortWith(HttpError::ConnectTimeout, QStringLiteral("keine Verbindung nach %1 ms").arg(connectMs));
    });
    connect(flight->receiveTimer, &ClockTimer::timeout, reply, [abortWith, receiveMs] {
        abortWith(HttpError::ReceiveTimeout, QStringLiteral("keine Antwort nach %1 ms").arg(receiveMs));
    });
    auto armConnect = [weak, connectMs] {
        if (auto f = weak.lock()) {
            f->receiveTimer->stop();
            if (connectMs > 0)
                f->connectTimer->start(connectMs);
        }
    };
    auto activity = [weak, receiveMs] {
        if (auto f = weak.lock()) {
            f->connectTimer->stop();
            if (receiveMs > 0)
                f->receiveTimer->start(receiveMs);
        }
    };
    armConnect();
    connect(reply, &QNetworkReply::requestSent, reply, activity);
    connect(reply, &QNetworkReply::metaDataChanged, reply, activity);
    connect(reply, &QNetworkReply::readyRead, reply, activity);
    connect(reply, &QNetworkReply::downloadProgress, reply, activity);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, reply] {
        // A body whose length is announced gets its room at once (within reason: the
        // announcement is the server's word).
        if (auto f = weak.lock()) {
            bool ok = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && length > 0 && f->body.isEmpty())
                f->body.reserve(qsizetype(std::min(length, HttpClientOptions::kMaxReservedBody)) + HttpClientOptions::kBodyRoom);
        }
    });


    connect(reply, &QNetworkReply::sslErrors, reply, [weak](const QList<QSslError> &errors) {
        // Never ignored: a certificate that does not chain to a trusted root ends the request.
        if (auto f = weak.lock()) {
            f->tlsFailed = true;
            QStringList texts;
            for (const QSslError &e : errors)
                texts << e.errorString();
            f->tlsText = texts.join(QStringLiteral("; "));
        }
    });

    connect(reply, &QNetworkReply::redirected, reply, [weak, armConnect](const QUrl &target) {
        if (auto f = weak.lock()) {
            ++f->redirects;
            f->currentUrl = f->currentUrl.resolved(target);
            f->body = QByteArray(); // only the last hop's body is the answer
            armConnect(); // a new connection may be needed for the next hop
        }
    });

    const bool decodeJson = m_options.decodeJson;
    connect(reply, &QNetworkReply::readyRead, this, [weak, reply, decodeJson] {
        if (auto f = weak.lock())
            scheduleDrain(f, reply, decodeJson);
    });
    connect(reply, &QNetworkReply::finished, this, [flight, reply, decodeJson] {
        flight->connectTimer->stop();
        flight->receiveTimer->stop();
        flight->finishedSeen = true;
        drain(flight, reply, decodeJson);
    });
    return future;
}
