#include "httpserver.h"

#include "testca.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using Request = HttpServerFixture::Request;
using Response = HttpServerFixture::Response;
using Handler = HttpServerFixture::Handler;
using HeaderList = HttpServerFixture::HeaderList;

// Everything the test thread and the server thread both touch, behind one mutex.
struct HttpServerFixtureState
{
    // An empty method matches every method; addRoute and removeRoute turn "*" into empty as well.
    struct Route
    {
        QByteArray method;
        QString path;
        // Shared rather than copied per call, so a handler that keeps state
        // (a mutable lambda counting calls, say) keeps it across requests.
        std::shared_ptr<const Handler> handler;
    };

    // Mutable so the const accessors of the fixture can lock it.
    mutable QMutex mutex;
    QList<Route> routes;
    std::shared_ptr<const Handler> fallback;
    QList<Request> requests;
    // The last port bound. It is kept after stopListening so a later listen asks for the same port
    // and URLs handed out earlier stay valid.
    quint16 port = 0;
    bool tls = false;
    bool listening = false;
    int connectionsAccepted = 0;
    // Raised in accept and lowered in forget, so it counts sockets not yet gone.
    int connectionsOpen = 0;
    // Connection ids start at 1 and are never reused within one fixture.
    quint64 nextConnectionId = 1;
};

namespace {

// A head with no blank line after 64 KiB is answered 400 instead of buffered without end.
constexpr qsizetype kMaxHeadSize = 64 * 1024;

bool isAnyMethod(const QByteArray &method)
{
    return method.isEmpty() || method == "*";
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasHeader(const HeaderList &headers, QByteArrayView name)
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [name](const auto &h) { return sameName(h.first, name); });
}

// Comma-separated tokens of every header called name, lower-cased.
QList<QByteArray> headerTokens(const HeaderList &headers, QByteArrayView name)
{
    QList<QByteArray> tokens;
    for (const auto &h : headers) {
        if (!sameName(h.first, name))
            continue;
        for (const QByteArray &token : h.second.split(','))
            tokens.append(token.trimmed().toLower());
    }
    return tokens;
}

// Codes not listed here get the word "Status" as reason phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Decodes a chunked body starting at from. Returns the bytes consumed
// (trailers included), 0 while incomplete, -1 when malformed.
qsizetype decodeChunked(const QByteArray &in, qsizetype from, QByteArray &body)
{
    qsizetype pos = from;
    for (;;) {
        qsizetype eol = in.indexOf("\r\n", pos);
        if (eol < 0)
            return 0;
        QByteArray sizeField = in.mid(pos, eol - pos);
        // A chunk extension after ';' is dropped before the hex size is read.
        if (const qsizetype ext = sizeField.indexOf(';'); ext >= 0)
            sizeField.truncate(ext);
        bool ok = false;
        const qint64 size = sizeField.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return -1;
        pos = eol + 2;
        if (size == 0) {
            // Trailer lines are skipped, not kept, until the empty line that ends the body.
            for (;;) {
                eol = in.indexOf("\r\n", pos);
                if (eol < 0)
                    return 0;
                if (eol == pos)
                    return pos + 2 - from;
                pos = eol + 2;
            }
        }
        // The chunk's data and its closing CRLF must both be buffered before anything is taken.
        if (in.size() - pos < size + 2)
            return 0;
        if (in.mid(pos + size, 2) != "\r\n")
            return -1;
        body += in.mid(pos, size);
        pos += size + 2;
    }
}

class Core;

// Taking the raw descriptor lets Core wrap it in a QSslSocket when serving TLS.
class Listener : public QTcpServer
{
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// One accepted socket, serving its requests strictly one after another.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, quint64 id, Core *core);

    quint64 id() const { return m_id; }
    // Stops timers and aborts the socket; no callbacks fire afterwards.
    void shutdown();

private:
    // Reading parses input. Responding holds pipelined bytes until the answer is out. Silent never
    // answers and discards input. Closing waits for the flush. Closed follows shutdown().
    enum class Phase { Reading, Responding, Silent, Closing, Closed };
    enum class Parse { Incomplete, Done, Bad };
    // Tells the single-shot timer which step to resume: a delayed start or the next slice.
    enum class Wait { None, Delay, Slice };

    void onReadyRead();
    void onSocketGone();
    void processInput();
    Parse parseRequest(Request &request);
    void startResponse(const Request &request, const Response &response);
    void sendResponse();
    void sendSlices();
    void writeBody(const QByteArray &bytes);
    void finishResponse();
    void closeGracefully();

    QTcpSocket *m_socket;
    quint64 m_id;
    Core *m_core;
    QTimer *m_timer;
    Wait m_wait = Wait::None;
    Phase m_phase = Phase::Reading;
    // Guards processInput against re-entry from a response that finishes synchronously.
    bool m_processing = false;
    // Makes connectionGone run at most once per connection.
    bool m_gone = false;
    QByteArray m_in;

    // The response in progress.
    Response m_response;
    bool m_keepAlive = true;
    bool m_http10 = false;
    bool m_headRequest = false;
    bool m_sendsBody = true;
    bool m_chunkedOut = false;
    // Set when the response must stop after dropAfterBytes body bytes and then close.
    bool m_dropping = false;
    // Body bytes to write for this response, and how many of them are out so far.
    qint64 m_limit = 0;
    qint64 m_sent = 0;
};

// Lives in the server thread and owns the listener and the connections.
class Core : public QObject
{
public:
    Core(std::shared_ptr<HttpServerFixtureState> state, HttpServerFixture *fixture)
        : m_state(std::move(state)), m_fixture(fixture)
    {
    }

    // A second call returns the current port. The reservation is released first so binding the
    // same port can succeed. Port 0 lets the system choose, and failure returns 0 with the reason
    // in error.
    quint16 listen(quint16 port, bool tls, const QSslConfiguration &ssl, QString *error)
    {
        if (m_listener)
            return m_listener->serverPort();
        releasePort();
        m_tls = tls;
        m_ssl = ssl;
        m_listener = new Listener;
        m_listener->setParent(this);
        m_listener->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
        if (!m_listener->listen(QHostAddress::LocalHost, port)) {
            *error = m_listener->errorString();
            delete m_listener;
            m_listener = nullptr;
            return 0;
        }
        return m_listener->serverPort();
    }

    void stopListening()
    {
        if (!m_listener)
            return;
        const quint16 port = m_listener->serverPort();
        delete m_listener;
        m_listener = nullptr;
        // Keep the port: a bound socket that does not listen still gets
        // connections refused, yet stops the kernel from handing the port to
        // anyone else before start() takes it back.
        m_reservation = new QTcpSocket(this);
        // Where the port cannot be re-bound it is given up; a later listen may then fail on it or
        // get another.
        if (!m_reservation->bind(QHostAddress::LocalHost, port, QAbstractSocket::ReuseAddressHint))
            releasePort();
    }

    // The listener goes first so no new socket arrives while the open ones are being closed.
    void shutdown()
    {
        stopListening();
        closeConnections();
        releasePort();
    }

    void closeConnections()
    {
        // The list is swapped out first, so a connectionGone arriving during the loop finds
        // nothing and does not forget a connection twice.
        const QList<Connection *> connections = std::exchange(m_connections, {});
        for (Connection *connection : connections) {
            connection->shutdown();
            forget(connection);
        }
    }

    // Called by a connection once its socket has closed, whoever closed it.
    void connectionGone(Connection *connection)
    {
        // False when closeConnections already took it out and forgot it.
        if (!m_connections.removeOne(connection))
            return;
        connection->shutdown();
        forget(connection);
    }

    // Records the request and tells who should answer it.
    std::shared_ptr<const Handler> received(const Request &request)
    {
        // The handler is picked under the lock but called by the Connection after the lock is
        // released. A handler may therefore call fixture methods that lock the non-recursive
        // mutex, and the shared_ptr keeps it alive if its route is replaced meanwhile.
        std::shared_ptr<const Handler> handler;
        {
            QMutexLocker lock(&m_state->mutex);
            m_state->requests.append(request);
            const auto find = [&](const QByteArray &method) -> std::shared_ptr<const Handler> {
                for (const auto &route : std::as_const(m_state->routes)) {
                    if (route.method == method && route.path == request.path)
                        return route.handler;
                }
                return nullptr;
            };
            // The exact method first, then GET for a HEAD (the body is left
            // out when sending), then routes for any method.
            handler = find(request.method);
            if (!handler && request.method == "HEAD")
                handler = find("GET");
            if (!handler)
                handler = find(QByteArray());
            if (!handler)
                handler = m_state->fallback;
        }
        HttpServerFixture *fixture = m_fixture;
        // Queued, so the signal is emitted on the fixture's thread, not the server thread.
        QMetaObject::invokeMethod(
            fixture, [fixture, request] { Q_EMIT fixture->requestReceived(request); }, Qt::QueuedConnection);
        return handler;
    }

private:
    void releasePort()
    {
        delete m_reservation;
        m_reservation = nullptr;
    }

    void accept(qintptr descriptor)
    {
        QTcpSocket *socket = m_tls ? new QSslSocket : new QTcpSocket;
        // A descriptor the socket cannot take leaves the counters and the connection list
        // untouched.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        quint64 id = 0;
        {
            QMutexLocker lock(&m_state->mutex);
            id = m_state->nextConnectionId++;
            ++m_state->connectionsAccepted;
            ++m_state->connectionsOpen;
        }
        auto *connection = new Connection(socket, id, this);
        m_connections.append(connection);
        // The Connection is built first, so its signal connections exist before the handshake
        // begins.
        if (m_tls) {
            auto *ssl = static_cast<QSslSocket *>(socket);
            ssl->setSslConfiguration(m_ssl);
            ssl->startServerEncryption();
        }
        HttpServerFixture *fixture = m_fixture;
        QMetaObject::invokeMethod(
            fixture, [fixture, id] { Q_EMIT fixture->connectionOpened(id); }, Qt::QueuedConnection);
    }

    // Lowers the open count, announces the close, and defers deletion of the connection.
    void forget(Connection *connection)
    {
        {
            QMutexLocker lock(&m_state->mutex);
            --m_state->connectionsOpen;
        }
        HttpServerFixture *fixture = m_fixture;
        const quint64 id = connection->id();
        QMetaObject::invokeMethod(
            fixture, [fixture, id] { Q_EMIT fixture->connectionClosed(id); }, Qt::QueuedConnection);
        // Later, because this may run inside one of the connection's own slots.
        connection->deleteLater();
    }

    std::shared_ptr<HttpServerFixtureState> m_state;
    HttpServerFixture *m_fixture;
    Listener *m_listener = nullptr;
    QTcpSocket *m_reservation = nullptr;
    bool m_tls = false;
    QSslConfiguration m_ssl;
    QList<Connection *> m_connections;
};

// The socket becomes the connection's child, so the deferred deletion of the connection also
// deletes its socket.
Connection::Connection(QTcpSocket *socket, quint64 id, Core *core)
    : QObject(core), m_socket(socket), m_id(id), m_core(core), m_timer(new QTimer(this))
{
    m_socket->setParent(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    // The wait is reset before anything else. If the connection left Responding meanwhile, for
    // example by closing, the timeout does nothing.
    connect(m_timer, &QTimer::timeout, this, [this] {
        const Wait wait = std::exchange(m_wait, Wait::None);
        if (m_phase != Phase::Responding)
            return;
        if (wait == Wait::Delay)
            sendResponse();
        else if (wait == Wait::Slice)
            sendSlices();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onSocketGone);
    // Only an error that leaves the socket unconnected, such as the peer resetting, counts as the
    // socket being gone.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            onSocketGone();
    });
}

void Connection::shutdown()
{
    m_phase = Phase::Closed;
    m_gone = true;
    m_timer->stop();
    // The signals are cut before abort(), so the abort's own disconnected signal does not call
    // back into Core.
    m_socket->disconnect(this);
    m_socket->abort();
}

void Connection::onSocketGone()
{
    // The first call does the work; a later disconnected or error signal returns here.
    if (std::exchange(m_gone, true))
        return;
    m_core->connectionGone(this);
}

void Connection::onReadyRead()
{
    m_in += m_socket->readAll();
    switch (m_phase) {
    case Phase::Reading:
        processInput();
        break;
    case Phase::Responding:
        break; // pipelined; picked up once the current response is out
    case Phase::Silent:
    case Phase::Closing:
    case Phase::Closed:
        m_in.clear();
        break;
    }
}

// Parses and answers each buffered request in turn while the phase stays Reading. It stops on
// incomplete input, a bad request, or a response that moves the phase on.
void Connection::processInput()
{
    // Responses that finish synchronously call back in here; the loop below
    // picks up the next request instead of recursing.
    if (m_processing)
        return;
    m_processing = true;
    while (m_phase == Phase::Reading && !m_in.isEmpty()) {
        Request request;
        const Parse result = parseRequest(request);
        if (result == Parse::Incomplete)
            break;
        if (result == Parse::Bad) {
            // A malformed request gets a bare 400 and the connection closes; nothing reaches the
            // handlers or the request log.
            m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            closeGracefully();
            break;
        }
        request.connectionId = m_id;
        const std::shared_ptr<const Handler> handler = m_core->received(request);
        // A request with no route and no fallback gets 404 "Not Found" as text/plain.
        const Response response = handler ? (*handler)(request) : Response(404, "Not Found", "text/plain");
        if (m_phase == Phase::Closed)
            break; // the handler stopped the fixture
        startResponse(request, response);
    }
    m_processing = false;
}

Connection::Parse Connection::parseRequest(Request &request)
{
    // A client may send stray empty lines between requests.
    while (m_in.startsWith("\r\n"))
        m_in.remove(0, 2);
    const qsizetype headEnd = m_in.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return m_in.size() > kMaxHeadSize ? Parse::Bad : Parse::Incomplete;

    // Splitting on '\n' and trimming each part also drops the '\r' of CRLF line ends.
    const QList<QByteArray> lines = m_in.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // The request line needs exactly three parts and a version starting "HTTP/1.".
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[2].startsWith("HTTP/1."))
        return Parse::Bad;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.httpVersion = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A header line with no colon, or one starting with a colon, makes the whole request bad.
        if (colon <= 0)
            return Parse::Bad;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    // An absolute-form target, as a proxy client sends it, is split by QUrl. The usual origin form
    // has its path percent-decoded and its query parsed separately.
    if (request.target.startsWith("http://") || request.target.startsWith("https://")) {
        const QUrl url = QUrl::fromEncoded(request.target);
        request.path = url.path();
        request.query = QUrlQuery(url);
    } else {
        const qsizetype question = request.target.indexOf('?');
        request.path = QUrl::fromPercentEncoding(question < 0 ? request.target : request.target.left(question));
        if (question >= 0)
            request.query = QUrlQuery(QString::fromUtf8(request.target.mid(question + 1)));
    }

    const qsizetype bodyStart = headEnd + 4;
    qsizetype bodyBytes = 0; // as framed on the wire
    bool complete = true;
    // Chunked framing wins over Content-Length. With neither present the request has no body and
    // bodyBytes stays 0.
    if (headerTokens(request.headers, "Transfer-Encoding").contains("chunked")) {
        bodyBytes = decodeChunked(m_in, bodyStart, request.body);
        if (bodyBytes < 0)
            return Parse::Bad;
        // decodeChunked returns 0 while incomplete, so any positive count means the whole body is
        // in.
        complete = bodyBytes > 0;
    } else if (const QByteArray length = request.header("Content-Length"); !length.isEmpty()) {
        bool ok = false;
        bodyBytes = length.toLongLong(&ok);
        if (!ok || bodyBytes < 0)
            return Parse::Bad;
        complete = m_in.size() - bodyStart >= bodyBytes;
        if (complete)
            request.body = m_in.mid(bodyStart, bodyBytes);
    }

    if (!complete)
        return Parse::Incomplete;
    // Only the bytes framed for this request are removed; a pipelined next request stays at the
    // front of the buffer.
    m_in.remove(0, bodyStart + bodyBytes);
    return Parse::Done;
}

void Connection::startResponse(const Request &request, const Response &response)
{
    m_phase = Phase::Responding;
    m_response = response;
    m_http10 = request.httpVersion == "HTTP/1.0";
    m_headRequest = request.method == "HEAD";
    const QList<QByteArray> connection = headerTokens(request.headers, "Connection");
    // HTTP/1.0 keeps the connection only when asked with keep-alive; HTTP/1.1 keeps it unless the
    // client sends close.
    m_keepAlive = m_http10 ? connection.contains("keep-alive") : !connection.contains("close");
    if (response.closeConnection || headerTokens(response.headers, "Connection").contains("close"))
        m_keepAlive = false;

    // A silent response writes nothing and holds the socket open until the client or the fixture
    // closes it.
    if (response.silent) {
        m_phase = Phase::Silent;
        m_in.clear();
        return;
    }
    if (response.delay.count() > 0) {
        m_wait = Wait::Delay;
        m_timer->start(response.delay);
        return;
    }
    // With no delay the response goes out now. It may finish synchronously and re-enter
    // processInput, where the guard returns at once.
    sendResponse();
}

void Connection::sendResponse()
{
    const Response &r = m_response;
    // Raw bytes go out exactly as given, status line and headers included, and the connection then
    // closes.
    if (!r.raw.isEmpty()) {
        m_socket->write(r.raw);
        closeGracefully();
        return;
    }

    // 1xx, 204 and 304 carry no body, so they get neither a length nor chunked framing.
    const bool bodyless = r.status < 200 || r.status == 204 || r.status == 304;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' '
                      + (r.reason.isEmpty() ? reasonPhrase(r.status) : r.reason) + "\r\n";
    for (const auto &h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    if (!bodyless) {
        if (r.chunked) {
            // A Transfer-Encoding or Content-Length set by the handler is left as given, even if
            // it does not fit the body.
            if (!hasHeader(r.headers, "Transfer-Encoding"))
                head += "Transfer-Encoding: chunked\r\n";
        } else if (!hasHeader(r.headers, "Content-Length")) {
            // Also for HEAD: the length the body would have had.
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        }
    }
    if (!hasHeader(r.headers, "Connection")) {
        if (!m_keepAlive)
            head += "Connection: close\r\n";
        else if (m_http10)
            head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    m_socket->write(head);

    // HEAD gets the headers, with the length of the would-be body, but no body bytes.
    m_sendsBody = !bodyless && !m_headRequest;
    m_chunkedOut = r.chunked && m_sendsBody;
    m_dropping = r.dropAfterBytes >= 0;
    const qint64 available = m_sendsBody ? r.body.size() : 0;
    // For example, a body of 1000 with dropAfterBytes 300 sends 300 and closes. With 5000 it sends
    // all 1000 yet still closes, because m_dropping is set.
    m_limit = m_dropping ? std::min(r.dropAfterBytes, available) : available;
    m_sent = 0;
    sendSlices();
}

void Connection::sendSlices()
{
    const Response &r = m_response;
    while (m_sent < m_limit) {
        // With sliceSize 4 a 10-byte body goes out as 4, 4 and 2; sliceSize 0 or less sends it in
        // one write.
        const qint64 size = r.sliceSize > 0 ? std::min(r.sliceSize, m_limit - m_sent) : m_limit - m_sent;
        writeBody(r.body.mid(m_sent, size));
        m_sent += size;
        // There is no wait after the last slice; finishing follows at once.
        if (m_sent < m_limit && r.sliceInterval.count() > 0) {
            m_wait = Wait::Slice;
            m_timer->start(r.sliceInterval);
            return;
        }
    }
    finishResponse();
}

void Connection::writeBody(const QByteArray &bytes)
{
    // Skipping empty writes matters for chunked output, where a zero-size chunk would end the body
    // early.
    if (bytes.isEmpty())
        return;
    if (m_chunkedOut)
        m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    else
        m_socket->write(bytes);
}

void Connection::finishResponse()
{
    // The terminating zero chunk is left out as well, so a chunked body stays open too.
    if (m_dropping) {
        // The framing promised more than was sent: the client sees the
        // connection end in the middle of the body.
        closeGracefully();
        return;
    }
    if (m_chunkedOut)
        m_socket->write("0\r\n\r\n");
    if (!m_keepAlive) {
        closeGracefully();
        return;
    }
    // Back to Reading; pipelined requests already buffered are handled now or by the outer
    // processInput loop.
    m_phase = Phase::Reading;
    processInput();
}

void Connection::closeGracefully()
{
    // disconnectFromHost() flushes what is queued before closing, so the
    // client does get every byte written so far.
    m_phase = Phase::Closing;
    // The timer stops so no pending delay or slice resumes after the close has begun.
    m_timer->stop();
    m_in.clear();
    m_socket->disconnectFromHost();
}

} // namespace

// --- Request / Response ----------------------------------------------------

QByteArray Request::header(QByteArrayView name) const
{
    // Returns the first header whose name matches without regard to case, or an empty value when
    // there is none.
    for (const auto &h : headers) {
        if (sameName(h.first, name))
            return h.second;
    }
    return {};
}

QList<QByteArray> Request::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &h : headers) {
        if (sameName(h.first, name))
            values.append(h.second);
    }
    return values;
}

bool Request::hasHeader(QByteArrayView name) const
{
    return ::hasHeader(headers, name);
}

Response::Response(int status, QByteArray body, QByteArray contentType)
    : status(status), body(std::move(body))
{
    // An empty content type adds no Content-Type header at all.
    if (!contentType.isEmpty())
        headers.append({"Content-Type", std::move(contentType)});
}

Response Response::json(QByteArray body, int status)
{
    return Response(status, std::move(body), "application/json");
}

Response Response::redirect(QByteArray location, int status)
{
    // The redirect carries only a Location header and an empty body.
    return Response(status).withHeader("Location", std::move(location));
}

Response Response::silence()
{
    Response response;
    response.silent = true;
    return response;
}

Response Response::rawBytes(QByteArray bytes)
{
    Response response;
    response.raw = std::move(bytes);
    return response;
}

Response &Response::withHeader(QByteArray name, QByteArray value)
{
    headers.append({std::move(name), std::move(value)});
    return *this;
}

Response &Response::withDelay(std::chrono::milliseconds value)
{
    delay = value;
    return *this;
}

Response &Response::droppedAfter(qint64 bodyBytes)
{
    dropAfterBytes = bodyBytes;
    return *this;
}

Response &Response::inSlices(qint64 size, std::chrono::milliseconds interval)
{
    sliceSize = size;
    sliceInterval = interval;
    return *this;
}

Response &Response::withChunkedEncoding()
{
    chunked = true;
    return *this;
}

Response &Response::closingConnection()
{
    closeConnection = true;
    return *this;
}

// --- HttpServerFixture -----------------------------------------------------

HttpServerFixture::HttpServerFixture(QObject *parent)
    : QObject(parent), m_state(std::make_shared<HttpServerFixtureState>()), m_thread(new QThread)
{
    // Core is created without a parent, since only parentless objects can be moved to another
    // thread.
    m_thread->setObjectName(QStringLiteral("HttpServerFixture"));
    m_core = new Core(m_state, this);
    m_core->moveToThread(m_thread);
    m_thread->start();
}

HttpServerFixture::~HttpServerFixture()
{
    // Shutdown runs in the server thread while it still turns events. The connections are children
    // of the core, so deleting the core afterwards also removes any deferred ones.
    auto *core = static_cast<Core *>(m_core);
    runInServerThread([core] { core->shutdown(); });
    m_thread->quit();
    m_thread->wait();
    // The thread is gone and nothing in the core is running: safe to delete here.
    delete m_core;
    delete m_thread;
}

void HttpServerFixture::runInServerThread(const std::function<void()> &job) const
{
    // A call made from the server thread itself, such as a handler calling stop(), runs directly,
    // because a blocking queued call to its own thread would deadlock.
    if (QThread::currentThread() == m_thread)
        job();
    else
        QMetaObject::invokeMethod(m_core, job, Qt::BlockingQueuedConnection);
}

bool HttpServerFixture::start()
{
    return listen(false, nullptr);
}

bool HttpServerFixture::startTls(const TestCa &ca)
{
    if (!ca.isValid()) {
        qWarning("HttpServerFixture: no usable test CA: %s", qPrintable(ca.errorString()));
        return false;
    }
    return listen(true, &ca);
}

bool HttpServerFixture::listen(bool tls, const TestCa *ca)
{
    quint16 wanted = 0;
    {
        QMutexLocker lock(&m_state->mutex);
        // Listening again with the same scheme is a no-op success; switching between http and
        // https needs stop() first.
        if (m_state->listening) {
            if (m_state->tls == tls)
                return true;
            qWarning("HttpServerFixture: already listening with the other scheme; stop() first");
            return false;
        }
        wanted = m_state->port;
    }
    const QSslConfiguration ssl = ca ? ca->serverConfiguration() : QSslConfiguration();
    quint16 port = 0;
    QString error;
    auto *core = static_cast<Core *>(m_core);
    // The lambda captures locals by reference, which holds only because the call blocks until it
    // returns.
    runInServerThread([&] { port = core->listen(wanted, tls, ssl, &error); });
    if (port == 0) {
        qWarning("HttpServerFixture: cannot listen on 127.0.0.1:%u: %s", unsigned(wanted), qPrintable(error));
        return false;
    }
    QMutexLocker lock(&m_state->mutex);
    m_state->port = port;
    m_state->tls = tls;
    m_state->listening = true;
    return true;
}

void HttpServerFixture::stopListening()
{
    auto *core = static_cast<Core *>(m_core);
    runInServerThread([core] { core->stopListening(); });
    QMutexLocker lock(&m_state->mutex);
    // Routes and the request log survive; only listening stops, and the port stays reserved.
    m_state->listening = false;
}

void HttpServerFixture::closeConnections()
{
    auto *core = static_cast<Core *>(m_core);
    runInServerThread([core] { core->closeConnections(); });
}

void HttpServerFixture::stop()
{
    stopListening();
    // Routes and recorded requests are kept, so start() can bring the same setup back on the same
    // port.
    closeConnections();
}

bool HttpServerFixture::isListening() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->listening;
}

bool HttpServerFixture::isTls() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->tls;
}

quint16 HttpServerFixture::port() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->port;
}

QUrl HttpServerFixture::baseUrl() const
{
    QMutexLocker lock(&m_state->mutex);
    QUrl url;
    url.setScheme(m_state->tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_state->port);
    return url;
}

QUrl HttpServerFixture::url(const QString &pathAndQuery) const
{
    QString suffix = pathAndQuery;
    if (!suffix.startsWith(QLatin1Char('/')))
        suffix.prepend(QLatin1Char('/'));
    return QUrl(baseUrl().toString() + suffix);
}

void HttpServerFixture::addRoute(const QByteArray &method, const QString &path, const Response &response)
{
    // The fixed response is copied into the lambda and returned unchanged for every request on the
    // route.
    addRoute(method, path, Handler([response](const Request &) { return response; }));
}

void HttpServerFixture::addRoute(const QByteArray &method, const QString &path, Handler handler)
{
    const QByteArray normalizedMethod = isAnyMethod(method) ? QByteArray() : method;
    auto shared = std::make_shared<const Handler>(std::move(handler));
    QMutexLocker lock(&m_state->mutex);
    // A route with the same method and path has its handler replaced, so routes never duplicate.
    for (auto &route : m_state->routes) {
        if (route.method == normalizedMethod && route.path == path) {
            route.handler = std::move(shared);
            return;
        }
    }
    m_state->routes.append({normalizedMethod, path, std::move(shared)});
}

void HttpServerFixture::removeRoute(const QByteArray &method, const QString &path)
{
    const QByteArray normalizedMethod = isAnyMethod(method) ? QByteArray() : method;
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.removeIf([&](const auto &route) {
        return route.method == normalizedMethod && route.path == path;
    });
}

void HttpServerFixture::setFallback(Handler handler)
{
    // An empty handler clears the fallback, leaving unmatched requests to the built-in 404.
    auto shared = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    QMutexLocker lock(&m_state->mutex);
    m_state->fallback = std::move(shared);
}

void HttpServerFixture::clearRoutes()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.clear();
    m_state->fallback.reset();
}

QList<Request> HttpServerFixture::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

Request HttpServerFixture::lastRequest() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests.isEmpty() ? Request() : m_state->requests.last();
}

int HttpServerFixture::requestCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->requests.size());
}

int HttpServerFixture::requestCount(const QString &path) const
{
    QMutexLocker lock(&m_state->mutex);
    return int(std::count_if(m_state->requests.cbegin(), m_state->requests.cend(),
                             [&path](const Request &r) { return r.path == path; }));
}

void HttpServerFixture::clearRequests()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->requests.clear();
}

// Counts every recorded request on any path and returns whether count was reached before the
// timeout.
bool HttpServerFixture::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    if (requestCount() >= count)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The notification is posted after the request is recorded, so a request
    // arriving between the check above and exec() still ends the wait.
    connect(this, &HttpServerFixture::requestReceived, &loop, [&] {
        if (requestCount() >= count)
            loop.quit();
    });
    timer.start(timeout);
    loop.exec();
    return requestCount() >= count;
}

int HttpServerFixture::connectionCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->connectionsAccepted;
}

int HttpServerFixture::openConnectionCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->connectionsOpen;
}

quint16 HttpServerFixture::unusedPort()
{
#ifdef Q_OS_UNIX
    // A socket bound to the port but never listening: connecting gets
    // refused, and while the descriptor stays open (on purpose, until the
    // process ends) the kernel hands the port to nobody else, neither as a
    // listening port nor as the source port of an outgoing connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return 0;
    }
    // On a bind or getsockname failure the result is 0; otherwise it is the port the kernel
    // assigned, in host order.
    return ntohs(address.sin_port);
#else
    // Bound and released again: nothing listens there unless some other
    // process binds that very port in the meantime.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
#endif
}
