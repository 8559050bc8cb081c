#pragma once
// The one wrapper around Qt Network. Every HTTP(S) call of Telvar goes through an HttpClient:
// it adds the connect time-out (until the request is on the wire), the receive time-out
// (no byte for that long), redirect limits and rules, optional pinned roots, and it sorts
// every failure into a few kinds that callers can act on without parsing error texts.
//
// The application-wide connection settings: at most 8 connections per host (where Qt lets
// the number be set), idle connections closed after 10 s, and a 20 s connect time-out
// unless the client or request gives its own.

#include <QByteArray>
#include <QFuture>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class CancelToken;
class Clock;
class QNetworkAccessManager;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

enum class HttpError {
    None,
    Refused,        // nothing listens there
    ConnectTimeout, // no connection (TLS included) within the connect time-out
    ReceiveTimeout, // the answer stalled longer than the receive time-out
    Tls,            // the server's certificate was not accepted
    Status,         // an answer outside 200..299
    Redirect,       // a redirect that the client's rule refused, or too many of them
    NotAllowed,     // the client does not send this request (e.g. not over https)
    Refusal,        // the request's body sink refused the answer or could not take a piece
    Network,        // any other network failure (host not found, connection dropped)
    Canceled,
};
QString httpErrorName(HttpError error);

// Takes a body as it arrives instead of the response holding it (downloads and recordings
// write it to a file). Called on the client's thread.
class HttpBodySink
{
public:
    virtual ~HttpBodySink() = default;
    // The head of the answer has arrived (after the redirects were followed). False refuses
    // the body: the request ends, and its error is the sink's refusal.
    virtual bool open(int status, const HttpHeaders &headers) = 0;
    // One piece of the body; false ends the request (a write that failed).
    virtual bool write(const QByteArray &piece) = 0;
};

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    std::optional<int> connectTimeoutMs; // else the client's
    std::optional<int> receiveTimeoutMs; // else the client's
    // For endless streams (internet radio): the request ends after the first piece of the
    // body has arrived; that piece is the body. A reply that ends before any byte has an
    // empty body, as usual.
    bool firstChunkOnly = false;
    // Set: the body goes to the sink piece by piece and the response's body stays empty.
    // The sink must outlive the request.
    HttpBodySink *sink = nullptr;
    // Set: cancelling it aborts the request (error Canceled, the token's reason as text).
    std::shared_ptr<CancelToken> cancel;
};

struct HttpResponse
{
    HttpError error = HttpError::None;
    QString errorText; // the network's own description; may hold addresses, mask before logging
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QUrl finalUrl;
    int redirects = 0;
    // When the client decodes JSON and the server declared the body as JSON.
    bool isJson = false;
    QJsonValue json;

    bool ok() const { return error == HttpError::None; }
    QString text() const { return QString::fromUtf8(body); }
    QByteArray header(const QByteArray &name) const;
};

struct HttpClientOptions
{
    // Spare capacity left after every response body, so a reader that looks a little past
    // the end of its input (the JSON reader of provider replies) can use the body as it is.
    static constexpr qsizetype kBodyRoom = 64;
    // At most this much is reserved up front from a Content-Length; a longer body grows.
    static constexpr qint64 kMaxReservedBody = 256LL * 1024 * 1024;

    enum class RedirectRule {
        NoDowngrade,     // follow anywhere except from https to http
        SameOrigin,      // only to the same scheme, host and port
        SameOriginHttps, // only to the same origin, and only over https
        Never,
    };

    static constexpr int kDefaultConnectTimeoutMs = 20000;
    static constexpr int kIdleConnectionSeconds = 10;
    static constexpr int kConnectionsPerHost = 8;

    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int receiveTimeoutMs = 0; // 0: none
    int maxRedirects = 5;
    RedirectRule redirectRule = RedirectRule::NoDowngrade;
    // Set: only these roots are trusted, the system's are not.
    std::optional<QList<QSslCertificate>> pinnedRoots;
    HttpHeaders defaultHeaders;
    bool decodeJson = false;
    // False: the client keeps no cookie jar of its own, so a Cookie header the caller sets
    // goes out as given (Qt's jar replaces it with its own cookies for the address otherwise)
    // and cookies the server sets are only in the response headers.
    bool cookieJar = true;
};

class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(HttpClientOptions options = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~HttpClient() override;

    // Completes on this object's thread. Never fails as a future: errors are in the response.
    // The body is taken from the reply piece by piece as it arrives, so no single step of
    // the thread copies a whole large body.
    QFuture<HttpResponse> send(const HttpRequest &request);
    QFuture<HttpResponse> get(const QUrl &url);
    QFuture<HttpResponse> post(const QUrl &url, const QByteArray &body);

    const HttpClientOptions &options() const { return m_options; }

private:
    QNetworkAccessManager *manager();

    HttpClientOptions m_options;
    Clock *m_clock;
    QNetworkAccessManager *m_manager = nullptr;
};
