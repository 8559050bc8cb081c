// The fixture is what every network test stands on, so these tests drive it
// the way the application will: through QNetworkAccessManager, plus a raw
// socket where the exact bytes on the wire matter.

#include "support/httpserver.h"
#include "support/testca.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslError>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Request = HttpServerFixture::Request;
using Response = HttpServerFixture::Response;

namespace {

struct Outcome
{
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QUrl url;
    QList<QSslError> sslErrors;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(QByteArrayView name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
};

// Runs the reply to its end. The body is collected as it arrives so that
// whatever came in before an error is kept.
Outcome finish(QNetworkReply *rawReply)
{
    // Ownership passes to the unique_ptr, so the reply is deleted when this function returns,
    // after every field of the Outcome has been copied out of it.
    std::unique_ptr<QNetworkReply> reply(rawReply);
    Outcome outcome;
    // The reply itself is the context object, so this handler and the sslErrors one below stay
    // connected only while the reply exists; both capture locals of this function by reference.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                     [&] { outcome.body += reply->readAll(); });
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
                     [&](const QList<QSslError> &errors) { outcome.sslErrors += errors; });
    // The spy must exist before the wait starts. A reply that is already finished, such as one
    // aborted by the caller, skips the wait; otherwise it gives up after 10 s and leaves finished
    // false.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    outcome.finished = reply->isFinished() || finished.wait(10000);
    // From here on the reply is read directly. Dropping every connection keeps the lambdas, which
    // refer to this function's locals, from running again.
    reply->disconnect();
    if (reply->isOpen()) // an aborted reply is closed and has nothing left
        outcome.body += reply->readAll();
    outcome.error = reply->error();
    // A reply that never got an HTTP answer has no status attribute, and toInt() of the empty
    // QVariant gives 0; the silent-route tests compare against that 0.
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    // After a followed redirect this is the final URL, not the one first requested.
    outcome.url = reply->url();
    outcome.headers = reply->rawHeaderPairs();
    return outcome;
}

// Reads from a blocking socket until the peer closes it.
QByteArray readUntilClosed(QTcpSocket &socket)
{
    QByteArray bytes;
    // Stops when the peer disconnects or when 5 s pass with no new data, so a server that keeps
    // the connection open costs the full 5 s and still returns what arrived.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        bytes += socket.readAll();
    // Bytes that arrived together with the disconnect are still buffered, so a last readAll() is
    // needed.
    return bytes + socket.readAll();
}

// Unlike readUntilClosed, this returns as soon as size bytes are in, which suits a kept-alive
// connection. It can return more than size if more arrived, and it returns fewer after 5 s of
// silence.
QByteArray readAtLeast(QTcpSocket &socket, qsizetype size)
{
    // Takes whatever is already buffered first, in case the answer arrived before the call.
    QByteArray bytes = socket.readAll();
    while (bytes.size() < size && socket.waitForReadyRead(5000))
        bytes += socket.readAll();
    return bytes;
}

// Each byte depends on its position, so a body shifted or cut at the wrong place no longer
// compares equal. For example, size 16 gives "abcdefghijklmnop", and byte 300 is 'a' + 300 % 26 =
// 'o'.
QByteArray patternBody(int size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char('a' + i % 26);
    return body;
}

// SystemOnly keeps the default CA list, Primary adds the primary test root to it, and
// UnrelatedOnly replaces the whole list with the unrelated root alone.
enum class Trust { SystemOnly, Primary, UnrelatedOnly };
enum class ServerCa { Primary, Unrelated };
enum class RefusedBy { NothingListening, StoppedFixture };

} // namespace

// Without these declarations QTest::addColumn and QFETCH do not accept the enums as column types.
Q_DECLARE_METATYPE(Trust)
Q_DECLARE_METATYPE(ServerCa)
Q_DECLARE_METATYPE(RefusedBy)

class TestHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cannedResponses_data();
    void cannedResponses();
    void redirectIsFollowed();
    void handlerSeesRequest();
    void routeMatching_data();
    void routeMatching();
    void routesCanChange();
    void recordsRequestsInOrder();

    void delayedResponse();
    void silentRoute_data();
    void silentRoute();
    void silentRouteHitsTransferTimeout();
    void slowBody_data();
    void slowBody();
    void midBodyDrop_data();
    void midBodyDrop();

    void keepAliveReusesConnection();
    void connectionClose_data();
    void connectionClose();
    void wireFraming_data();
    void wireFraming();

    void refusedConnections_data();
    void refusedConnections();
    void restartKeepsPort();
    void stopListeningKeepsOpenConnections();

    void https_data();
    void https();
    void testCaCertificates();

private:
    // Blocks until the reply ends or finish() gives up, so each call is one complete exchange.
    Outcome get(const QUrl &url) { return finish(m_nam->get(QNetworkRequest(url))); }
    Outcome send(const QByteArray &method, const QUrl &url)
    {
        // A custom "HEAD" would make the manager wait for a body; head() knows better.
        return finish(method == "HEAD" ? m_nam->head(QNetworkRequest(url))
                                       : m_nam->sendCustomRequest(QNetworkRequest(url), method));
    }

    // Recreated in init() and destroyed in cleanup(), so every test starts with no cached
    // connections.
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

void TestHttpServer::init()
{
    // A fresh manager per test: no connection or cache survives into the next one.
    m_nam = std::make_unique<QNetworkAccessManager>();
}

void TestHttpServer::cleanup()
{
    // Dropping the manager here also drops the kept-alive connections it held to the fixture of
    // the test that just ended.
    m_nam.reset();
}

void TestHttpServer::cannedResponses_data()
{
    // An empty headerName in a row skips the header check altogether.
    QTest::addColumn<Response>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QByteArray>("headerValue");

    QTest::newRow("200 with body and header")
        << Response(200, "hello", "text/plain").withHeader("X-Provider", "telvar")
        << 200 << QByteArray("OK") << QByteArray("hello") << QNetworkReply::NoError
        << QByteArray("X-Provider") << QByteArray("telvar");
    QTest::newRow("json")
        << Response::json(R"({"user_info":{"auth":1}})")
        << 200 << QByteArray("OK") << QByteArray(R"({"user_info":{"auth":1}})") << QNetworkReply::NoError
        << QByteArray("Content-Type") << QByteArray("application/json");
    // header() returns an empty array both for a missing header and for an empty one, so this row
    // holds whether the fixture sends no Content-Length or an empty one.
    QTest::newRow("204 without body")
        << Response(204) << 204 << QByteArray("No Content") << QByteArray() << QNetworkReply::NoError
        << QByteArray("Content-Length") << QByteArray();
    // The manager maps 500 to InternalServerError, yet the error body must still reach the client.
    QTest::newRow("500 keeps its body")
        << Response(500, "backend down") << 500 << QByteArray("Internal Server Error")
        << QByteArray("backend down") << QNetworkReply::InternalServerError
        << QByteArray() << QByteArray();
    QTest::newRow("401 with challenge")
        << Response(401).withHeader("WWW-Authenticate", "Basic realm=\"tv\"")
        << 401 << QByteArray("Unauthorized") << QByteArray() << QNetworkReply::AuthenticationRequiredError
        << QByteArray("WWW-Authenticate") << QByteArray("Basic realm=\"tv\"");
    // The reason field is set after construction, so the status line carries this text instead of
    // the standard phrase for 429.
    Response custom(429, "wait");
    custom.reason = "Slow Down Please";
    QTest::newRow("custom reason phrase")
        << custom << 429 << QByteArray("Slow Down Please") << QByteArray("wait")
        << QNetworkReply::UnknownContentError << QByteArray() << QByteArray();
}

void TestHttpServer::cannedResponses()
{
    QFETCH(Response, response);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);

    // A fresh fixture per row, so routes and the request record never leak between rows.
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/canned", response);

    const Outcome outcome = get(server.url("/canned"));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.body, body);
    if (!headerName.isEmpty())
        QCOMPARE(outcome.header(headerName), headerValue);
}

void TestHttpServer::redirectIsFollowed()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // The manager follows the redirect by itself; /old never reaches the code that reads the body.
    server.addRoute("GET", "/old", Response::redirect("/new"));
    server.addRoute("GET", "/new", Response(200, "moved here"));

    const Outcome outcome = get(server.url("/old"));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QCOMPARE(outcome.body, QByteArray("moved here"));
    QCOMPARE(outcome.url, server.url("/new"));
    // Not an exact count for /old: under load Qt 6.4's manager now and then
    // sends the redirected request a second time on the same connection.
    QVERIFY(server.requestCount("/old") >= 1);
    QCOMPARE(server.requestCount("/new"), 1);
    // /new is fetched after /old, so it is the request recorded last.
    QCOMPARE(server.lastRequest().path, QStringLiteral("/new"));
}

void TestHttpServer::handlerSeesRequest()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // The handler answers with what it saw, which proves it got the parsed request.
    server.addRoute("POST", "/player_api.php", [](const Request &r) {
        // The answer joins the method, the decoded password, the X-Client header and the body with
        // '|'. For the request below that gives "POST|p&w|one|a=1&b=2", where p%26w decodes to
        // p&w.
        return Response(200, r.method + '|' + r.query.queryItemValue("password", QUrl::FullyDecoded).toUtf8()
                                 + '|' + r.header("x-client") + '|' + r.body);
    });

    // The ampersand in the password is percent-encoded, so it stays part of that value and does
    // not split the query into another item.
    QNetworkRequest request(server.url("/player_api.php?username=a%20b&password=p%26w&action=get_live_streams"));
    request.setRawHeader("User-Agent", "Telvar/0.1");
    request.setRawHeader("Cookie", "session=abc; theme=dark");
    request.setRawHeader("Authorization", "Basic dXNlcjpwYXNz");
    request.setRawHeader("X-Client", "one");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    const Outcome outcome = finish(m_nam->post(request, QByteArray("a=1&b=2")));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QCOMPARE(outcome.body, QByteArray("POST|p&w|one|a=1&b=2"));

    QCOMPARE(server.requestCount(), 1);
    const Request seen = server.lastRequest();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.path, QStringLiteral("/player_api.php"));
    // target is the request target as it came over the wire, still percent-encoded, while path is
    // decoded.
    QCOMPARE(seen.target, QByteArray("/player_api.php?username=a%20b&password=p%26w&action=get_live_streams"));
    QCOMPARE(seen.httpVersion, QByteArray("HTTP/1.1"));
    QCOMPARE(seen.query.queryItemValue("username", QUrl::FullyDecoded), QStringLiteral("a b"));
    QCOMPARE(seen.query.queryItemValue("action"), QStringLiteral("get_live_streams"));
    QCOMPARE(seen.header("User-Agent"), QByteArray("Telvar/0.1"));
    // Header lookup ignores case, so any spelling of the name finds the same value.
    QCOMPARE(seen.header("user-agent"), QByteArray("Telvar/0.1"));
    QCOMPARE(seen.header("COOKIE"), QByteArray("session=abc; theme=dark"));
    QCOMPARE(seen.header("Authorization"), QByteArray("Basic dXNlcjpwYXNz"));
    // 7 is the size of "a=1&b=2", a length the manager worked out from the posted data.
    QCOMPARE(seen.header("Content-Length"), QByteArray("7"));
    // headerValues lists every occurrence; exactly one value shows the header was not duplicated.
    QCOMPARE(seen.headerValues("x-client"), QList<QByteArray>{"one"});
    QVERIFY(!seen.hasHeader("X-Absent"));
    QVERIFY(seen.header("X-Absent").isEmpty());
    QCOMPARE(seen.body, QByteArray("a=1&b=2"));
    // A request that arrived on an accepted connection carries a non-zero connection id.
    QVERIFY(seen.connectionId != 0);
}

void TestHttpServer::routeMatching_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("withFallback");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("exact GET") << QByteArray("GET") << "/live" << false << 200 << QByteArray("live-get");
    QTest::newRow("same path, POST route") << QByteArray("POST") << "/live" << false << 200 << QByteArray("live-post");
    QTest::newRow("query ignored") << QByteArray("GET") << "/live?x=1&y=2" << false << 200 << QByteArray("live-get");
    // HEAD is served by the GET route but with no body, so the expected body is empty while the
    // status stays 200.
    QTest::newRow("HEAD uses the GET route") << QByteArray("HEAD") << "/live" << false << 200 << QByteArray();
    QTest::newRow("method without route") << QByteArray("PUT") << "/live" << false << 404 << QByteArray("Not Found");
    QTest::newRow("trailing slash is another path") << QByteArray("GET") << "/live/" << false << 404 << QByteArray("Not Found");
    QTest::newRow("path case matters") << QByteArray("GET") << "/LIVE" << false << 404 << QByteArray("Not Found");
    QTest::newRow("prefix is not a match") << QByteArray("GET") << "/live/extra" << false << 404 << QByteArray("Not Found");
    // The path is decoded before matching, so /a%20b finds the route registered as "/a b".
    QTest::newRow("percent-encoded path") << QByteArray("GET") << "/a%20b" << false << 200 << QByteArray("spaced");
    QTest::newRow("any-method route") << QByteArray("DELETE") << "/any" << false << 200 << QByteArray("any");
    QTest::newRow("exact method beats any-method") << QByteArray("GET") << "/any" << false << 200 << QByteArray("any-get");
    // The fallback receives the path without the query, so /nowhere?x=1 answers "fallback
    // /nowhere".
    QTest::newRow("fallback for unknown path") << QByteArray("GET") << "/nowhere?x=1" << true << 200 << QByteArray("fallback /nowhere");
    // A known path with an unrouted method also goes to the fallback rather than to a 404.
    QTest::newRow("fallback for unknown method") << QByteArray("PUT") << "/live" << true << 200 << QByteArray("fallback /live");
}

void TestHttpServer::routeMatching()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(bool, withFallback);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/live", Response(200, "live-get"));
    server.addRoute("POST", "/live", Response(200, "live-post"));
    server.addRoute("GET", "/a b", Response(200, "spaced"));
    // "*" accepts any method on /any; the GET route below competes with it for the same path.
    server.addRoute("*", "/any", Response(200, "any"));
    server.addRoute("GET", "/any", Response(200, "any-get"));
    if (withFallback)
        server.setFallback([](const Request &r) { return Response(200, "fallback " + r.path.toUtf8()); });

    // send() picks head() for HEAD rows and a custom request for every other method.
    const Outcome outcome = send(method, server.url(target));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body, body);
    // Misses that end in 404 or go to the fallback are recorded too, and each row must produce
    // exactly one request.
    QCOMPARE(server.requestCount(), 1);
}

void TestHttpServer::routesCanChange()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // A stateful handler must keep its state between calls.
    server.addRoute("GET", "/count", [n = 0](const Request &) mutable {
        return Response(200, QByteArray::number(++n));
    });
    for (const char *expected : {"1", "2", "3"})
        QCOMPARE(get(server.url("/count")).body, QByteArray(expected));

    // Registering the same method and path again replaces the earlier handler.
    server.addRoute("GET", "/count", Response(200, "replaced"));
    QCOMPARE(get(server.url("/count")).body, QByteArray("replaced"));

    // No fallback is set at this point, so removing the route leaves a plain 404.
    server.removeRoute("GET", "/count");
    QCOMPARE(get(server.url("/count")).status, 404);

    server.addRoute("GET", "/count", Response(200, "back"));
    server.setFallback([](const Request &) { return Response(200, "fallback"); });
    // clearRoutes also drops the fallback set just before, or this request would answer "fallback"
    // with 200.
    server.clearRoutes();
    QCOMPARE(get(server.url("/count")).status, 404);
}

void TestHttpServer::recordsRequestsInOrder()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // The spy is attached before any request so it sees all three signals.
    QSignalSpy received(&server, &HttpServerFixture::requestReceived);

    for (const char *path : {"/a", "/b", "/a"})
        QVERIFY(get(server.url(QString::fromLatin1(path))).finished);

    QList<QString> paths;
    for (const Request &r : server.requests())
        paths.append(r.path);
    QCOMPARE(paths, (QList<QString>{"/a", "/b", "/a"}));
    QCOMPARE(server.requestCount(), 3);
    QCOMPARE(server.requestCount("/a"), 2);
    QCOMPARE(server.requestCount("/c"), 0);

    // QTRY_COMPARE keeps the event loop running until the count reaches 3 or times out, so signals
    // delivered after the replies finished still count.
    QTRY_COMPARE(received.count(), 3);
    // The signal carries the Request itself; the second emission is for /b.
    QCOMPARE(received.at(1).at(0).value<Request>().path, QStringLiteral("/b"));

    server.clearRequests();
    QCOMPARE(server.requestCount(), 0);
    // With nothing recorded, lastRequest() gives a default Request whose method is empty.
    QVERIFY(server.lastRequest().method.isEmpty());

    // Nothing waits on this reply: waitForRequests alone must see it arrive.
    std::unique_ptr<QNetworkReply> pending(m_nam->get(QNetworkRequest(server.url("/late"))));
    // The record was just cleared, so this lone request is enough to reach the count of 1.
    QVERIFY(server.waitForRequests(1));
    QCOMPARE(server.lastRequest().path, QStringLiteral("/late"));
}

void TestHttpServer::delayedResponse()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/slow", Response(200, "finally").withDelay(150ms));

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = get(server.url("/slow"));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QCOMPARE(outcome.body, QByteArray("finally"));
    // The elapsed time goes into the failure message, so a too-fast answer shows by how much.
    QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));

    // The delay is a timer in the server thread, not a pause of it: while one
    // answer is held back, another client is served at once. The held answer
    // is due long after the read below would have given up.
    server.addRoute("GET", "/held", Response(200, "never seen").withDelay(60s));
    server.addRoute("GET", "/fast", Response(200, "fast"));
    // The unique_ptr keeps the held reply alive, and its connection open, for the rest of the
    // test.
    std::unique_ptr<QNetworkReply> held(m_nam->get(QNetworkRequest(server.url("/held"))));
    // Two requests are /slow and /held, so the held one has reached the server before the raw
    // socket connects.
    QVERIFY(server.waitForRequests(2));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    // Connection: close makes the server end the connection after answering, so readUntilClosed
    // returns without waiting out its 5 s.
    socket.write("GET /fast HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The body must directly follow the blank line that ends the head.
    QVERIFY(readUntilClosed(socket).endsWith("\r\n\r\nfast"));
}

void TestHttpServer::silentRoute_data()
{
    QTest::addColumn<bool>("fixtureStops");

    QTest::newRow("client gives up") << false;
    QTest::newRow("fixture stops") << true;
}

void TestHttpServer::silentRoute()
{
    QFETCH(bool, fixtureStops);

    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/silent", Response::silence());
    // The spy is attached before the connection can close, so no emission is missed.
    QSignalSpy closed(&server, &HttpServerFixture::connectionClosed);

    QNetworkReply *reply = m_nam->get(QNetworkRequest(server.url("/silent")));
    // Waiting for the request ensures its connection exists before it is counted and cut.
    QVERIFY(server.waitForRequests(1));
    QCOMPARE(server.openConnectionCount(), 1);
    if (fixtureStops)
        server.stop();
    else
        reply->abort();

    const Outcome outcome = finish(reply);
    QVERIFY(outcome.finished);
    // Neither path ever produces a status line, so no status attribute is set.
    QCOMPARE(outcome.status, 0);
    if (fixtureStops) {
        // Closed before any answer, the manager may retry once and find the port shut.
        QVERIFY2(outcome.error == QNetworkReply::RemoteHostClosedError
                     || outcome.error == QNetworkReply::ConnectionRefusedError,
                 QByteArray::number(outcome.error).constData());
    } else {
        QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    }
    // The close may already have been signalled before this line, hence the count check before
    // waiting up to 5 s.
    QVERIFY(closed.count() > 0 || closed.wait(5000));
    QCOMPARE(server.openConnectionCount(), 0);
}

void TestHttpServer::silentRouteHitsTransferTimeout()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/silent", Response::silence());

    QNetworkRequest request(server.url("/silent"));
    // A silent route never sends a byte, so the 150 ms inactivity limit expires and the manager
    // cancels the reply.
    request.setTransferTimeout(150);
    const Outcome outcome = finish(m_nam->get(request));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    QCOMPARE(outcome.status, 0);
}

void TestHttpServer::slowBody_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("transferTimeoutMs");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    // Each slice restarts the receiver's inactivity clock, so a body slower
    // in total than the time-out still arrives as long as no gap exceeds it.
    QTest::newRow("steady trickle") << false << 15 << 2000 << QNetworkReply::NoError;
    QTest::newRow("steady chunked trickle") << true << 15 << 2000 << QNetworkReply::NoError;
    // An 800 ms gap against a 200 ms limit: the manager cancels after the first slice and never
    // sees the rest.
    QTest::newRow("gap beyond time-out") << false << 800 << 200 << QNetworkReply::OperationCanceledError;
    QTest::newRow("chunked gap beyond time-out") << true << 800 << 200 << QNetworkReply::OperationCanceledError;
}

void TestHttpServer::slowBody()
{
    QFETCH(bool, chunked);
    QFETCH(int, intervalMs);
    QFETCH(int, transferTimeoutMs);
    QFETCH(QNetworkReply::NetworkError, error);

    const QByteArray body = patternBody(16);
    // Slices of 4 bytes: 16 bytes become 4 slices with 3 gaps of intervalMs. At 15 ms that is
    // about 45 ms in total, far under the 2000 ms limit.
    Response response = Response(200, body).inSlices(4, std::chrono::milliseconds(intervalMs));
    // The return value is ignored; the chunked rows' Transfer-Encoding check relies on this call
    // changing response itself.
    if (chunked)
        response.withChunkedEncoding();
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/epg.xml", response);

    QNetworkRequest request(server.url("/epg.xml"));
    request.setTransferTimeout(transferTimeoutMs);
    const Outcome outcome = finish(m_nam->get(request));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, error);
    if (error == QNetworkReply::NoError) {
        // A plain body carries no Transfer-Encoding, and header() then gives an empty array.
        QCOMPARE(outcome.header("Transfer-Encoding"), chunked ? QByteArray("chunked") : QByteArray());
        QCOMPARE(outcome.body, body);
    } else {
        // Whatever came before the stall is a true prefix (normally the
        // first slice, which goes out with the head).
        QVERIFY2(body.startsWith(outcome.body) && outcome.body.size() < body.size(), outcome.body.constData());
    }
}

void TestHttpServer::midBodyDrop_data()
{
    QTest::addColumn<bool>("tls");

    // A chunked body cut short is covered in wireFraming: there Qt 6.4's
    // manager reports success too often to assert anything through it.
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void TestHttpServer::midBodyDrop()
{
    QFETCH(bool, tls);

    const QByteArray body = patternBody(1000);
    HttpServerFixture server;
    // Both rows use the same route; only the transport differs.
    QVERIFY(tls ? server.startTls(TestCa::primary()) : server.start());
    server.addRoute("GET", "/stream.ts", Response(200, body).droppedAfter(300));

    QNetworkRequest request(server.url("/stream.ts"));
    // The primary root is trusted for the TLS row; on plain http the SSL configuration is never
    // used.
    request.setSslConfiguration(TestCa::primary().clientConfiguration());
    const Outcome outcome = finish(m_nam->get(request));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.status, 200);
    // The head still announces the full 1000 bytes, although only the first 300 are sent.
    QCOMPARE(outcome.header("Content-Length"), QByteArray("1000"));
    // With patternBody the first 300 bytes run from 'a' and end in 'n', the byte at index 299.
    QCOMPARE(outcome.body, body.left(300));
    // Almost always RemoteHostClosedError. Yet about once in a thousand runs
    // under load Qt 6.4's manager takes the close for the end of the body and
    // reports success; only the short body is certain. Code under test has to
    // compare what it got with Content-Length itself.
    QVERIFY2(outcome.error == QNetworkReply::RemoteHostClosedError || outcome.error == QNetworkReply::NoError,
             QByteArray::number(outcome.error).constData());
    // Part of the body had arrived, so the manager must not have retried behind our back.
    QCOMPARE(server.requestCount(), 1);
}

void TestHttpServer::keepAliveReusesConnection()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/a", Response(200, "alpha"));
    server.addRoute("POST", "/echo", [](const Request &r) { return Response(200, r.body); });
    // Slices of 3 make chunks of 3, 3, 3 and 1 bytes for the ten-byte body.
    server.addRoute("GET", "/chunked", Response(200, "0123456789").inSlices(3, 0ms).withChunkedEncoding());
    server.addRoute("GET", "/delayed", Response(200, "late").withDelay(20ms));
    server.addRoute("GET", "/empty", Response(204));

    // Every kind of framing in one row: a wrong length anywhere would
    // desynchronise the connection for the request after it.
    QCOMPARE(get(server.url("/a")).body, QByteArray("alpha"));
    // Content-Length 5 is the size of "alpha", reported by a HEAD that sends no body.
    const Outcome head = finish(m_nam->head(QNetworkRequest(server.url("/a"))));
    QCOMPARE(head.error, QNetworkReply::NoError);
    QCOMPARE(head.header("Content-Length"), QByteArray("5"));
    QVERIFY(head.body.isEmpty());
    QNetworkRequest post(server.url("/echo"));
    post.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    QCOMPARE(finish(m_nam->post(post, QByteArray("posted"))).body, QByteArray("posted"));
    QCOMPARE(get(server.url("/chunked")).body, QByteArray("0123456789"));
    QCOMPARE(get(server.url("/empty")).status, 204);
    QCOMPARE(get(server.url("/delayed")).body, QByteArray("late"));
    QCOMPARE(get(server.url("/a")).body, QByteArray("alpha"));

    const QList<Request> requests = server.requests();
    // Seven requests: /a, HEAD /a, the POST, /chunked, /empty, /delayed and /a again.
    QCOMPARE(requests.size(), 7);
    for (const Request &r : requests)
        QCOMPARE(r.connectionId, requests.first().connectionId);
    // connectionCount counts every connection accepted, so 1 proves nothing was reopened.
    QCOMPARE(server.connectionCount(), 1);
}

void TestHttpServer::connectionClose_data()
{
    QTest::addColumn<bool>("clientCloses");
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<int>("connections");

    QTest::newRow("neither: kept alive") << false << false << 1;
    QTest::newRow("client sends Connection: close") << true << false << 2;
    QTest::newRow("server sends Connection: close") << false << true << 2;
}

void TestHttpServer::connectionClose()
{
    QFETCH(bool, clientCloses);
    QFETCH(bool, serverCloses);
    QFETCH(int, connections);

    HttpServerFixture server;
    QVERIFY(server.start());
    Response first(200, "first");
    if (serverCloses)
        first.closingConnection();
    server.addRoute("GET", "/first", first);
    server.addRoute("GET", "/second", Response(200, "second"));

    QNetworkRequest request(server.url("/first"));
    if (clientCloses)
        request.setRawHeader("Connection", "close");
    const Outcome outcome = finish(m_nam->get(request));
    QCOMPARE(outcome.body, QByteArray("first"));
    // The first answer carries Connection: close when either side asked for it, so a client's
    // close is answered in kind.
    QCOMPARE(outcome.header("Connection").toLower() == "close", clientCloses || serverCloses);
    // After a close the manager has to open a new connection for /second, which is what the counts
    // below detect.
    QCOMPARE(get(server.url("/second")).body, QByteArray("second"));

    QCOMPARE(server.connectionCount(), connections);
    const QList<Request> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // The ids match exactly when only one connection was used.
    QCOMPARE(requests.at(0).connectionId == requests.at(1).connectionId, connections == 1);
}

void TestHttpServer::wireFraming_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");

    // Both requests go out in one write; the answers must come back in order, and the close on the
    // second ends the exchange.
    QTest::newRow("pipelined requests answered in order")
        << QByteArray("GET /one HTTP/1.1\r\nHost: t\r\n\r\nGET /two HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"
                      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\ntwo");
    // The HEAD answer states 3 bytes but sends none, and the GET answer must follow directly after
    // its blank line.
    QTest::newRow("HEAD: length without body, connection stays usable")
        << QByteArray("HEAD /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n"
                      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\ntwo");
    QTest::newRow("Content-Length request body")
        << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 4\r\nConnection: close\r\n\r\nwxyz")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nwxyz");
    // Chunks of 3 and 2 bytes, the second with an extension that is ignored, then the last chunk
    // and a trailer. The decoded body "abcde" is echoed back with Content-Length 5.
    QTest::newRow("chunked request body is decoded")
        << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nabcde");
    // Slices of 2 turn "abcde" into chunks of 2, 2 and 1 bytes, then the zero-size last chunk.
    QTest::newRow("chunked response")
        << QByteArray("GET /chunks HTTP/1.1\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n");
    // The drop after 4 body bytes comes after "abcd"; the 1-byte chunk and the zero-size last
    // chunk are never written.
    QTest::newRow("chunked body dropped: no last chunk")
        << QByteArray("GET /chunks-dropped HTTP/1.1\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n");
    // The head still says 5, but only 3 body bytes follow.
    QTest::newRow("Content-Length body dropped")
        << QByteArray("GET /dropped HTTP/1.1\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc");
    // The status line is HTTP/1.1 whatever version the request used.
    QTest::newRow("HTTP/1.0 closes unless asked not to")
        << QByteArray("GET /one HTTP/1.0\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\none");
    // The first request's keep-alive is echoed back; the second has none, so it is answered with
    // close.
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("GET /one HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /two HTTP/1.0\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: keep-alive\r\n\r\none"
                      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\ntwo");
    // The bytes go out as given, even though the Content-Length in them does not fit the 5 bytes
    // of body.
    QTest::newRow("raw response sent verbatim")
        << QByteArray("GET /raw HTTP/1.1\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort");
    // A request line that cannot be parsed gets an empty 400 and a close.
    QTest::newRow("malformed request line")
        << QByteArray("NONSENSE\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

void TestHttpServer::wireFraming()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);

    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/one", Response(200, "one"));
    server.addRoute("GET", "/two", Response(200, "two"));
    server.addRoute("POST", "/echo", [](const Request &r) { return Response(200, r.body); });
    server.addRoute("GET", "/chunks", Response(200, "abcde").inSlices(2, 0ms).withChunkedEncoding());
    server.addRoute("GET", "/chunks-dropped",
                    Response(200, "abcde").inSlices(2, 0ms).withChunkedEncoding().droppedAfter(4));
    server.addRoute("GET", "/dropped", Response(200, "abcde").droppedAfter(3));
    // rawBytes takes over the whole answer, status line and headers included.
    server.addRoute("GET", "/raw", Response::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort"));

    // A blocking socket on this thread: only a server running in a thread
    // of its own can answer while the test sits in waitForReadyRead().
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(sent);
    QCOMPARE(readUntilClosed(socket), expected);
}

void TestHttpServer::refusedConnections_data()
{
    QTest::addColumn<RefusedBy>("refusedBy");

    QTest::newRow("port nobody listens on") << RefusedBy::NothingListening;
    QTest::newRow("fixture stopped after serving") << RefusedBy::StoppedFixture;
}

void TestHttpServer::refusedConnections()
{
    QFETCH(RefusedBy, refusedBy);

    HttpServerFixture server;
    QUrl url;
    if (refusedBy == RefusedBy::NothingListening) {
        // 0 means no free port could be found, and the row cannot go on without one.
        const quint16 port = HttpServerFixture::unusedPort();
        QVERIFY(port != 0);
        // The fixture was never started here, so the URL is built by hand.
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    } else {
        QVERIFY(server.start());
        server.addRoute("GET", "/x", Response(200, "served"));
        url = server.url("/x");
        QCOMPARE(get(url).body, QByteArray("served"));
        server.stop();
        QVERIFY(!server.isListening());
        // The manager may not have seen its kept-alive connection close yet;
        // writing into it would give RemoteHostClosedError instead. A client
        // connecting afresh must be refused.
        m_nam->clearConnectionCache();
    }

    const Outcome outcome = get(url);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QNetworkReply::ConnectionRefusedError);
    // The stopped fixture still holds the one request it served before stopping.
    QCOMPARE(server.requestCount(), refusedBy == RefusedBy::StoppedFixture ? 1 : 0);
}

void TestHttpServer::restartKeepsPort()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/x", Response(200, "up"));
    const quint16 port = server.port();
    const QUrl url = server.url("/x");

    server.stop();
    // The stopped fixture keeps reporting its old port.
    QCOMPARE(get(url).error, QNetworkReply::ConnectionRefusedError);
    QCOMPARE(server.port(), port);

    QVERIFY(server.start());
    QCOMPARE(server.port(), port);
    // The route added before stop() answers again after restart without being added a second time.
    QCOMPARE(get(url).body, QByteArray("up"));
}

void TestHttpServer::stopListeningKeepsOpenConnections()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/x", Response(200, "still here"));
    const QByteArray request = "GET /x HTTP/1.1\r\n\r\n";
    // Content-Length 10 is the size of "still here".
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nstill here";

    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(open.waitForConnected(5000));
    open.write(request);
    // The connection stays open after the answer, so the read stops at the expected size instead
    // of waiting for a close.
    QCOMPARE(readAtLeast(open, answer.size()), answer);

    // Only new connections are turned away; the connection opened above remains served, as the
    // second request shows.
    server.stopListening();
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, server.port());
    // The port no longer accepts, so the connect attempt is refused.
    QVERIFY(!late.waitForConnected(5000));
    QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);

    open.write(request);
    QCOMPARE(readAtLeast(open, answer.size()), answer);

    QSignalSpy closed(&server, &HttpServerFixture::connectionClosed);
    server.closeConnections();
    // Nothing more is sent before the close, so only an empty read remains.
    QCOMPARE(readUntilClosed(open), QByteArray());
    QCOMPARE(open.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(closed.count() > 0 || closed.wait(5000));
    QCOMPARE(server.openConnectionCount(), 0);
}

void TestHttpServer::https_data()
{
    QTest::addColumn<ServerCa>("serverCa");
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    QTest::newRow("trusted root, 127.0.0.1")
        << ServerCa::Primary << Trust::Primary << "127.0.0.1" << QNetworkReply::NoError;
    QTest::newRow("trusted root, localhost")
        << ServerCa::Primary << Trust::Primary << "localhost" << QNetworkReply::NoError;
    // With only the default list, the test root is unknown and the handshake fails.
    QTest::newRow("root not trusted")
        << ServerCa::Primary << Trust::SystemOnly << "127.0.0.1" << QNetworkReply::SslHandshakeFailedError;
    // setCaCertificates replaces the list, so not even the system roots remain.
    QTest::newRow("only an unrelated root trusted")
        << ServerCa::Primary << Trust::UnrelatedOnly << "127.0.0.1" << QNetworkReply::SslHandshakeFailedError;
    // The client trusts the primary root, but the server's certificate chains to the other one.
    QTest::newRow("server signed by the unrelated root")
        << ServerCa::Unrelated << Trust::Primary << "127.0.0.1" << QNetworkReply::SslHandshakeFailedError;
}

void TestHttpServer::https()
{
    QFETCH(ServerCa, serverCa);
    QFETCH(Trust, trust);
    QFETCH(QString, host);
    QFETCH(QNetworkReply::NetworkError, error);

    const TestCa &ca = serverCa == ServerCa::Primary ? TestCa::primary() : TestCa::unrelated();
    QVERIFY2(ca.isValid(), qPrintable(ca.errorString()));
    HttpServerFixture server;
    QVERIFY(server.startTls(ca));
    QVERIFY(server.isTls());
    QCOMPARE(server.baseUrl().scheme(), QStringLiteral("https"));
    server.addRoute("GET", "/secure", Response(200, "secret"));

    QUrl url = server.url("/secure");
    url.setHost(host);
    QNetworkRequest request(url);
    // Starting from the default configuration keeps the system roots in place for the Primary
    // case.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (trust == Trust::Primary)
        config.addCaCertificate(TestCa::primary().caCertificate());
    else if (trust == Trust::UnrelatedOnly)
        config.setCaCertificates({TestCa::unrelated().caCertificate()});
    request.setSslConfiguration(config);

    const Outcome outcome = finish(m_nam->get(request));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, error);
    if (error == QNetworkReply::NoError) {
        QCOMPARE(outcome.body, QByteArray("secret"));
        QVERIFY(outcome.sslErrors.isEmpty());
        QCOMPARE(server.requestCount("/secure"), 1);
    } else {
        // The handler in finish() collected the errors, and nothing ignored them, so the reply
        // failed with them.
        QVERIFY(!outcome.sslErrors.isEmpty());
        // The handshake failed before any HTTP request could be read, so nothing is recorded.
        QCOMPARE(server.requestCount(), 0);
    }
}

void TestHttpServer::testCaCertificates()
{
    for (const TestCa *ca : {&TestCa::primary(), &TestCa::unrelated()}) {
        QVERIFY2(ca->isValid(), qPrintable(ca->errorString()));
        const QSslCertificate root = ca->caCertificate();
        const QSslCertificate server = ca->serverCertificate();
        QVERIFY(root.isSelfSigned());
        QVERIFY(!server.isSelfSigned());
        // The server certificate names the root as its issuer, by common name.
        QCOMPARE(server.issuerInfo(QSslCertificate::CommonName), root.subjectInfo(QSslCertificate::CommonName));
        QCOMPARE(server.subjectInfo(QSslCertificate::CommonName), QStringList{"127.0.0.1"});
        const auto names = server.subjectAlternativeNames();
        QVERIFY(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
        QVERIFY(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QSslCertificate &cert : {root, server})
            QVERIFY(cert.effectiveDate() <= now && now < cert.expiryDate());
        // The key handed to the server must be of the same algorithm as the certificate's public
        // key.
        QCOMPARE(ca->serverKey().algorithm(), server.publicKey().algorithm());
    }
    // Unrelated means a different key, not just a different name.
    QVERIFY(TestCa::primary().caCertificate().publicKey() != TestCa::unrelated().caCertificate().publicKey());
}

// The tests need only an event loop, no GUI, so QTEST_GUILESS_MAIN is enough.
QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
