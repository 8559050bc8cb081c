/*
 * Tests the client for the configured server against a local TLS test server whose certificate is
 * signed by a test CA. It covers acceptance under a pinned root, rejection under other roots, the
 * host restriction, redirect rules, failing statuses and time-outs. initTestCase starts one shared
 * HttpServerFixture and registers every route before the other slots run. Each test then builds
 * its own ServerClient, mostly from pinnedTo(), and blocks on wait() for the response future. The
 * time-out tests pass a TestClock, so time moves only when the test advances it. Tests that count
 * requests call clearRequests() first, because the fixture's request log is shared by all slots.
 */
#include "core/httpclient.h"
#include "core/serverclient.h"
#include "support/httpserver.h"
#include "support/testca.h"
#include "support/testclock.h"

#include <QJsonObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Every config built here carries this app token, and the tests compare the X-App-Token header
// against it byte for byte.
constexpr QByteArrayView kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds a config that trusts only the given CA's root certificate and names loopback as the one
// server host; plainHttpIsNotSent shows that requests to any other host are refused.
ServerClientConfig pinnedTo(const TestCa &ca)
{
    ServerClientConfig c;
    c.appToken = QString::fromLatin1(kToken);
    c.roots = {ca.caCertificate()};
    c.serverHost = QStringLiteral("127.0.0.1"); // the loopback server's host
    return c;
}

// Spins the event loop until the future finishes, for up to 20 seconds. On giving up it returns a
// Canceled response rather than calling result(), which would block on an unfinished future.
HttpResponse wait(QFuture<HttpResponse> f)
{
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, 20000))
        return HttpResponse{HttpError::Canceled, QStringLiteral("test gave up"), 0, {}, {}, {}, 0, false, {}};
    return f.result();
}

} // namespace

// Qt Test runs these slots in declaration order, after initTestCase, so the routes registered
// there are available to every test.
class TestServerClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void acceptedUnderPinnedRootWithBothHeaders();
    void rejectedUnderForeignRootEvenWhenSystemTrustsIt();
    void builtInRootsAreTheTwoIsrgRoots();
    void plainHttpIsNotSent();
    void redirectToAnotherHostIsRefused();
    void redirectChainIsLimitedToFive();
    void statusOutsideSuccessFails();
    void receiveTimeoutOnSilentServer();
    void connectTimeoutWhenTlsNeverStarts();
    void refusedConnectionIsTold();

private:
    // Shared TLS server certified under TestCa::primary(). Its routes persist across slots, but
    // its request log must be cleared by any test that counts requests.
    HttpServerFixture m_server;
};

void TestServerClient::initTestCase()
{
    // Both CAs must be usable first; the unrelated one is a valid root that did not sign the
    // server's certificate.
    QVERIFY2(TestCa::primary().isValid(), qPrintable(TestCa::primary().errorString()));
    QVERIFY(TestCa::unrelated().isValid());
    QVERIFY(m_server.startTls(TestCa::primary()));
    m_server.addRoute("GET", "/ping", HttpServerFixture::Response::json(R"({"ok":true})"));
    m_server.addRoute("GET", "/text", HttpServerFixture::Response(200, "plain words", "text/plain"));
    m_server.addRoute("GET", "/fail", HttpServerFixture::Response::json(R"({"error":"kaputt"})", 500));
    m_server.addRoute("GET", "/silent", HttpServerFixture::Response::silence());
    m_server.addRoute("GET", "/elsewhere",
                      HttpServerFixture::Response::redirect(
                          QStringLiteral("https://localhost:%1/landing").arg(m_server.port()).toUtf8()));
    m_server.addRoute("GET", "/landing", HttpServerFixture::Response::json("{}"));
    // Registers /hop0 to /hop6, each redirecting to the next number through a relative Location.
    for (int i = 0; i < 7; ++i)
        m_server.addRoute("GET", QStringLiteral("/hop%1").arg(i),
                          HttpServerFixture::Response::redirect(QStringLiteral("/hop%1").arg(i + 1).toUtf8()));
    // These later registrations replace the loop's redirects for /hop5 and /hop6, so /hop0 reaches
    // JSON after exactly five redirects.
    m_server.addRoute("GET", "/hop5", HttpServerFixture::Response::json(R"({"hops":5})"));
    m_server.addRoute("GET", "/hop6", HttpServerFixture::Response::json(R"({"hops":6})"));
    m_server.addRoute("GET", "/hop7", HttpServerFixture::Response::json(R"({"hops":7})"));
}

void TestServerClient::acceptedUnderPinnedRootWithBothHeaders()
{
    m_server.clearRequests();
    // The first argument is the connect time-out and the second the receive time-out, both in
    // milliseconds, as the two time-out tests below show.
    ServerClient client(8000, 8000, pinnedTo(TestCa::primary()));
    const HttpResponse r = wait(client.get(m_server.url("/ping")));
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.status, 200);
    QVERIFY(r.isJson);
    QCOMPARE(r.json.toObject().value("ok"), QJsonValue(true));
    const auto req = m_server.lastRequest();
    // Both headers go out even on a GET without a body.
    QCOMPARE(req.header("X-App-Token"), kToken.toByteArray());
    QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));

    const HttpResponse text = wait(client.get(m_server.url("/text")));
    QVERIFY(text.ok());
    QVERIFY(!text.isJson);
    QCOMPARE(text.text(), QStringLiteral("plain words"));

    const HttpResponse posted = wait(client.postJson(m_server.url("/ping"), {{"a", 1}}));
    QCOMPARE(posted.status, 404); // no POST route: reported as a failed request
    QCOMPARE(posted.error, HttpError::Status);
    // The refused POST still reached the server, so its body can be checked as compact JSON.
    QCOMPARE(m_server.lastRequest().method, QByteArray("POST"));
    QCOMPARE(m_server.lastRequest().body, QByteArray(R"({"a":1})"));
}

void TestServerClient::rejectedUnderForeignRootEvenWhenSystemTrustsIt()
{
    // Make the process trust the test CA the way the system's store would.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    // The process now trusts the test CA by default, and the plain HttpClient succeeding proves
    // it. The later Tls error therefore comes from pinning, not from an untrusted chain.
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(TestCa::primary().caCertificate());
    QSslConfiguration::setDefaultConfiguration(trusting);

    HttpClient plain;
    QVERIFY(wait(plain.get(m_server.url("/ping"))).ok());

    m_server.clearRequests();
    ServerClient client(8000, 8000, pinnedTo(TestCa::unrelated()));
    const HttpResponse r = wait(client.get(m_server.url("/ping")));
    // The default is restored before the assertions, so a failing QCOMPARE, which returns early,
    // does not leave later slots trusting the test CA.
    QSslConfiguration::setDefaultConfiguration(saved);
    QCOMPARE(r.error, HttpError::Tls);
    QCOMPARE(m_server.requestCount(), 0); // nothing, the token least of all, was sent
}

void TestServerClient::builtInRootsAreTheTwoIsrgRoots()
{
    // The built-in list is pinned exactly: two roots in this order, with their common names and
    // expiry times.
    const QList<QSslCertificate> roots = builtInServerRoots();
    QCOMPARE(roots.size(), 2);
    QCOMPARE(roots.at(0).subjectInfo(QSslCertificate::CommonName), QStringList{"ISRG Root X1"});
    QCOMPARE(roots.at(1).subjectInfo(QSslCertificate::CommonName), QStringList{"ISRG Root X2"});
    QCOMPARE(roots.at(0).expiryDate(), QDateTime(QDate(2035, 6, 4), QTime(11, 4, 38), Qt::UTC));
    QCOMPARE(roots.at(1).expiryDate(), QDateTime(QDate(2040, 9, 17), QTime(16, 0, 0), Qt::UTC));

    // The host is pointed at loopback, so the host check passes and the Tls error shows that the
    // built-in roots do not cover the test CA.
    ServerClientConfig builtIn = defaultServerClientConfig();
    builtIn.serverHost = QStringLiteral("127.0.0.1");
    auto client = makeServerClient(8000, 8000, builtIn);
    QCOMPARE(wait(client->get(m_server.url("/ping"))).error, HttpError::Tls);
}

void TestServerClient::plainHttpIsNotSent()
{
    HttpServerFixture plainServer;
    QVERIFY(plainServer.start());
    ServerClient client(8000, 8000, pinnedTo(TestCa::primary()));
    // An http URL is refused before any connection, giving NotAllowed and no request at the plain
    // server.
    QCOMPARE(wait(client.get(plainServer.url("/ping"))).error, HttpError::NotAllowed);
    QCOMPARE(plainServer.requestCount(), 0);

    // The token goes to the configured host only, and nowhere while none is configured.
    m_server.clearRequests();
    ServerClientConfig config = pinnedTo(TestCa::primary());
    // Baseline: the configured host gets exactly one request.
    QVERIFY(wait(ServerClient(8000, 8000, config).get(m_server.url("/ping"))).ok());
    QUrl otherName = m_server.url("/ping");
    otherName.setHost(QStringLiteral("localhost")); // the same server under another name
    // Another host name and an empty host both refuse the same URL.
    for (const QString &host : {QStringLiteral("api.example"), QString()}) {
        config.serverHost = host;
        QCOMPARE(wait(ServerClient(8000, 8000, config).get(m_server.url("/ping"))).error, HttpError::NotAllowed);
    }
    config.serverHost = QStringLiteral("127.0.0.1");
    // The same server under another name is refused as well, so the check goes by the configured
    // name and not by the address.
    QCOMPARE(wait(ServerClient(8000, 8000, config).get(otherName)).error, HttpError::NotAllowed);
    // Only the baseline request reached the server.
    QCOMPARE(m_server.requestCount(), 1);
    // The default config takes its host from makerServerHost(), which must not be empty.
    QCOMPARE(defaultServerClientConfig().serverHost, makerServerHost());
    QVERIFY(!makerServerHost().isEmpty());
}

void TestServerClient::redirectToAnotherHostIsRefused()
{
    m_server.clearRequests();
    ServerClient client(8000, 8000, pinnedTo(TestCa::primary()));
    const HttpResponse r = wait(client.get(m_server.url("/elsewhere")));
    QCOMPARE(r.error, HttpError::Redirect);
    // The redirect target on the other host is never fetched.
    QCOMPARE(m_server.requestCount("/landing"), 0);
    for (const auto &req : m_server.requests())
        QVERIFY(req.path != QLatin1String("/landing"));
}

void TestServerClient::redirectChainIsLimitedToFive()
{
    ServerClient client(8000, 8000, pinnedTo(TestCa::primary()));
    m_server.clearRequests();
    const HttpResponse five = wait(client.get(m_server.url("/hop0")));
    QVERIFY2(five.ok(), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(httpErrorName(five.error)).arg(five.status).arg(five.redirects).arg(five.errorText)));
    QCOMPARE(five.json.toObject().value("hops").toInt(), 5);
    QCOMPARE(five.redirects, 5);
    // Every hop carried the token: they stayed on the same origin.
    for (const auto &req : m_server.requests())
        QCOMPARE(req.header("X-App-Token"), kToken.toByteArray());

    // /hop5 becomes a redirect for one request, so /hop0 needs six hops. It is restored before the
    // assertion, so a failure does not leave the route changed.
    m_server.addRoute("GET", "/hop5", HttpServerFixture::Response::redirect("/hop6"));
    const HttpResponse six = wait(client.get(m_server.url("/hop0")));
    m_server.addRoute("GET", "/hop5", HttpServerFixture::Response::json(R"({"hops":5})"));
    QCOMPARE(six.error, HttpError::Redirect);
}

void TestServerClient::statusOutsideSuccessFails()
{
    ServerClient client(8000, 8000, pinnedTo(TestCa::primary()));
    // A 500 is an error, but its JSON body is still parsed and handed back.
    const HttpResponse r = wait(client.get(m_server.url("/fail")));
    QCOMPARE(r.error, HttpError::Status);
    QCOMPARE(r.status, 500);
    QCOMPARE(r.json.toObject().value("error").toString(), QStringLiteral("kaputt"));
}

void TestServerClient::receiveTimeoutOnSilentServer()
{
    TestClock clock;
    m_server.clearRequests();
    // Receive time-out 3000 ms and connect time-out 8000 ms, both measured on the test clock.
    ServerClient client(8000, 3000, pinnedTo(TestCa::primary()), &clock);
    QFuture<HttpResponse> f = client.get(m_server.url("/silent"));
    // Waiting until the server has seen the request means the connection and handshake are done
    // before the clock is moved.
    QVERIFY(m_server.waitForRequests(1));
    // The client learns that its request went out through a queued signal; time moves on
    // in steps while events are delivered, and only the receive time-out can end it (the
    // connect time-out is far longer).
    QTRY_VERIFY((clock.advance(500), f.isFinished()));
    // Finishing below 8000 ms on the test clock shows that the receive time-out ended the request
    // and not the connect time-out.
    QVERIFY(clock.monotonicMs() < 8000);
    QCOMPARE(f.result().error, HttpError::ReceiveTimeout);
    // The silent route keeps its connection open; closing it keeps the connection from lasting
    // into later slots.
    m_server.closeConnections();
}

void TestServerClient::connectTimeoutWhenTlsNeverStarts()
{
    // Accepts the TCP connection and never answers the TLS handshake.
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // Accepted sockets are stored in held and never read from or answered, so the TLS handshake
    // stays pending.
    connect(&mute, &QTcpServer::newConnection, this, [&] {
        while (mute.hasPendingConnections())
            held << mute.nextPendingConnection();
    });
    TestClock clock;
    // Connect time-out 4000 ms; the receive time-out of 8000 ms is never reached.
    ServerClient client(4000, 8000, pinnedTo(TestCa::primary()), &clock);
    QUrl url(QStringLiteral("https://127.0.0.1/ping"));
    url.setPort(mute.serverPort());
    QFuture<HttpResponse> f = client.get(url);
    // The clock moves only once the TCP connection is accepted, so all of the advanced time falls
    // within the handshake.
    QTRY_VERIFY(!held.isEmpty());
    // 3999 ms is one millisecond short of the connect time-out, so the future must still be open;
    // the next millisecond ends it.
    clock.advance(3999);
    QVERIFY(!f.isFinished());
    clock.advance(1);
    QCOMPARE(wait(f).error, HttpError::ConnectTimeout);
}

void TestServerClient::refusedConnectionIsTold()
{
    // A plain HttpClient over http to a port nothing listens on: the refusal is reported as
    // Refused, not as a time-out.
    HttpClient client;
    QUrl url(QStringLiteral("http://127.0.0.1/"));
    url.setPort(HttpServerFixture::unusedPort());
    QCOMPARE(wait(client.get(url)).error, HttpError::Refused);
}

QTEST_GUILESS_MAIN(TestServerClient)
#include "tst_serverclient.moc"
