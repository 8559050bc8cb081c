#include "core/httpclient.h"

#include "core/canceltoken.h"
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

#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <utility>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QHttp1Configuration>
#endif

namespace {
constexpr qint64 kSinkReadBufferBytes = 4 * 1024 * 1024;
}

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

// The body is put together off the thread that runs the reply: the reply's pieces are taken
// as they arrive (taking a piece the reply holds whole moves it without copying) and a worker
// appends them to the body, so neither the copy nor the system mapping the body's fresh pages
// on first write holds the client's thread, however large the body.
struct BodyAssembly
{
    QMutex lock;
    QList<QByteArray> pieces; // arrived, not yet in the body
    bool dropBody = false;    // a redirect: what the body holds so far is not the answer
    qint64 announced = -1;    // a length the server announced, for the body's room
    bool working = false;     // a worker is appending
    QByteArray body;          // the worker's while one works, else the client thread's
};

// Takes what waits for the body out of the assembly; called with its lock held.
void takeWaiting(BodyAssembly &a, QList<QByteArray> &pieces, bool &drop, qint64 &announced)
{
    pieces.swap(a.pieces);
    drop = std::exchange(a.dropBody, false);
    announced = std::exchange(a.announced, -1);
}

void applyToBody(QByteArray &body, const QList<QByteArray> &pieces, bool drop, qint64 announced)
{
    if (drop)
        body = QByteArray();
    if (announced > 0 && body.isEmpty())
        body.reserve(qsizetype(std::min(announced, HttpClientOptions::kMaxReservedBody)) + HttpClientOptions::kBodyRoom);
    for (const QByteArray &piece : pieces) {
        // Geometric growth (a realloc, which for large blocks moves no bytes), with room
        // after the body for readers that look past its end.
        const qsizetype wanted = body.size() + piece.size() + HttpClientOptions::kBodyRoom;
        if (body.capacity() < wanted)
            body.reserve(std::max(wanted, body.capacity() + body.capacity() / 2));
        body.append(piece);
    }
}

// The worker: appends what waits until nothing does.
void assemble(const std::shared_ptr<BodyAssembly> &a)
{
    for (;;) {
        QList<QByteArray> pieces;
        bool drop = false;
        qint64 announced = -1;
        {
            const QMutexLocker lock(&a->lock);
            if (a->pieces.isEmpty() && !a->dropBody && a->announced < 0) {
                a->working = false;
                return;
            }
            takeWaiting(*a, pieces, drop, announced);
        }
        applyToBody(a->body, pieces, drop, announced);
    }
}

// Up to this size a body is put together on the client's thread: small answers, which are
// most, then need no worker and no extra turn of the event loop.
constexpr qsizetype kBodyOnClientThread = 256 * 1024;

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
    std::shared_ptr<BodyAssembly> assembly = std::make_shared<BodyAssembly>();
    QFuture<void> assembling; // the worker's current run
    QByteArray firstChunk;    // the body of a request that stops at its first piece
    bool completed = false;
    bool stoppedAtFirstChunk = false; // our own abort after the first piece of the body
    HttpBodySink *sink = nullptr;
    bool sinkOpened = false;

    // Changes what the body is to become: on this thread while the body stays small and no
    // worker runs, else by the worker (started unless it runs).
    template <typename Change>
    void toAssembly(Change change)
    {
        bool start = false;
        {
            const QMutexLocker lock(&assembly->lock);
            change(*assembly);
            if (!assembly->working) {
                qsizetype waiting = 0;
                for (const QByteArray &piece : std::as_const(assembly->pieces))
                    waiting += piece.size();
                if (assembly->body.size() + waiting <= kBodyOnClientThread) {
                    QList<QByteArray> pieces;
                    bool drop = false;
                    qint64 announced = -1;
                    takeWaiting(*assembly, pieces, drop, announced);
                    applyToBody(assembly->body, pieces, drop, announced);
                    return;
                }
                assembly->working = true;
                start = true;
            }
        }
        if (start)
            assembling = QtConcurrent::run([a = assembly] { assemble(a); });
    }
};

bool isFollowedRedirect(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400 && reply->hasRawHeader("Location")
        && reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
               != QNetworkRequest::ManualRedirectPolicy;
}

// Hands what arrived to the request's sink; false when the sink refused.
bool feedSink(Flight &f, QNetworkReply *reply, bool atEnd)
{
    if (!reply->isOpen())
        return true;
    if (isFollowedRedirect(reply)) {
        reply->readAll(); // a hop's body is not the answer
        return true;
    }
    const QByteArray piece = reply->bytesAvailable() > 0 ? reply->readAll() : QByteArray();
    if (!f.sinkOpened) {
        if (piece.isEmpty() && !atEnd)
            return true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status <= 0)
            return true;
        f.sinkOpened = true;
        if (!f.sink->open(status, reply->rawHeaderPairs()))
            return false;
    }
    return piece.isEmpty() || f.sink->write(piece);
}

// Takes what the reply holds. Read as one piece, what arrived since the last turn is in the
// common case exactly the reply's one buffered piece, which then moves without a copy.
void takeArrived(Flight &f, QNetworkReply *reply)
{
    if (!reply->isOpen())
        return;
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    QByteArray piece = reply->read(available);
    if (piece.isEmpty())
        return;
    f.toAssembly([&piece](BodyAssembly &a) { a.pieces.append(std::move(piece)); });
}

void complete(const std::shared_ptr<Flight> &flight, QNetworkReply *reply, bool decodeJson)
{
    flight->completed = true;
    HttpResponse r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        r.headers.append(pair);
    QByteArray &body = flight->stoppedAtFirstChunk ? flight->firstChunk : flight->assembly->body;
    if (body.capacity() - body.size() < HttpClientOptions::kBodyRoom)
        body.reserve(body.size() + HttpClientOptions::kBodyRoom);
    r.body = std::move(body);
    r.finalUrl = reply->url();
    r.redirects = flight->redirects;
    const QNetworkReply::NetworkError e = reply->error();
    r.errorText = reply->errorString();
    if (flight->stoppedAtFirstChunk) {
        r.error = HttpError::None;
    } else if (flight->forced != HttpError::None) {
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

// The reply has ended: the answer goes out once the worker has appended the last piece.
void finish(const std::shared_ptr<Flight> &flight, QNetworkReply *reply, bool decodeJson)
{
    if (flight->completed)
        return;
    if (flight->sink) {
        if (flight->forced == HttpError::None && reply->error() == QNetworkReply::NoError
            && !feedSink(*flight, reply, true)) {
            flight->forced = HttpError::Refusal;
            flight->forcedText = QStringLiteral("Antwort nicht angenommen");
        }
        complete(flight, reply, decodeJson);
        return;
    }
    takeArrived(*flight, reply);
    if (flight->assembling.isFinished()) {
        complete(flight, reply, decodeJson);
        return;
    }
    // Runs on this thread after the worker is done, and not at all once the reply is gone.
    flight->assembling.then(reply, [flight, reply, decodeJson] {
        if (!flight->completed)
            complete(flight, reply, decodeJson);
    });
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
    case HttpError::Refusal: return QStringLiteral("Antwort nicht angenommen");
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
    flight->sink = request.sink;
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
    // A body that goes to a sink is taken as it arrives; without a bound, the network thread
    // would keep filling the reply's buffer whenever the sink's thread falls behind (a large
    // download beside live recordings grew the process by gigabytes).
    if (request.sink)
        reply->setReadBufferSize(kSinkReadBufferBytes);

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
    if (request.firstChunkOnly) {
        connect(reply, &QNetworkReply::readyRead, reply, [weak] {
            auto f = weak.lock();
            if (!f || !f->reply || f->stoppedAtFirstChunk)
                return;
            const int status = f->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status > 299)
                return; // the error path collects it as any other reply
            const QByteArray piece = f->reply->readAll();
            if (piece.isEmpty())
                return;
            f->firstChunk = piece;
            f->stoppedAtFirstChunk = true;
            f->reply->abort();
        });
    }
    connect(reply, &QNetworkReply::downloadProgress, reply, activity);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, reply] {
        // A body whose length is announced gets its room at once (within reason: the
        // announcement is the server's word).
        if (auto f = weak.lock()) {
            bool ok = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && length > 0)
                f->toAssembly([length](BodyAssembly &a) { a.announced = length; });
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
            // Only the last hop's body is the answer.
            f->toAssembly([](BodyAssembly &a) {
                a.pieces.clear();
                a.dropBody = true;
            });
            armConnect(); // a new connection may be needed for the next hop
        }
    });

    const bool decodeJson = m_options.decodeJson;
    connect(reply, &QNetworkReply::readyRead, this, [weak, reply, abortWith] {
        auto f = weak.lock();
        if (!f)
            return;
        if (!f->sink) {
            takeArrived(*f, reply);
        } else if (f->forced == HttpError::None && !feedSink(*f, reply, false)) {
            abortWith(HttpError::Refusal, QStringLiteral("Antwort nicht angenommen"));
        }
    });
    if (request.cancel) {
        request.cancel->onCancel(reply, [abortWith, token = request.cancel] {
            abortWith(HttpError::Canceled, token->reason());
        });
    }
    connect(reply, &QNetworkReply::finished, this, [flight, reply, decodeJson] {
        flight->connectTimer->stop();
        flight->receiveTimer->stop();
        finish(flight, reply, decodeJson);
    });
    return future;
}
