// The first-start page on a real settings store, driven by keys only through the
// on-screen keyboard, against loopback servers acting as the provider's API: the login
// test's verdicts, the move to https where the API answers there, and the other ways in.
#include "../shell/keyboarddriver.h"

#include "core/branding.h"
#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "l10n/uitexts.h"
#include "shell/focus/focusenvironment.h"
#include "sources/lines/lineoperations.h"
#include "sources/screens/addressrows.h"
#include "sources/screens/setuppage.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testca.h"
#include "support/testclock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_SourcesPlugin)

using namespace keyboarddriver;
using Response = HttpServerFixture::Response;

namespace {

// The player API: without credentials an error object, with them the account's verdict.
HttpServerFixture::Handler playerApi(QByteArray authValue)
{
    // Without a username the reply is auth 0. Otherwise authValue is spliced raw into the JSON, so
    // "1" gives {"user_info":{"auth":1}}.
    return [authValue](const HttpServerFixture::Request &r) {
        if (!r.query.hasQueryItem(QStringLiteral("username")))
            return Response::json(R"({"user_info":{"auth":0}})");
        return Response::json("{\"user_info\":{\"auth\":" + authValue + "}}");
    };
}

// References into rig must come after rig; ports refers to store, ops, branding, clock and app, so
// it is declared after them. root is reset in the destructor before the focus clock is cleared.
struct Page
{
    SettingsRig rig;
    const TempDataDir &dir = rig.dir;
    TestClock &clock = rig.clock;
    SettingsStore &store = *rig.store;
    LineOperations &ops = *rig.ops;
    Branding branding; // the brand asset this page was built for (none: the product's own)
    // Counts showHomeRoute calls; tests wait for it to reach 1 as the sign of a successful save.
    int homes = 0;
    QStringList rootMessages;
    // The application's side: home counted, root messages kept.
    struct App : SetupAppPort
    {
        Page &page;
        explicit App(Page &p) : page(p) {}
        void showHomeRoute() override { ++page.homes; }
        void showMessage(const QString &text, int) override { page.rootMessages << text; }
    } app{*this};
    // Handed to the QML page as its "ports" initial property.
    SetupPorts ports{store, ops, branding, clock, app};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    explicit Page(const QString &brandAsset = QString()) : branding(brandAsset)
    {
        // A failed load only logs a warning; the test then fails later on its own checks.
        if (!finishes(store.load()))
            qWarning("settings did not load");
        if (!brandAsset.isEmpty() && !finishes(branding.load()))
            qWarning("branding did not load");
        // FocusEnvironment is a singleton, so the rig's clock is installed for the whole process
        // until the destructor clears it.
        FocusEnvironment::instance()->setClock(&clock);
        FocusEnvironment::instance()->setTvMode(true);
    }
    ~Page()
    {
        // Destroys the QML item while the focus environment still has the clock, then removes the
        // pointer so no later test sees this rig's clock.
        root.reset();
        FocusEnvironment::instance()->setClock(nullptr);
    }
    bool show()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1280, 900);
        window.setColor(Qt::black);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Sources/screens/qml/SourceSetupPage.qml")));
        // createWithInitialProperties sets ports before the component completes, so the page's
        // setup state is built with these ports.
        root.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"ports", QVariant::fromValue(&ports)}})));
        if (!root) {
            qWarning() << component.errorString();
            return false;
        }
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        // Succeeds only once the window is exposed and serverField has active focus, the fixed
        // starting point for arrow navigation.
        return QTest::qWaitForWindowExposed(&window)
            && QTest::qWaitFor([this] { return window.activeFocusItem() == item("serverField"); });
    }
    QQuickItem *item(const char *name) { return find(&window, QString::fromLatin1(name)); }
    SourceSetupState *state() { return root->property("setup").value<SourceSetupState *>(); }
    // Empty when no setupMessage item is shown.
    QString snack() { return item("setupMessage") ? item("setupMessage")->property("text").toString() : QString(); }

    // Arrows to the field, OK, the text on the on-screen keyboard, confirm.
    bool enter(const char *field, const QString &text)
    {
        // Returns false at the first step that fails: reaching the field, opening the keyboard
        // (key-q focused), typing, confirming, closing it, and finally the field holding exactly
        // text.
        QQuickItem *target = item(field);
        if (!target || !arrowTo(&window, target))
            return false;
        QTest::keyClick(&window, Qt::Key_Return);
        if (!QTest::qWaitFor([this] { return window.activeFocusItem() && window.activeFocusItem()->objectName() == "key-q"; }))
            return false;
        if (!type(&window, text, &clock) || !confirm(&window))
            return false;
        return QTest::qWaitFor([this] { return !item("key-q"); }) && target->property("text").toString() == text;
    }
    bool press(const char *button)
    {
        QQuickItem *target = item(button);
        if (!target)
            return false;
        // Picks the first visible descendant that takes tab focus; the ternary keeps the first
        // match and ignores later ones.
        const auto buttons = target->findChildren<QQuickItem *>();
        QQuickItem *control = nullptr;
        for (QQuickItem *b : buttons)
            if (b->activeFocusOnTab() && b->isVisible())
                control = control ? control : b;
        if (!control || !arrowTo(&window, control))
            return false;
        QTest::keyClick(&window, Qt::Key_Return);
        return true;
    }
    // Time passes on the test clock until `done` holds (time-outs of the probe and the login).
    template <typename F>
    bool waitWithClock(F done)
    {
        // At most 60 rounds of 500 ms, which is 30 s of test time, with 5 ms of real waiting each
        // round so events and replies get handled.
        for (int i = 0; i < 60 && !done(); ++i) {
            clock.advance(500);
            QTest::qWait(5);
        }
        // Checked once more, so reaching the round limit without the condition returns false.
        return done();
    }
    void shoot(const QString &name)
    {
        // Screenshots go to the directory given by TELVAR_SCREENSHOT_DIR.
        QVERIFY(window.grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath(name)));
    }
};

} // namespace

class TestSetupPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void xtreamLogin_data();
    void xtreamLogin();
    void httpsUpgradeOnPage();
    void upgradeToHttps_data();
    void upgradeToHttps();
    void fieldChecks();
    void m3uLine();
    void withoutAccount();
    void modeChoices();
    void lineArrivesWhileShown();
    void furtherLogins_data();
    void furtherLogins();
    void addressRows();

private:
    // The default SSL configuration as it was before initTestCase replaced it.
    QSslConfiguration m_defaultSsl;
};

void TestSetupPage::initTestCase()
{
    // Registers the UiTexts QML singleton before any page is loaded.
    UiTexts::registerQmlSingleton();
    QVERIFY2(TestCa::primary().isValid(), qPrintable(TestCa::primary().errorString()));
    // The provider's certificate is signed by the test authority, which the client trusts.
    m_defaultSsl = QSslConfiguration::defaultConfiguration();
    // From here on, any connection that uses the default configuration trusts the test authority.
    QSslConfiguration::setDefaultConfiguration(TestCa::primary().clientConfiguration());
}

void TestSetupPage::xtreamLogin_data()
{
    // reply picks the server's behaviour, stored says whether a line must be saved, and message is
    // the expected snack text.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("message");
    QTest::newRow("auth 1") << "auth1" << true << QString();
    QTest::newRow("auth 0") << "auth0" << false << L::current()->loginRejected();
    QTest::newRow("not JSON") << "html" << false << L::current()->serverNotReachableCheckAddress();
    // A 403 HTML page and a server that never answers both lead to the same "not reachable" text.
    QTest::newRow("silence") << "silence" << false << L::current()->serverNotReachableCheckAddress();
}

void TestSetupPage::xtreamLogin()
{
    QFETCH(QString, reply);
    QFETCH(bool, stored);
    QFETCH(QString, message);
    HttpServerFixture server;
    QVERIFY(server.start());
    if (reply == QLatin1String("auth1"))
        server.addRoute("GET", "/player_api.php", playerApi("1"));
    else if (reply == QLatin1String("auth0"))
        server.addRoute("GET", "/player_api.php", playerApi("0"));
    else if (reply == QLatin1String("html"))
        server.addRoute("GET", "/player_api.php", Response(403, "<html>Forbidden</html>", "text/html"));
    else
        server.addRoute("GET", "/player_api.php", Response::silence());

    Page page;
    QVERIFY(page.show());
    // Typed with a trailing slash; the stored host is checked without it.
    const QString address = server.baseUrl().toString() + QStringLiteral("/");
    QVERIFY(page.enter("serverField", address));
    // The warning shows because the address is plain http.
    QVERIFY(page.item("httpWarning"));
    if (stored)
        page.shoot(QStringLiteral("setup_1_server.png"));
    QVERIFY(page.enter("userField", QStringLiteral("Anna.b")));
    QVERIFY(page.enter("passwordField", QStringLiteral("se cret")));
    if (stored)
        page.shoot(QStringLiteral("setup_2_filled.png"));
    QVERIFY(page.press("mainButton"));
    // The page is busy right after the press.
    QVERIFY(page.state()->busy());
    if (stored) {
        // The https probe meets a plain server; it gives up on its time-outs.
        QVERIFY(page.waitWithClock([&] { return page.homes == 1; }));
        const LineSettings &v = page.store.lines();
        // The https probe found no API (a plain server), so the line stays on http and says so.
        QCOMPARE(v.host, server.baseUrl().toString());
        QCOMPARE(v.user, QStringLiteral("Anna.b"));
        QCOMPARE(v.password, QStringLiteral("se cret"));
        QCOMPARE(page.rootMessages, QStringList{L::current()->lineStaysOnHttp()});
        // The last request is the login. Fully decoded, the username and password match what was
        // typed, including the dot and the space.
        const auto login = server.lastRequest();
        QCOMPARE(login.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), QStringLiteral("Anna.b"));
        QCOMPARE(login.query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QStringLiteral("se cret"));
        QVERIFY(page.store.hasLine());
    } else {
        // On failure the state must leave busy before the message is checked.
        QVERIFY(page.waitWithClock([&] { return !page.state()->busy(); }));
        QTRY_COMPARE(page.snack(), message);
        QCOMPARE(page.homes, 0);
        QVERIFY(page.store.lines().all.isEmpty());
        QVERIFY(!page.store.hasLine());
        if (reply == QLatin1String("auth0"))
            page.shoot(QStringLiteral("setup_3_rejected.png"));
    }
}

void TestSetupPage::httpsUpgradeOnPage()
{
    HttpServerFixture tls;
    QVERIFY(tls.startTls(TestCa::primary()));
    tls.addRoute("GET", "/player_api.php", playerApi("1"));
    Page page;
    QVERIFY(page.show());
    // Typed as http to a port that only speaks TLS; the stored host becomes https with no trailing
    // slash, and no "stays on http" message appears.
    QVERIFY(page.enter("serverField", QStringLiteral("http://127.0.0.1:%1/").arg(tls.port())));
    QVERIFY(page.enter("userField", QStringLiteral("u1")));
    QVERIFY(page.enter("passwordField", QStringLiteral("p1")));
    QVERIFY(page.press("mainButton"));
    QTRY_COMPARE(page.homes, 1);
    QCOMPARE(page.store.lines().host, QStringLiteral("https://127.0.0.1:%1").arg(tls.port()));
    QVERIFY(page.rootMessages.isEmpty());
}

void TestSetupPage::upgradeToHttps_data()
{
    // The server column picks the TLS server's reply, "typed" and "expected" take the port through
    // %1, and probed says whether an https request is expected.
    QTest::addColumn<QString>("server"); // "api", "404" or "dead"
    QTest::addColumn<QString>("typed");  // %1: the port
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("probed");
    // The doubled trailing slash is gone from the result.
    QTest::newRow("answers as the API") << "api" << "http://127.0.0.1:%1//" << "https://127.0.0.1:%1" << true;
    // A leading space and no scheme are still probed and upgraded.
    QTest::newRow("bare host and port") << "api" << " 127.0.0.1:%1/" << "https://127.0.0.1:%1" << true;
    QTest::newRow("answers 404") << "404" << "http://127.0.0.1:%1/" << "http://127.0.0.1:%1" << true;
    // A JSON body with status 500 does not count as the API.
    QTest::newRow("answers JSON with 500") << "500" << "http://127.0.0.1:%1" << "http://127.0.0.1:%1" << true;
    QTest::newRow("dead TLS port") << "dead" << "http://127.0.0.1:%1/" << "http://127.0.0.1:%1" << false;
    // An address already on https is kept apart from its slash and is not probed.
    QTest::newRow("https is not probed") << "api" << "https://127.0.0.1:%1/" << "https://127.0.0.1:%1" << false;
    // The scheme in capitals is plain http all the same.
    QTest::newRow("capitals are probed") << "api" << "HTTP://127.0.0.1:%1/" << "https://127.0.0.1:%1" << true;
    QTest::newRow("capitals without https") << "dead" << "Http://127.0.0.1:%1" << "http://127.0.0.1:%1" << false;
}

void TestSetupPage::upgradeToHttps()
{
    QFETCH(QString, server);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, probed);
    HttpServerFixture tls;
    QVERIFY(tls.startTls(TestCa::primary()));
    if (server == QLatin1String("api"))
        tls.addRoute("GET", "/player_api.php", playerApi("1"));
    else if (server == QLatin1String("404"))
        tls.addRoute("GET", "/player_api.php", Response(404, "Not Found", "text/plain"));
    else if (server == QLatin1String("500"))
        tls.addRoute("GET", "/player_api.php", Response::json(R"({"user_info":{}})", 500));
    // "dead" uses an unused port where nothing listens; the started TLS server then gets no
    // requests.
    const quint16 port = server == QLatin1String("dead") ? HttpServerFixture::unusedPort() : tls.port();
    QFuture<HttpsUpgrade> f = ::upgradeToHttps(typed.arg(port));
    QVERIFY(finishes(f));
    QCOMPARE(f.result().address, expected.arg(port));
    // upgraded holds only when the result is https after a probe. For example, "https is not
    // probed" expects an https address but upgraded false.
    QCOMPARE(f.result().upgraded, expected.startsWith(QLatin1String("https")) && probed);
    // Whether the probe reached the API is read from the TLS server's request count.
    QCOMPARE(tls.requestCount(QStringLiteral("/player_api.php")) > 0, probed && server != QLatin1String("dead"));
}

void TestSetupPage::fieldChecks()
{
    Page page;
    QVERIFY(page.show());
    SourceSetupState *s = page.state();
    // Pressing save on the empty form marks server, user and password as missing and does not
    // start a login.
    QVERIFY(page.press("mainButton"));
    QTRY_COMPARE(s->errors().value("server").toString(), L::current()->serverUrlMissing());
    QCOMPARE(s->errors().value("user").toString(), L::current()->usernameMissing());
    QCOMPARE(s->errors().value("password").toString(), L::current()->passwordMissing());
    QVERIFY(!s->busy());
    page.shoot(QStringLiteral("setup_4_checks.png"));

    // The portal: a MAC without separators fails with the fixed German text.
    QVERIFY(page.press("kind-stalker"));
    QTRY_COMPARE(s->kind(), QStringLiteral("stalker"));
    QVERIFY(page.item("macField"));
    QVERIFY(!page.item("userField"));
    // Twelve hex digits without separators are typed through the keyboard and rejected.
    QVERIFY(page.enter("macField", QStringLiteral("001a79123456")));
    QVERIFY(!s->validate());
    QCOMPARE(s->errors().value("mac").toString(), QStringLiteral("Sechs Zweiergruppen, z. B. 00:1A:79:12:34:56"));
    // Set directly on the state: dashes as separators pass, while ftp is rejected for the server.
    s->setProperty("macText", QStringLiteral("00-1a-79-12-34-56"));
    s->setProperty("serverText", QStringLiteral("ftp://portal.example"));
    QVERIFY(!s->validate());
    QVERIFY(!s->errors().contains("mac"));
    QCOMPARE(s->errors().value("server").toString(), L::current()->mustStartWithHttp());
    // No validation failure stores a line.
    QVERIFY(page.store.lines().all.isEmpty());
}

void TestSetupPage::m3uLine()
{
    Page page;
    QVERIFY(page.show());
    QVERIFY(page.press("kind-m3u"));
    QTRY_VERIFY(page.item("m3uField"));
    // The hidden server, user and password fields are not checked.
    QVERIFY(!page.item("serverField"));
    QVERIFY(page.enter("m3uField", QStringLiteral("http://lists.example/tv.m3u")));
    page.shoot(QStringLiteral("setup_5_m3u.png"));
    QVERIFY(page.press("mainButton"));
    QTRY_COMPARE(page.homes, 1);
    QCOMPARE(page.store.lines().kind, SourceKind::m3u);
    QCOMPARE(page.store.lines().playlistUrl, QStringLiteral("http://lists.example/tv.m3u"));
}

void TestSetupPage::withoutAccount()
{
    Page page;
    QVERIFY(page.show());
    QVERIFY(page.press("withoutAccountButton"));
    QTRY_COMPARE(page.homes, 1);
    QVERIFY(page.store.lines().withoutAccess);
    QVERIFY(page.store.lines().all.isEmpty());
    // Stored in the file, so the next start goes past the page.
    SettingsStore again(page.dir.path(), page.rig.vault.get(), &page.clock, *page.rig.rules, page.rig.sync);
    QVERIFY(finishes(again.load()));
    QVERIFY(again.lines().withoutAccess);
}

void TestSetupPage::furtherLogins_data()
{
    QTest::addColumn<QStringList>("users");     // logins 2 and 3
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<QString>("message");
    // Login 2 is empty while login 3 is filled, so the message names login 2.
    QTest::newRow("gap before login 3") << QStringList{"", "u3"} << QStringList{"", "p3"}
                                        << L::current()->fillInLoginFirst(2);
    QTest::newRow("user without password") << QStringList{"u2", ""} << QStringList{"", ""}
                                           << L::current()->loginPairIncomplete(2);
    // "bad" gets auth 0 from the server; the rejection is reported with login number 3.
    QTest::newRow("login 3 refused") << QStringList{"u2", "bad"} << QStringList{"p2", "bad"}
                                     << L::current()->loginNumberReason(3, L::current()->loginRejected());
    QTest::newRow("all accepted") << QStringList{"u2", "u3"} << QStringList{"p2", "p3"} << QString();
}

void TestSetupPage::furtherLogins()
{
    QFETCH(QStringList, users);
    QFETCH(QStringList, passwords);
    QFETCH(QString, message);
    HttpServerFixture server;
    QVERIFY(server.start());
    // Only the username "bad" is refused.
    server.addRoute("GET", "/player_api.php", [](const HttpServerFixture::Request &r) {
        const bool bad = r.query.queryItemValue(QStringLiteral("username")) == QLatin1String("bad");
        return Response::json(bad ? R"({"user_info":{"auth":0}})" : R"({"user_info":{"auth":1}})");
    });
    TempDataDir brandDir;
    const QString host = server.baseUrl().toString();
    const QString asset = QDir(brandDir.path()).filePath(QStringLiteral("branding.json"));
    QFile file(asset);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The branding file locks the domain to the test server and lists three entries under
    // "zugaenge", each with that host, which gives three logins.
    file.write(QStringLiteral(R"({"hiddenDomain": "%1", "hiddenDomains": ["%1"], "lockDomain": true,
        "zugaenge": [{"hosts": ["%1"]}, {"hosts": ["%1"]}, {"hosts": ["%1"]}]})").arg(host).toUtf8());
    file.close();
    Page page(asset);
    QVERIFY(page.branding.values().lockDomain);
    // A reference, so QTRY_COMPARE reads the current count.
    const int &homes = page.homes;
    // The state is built straight from the ports, without showing the QML page.
    SourceSetupState state(page.ports);
    QVERIFY(state.lockedDomain());
    QCOMPARE(state.loginCount(), 3);
    QVERIFY(!state.showsServerField());
    // Records each message the state emits during save.
    QSignalSpy messages(&state, &SourceSetupState::message);
    state.setProperty("userText", QStringLiteral("u1"));
    state.setProperty("passwordText", QStringLiteral("p1"));
    state.setProperty("furtherUsers", users);
    state.setProperty("furtherPasswords", passwords);
    state.save();
    if (message.isEmpty()) {
        QTRY_COMPARE(homes, 1);
        // All three logins are stored, with the first login's user as the main user.
        QCOMPARE(page.store.lines().all.size(), 3);
        QCOMPARE(page.store.lines().user, QStringLiteral("u1"));
    } else {
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), message);
        QVERIFY(!state.busy());
        QVERIFY(page.store.lines().all.isEmpty());
        QCOMPARE(homes, 0);
    }
}

void TestSetupPage::lineArrivesWhileShown()
{
    // Remote setup or pairing stores a line while the page is open: empty fields take it.
    Page page;
    SourceSetupState state(page.ports);
    state.setProperty("userText", QStringLiteral("typed"));
    ServerLineInput in;
    in.mainAddress = QStringLiteral("http://delivered.example");
    in.user = QStringLiteral("remote");
    in.password = QStringLiteral("secret");
    QVERIFY(finishes(page.ops.saveServerLine(in)));
    // The bump lets the state see the stored line: the empty server and password fields take the
    // delivered values, and the typed user stays.
    page.store.bumpChangeCounter();
    QCOMPARE(state.property("serverText").toString(), QStringLiteral("http://delivered.example"));
    QCOMPARE(state.property("userText").toString(), QStringLiteral("typed"));
    QCOMPARE(state.property("passwordText").toString(), QStringLiteral("secret"));
}

void TestSetupPage::modeChoices()
{
    using M = AdressModus;
    // Traced cases: choosing auto_ at index 2 of {auto_, aus, aus} sets all three to auto_.
    // Choosing an at 1 sets the others to aus. Choosing aus at 1 then leaves all aus.
    QList<M> modes{M::auto_, M::aus, M::aus};
    modes = chooseAddressMode(modes, 2, M::auto_);
    QCOMPARE(modes, (QList<M>{M::auto_, M::auto_, M::auto_}));
    modes = chooseAddressMode(modes, 1, M::an);
    QCOMPARE(modes, (QList<M>{M::aus, M::an, M::aus}));
    modes = chooseAddressMode(modes, 1, M::aus);
    QCOMPARE(modes, (QList<M>{M::aus, M::aus, M::aus}));
    // From an empty list, index 3 pads indexes 0 to 2 with auto_ and puts aus at 3.
    QCOMPARE(chooseAddressMode({}, 3, M::aus), (QList<M>{M::auto_, M::auto_, M::auto_, M::aus}));
}

void TestSetupPage::addressRows()
{
    Page page;
    AddressRowsState empty(&page.store, &page.ops, page.branding);
    // With no line stored there are two rows: row 0 must be filled, row 1 may stay empty.
    QCOMPARE(empty.rowCount(), 2);
    QCOMPARE(empty.validateUrl(0, QStringLiteral("  ")), L::current()->serverUrlMissing());
    QCOMPARE(empty.validateUrl(1, QString()), QString());
    // An address without a scheme is accepted; ftp is not.
    QCOMPARE(empty.validateUrl(1, QStringLiteral("host.example:8080")), QString());
    QCOMPARE(empty.validateUrl(1, QStringLiteral("ftp://host.example")), L::current()->mustStartWithHttp());
    QVERIFY(!empty.httpWarning(QStringLiteral("host.example")));
    // The warning ignores letter case and leading spaces; a bare host without a scheme gets none.
    QVERIFY(empty.httpWarning(QStringLiteral("HTTP://host.example")));
    QVERIFY(!empty.httpWarning(QStringLiteral("HTTPS://host.example")));
    QVERIFY(empty.httpWarning(QStringLiteral(" http://host.example")));

    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("http://h%1.example").arg(i);
    ServerLineInput in;
    in.mainAddress = twelve.first();
    in.user = QStringLiteral("u");
    in.password = QStringLiteral("p");
    in.hosts = QStringList{twelve[0], twelve[1], twelve[2]};
    // The modes and displays are given per host, in the same order as hosts.
    in.modes = QStringList{"auto", "aus", "aus"};
    in.displays = QStringList{"adresse", "name:Backup", "aus"};
    QVERIFY(finishes(page.ops.saveServerLine(in)));
    AddressRowsState rows(&page.store, &page.ops, page.branding);
    QCOMPARE(rows.rowCount(), 3);
    QCOMPARE(rows.modeTexts().mid(0, 3), (QStringList{"auto", "aus", "aus"}));
    // Row 0 (auto) can be edited. Row 1 (aus) is locked, takes its title from "name:Backup" and
    // shows no read-only address. Row 2, with display "aus", shows no read-only row.
    QVERIFY(!rows.isRowLocked(0));
    QVERIFY(rows.isRowLocked(1));
    QCOMPARE(rows.rowTitle(1), QStringLiteral("Backup"));
    QCOMPARE(rows.readOnlyAddress(1), QString());
    QVERIFY(!rows.showsReadOnlyRow(2));
    // Locked rows keep their stored address whatever the field holds.
    rows.setAddress(0, QStringLiteral("http://new.example"));
    rows.setAddress(1, QStringLiteral("http://typed.example"));
    QCOMPARE(rows.addressesForSaving().mid(0, 3), (QStringList{"http://new.example", twelve[1], twelve[2]}));
    QCOMPARE(rows.displaysForSaving().mid(0, 3), (QStringList{"adresse", "name:Backup", "aus"}));
    rows.chooseMode(0, QStringLiteral("an"));
    QCOMPARE(rows.modesForSaving().mid(0, 3), (QStringList{"an", "aus", "aus"}));
    // Nothing reaches the store before the form saves.
    QCOMPARE(page.store.lines().hostModes, (QStringList{"auto", "aus", "aus"}));
    // Seven added rows bring the count to 10, where canAddRow turns false.
    for (int i = 3; i < 10; ++i)
        rows.addRow();
    QCOMPARE(rows.rowCount(), 10);
    QVERIFY(!rows.canAddRow());

    in.hosts = twelve;
    // Modes and displays are left empty for the twelve-host save.
    in.modes.reset();
    in.displays.reset();
    QVERIFY(finishes(page.ops.saveServerLine(in)));
    rows.reload();
    // After reload, twelve stored hosts still give 10 rows.
    QCOMPARE(rows.rowCount(), 10);
}

QTEST_MAIN(TestSetupPage)
#include "tst_setuppage.moc"
