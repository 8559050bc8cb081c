// The connect flow over a fake engine (the real one exists only on TV boxes): no engine, no
// candidates, the order of each mode, fall-back to the next candidate, permission, the stop;
// the latency over real loopback TCP; the outgoing-address check against a loopback HTTPS
// server with the test authority.
#include "core/futures.h"
#include "core/secretvault.h"
#include "platform/vpnengine.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testca.h"
#include "support/testclock.h"
#include "vpn/vpnservice.h"
#include "vpn/vpnstore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

// Records every request; each connect is answered by the test (taken or failed).
class FakeEngine : public platform::VpnEngine
{
public:
    // One request handed to the engine. The promise is shared, so the copy of the Call kept in
    // `calls` and the returned future refer to the same answer.
    struct Call
    {
        QString configuration, name;
        std::optional<QString> user, password;
        std::shared_ptr<QPromise<void>> answer;
    };
    QList<Call> calls;
    int disconnects = 0;
    // Selects how requestPermission answers: true for granted, false for refused, and a failed
    // future for unknown.
    enum class Permission { granted, refused, unknown } permission = Permission::granted;

    QFuture<bool> requestPermission() override
    {
        // A future finished with an exception. The permission test expects the service to log its
        // message as "nicht abfragbar: kein Dienst".
        if (permission == Permission::unknown) {
            QPromise<bool> p;
            p.start();
            p.setException(std::make_exception_ptr(std::runtime_error("kein Dienst")));
            p.finish();
            return p.future();
        }
        return readyFuture(permission == Permission::granted);
    }
    QFuture<void> connect(const QString &configuration, const QString &name, const std::optional<QString> &user,
                          const std::optional<QString> &password) override
    {
        // Each connect stays pending until the test completes its promise; the tests here only
        // ever fail them.
        calls.append({configuration, name, user, password, startedPromise<void>()});
        return calls.last().answer->future();
    }
    void disconnect() override { ++disconnects; }

    // The message `why` reaches the service's log line and its status text.
    void fail(int i, const char *why)
    {
        calls[i].answer->setException(std::make_exception_ptr(std::runtime_error(why)));
        calls[i].answer->finish();
    }
    // Names in the order the connects were made, which the tests treat as the order of attempts.
    QStringList names() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.name;
        return out;
    }
};

// Answers each host from byHost and gives -1 for unknown hosts. It records every "host:port"
// asked, so tests can see which configurations were measured.
class TableProbe : public LatencyProbe
{
public:
    QMap<QString, int> byHost;
    QStringList asked;
    QFuture<int> measure(const QString &host, int port) override
    {
        asked << QStringLiteral("%1:%2").arg(host).arg(port);
        return readyFuture(byHost.value(host, -1));
    }
};

// Vault, store, probe and service over a temp directory. With withEngine false the service gets no
// engine, as on the desktop, and `engine` stays null.
struct Rig
{
    TempDataDir dir;
    TestClock clock;
    SecretVault vault{std::make_shared<KeyFileStore>(dir.path()), &clock};
    VpnStore store{dir.path(), vault, clock};
    TableProbe probe;
    FakeEngine *engine = nullptr;
    std::unique_ptr<VpnService> service;

    explicit Rig(bool withEngine = true, VpnServiceConfig config = {})
    {
        awaitFuture(store.load());
        // The fake is always created but handed over only when withEngine is true. Otherwise it is
        // destroyed when the constructor ends, which is why `engine` must be null then.
        auto fake = std::make_unique<FakeEngine>();
        engine = withEngine ? fake.get() : nullptr;
        service = std::make_unique<VpnService>(store, withEngine ? std::move(fake) : nullptr, probe, config, &clock);
        service->startEngine();
    }
    // Every configuration is named "N-" + id, with credentials "u" and "p" by default, which
    // fastestFallsBack expects on the engine call.
    void add(const QString &id, const QString &ovpn, const QString &user = "u", const QString &password = "p")
    {
        VpnConfig c;
        c.id = id;
        c.name = "N-" + id;
        c.ovpn = ovpn;
        c.username = user;
        c.password = password;
        awaitFuture(store.put(c));
    }
    // Runs events until the flow has handed `n` requests to the engine.
    bool waitForCalls(int n) { return QTest::qWaitFor([&] { return engine->calls.size() >= n; }, 5000); }
};

// The log lines since the last reset; logTexts() empties the buffer, so they are kept here for
// conditions that are evaluated more than once.
QStringList g_seen;
// Drains the log once, so only lines written after this call count.
void resetLog()
{
    logTexts();
    g_seen.clear();
}
// Adds the drained lines to g_seen, so a line stays findable by later checks and by QTRY retries.
// Passing an empty string just drains.
bool logged(const QString &line)
{
    g_seen += logTexts();
    return g_seen.contains(line);
}

} // namespace

class TestVpnService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The desktop: the engine step only says so, and every connect ends at its first step.
    void noEngine()
    {
        resetLog();
        Rig r(false);
        QVERIFY(!r.service->engineReady());
        QVERIFY(logged(QStringLiteral("VPN Engine nicht gestartet: linux (nur Android)")));
        r.add("a", "remote a.example 1194\n");
        QSignalSpy state(r.service.get(), &VpnService::stateChanged);
        // With no engine the connect ends at once: no state change, no queue, no latency
        // measurement.
        r.service->connectToVpn();
        QCOMPARE(r.service->statusText(), QStringLiteral("VPN-Engine nicht bereit (nur auf Android/TV verfügbar)."));
        QVERIFY(logged("VPN Verbinden abgebrochen: Engine nicht bereit"));
        QCOMPARE(r.service->state(), VpnService::State::disconnected);
        QVERIFY(r.service->candidateQueue().isEmpty());
        QCOMPARE(state.count(), 0);
        QVERIFY(r.probe.asked.isEmpty());
        r.service->disconnectVpn(); // only resets
        QVERIFY(!r.service->currentConfig());
    }

    void noCandidates()
    {
        Rig r;
        r.add("a", "remote a 1\n");
        r.add("b", "remote b 1\n");
        // Both removed entries remain in the file, marked deleted, so the log reports 2 entries of
        // which 0 are live.
        awaitFuture(r.store.remove("a"));
        awaitFuture(r.store.remove("b"));
        resetLog();
        r.service->connectToVpn();
        QCOMPARE(r.service->statusText(), QStringLiteral("Kein VPN-Zugang hinterlegt."));
        QVERIFY(logged("VPN Verbinden abgebrochen: kein Zugang hinterlegt (2 Eintraege, davon 0 lebend)"));
        QVERIFY(r.engine->calls.isEmpty());
    }

    // Mode fastest: 80, unmeasured and 35 ms try 35, 80, then the unmeasured one; each failure
    // goes on to the next, and after the last the flow says so.
    void fastestFallsBack()
    {
        Rig r;
        r.add("a", "remote slow.example 1194\n");
        r.add("b", "client\n");                       // no remote line: -1
        r.add("c", "remote fast.example 443 tcp\n");
        r.probe.byHost = {{"slow.example", 80}, {"fast.example", 35}};
        resetLog();
        r.service->connectToVpn();
        QVERIFY(r.waitForCalls(1));
        // Only configurations with a remote line are measured, each with its own host and port.
        QCOMPARE(r.probe.asked, (QStringList{"slow.example:1194", "fast.example:443"}));
        QCOMPARE(r.service->latencies(), (QMap<QString, int>{{"a", 80}, {"b", -1}, {"c", 35}}));
        QCOMPARE(r.engine->names(), QStringList{"N-c"});
        QCOMPARE(r.service->currentConfig()->id, QStringLiteral("c"));
        QCOMPARE(r.service->statusText(), QStringLiteral("Verbinde mit N-c (fast.example) …"));
        logged(QString());
        const QStringList lines = g_seen;
        QVERIFY(lines.contains("VPN Verbinden: 3 Kandidat(en), Modus fastest, Schalter AUS"));
        QVERIFY(lines.contains("VPN Freigabe erteilt"));
        QVERIFY2(lines.contains("VPN verbinde: N-c → fast.example:443 · Zugangsdaten da · auth-user-pass fehlt "
                                "(wird ergänzt), kein CA-Zertifikat"),
                 qPrintable(lines.join('\n')));
        // The engine gets the assembled text and the credentials.
        QCOMPARE(r.engine->calls[0].configuration, QStringLiteral("remote fast.example 443 tcp\nauth-user-pass\n"));
        QCOMPARE(r.engine->calls[0].user, std::optional<QString>("u"));
        QCOMPARE(r.engine->calls[0].password, std::optional<QString>("p"));

        r.engine->fail(0, "Tunnel abgelehnt");
        QVERIFY(r.waitForCalls(2));
        // After a failure the state is error, even while the next candidate is being tried.
        QCOMPARE(r.service->state(), VpnService::State::error);
        QVERIFY(logged("VPN Fehler beim Verbinden: Tunnel abgelehnt"));
        r.engine->fail(1, "zwei");
        QVERIFY(r.waitForCalls(3));
        QCOMPARE(r.engine->names(), (QStringList{"N-c", "N-a", "N-b"}));
        // Without a remote host the status names only the configuration.
        QCOMPARE(r.service->statusText(), QStringLiteral("Verbinde mit N-b …"));
        r.engine->fail(2, "drei");
        QTRY_VERIFY(logged("VPN kein Kandidat mehr — alle Zugaenge gescheitert"));
        // After the last candidate the status shows the last failure's message.
        QCOMPARE(r.service->statusText(), QStringLiteral("Fehler beim Verbinden: drei"));
    }

    void order_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("tried");
        QTest::newRow("fixed: only that one") << "fixed" << QStringList{"N-b"};
        QTest::newRow("priority, then the rest") << "priority" << QStringList{"N-c", "N-a", "N-b"};
    }
    void order()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, tried);
        Rig r;
        // b is the fixed one and the priority list names only c. Fixed tries b alone; priority
        // tries c, then a and b in stored order.
        r.dir.write("vpn.json", R"({"profiles":[{"id":"a","name":"N-a","ovpn":"remote a 1"},{"id":"b","name":"N-b","ovpn":"remote b 1"},)"
                                R"({"id":"c","name":"N-c","ovpn":"remote c 1"}],"mode":")"
                                    + mode.toUtf8() + R"(","fixedId":"b","priorityOrder":["c"]})");
        // Reloaded because the Rig loaded the empty store before this file was written.
        awaitFuture(r.store.load());
        resetLog();
        r.service->connectToVpn();
        for (int i = 0; i < tried.size(); ++i) {
            QVERIFY(r.waitForCalls(i + 1));
            // Failing each call lets the flow move on; in fixed mode it stops after one.
            r.engine->fail(i, "nein");
        }
        QTRY_VERIFY(logged("VPN kein Kandidat mehr — alle Zugaenge gescheitert"));
        QCOMPARE(r.engine->names(), tried);
        QVERIFY(r.probe.asked.isEmpty()); // only the fastest mode measures
    }

    // A stop between two candidates: the rest is not tried and no "kein Kandidat" line comes.
    void disconnectBetweenCandidates()
    {
        Rig r;
        r.dir.write("vpn.json", R"({"profiles":[{"id":"a","ovpn":"remote a 1"},{"id":"b","ovpn":"remote b 1"}],"mode":"priority"})");
        awaitFuture(r.store.load());
        r.service->connectToVpn();
        QVERIFY(r.waitForCalls(1));
        // The stop calls the engine's disconnect once, sets the stop flag and clears the current
        // configuration while the first connect is still pending.
        r.service->disconnectVpn();
        QCOMPARE(r.engine->disconnects, 1);
        QVERIFY(r.service->stopRequested());
        QVERIFY(!r.service->currentConfig());
        resetLog();
        // Failing the pending connect after the stop gives an error state, but no further
        // candidate is started.
        r.engine->fail(0, "weg");
        QTRY_COMPARE(r.service->state(), VpnService::State::error);
        // One more pass of events, so a next connect, if one were scheduled, would appear in
        // `calls`.
        QCoreApplication::processEvents();
        QCOMPARE(r.engine->calls.size(), 1);
        QVERIFY(!logged("VPN kein Kandidat mehr — alle Zugaenge gescheitert"));
    }

    void permission_data()
    {
        QTest::addColumn<int>("permission");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("refused") << int(FakeEngine::Permission::refused) << false << "VPN Freigabe ANGEFRAGT (Dialog)";
        QTest::newRow("cannot be asked") << int(FakeEngine::Permission::unknown) << true
                                         << "VPN Freigabe nicht abfragbar: kein Dienst";
    }
    void permission()
    {
        QFETCH(int, permission);
        QFETCH(bool, attempted);
        QFETCH(QString, logLine);
        Rig r;
        r.engine->permission = FakeEngine::Permission(permission);
        r.add("a", "remote a 1\n");
        r.add("b", "remote b 1\n");
        // Priority mode, so no latency step comes before the permission request.
        awaitFuture(r.store.update(VpnUpdate::ofMode(VpnMode::priority)));
        resetLog();
        r.service->connectToVpn();
        QTRY_VERIFY(logged(logLine));
        if (attempted) {
            QVERIFY(r.waitForCalls(1));
            return;
        }
        QCOMPARE(r.service->state(), VpnService::State::denied);
        QCOMPARE(r.service->statusText(), QStringLiteral("Android muss das VPN erst freigeben — bitte den Systemhinweis "
                                                         "bestätigen und erneut auf Verbinden drücken."));
        QVERIFY(r.engine->calls.isEmpty());
        QCOMPARE(r.service->candidateQueue().size(), 1); // stays queued for the next connect
    }

    // A configuration that would start programs never reaches the engine; the next one is tried.
    void refusedTextIsNotHandedOn()
    {
        Rig r;
        // "Böse" comes first. Its directives make the service skip it with an error line and hand
        // only "Gut" to the engine.
        r.dir.write("vpn.json", R"({"profiles":[{"id":"a","name":"Böse","ovpn":"remote a 1\nscript-security 2\nup /tmp/x.sh"},)"
                                R"({"id":"b","name":"Gut","ovpn":"remote b 1"}],"mode":"priority"})");
        awaitFuture(r.store.load());
        resetLog();
        r.service->connectToVpn();
        QVERIFY(r.waitForCalls(1));
        QCOMPARE(r.engine->names(), QStringList{"Gut"});
        QVERIFY(logged("VPN Fehler beim Verbinden: nicht erlaubte Anweisungen in der Konfiguration: "
                                    "script-security, up"));
    }

    void compareByLatency_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<bool>("before");
        QTest::newRow("smaller first") << 10 << 20 << true;
        QTest::newRow("failed last") << -1 << 5000 << false;
        // -2 marks that y has no entry in the map; a missing latency ranks like a failed -1, so x
        // is not placed first.
        QTest::newRow("unmeasured equals failed") << -2 << -1 << false;
        // A latency above 2^30 ms is not ranked ahead of a failed one.
        QTest::newRow("beyond 2^30 after unmeasured") << (1 << 30) + 1 << -1 << false;
    }
    void compareByLatency()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(bool, before);
        VpnConfig x, y;
        x.id = "x";
        y.id = "y";
        QMap<QString, int> map{{"x", a}};
        if (b != -2)
            map.insert("y", b);
        QCOMPARE(VpnService::compareByLatency(x, y, map), before);
    }

    // The real probe: a listening loopback port stands, a closed one gives -1.
    void tcpLatency()
    {
        TestClock clock;
        TcpLatencyProbe probe(clock);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Connecting to a listening port gives a non-negative time in milliseconds.
        QVERIFY(awaitFuture(probe.measure("127.0.0.1", server.serverPort())) >= 0);
        QCOMPARE(awaitFuture(probe.measure("127.0.0.1", HttpServerFixture::unusedPort())), -1);
        // Port 0 cannot be connected to, so it also gives -1.
        QCOMPARE(awaitFuture(probe.measure("127.0.0.1", 0)), -1);
    }

    // The outgoing address over HTTPS: stored as the address without VPN while not connected,
    // unchanged answers rewrite nothing, a second call while one runs returns at once, and a
    // bad answer leaves the last address.
    void outgoingAddress()
    {
        HttpServerFixture server;
        QVERIFY(server.startTls(TestCa::primary()));
        VpnServiceConfig config;
        config.addressUrl = server.url("/meineip.php");
        // The test authority has to be trusted explicitly; the next test shows the case without
        // it.
        config.trustedRoots = QList<QSslCertificate>{TestCa::primary().caCertificate()};
        Rig r(false, config);
        // The spaces around the address in the answer are trimmed before it is stored.
        server.addRoute("GET", "/meineip.php", HttpServerFixture::Response::json(R"({"ip":" 203.0.113.7 "})"));

        QFuture<void> first = r.service->checkOutgoingAddress();
        // Busy is set before the call returns. A second call during the check returns a finished
        // future without a request, so the count below is 1.
        QVERIFY(r.service->checkBusy());
        QFuture<void> second = r.service->checkOutgoingAddress();
        QVERIFY(second.isFinished());
        awaitFuture(first);
        QCOMPARE(server.requestCount("/meineip.php"), 1);
        // The request carries no app token header.
        QVERIFY(!server.lastRequest().hasHeader("X-App-Token"));
        QVERIFY(!r.service->checkBusy());
        QCOMPARE(r.service->outgoingAddress(), QStringLiteral("203.0.113.7"));
        // While not connected the answer is also stored as the address without VPN and written to
        // vpn.json.
        QCOMPARE(r.store.addressWithoutVpn(), std::optional<QString>("203.0.113.7"));
        const QJsonObject file = QJsonDocument::fromJson(r.dir.read("vpn.json")).object();
        QCOMPARE(file.value("adresseOhneVpn").toString(), QStringLiteral("203.0.113.7"));

        // A second, identical answer triggers no save.
        QSignalSpy saves(&r.store, &VpnStore::changeCounterChanged);
        awaitFuture(r.service->checkOutgoingAddress());
        QCOMPARE(saves.count(), 0);

        // A blank ip, a body that is not an object, and an HTTP 500 each keep the last address and
        // clear busy.
        for (const auto &bad : {HttpServerFixture::Response::json(R"({"ip":"  "})"),
                                HttpServerFixture::Response::json(R"(["1.1.1.1"])"),
                                HttpServerFixture::Response::json(R"({"ip":"1.1.1.1"})", 500)}) {
            server.addRoute("GET", "/meineip.php", bad);
            awaitFuture(r.service->checkOutgoingAddress());
            QCOMPARE(r.service->outgoingAddress(), QStringLiteral("203.0.113.7"));
            QVERIFY(!r.service->checkBusy());
        }
        // An unreachable server likewise keeps the last address.
        server.stop();
        awaitFuture(r.service->checkOutgoingAddress());
        QVERIFY(!r.service->checkBusy());
        QCOMPARE(r.service->outgoingAddress(), QStringLiteral("203.0.113.7"));
    }

    // The product trusts only the machine's roots: the test authority is refused there.
    void outgoingAddressChecksCertificates()
    {
        HttpServerFixture server;
        QVERIFY(server.startTls(TestCa::primary()));
        server.addRoute("GET", "/meineip.php", HttpServerFixture::Response::json(R"({"ip":"203.0.113.7"})"));
        VpnServiceConfig config;
        config.addressUrl = server.url("/meineip.php");
        // Without trustedRoots only the machine's roots apply: the handshake with the test
        // authority is refused, the address stays empty and nothing is stored.
        Rig r(false, config);
        awaitFuture(r.service->checkOutgoingAddress());
        QCOMPARE(r.service->outgoingAddress(), QString());
        QVERIFY(!r.store.addressWithoutVpn());
    }
};

// No window is needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestVpnService)
#include "tst_vpnservice.moc"
