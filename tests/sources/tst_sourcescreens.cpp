// The line screens after the first start: their rules as tables, the panel of a failed load
// against a loopback provider, and the pages on a real settings store driven by keys only.
#include "../shell/keyboarddriver.h"

#include "core/branding.h"
#include "core/settingsstore.h"
#include "l10n/catalogue.h"
#include "l10n/l.h"
#include "l10n/uitexts.h"
#include "shell/focus/focusenvironment.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/xtreamsource.h"
#include "sources/screens/connectionerror.h"
#include "sources/screens/sourcescreens.h"
#include "sources/store/categoryorderstore.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"

#include <QJsonObject>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <atomic>
#include <memory>

// Each page test builds a Screens fixture, which bundles a settings rig, a request cap, a category
// order store, a fake VPN state and a recording app port into the ports handed to a QML page. Only
// the pages are driven by key presses; the table tests call the row, panel and card functions
// directly and compare the maps they return. show() loads a page from the resource tree. press()
// and enter() reach controls by arrows and Return. waitWithClock() advances the rig's clock while
// the event loop runs, so timeouts measured on that clock pass within a few real seconds. Pages
// that load from a provider point a line at an HttpServerFixture before the page is shown.
Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_SourcesPlugin)

using namespace keyboarddriver;
using Response = HttpServerFixture::Response;

namespace {

// Lets test lines be written as plain JSON objects and passed through the same normalisation the
// store applies.
LineMap mapOf(const QJsonObject &o)
{
    return LineMap::normalised(o);
}

// Fake VPN state. connected() reports whatever a test puts in on, and switchedOn() stays false
// because no test here sets switchedOn_.
struct Vpn : VpnConnectionState
{
    bool on = false;
    bool switchedOn_ = false;
    bool connected() const override { return on; }
    bool switchedOn() const override { return switchedOn_; }
};

// The provider's API: the account's verdict, the account status and the categories.
HttpServerFixture::Handler providerApi(QByteArray auth, QByteArray categories = "[]")
{
    // The handler captures auth and categories by value, so it outlives this call. auth is spliced
    // into the JSON without quotes, so "1" yields {"auth":1,...}.
    return [auth, categories](const HttpServerFixture::Request &r) {
        const QString action = r.query.queryItemValue(QStringLiteral("action"));
        // Any action whose name ends in _categories gets the same list, whatever its section.
        // Every other request gets the account object.
        if (action.endsWith(QLatin1String("_categories")))
            return Response::json(categories);
        return Response::json("{\"user_info\":{\"auth\":" + auth
                              + ",\"status\":\"Active\",\"exp_date\":\"1893456000\",\"max_connections\":\"2\"}}");
    };
}

// Members are built in declaration order. store and ops reference into rig, so rig comes first,
// and ports names most of the members above it, so it is declared after them. root is destroyed
// first because it is declared last.
struct Screens
{
    SettingsRig rig;
    SettingsStore &store = *rig.store;
    LineOperations &ops = *rig.ops;
    // The cap and the order store share the rig's folder and clock, so what they keep lives with
    // the rig and follows the test clock.
    ProviderRequestCap cap{rig.dir.path(), &rig.clock};
    CategoryOrderStore order{rig.dir.path(), &rig.clock};
    Vpn vpn;
    Branding branding; // the product's own
    // Counts calls to showSetupPage. renameAndRemoveByKeys expects 0 after the first removal and 1
    // after the last.
    int setupShown = 0;
    // Records page names from openPage and openPageWith alike. The parameters of openPageWith are
    // dropped.
    QStringList opened;
    // Fulfils the app port by recording into the enclosing Screens. Opening externally and closing
    // a page do nothing.
    struct App : SourceScreensAppPort
    {
        Screens &s;
        // Only stores the reference, so passing *this during Screens' construction is fine.
        explicit App(Screens &screens) : s(screens) {}
        void showSetupPage() override { ++s.setupShown; }
        void openExternally(const QString &) override {}
        void openPage(const QString &name) override { s.opened << name; }
        void openPageWith(const QString &name, const QVariantMap &) override { s.opened << name; }
        void closePage() override {}
    } app{*this};
    // Holds references to the members above and is passed to each page as its "ports" property.
    SourceScreenPorts ports{store, ops, branding, *rig.failover, &cap, order, rig.clock, app, &vpn};
    QQmlEngine engine;
    QQuickWindow window;
    // Owns the shown page. Resetting it destroys the page, which the category tests use to make
    // the page's closing work happen.
    std::unique_ptr<QQuickItem> root;

    Screens()
    {
        // A failed load only warns, so later checks fail on their own rather than the constructor
        // stopping.
        if (!finishes(store.load()))
            qWarning("settings did not load");
        // FocusEnvironment is a process-wide singleton. It gets this fixture's clock, and TV mode
        // is switched on for page navigation.
        FocusEnvironment::instance()->setClock(&rig.clock);
        FocusEnvironment::instance()->setTvMode(true);
    }
    ~Screens()
    {
        // The page goes before the clock pointer is cleared, so it never runs against a singleton
        // without a clock.
        root.reset();
        // Without this the singleton would keep pointing at rig.clock after rig is destroyed with
        // the fixture.
        FocusEnvironment::instance()->setClock(nullptr);
    }
    // Adds a server line with the given host and user and the fixed password "p". errorPanel
    // checks that "password=p" never shows up.
    bool addServerLine(const QString &host, const QString &user = QStringLiteral("u"))
    {
        ServerLineInput in;
        in.mainAddress = host;
        in.user = user;
        in.password = QStringLiteral("p");
        // With activeId cleared, each call adds a fresh entry. renameAndRemoveByKeys relies on two
        // calls giving two lines.
        rig.changeLines([](LineSettings &l) { l.activeId.clear(); });
        return finishes(ops.saveServerLine(in));
    }
    // properties is taken by value, so adding "ports" leaves the caller's map alone. For example,
    // "SourceEditorPage" loads qrc:/qt/qml/Telvar/Sources/screens/qml/SourceEditorPage.qml.
    bool show(const char *page, QVariantMap properties = {})
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1280, 900);
        properties.insert(QStringLiteral("ports"), QVariant::fromValue(&ports));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Sources/screens/qml/%1.qml")
                                                  .arg(QString::fromLatin1(page))));
        // Waits for loading to end. A load error is logged and gives false.
        if (!QTest::qWaitFor([&] { return !component.isLoading(); }) || component.isError()) {
            qWarning() << component.errorString();
            return false;
        }
        // Creating with initial properties sets ports before the page's bindings first run. The
        // pointer is null if creation failed or the root is not an item.
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!root) {
            qWarning() << component.errorString();
            return false;
        }
        // Parented to the window's content item and sized to the 1280×900 window, so the page is
        // laid out as on screen.
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        // True only once the window is exposed and some item holds active focus. The key helpers
        // navigate from that focus, and keys sent earlier would be lost.
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return window.activeFocusItem(); });
    }
    // Looked up afresh on every call, so items rebuilt by a list are found again.
    QQuickItem *item(const QString &name) { return find(&window, name); }
    template <typename F>
    bool waitWithClock(F done)
    {
        // At most 150 rounds of 500 ms on the rig clock and 20 ms of real waiting. That is 75 s of
        // test time in roughly 3 s of real time. The final done() decides the result.
        for (int i = 0; i < 150 && !done(); ++i) {
            rig.clock.advance(500);
            QTest::qWait(20);
        }
        return done();
    }
    // Arrows to the control inside the named wrapper, then OK.
    bool press(const QString &name)
    {
        // A list that has just changed may still be laying out or scrolling: the arrows are
        // tried again after a moment rather than judged on one frame.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (attempt)
                QTest::qWait(50);
            QQuickItem *target = item(name);
            if (!target)
                continue;
            // Takes the wrapper itself if it accepts tab focus. Otherwise it takes the first
            // visible descendant that does, in findChildren order.
            QQuickItem *control = target->activeFocusOnTab() ? target : nullptr;
            for (QQuickItem *b : target->findChildren<QQuickItem *>())
                if (!control && b->activeFocusOnTab() && b->isVisible())
                    control = b;
            // If no control is found or arrowTo cannot reach it, the loop waits and tries again.
            // After 20 tries, about 1 s, it gives up.
            if (control && arrowTo(&window, control)) {
                QTest::keyClick(&window, Qt::Key_Return);
                return true;
            }
        }
        // Names the item that holds focus, to show where navigation got stuck.
        qWarning() << "focus on" << window.activeFocusItem();
        return false;
    }
    bool enter(const QString &field, const QString &text)
    {
        QQuickItem *target = item(field);
        if (!target || !arrowTo(&window, target))
            return false;
        // Return on the field opens the on-screen keyboard. Its key-q key appearing shows it is
        // open.
        QTest::keyClick(&window, Qt::Key_Return);
        if (!QTest::qWaitFor([this] { return item(QStringLiteral("key-q")) != nullptr; }))
            return false;
        // Clear what the field holds, then type.
        const qsizetype held = target->property("text").toString().size();
        // Return is pressed once per character while focus rests on the backspace key. For
        // example, a field holding "Main" gets four presses.
        if (held > 0) {
            QQuickItem *erase = item(QStringLiteral("key-backspace"));
            if (!erase || !arrowTo(&window, erase))
                return false;
            for (qsizetype i = 0; i < held; ++i)
                QTest::keyClick(&window, Qt::Key_Return);
        }
        // The typed text is then confirmed. enter succeeds only when the keyboard has closed and
        // the field reads exactly the text, so a field that trims or refuses the input makes it
        // fail.
        if (!type(&window, text, &rig.clock) || !confirm(&window))
            return false;
        return QTest::qWaitFor([this] { return !item(QStringLiteral("key-q")); })
            && target->property("text").toString() == text;
    }
    // Empty when no editorMessage item exists. The item is looked up twice.
    QString message() { return item("editorMessage") ? item("editorMessage")->property("text").toString() : QString(); }
};

} // namespace

// QtTest runs the private slots in declaration order. Each _data slot feeds the test of the same
// name, once per row.
class TestSourceScreens : public QObject
{
    Q_OBJECT
private slots:
    // Registered once before any test, so every page loaded later can reach the texts singleton.
    void initTestCase() { UiTexts::registerQmlSingleton(); }
    void lineRows_data();
    void lineRows();
    void removalQuestions();
    void accessOverview();
    void statusCard();
    void countryCodes_data();
    void countryCodes();
    void countryBlockMoves();
    void errorPanel_data();
    void errorPanel();
    void errorPanelHidesAddresses();
    void renameAndRemoveByKeys();
    void saveRunsTheLoginTest_data();
    void saveRunsTheLoginTest();
    void newPlaylistChecksItsInput();
    void categoryOrderRoundTrip();
    void categoryLoadFailureShowsThePanel();
    void categoryOrderOfAnotherProfile();
};

void TestSourceScreens::lineRows_data()
{
    QTest::addColumn<QJsonObject>("line");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    // A line without a name is titled "List". A library line's subtitle is its own label and
    // carries no address.
    QTest::newRow("library") << QJsonObject{{"id", "a"}, {"kind", "ard"}} << "List" << "ARD Mediathek";
    QTest::newRow("portal") << QJsonObject{{"id", "a"}, {"name", "P"}, {"kind", "stalker"}, {"host", "http://portal"}}
                            << "P" << "Portal · http://portal";
    // The playlist address carries the account: only its host is shown.
    QTest::newRow("playlist") << QJsonObject{{"id", "a"}, {"kind", "m3u"},
                                             {"url", "http://lists.example/get.php?username=anna&password=s3cret"}}
                              << "List" << "M3U · lists.example";
    // hidden "1" seals the line: the subtitle shows only the marker and the user, never the host.
    QTest::newRow("sealed") << QJsonObject{{"id", "a"}, {"host", "http://h"}, {"user", "anna"}, {"hidden", "1"}}
                            << "List" << "Versiegelt · anna";
    // hostshow "name:Main" shows the label in place of the host.
    QTest::newRow("label") << QJsonObject{{"id", "a"}, {"host", "http://h"}, {"hostshow", "name:Main"}} << "List" << "Main";
    // hostshow "aus" hides the address, leaving only the user.
    QTest::newRow("hidden address") << QJsonObject{{"id", "a"}, {"host", "http://h"}, {"user", "anna"}, {"hostshow", "aus"}}
                                    << "List" << "anna";
    // An unrecognised kind falls back to the bare host.
    QTest::newRow("unknown kind") << QJsonObject{{"id", "a"}, {"kind", "other"}, {"host", "http://h"}} << "List" << "http://h";
}

void TestSourceScreens::lineRows()
{
    QFETCH(QJsonObject, line);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    // The active id "b" matches no row, so none is active and each stands in the bar by default.
    const QVariantMap row = lineListRow(mapOf(line), QStringLiteral("b"));
    QCOMPARE(row.value("title").toString(), title);
    QCOMPARE(row.value("subtitle").toString(), subtitle);
    QVERIFY(!row.value("active").toBool());
    QVERIFY(row.value("inBar").toBool());
    QJsonObject offBar = line;
    // leiste "0" takes the line out of the bar.
    offBar.insert("leiste", "0");
    QVERIFY(!lineListRow(mapOf(offBar), "b").value("inBar").toBool());
    // The active line always stands in the bar.
    QVERIFY(lineListRow(mapOf(offBar), "a").value("inBar").toBool());
}

void TestSourceScreens::removalQuestions()
{
    LineSettings v;
    // A name of blanks counts as none, so the text falls back to "List".
    v.all = {mapOf({{"id", "a"}, {"name", "  "}})};
    // With only one line, the last-line question is asked. The no-playlist warning and the
    // deletion text are joined by a blank line.
    QVariantMap q = removalQuestion(v, "a");
    QCOMPARE(q.value("title").toString(), L::current()->deleteLastLineQuestion());
    QCOMPARE(q.value("text").toString(), L::current()->noPlaylistAfterRemoval() + "\n\n"
                                             + L::current()->lineDeletedEverywhere("List"));
    // Once a second line exists, the plain question is asked and it names that line.
    v.all.append(mapOf({{"id", "b"}, {"name", "Second"}}));
    q = removalQuestion(v, "b");
    QCOMPARE(q.value("title").toString(), L::current()->deleteLineQuestion());
    QCOMPARE(q.value("text").toString(), L::current()->lineDeletedEverywhere("Second"));
}

void TestSourceScreens::accessOverview()
{
    LineSettings v;
    // Settings with no lines give the not-set-up subtitle.
    QCOMPARE(accessEditorSubtitle(v), L::current()->noAccessSetUpYet());
    const LineMap hidden = mapOf({{"id", "a"}, {"host", "http://h"}, {"user", "anna"}, {"hostshow", "aus"}});
    // With the address hidden, the entry is titled with the user, and the matching active id makes
    // the subtitle the active-with text.
    const QVariantMap entry = accessSummaryEntry(hidden, "a");
    QCOMPARE(entry.value("title").toString(), QStringLiteral("anna"));
    QCOMPARE(entry.value("subtitle").toString(), L::current()->activeWith("anna"));
    const LineMap sealed = mapOf({{"id", "s"}, {"host", "http://h"}, {"user", "bob"}, {"hidden", "1"}});
    QCOMPARE(accessSummaryEntry(sealed, "s").value("subtitle").toString(), QStringLiteral("Versiegelt · bob"));
    // An M3U line has no server address: the editor's tile says no access is set up.
    const LineMap list = mapOf({{"id", "m"}, {"kind", "m3u"}, {"url", "http://l/x.m3u"}, {"user", ""}});
    // The matching id marks the entry active even though the line has no server address.
    QVERIFY(accessSummaryEntry(list, "m").value("active").toBool());
    QVERIFY(!accessSummaryEntry(list, "m").value("subtitle").toString().contains("x.m3u"));
}

void TestSourceScreens::statusCard()
{
    // A fixed instant, so the day counts below do not depend on when the test runs.
    const qint64 now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    ProviderAccountInfo info;
    // A default info has no expiry and no status, so the card stays hidden.
    QVERIFY(!accountStatusCard(info, now).value("shown").toBool());
    info.expires = QDateTime::fromMSecsSinceEpoch(now + 36 * 3600 * 1000LL, Qt::UTC);
    info.status = QStringLiteral("Active");
    info.isTrial = true;
    info.maxConnections = 2;
    QVariantMap card = accountStatusCard(info, now);
    QVERIFY(card.value("shown").toBool());
    QVERIFY(!card.value("expired").toBool());
    // 36 hours ahead reads "1 day left", so a part day is dropped rather than rounded up.
    QCOMPARE(card.value("dateLine").toString(), L::current()->runsUntil(formatDate(*info.expires)) + "  (1 day left)");
    // isTrial appends "(Trial)" to the status.
    QCOMPARE(card.value("statusLine").toString(), QStringLiteral("Status: Active (Trial)"));
    // No active connection count is given, so the line reads 0 against the 2 allowed.
    QCOMPARE(card.value("connectionsLine").toString(), QStringLiteral("Connections: 0 / 2"));
    info.expires = QDateTime::fromMSecsSinceEpoch(now + 5 * 86400000LL, Qt::UTC);
    QVERIFY(accountStatusCard(info, now).value("dateLine").toString().endsWith("  (5 days left)"));
    // One second past expiry marks the card expired. The date line switches to the expired text
    // and shows no day count.
    info.expires = QDateTime::fromMSecsSinceEpoch(now - 1000, Qt::UTC);
    card = accountStatusCard(info, now);
    QVERIFY(card.value("expired").toBool());
    QCOMPARE(card.value("dateLine").toString(), L::current()->expiredOn(formatDate(*info.expires)));
}

void TestSourceScreens::countryCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    // A code is read only from two to four capitals followed by a bar or a colon, optionally
    // framed by a leading bar, as in "|UK| News" → "UK". A blank separator, small letters or five
    // capitals give no code.
    QTest::newRow("bar") << "DE| Sport" << "DE";
    QTest::newRow("framed") << "|UK| News" << "UK";
    QTest::newRow("colon") << "FR: Cinéma" << "FR";
    QTest::newRow("letter after blank") << "DE Sport" << "";
    QTest::newRow("small letters") << "de | Sport" << "";
    QTest::newRow("five capitals") << "ABCDE| x" << "";
}

void TestSourceScreens::countryCodes()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(countryCodeOf(name), code);
}

void TestSourceScreens::countryBlockMoves()
{
    // A category with no third field.
    auto cat = [](const char *id, const char *name) { return Category{id, name, std::nullopt}; };
    const QList<Category> list{cat("DE1", "DE| Sport"), cat("X", "Kids"), cat("FR1", "FR| Films"),
                               cat("Y", "News"), cat("FR2", "FR| Info"), cat("DE2", "DE| Kino")};
    // DE1/DE2 and FR1/FR2 start apart, yet each code counts as one block, so there are two.
    QCOMPARE(countryBlocks(list).size(), 2);
    auto ids = [](const QList<Category> &l) {
        QStringList out;
        for (const Category &c : l)
            out << c.id;
        return out;
    };
    // In every expected order, the two FR and the two DE categories end up next to each other.
    QCOMPARE(ids(moveCountryBlock(list, "FR", MoveTarget::up)), (QStringList{"FR1", "FR2", "DE1", "DE2", "X", "Y"}));
    QCOMPARE(ids(moveCountryBlock(list, "DE", MoveTarget::down)), (QStringList{"X", "FR1", "FR2", "DE1", "DE2", "Y"}));
    QCOMPARE(ids(moveCountryBlock(list, "DE", MoveTarget::bottom)), (QStringList{"X", "FR1", "FR2", "Y", "DE1", "DE2"}));
    // A code with no block leaves the list unchanged.
    QCOMPARE(ids(moveCountryBlock(list, "IT", MoveTarget::top)), ids(list));
    // A single category of a code forms no block.
    QCOMPARE(countryBlocks({cat("a", "DE| Sport"), cat("b", "DE| Kids"), cat("c", "FR: Cinéma")}).size(), 1);
}

void TestSourceScreens::errorPanel_data()
{
    // Columns: the server's answer mode, whether the fake VPN reports connected, the expected
    // case, and the expected Cloudflare code.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("vpnOn");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cloudflare");
    // The challenge body yields the Cloudflare code only with the VPN on. Without it, the same
    // body falls to "other" with no code.
    QTest::newRow("403 challenge behind the VPN") << "challenge" << true << "vpn" << "1006";
    QTest::newRow("403 plain behind the VPN") << "plain" << true << "vpn" << "";
    QTest::newRow("403 challenge without VPN") << "challenge" << false << "other" << "";
    // An unresolvable host is "dns" whatever the VPN says.
    QTest::newRow("unresolvable host") << "nohost" << true << "dns" << "";
    QTest::newRow("no categories") << "empty" << false << "other" << "";
}

void TestSourceScreens::errorPanel()
{
    QFETCH(QString, answer);
    QFETCH(bool, vpnOn);
    QFETCH(QString, kind);
    QFETCH(QString, cloudflare);
    HttpServerFixture server;
    QVERIFY(server.start());
    // Both codes in one body: the lower one wins.
    const QByteArray challenge = "<html><title>Access denied</title>Error 1008 ... error code: 1006</html>";
    // "empty" answers a JSON empty list. The other modes answer 403 with the challenge body or
    // with no body.
    server.addRoute("GET", "/player_api.php", [&](const HttpServerFixture::Request &) {
        if (answer == QLatin1String("empty"))
            return Response::json("[]");
        return Response(403, answer == QLatin1String("challenge") ? challenge : QByteArray(), "text/html");
    });
    // Declared after server, so the fixture and the client below are destroyed while the server
    // still runs.
    Screens s;
    s.vpn.on = vpnOn;
    // The reserved .invalid domain never resolves.
    QVERIFY(s.addServerLine(answer == QLatin1String("nohost") ? QStringLiteral("http://no-such-host.invalid")
                                                              : server.baseUrl().toString()));
    // The client is built from the store's current lines and failover, with the rig's clock and
    // the fixture's cap.
    XtreamSource client(SourceConnection::fromSettings(s.store.lines(), *s.rig.failover),
                        {&s.rig.clock, s.rig.failover.get(), &s.cap});
    auto request = client.liveCategories();
    // Waiting on the rig clock lets any time the client measures on that clock pass quickly.
    QVERIFY(s.waitWithClock([&] { return request.isFinished(); }));
    const ProviderError error = request.result().error;
    QVERIFY(!error.ok());
    const QVariantMap panel = connectionErrorPanel(error, s.store.lines(), &s.vpn);
    QCOMPARE(panel.value("case").toString(), kind);
    const QString explanation = panel.value("explanation").toString();
    // The explanation opens with "Cloudflare " exactly when a code is expected, and then with that
    // code's text followed by a blank line.
    QCOMPARE(explanation.startsWith(QStringLiteral("Cloudflare ")), !cloudflare.isEmpty());
    if (!cloudflare.isEmpty())
        QVERIFY(explanation.startsWith(L::current()->cloudflareCode(cloudflare) + "\n\n"));
    if (kind == QLatin1String("dns"))
        QCOMPARE(panel.value("title").toString(), L::current()->noServerConnection());
    if (answer == QLatin1String("empty"))
        QCOMPARE(explanation, L::current()->providerSentNoCategories());
    // No display label is set here, so the server line shows the stored host.
    QCOMPARE(panel.value("server").toString(), L::current()->serverLine(s.store.lines().host));
    // The account never shows, neither in the explanation nor in the details.
    for (const QString &text : {explanation, panel.value("details").toString()}) {
        // The fixture's user "u" and password "p" must not appear as query items in either text.
        QVERIFY(!text.contains(QStringLiteral("username=u")));
        QVERIFY(!text.contains(QStringLiteral("password=p")));
    }
}

void TestSourceScreens::errorPanelHidesAddresses()
{
    // The message itself carries an address, yet only the server field is checked.
    ProviderError error = ProviderError::badReply(QStringLiteral("Netzfehler: http://h.example:8080 antwortet nicht"));
    LineSettings v;
    // With no line set, the server field shows the not-set text.
    QCOMPARE(connectionErrorPanel(error, v, nullptr).value("server").toString(),
             L::current()->serverLine(L::current()->notSet()));
    Screens s;
    // host, hosts and hostDisplays are set together, so the label at index 0 belongs to that host.
    s.rig.changeLines([](LineSettings &l) {
        l.host = QStringLiteral("http://h.example:8080");
        l.hosts = {l.host};
        l.hostDisplays = {QStringLiteral("name:Main")};
    });
    const QVariantMap panel = connectionErrorPanel(error, s.store.lines(), nullptr);
    // The label replaces the address in the server field.
    QCOMPARE(panel.value("server").toString(), L::current()->serverLine(QStringLiteral("Main")));
}

void TestSourceScreens::renameAndRemoveByKeys()
{
    Screens s;
    QVERIFY(s.addServerLine(QStringLiteral("http://first.example"), "anna"));
    QVERIFY(s.addServerLine(QStringLiteral("http://second.example"), "bob"));
    QVERIFY(s.show("SourceEditorPage"));
    // Names end in the row index. Row 1 appearing shows both lines are listed.
    QTRY_VERIFY(s.item("lineTitle-1"));
    // Kept so the switch below can be checked against the first line's id.
    const QString firstId = s.store.lines().all.at(0).value("id");

    QVERIFY(s.press("lineRename-0"));
    QTRY_VERIFY(s.item("renameField"));
    // Typed through the on-screen keyboard, then confirmed in the dialog.
    QVERIFY(s.enter("renameField", QStringLiteral("Main")));
    QVERIFY(s.press("dialogConfirm"));
    QTRY_COMPARE(s.store.lines().all.at(0).value("name"), QStringLiteral("Main"));
    // The row's title follows the stored name.
    QTRY_COMPARE(s.item("lineTitle-0")->property("text").toString(), QStringLiteral("Main"));

    // Blanks are refused and the old name stays.
    QVERIFY(s.press("lineRename-0"));
    QTRY_VERIFY(s.item("renameField"));
    QVERIFY(s.enter("renameField", QStringLiteral(" ")));
    QVERIFY(s.press("dialogConfirm"));
    // The refusal shows as the editor's message.
    QTRY_COMPARE(s.message(), L::current()->nameMustNotBeEmpty());
    QCOMPARE(s.store.lines().all.at(0).value("name"), QStringLiteral("Main"));

    // Switching to the first line by OK on its entry.
    QVERIFY(s.press("line-0"));
    // The first line is now active, so the next removal takes the active line.
    QTRY_COMPARE(s.store.lines().activeId, firstId);

    // The active one goes: the other becomes active.
    QVERIFY(s.press("lineRemove-0"));
    QTRY_COMPARE(s.item("dialogTitle")->property("text").toString(), L::current()->deleteLineQuestion());
    QVERIFY(s.press("dialogConfirm"));
    QTRY_COMPARE(s.store.lines().all.size(), 1);
    // The settings' host follows the remaining line.
    QCOMPARE(s.store.lines().host, QStringLiteral("http://second.example"));
    // Other lines remain, so the set-up page is not shown.
    QCOMPARE(s.setupShown, 0);

    // The last one goes: the set-up page follows.
    QTRY_VERIFY(s.item("lineRemove-0"));
    // Waits until the list has shrunk to one row, so index 0 is that row.
    QTRY_VERIFY(!s.item("lineRemove-1"));
    QVERIFY(s.press("lineRemove-0"));
    QTRY_COMPARE(s.item("dialogTitle")->property("text").toString(), L::current()->deleteLastLineQuestion());
    QVERIFY(s.press("dialogConfirm"));
    // Removing the last line hands over to the set-up page once, and the store is left with no
    // line and no host.
    QTRY_COMPARE(s.setupShown, 1);
    QVERIFY(s.store.lines().all.isEmpty());
    QCOMPARE(s.store.lines().host, QString());
    QVERIFY(!s.store.hasLine());
}

void TestSourceScreens::saveRunsTheLoginTest_data()
{
    // "1" and "0" become the account's auth value. "silence" makes the server never answer.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("accepted") << "1" << L::current()->saved();
    QTest::newRow("refused") << "0" << L::current()->loginRejected();
    QTest::newRow("silent") << "silence" << L::current()->serverNotReachableCheckAddress();
}

void TestSourceScreens::saveRunsTheLoginTest()
{
    QFETCH(QString, reply);
    QFETCH(QString, message);
    HttpServerFixture server;
    QVERIFY(server.start());
    if (reply == QLatin1String("silence"))
        server.addRoute("GET", "/player_api.php", Response::silence());
    else
        server.addRoute("GET", "/player_api.php", providerApi(reply.toLatin1()));
    Screens s;
    // A saved line fetches the account's data first; "Saved" only shows once that is done.
    int pulls = 0;
    // The promise is shared with the lambda's copy, so it lives as long as the pull does. The pull
    // stays pending until the test finishes it.
    auto pull = std::make_shared<QPromise<void>>();
    s.ports.setPullAndReload([&pulls, pull] {
        ++pulls;
        pull->start();
        return pull->future();
    });
    QVERIFY(s.addServerLine(server.baseUrl().toString(), "anna"));
    QVERIFY(s.show("SourceEditorPage"));
    // The fixture's line starts with password "p". The field gets "new".
    QVERIFY(s.enter("editorPasswordField", QStringLiteral("new")));
    QVERIFY(s.press("editorSave"));
    if (reply == QLatin1String("1")) {
        QVERIFY(s.waitWithClock([&] { return pulls == 1; }));
        // While the pull is pending, the new password is already stored and no message shows yet.
        QCOMPARE(s.store.lines().password, QStringLiteral("new")); // stored before the pull
        QVERIFY(s.message().isEmpty());
        // Finishing the pull lets "Saved" appear.
        pull->finish();
    }
    QVERIFY(s.waitWithClock([&] { return !s.message().isEmpty(); }));
    QCOMPARE(s.message(), message);
    // Only an accepted login runs the pull.
    QCOMPARE(pulls, reply == QLatin1String("1") ? 1 : 0);
    // A refused or silent login keeps the old password. The silent case ends only by a timeout
    // elapsing on the rig clock inside waitWithClock.
    QCOMPARE(s.store.lines().password, reply == QLatin1String("1") ? QStringLiteral("new") : QStringLiteral("p"));
    if (reply == QLatin1String("1"))
        QTRY_VERIFY(s.item("accountStatusCard"));
}

void TestSourceScreens::newPlaylistChecksItsInput()
{
    Screens s;
    // The editor state is used without a page, and its message signal is counted directly.
    SourceEditorState editor(s.ports);
    QSignalSpy messages(&editor, &SourceEditorState::message);
    editor.addLine({{"kind", "xtream"}, {"server", "ftp://h"}, {"user", "u"}, {"password", "p"}});
    // A non-http address is refused at once, so one message is already there without waiting.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), L::current()->mustStartWithHttp());
    // A user value holding a line break is refused too. That message may come later, hence the
    // wait, and nothing is stored.
    editor.addLine({{"kind", "stalker"}, {"server", "http://portal"}, {"user", "00:1A:79:12:34:56\r\nX: y"}});
    QTRY_COMPARE(messages.size(), 2);
    QVERIFY(s.store.lines().all.isEmpty());
    editor.addLine({{"kind", "m3u"}, {"list", "http://lists.example/tv.m3u"}, {"user", "typed"}});
    // A playlist line is stored as an m3u line, and the typed user is kept.
    QTRY_COMPARE(s.store.lines().all.size(), 1);
    QCOMPARE(s.store.lines().all.at(0).value("user"), QStringLiteral("typed"));
    QCOMPARE(s.store.lines().kind, SourceKind::m3u);
}

void TestSourceScreens::categoryOrderRoundTrip()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/player_api.php",
                    providerApi("1", R"([{"category_id":"1","category_name":"News"},
                                         {"category_id":"2","category_name":"Sport"},
                                         {"category_id":"3","category_name":"Kids"}])"));
    Screens s;
    QVERIFY(s.addServerLine(server.baseUrl().toString()));
    // Taken after the line is added, so only changes made by the page count.
    const int counter = s.store.changeCounter();
    QVERIFY(s.show("CategoryOrderEditorPage", {{"section", "live"}}));
    QVERIFY(s.waitWithClock([&] { return s.item("categoryName-2") != nullptr; }));
    // The first row cannot move up; the last one down once it is there.
    QVERIFY(!s.item("categoryMove-0-1")->isEnabled());
    QVERIFY(s.press("categoryMove-2-0")); // Kids to the top
    // News, Sport, Kids becomes Kids, News, Sport.
    QTRY_COMPARE(s.item("categoryName-0")->property("text").toString(), QStringLiteral("Kids"));
    QVERIFY(s.press("categoryMove-1-2")); // News down one
    // Then Kids, Sport, News, which is ids 3, 2, 1 as checked below. Row 1 is now Sport, so
    // ticking it hides id "2".
    QTRY_COMPARE(s.item("categoryName-2")->property("text").toString(), QStringLiteral("News"));
    QVERIFY(s.press("categoryTick-1")); // Sport hidden
    QTRY_COMPARE(s.order.hiddenIn("live"), QStringList{"2"});
    QCOMPARE(s.order.orderOf("live"), (QStringList{"3", "2", "1"}));
    // Dragged by its handle: Kids let go over the last row goes in last, then back to the top.
    QVERIFY(s.item("categoryDrag-0"));
    auto *editor = s.root->property("editor").value<CategoryOrderEditorState *>();
    QVERIFY(editor);
    // Dropping row 0 at row 2 returns 2, giving Sport, News, Kids (ids 2, 1, 3).
    QCOMPARE(editor->dropAt(0, 2), 2);
    QTRY_COMPARE(s.item("categoryName-2")->property("text").toString(), QStringLiteral("Kids"));
    QCOMPARE(s.order.orderOf("live"), (QStringList{"2", "1", "3"}));
    // A target before the start is clamped to 0, which restores 3, 2, 1.
    QCOMPARE(editor->dropAt(2, -5), 0); // past the top: the top
    QTRY_COMPARE(s.item("categoryName-0")->property("text").toString(), QStringLiteral("Kids"));
    // While the page is open, the store's counter does not move. Closing the page bumps it exactly
    // once.
    QCOMPARE(s.store.changeCounter(), counter);
    s.root.reset();
    QCOMPARE(s.store.changeCounter(), counter + 1);

    // A new store on the same folder reads the order and the hidden set back.
    CategoryOrderStore again(s.rig.dir.path(), &s.rig.clock);
    // Saved first, so the second store on the folder reads the state just set.
    QVERIFY(finishes(s.order.save()));
    QVERIFY(finishes(again.load(s.order.profileId())));
    QCOMPARE(again.orderOf("live"), (QStringList{"3", "2", "1"}));
    QCOMPARE(again.hiddenIn("live"), QStringList{"2"});
    // applyOrder puts Kids (id 3) first, following the stored order.
    const QList<Category> shown = again.applyOrder("live", {{"1", "News", {}}, {"2", "Sport", {}}, {"3", "Kids", {}}});
    QCOMPARE(shown.first().id, QStringLiteral("3"));
}

// Opened for a profile that is not the loaded one, the editor changes that profile's file
// and leaves the loaded order alone.
void TestSourceScreens::categoryOrderOfAnotherProfile()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    server.addRoute("GET", "/player_api.php",
                    providerApi("1", R"([{"category_id":"1","category_name":"News"},
                                         {"category_id":"2","category_name":"Sport"}])"));
    Screens s;
    QVERIFY(s.addServerLine(server.baseUrl().toString()));
    // Profile anna is the loaded one, with order 1, 2.
    QVERIFY(finishes(s.order.load(QStringLiteral("anna"))));
    QVERIFY(finishes(s.order.setOrder(QStringLiteral("live"), {QStringLiteral("1"), QStringLiteral("2")})));
    // The page is opened for profile ben instead.
    QVERIFY(s.show("CategoryOrderEditorPage", {{"section", "live"}, {"profileId", "ben"}}));
    QVERIFY(s.waitWithClock([&] { return s.item("categoryName-1") != nullptr; }));
    QVERIFY(s.press("categoryMove-1-0")); // Sport to the top
    QTRY_COMPARE(s.item("categoryName-0")->property("text").toString(), QStringLiteral("Sport"));
    QVERIFY(s.press("categoryTick-1")); // News hidden
    s.root.reset();
    // After closing, anna stays loaded with its order and nothing hidden.
    QCOMPARE(s.order.profileId(), QStringLiteral("anna"));
    QCOMPARE(s.order.orderOf("live"), (QStringList{"1", "2"}));
    QVERIFY(s.order.hiddenIn("live").isEmpty());
    CategoryOrderStore ben(s.rig.dir.path(), &s.rig.clock);
    // Retried because ben's file may be written after the page closes.
    QTRY_VERIFY(finishes(ben.load(QStringLiteral("ben"))) && ben.hiddenIn("live") == QStringList{"1"});
    QCOMPARE(ben.orderOf("live"), (QStringList{"2", "1"}));
}

void TestSourceScreens::categoryLoadFailureShowsThePanel()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // Atomic, so the test can flip the flag the handler reads whichever thread runs it.
    std::atomic<bool> failing = true;
    server.addRoute("GET", "/player_api.php", [&](const HttpServerFixture::Request &) {
        return failing ? Response(403, "forbidden", "text/plain")
                       : Response::json(R"([{"category_id":"1","category_name":"News"}])");
    });
    Screens s;
    QVERIFY(s.addServerLine(server.baseUrl().toString()));
    // Every request gets 403 while failing is set, so the vod categories fail to load.
    QVERIFY(s.show("CategoryOrderEditorPage", {{"section", "vod"}}));
    QVERIFY(s.waitWithClock([&] { return s.item("load-error-retry") != nullptr; }));
    QCOMPARE(s.item("errorPanelTitle")->property("text").toString(), L::current()->errorLoading());
    // The retry button holds the focus: OK retries at once.
    QTRY_VERIFY(s.window.activeFocusItem() && s.window.activeFocusItem()->parentItem()
                && s.window.activeFocusItem()->parentItem()->parentItem() == s.item("load-error-retry"));
    failing = false;
    // Focus is already on retry, so Return alone retries, and this time the server answers with
    // one category.
    QTest::keyClick(&s.window, Qt::Key_Return);
    QVERIFY(s.waitWithClock([&] { return s.item("categoryName-0") != nullptr; }));
}

// Creates the application object the QML tests need and runs the slots in order. The moc include
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestSourceScreens)
#include "tst_sourcescreens.moc"
