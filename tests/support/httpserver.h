#pragma once

// An HTTP/1.1 server on 127.0.0.1 that tests use to stand in for providers.
//
// The sockets live in a thread of their own, so code under test that blocks
// the calling thread for a moment, or spins nested event loops, is still
// served. All public methods may be called from any thread. Handlers run in
// the server thread, one at a time, so they must not block (a handler that
// waits stalls every connection); whatever they share with the test must be
// safe to touch from there (atomics, or state the handler itself owns).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>

class QThread;
class TestCa;
struct HttpServerFixtureState;

class HttpServerFixture : public QObject
{
    Q_OBJECT

public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method;       // as sent, e.g. "GET"
        QString path;            // percent-decoded path without the query, e.g. "/player_api.php"
        QUrlQuery query;         // the query of the request target (ignored for routing)
        HeaderList headers;      // in arrival order, names spelled as the client sent them
        QByteArray body;         // already de-chunked
        QByteArray target;       // the raw request target as it appeared on the wire
        QByteArray httpVersion;  // "HTTP/1.1" or "HTTP/1.0"
        quint64 connectionId = 0; // equal ids: the requests shared one TCP connection

        // Case-insensitive. header() gives the first value, or an empty array.
        QByteArray header(QByteArrayView name) const;
        QList<QByteArray> headerValues(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
    };

    struct Response
    {
        int status = 200;
        QByteArray reason;       // empty: the usual phrase for the status
        HeaderList headers;      // Content-Length / Transfer-Encoding / Connection given here win
        QByteArray body;

        // Behaviours, freely combined.
        std::chrono::milliseconds delay{0};   // wait this long before sending anything
        bool silent = false;                  // never answer; the connection stays open
        qint64 dropAfterBytes = -1;           // >= 0: announce the whole body, send this many body bytes, close
                                              // (chunked: the last chunk never comes). Qt 6.4's manager now and
                                              // then reports such a reply as a success, chunked ones often: check
                                              // the bytes received, not only the error.
        qint64 sliceSize = 0;                 // > 0: send the body in slices of this size...
        std::chrono::milliseconds sliceInterval{0}; // ...spaced by this interval (first slice goes with the head)
        bool chunked = false;                 // Transfer-Encoding: chunked, one chunk per slice
        bool closeConnection = false;         // send Connection: close and close after the response
        QByteArray raw;                       // non-empty: sent verbatim instead, then the connection closes

        Response() = default;
        Response(int status, QByteArray body = {}, QByteArray contentType = {});

        static Response json(QByteArray body, int status = 200);
        static Response redirect(QByteArray location, int status = 302);
        static Response silence();
        static Response rawBytes(QByteArray bytes);

        Response &withHeader(QByteArray name, QByteArray value);
        Response &withDelay(std::chrono::milliseconds delay);
        Response &droppedAfter(qint64 bodyBytes);
        Response &inSlices(qint64 size, std::chrono::milliseconds interval);
        Response &withChunkedEncoding();
        Response &closingConnection();
    };

    using Handler = std::function<Response(const Request &)>;

    explicit HttpServerFixture(QObject *parent = nullptr);
    ~HttpServerFixture() override;

    // Start listening: the first time on an ephemeral port, after stop() on
    // the same port again so URLs handed out earlier stay valid. Returns
    // true at once when already listening with the same scheme.
    bool start();
    bool startTls(const TestCa &ca);

    // stopListening(): new connections are refused, open ones are kept; the
    // port stays reserved so start() can take it back. closeConnections():
    // the server closes every open connection (silent ones included). stop()
    // does both; port() keeps its value. A client still holding a kept-alive
    // connection may see RemoteHostClosedError instead of a refusal.
    void stopListening();
    void closeConnections();
    void stop();

    bool isListening() const;
    bool isTls() const;
    quint16 port() const;
    QUrl baseUrl() const;                           // "http://127.0.0.1:<port>" or https
    QUrl url(const QString &pathAndQuery) const;    // baseUrl() + "/path?query"

    // Paths are compared exactly, percent-decoded, without the query. An
    // empty method or "*" matches any method; a HEAD without a route of its
    // own is answered by the GET route, minus the body. Adding a route again
    // for the same method and path replaces it. Unmatched requests go to the
    // fallback, or get a 404 when there is none.
    void addRoute(const QByteArray &method, const QString &path, const Response &response);
    void addRoute(const QByteArray &method, const QString &path, Handler handler);
    void removeRoute(const QByteArray &method, const QString &path);
    void setFallback(Handler handler);
    void clearRoutes(); // the fallback too

    QList<Request> requests() const;
    Request lastRequest() const;   // a default Request when nothing was received
    int requestCount() const;
    int requestCount(const QString &path) const;
    void clearRequests();
    // Waits, running an event loop, until at least count requests are recorded.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    int connectionCount() const;      // TCP connections accepted since construction (failed TLS handshakes too)
    int openConnectionCount() const;

    // A loopback port on which nothing listens (for "connection refused").
    // It stays reserved for the rest of the process, so no other test or
    // process can start listening there in the meantime.
    static quint16 unusedPort();

Q_SIGNALS:
    // Delivered in the fixture's thread. The request is already recorded.
    void requestReceived(const HttpServerFixture::Request &request);
    void connectionOpened(quint64 connectionId);
    void connectionClosed(quint64 connectionId);

private:
    bool listen(bool tls, const TestCa *ca);
    void runInServerThread(const std::function<void()> &job) const;

    std::shared_ptr<HttpServerFixtureState> m_state;
    QThread *m_thread = nullptr;
    QObject *m_core = nullptr;
};

Q_DECLARE_METATYPE(HttpServerFixture::Request)
Q_DECLARE_METATYPE(HttpServerFixture::Response)
