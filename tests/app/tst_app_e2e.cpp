// The real application as a user meets it: the composition root that main() runs, on a fresh
// data folder, against a loopback Xtream server with the shared samples, driven by keys only.
// Each path reads what a user would see: the page on top, the control with the focus, and
// where the look is the behaviour (accent, mirroring, picture margin) a rendered frame.
#include "../media/radiorig.h"
#include "../playback/testmedia.h"
#include "app/approot.h"
#include "app/liveplayerlauncher.h"
#include "app/moviepages.h"
#include "app/multiviewlauncher.h"
#include "app/searchwiring.h"
#include "app/recordingswiring.h"
#include "app/session.h"
#include "app/sportswiring.h"
#include "app/vpnwiring.h"
#include "support/quickitems.h"
#include "vpn/vpnstore.h"
#include "core/applifecycle.h"
#include "core/jsonfile.h"
#include "core/pauseresume.h"
#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "core/theme.h"
#include "diagnostics/crashlog.h"
#include "l10n/l.h"
#include "live/screens/tvguide.h"
#include "playback/mediaengine.h"
#include "playback/playercontroller.h"
#include "playback/playerenvironment.h"
#include "playback/playerregistry.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/activepreferences.h"
#include "profiles/profileservices.h"
#include "profiles/screens/profilemanager.h"
#include "profiles/watchhistory.h"
#include "shell/main/connectivitymonitor.h"
#include "shell/main/mainshellstate.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/itemids.h"
#include "sources/store/movielistcache.h"
#include "support/awaitfuture.h"
#include "support/cliproute.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testca.h"
#include "support/testclock.h"
#include "core/hashing.h"
#include "platform/installer.h"
#include "remote/updates/updateflow.h"
#include "remote/updates/updater.h"
#include "shell/main/shellports.h"
#include "recordings/scheduledrecordings.h"
#include "sports/fixtureactions.h"
#include "shell/main/tickerbar.h"
#include "sports/sportsticker.h"
#include "vod/moviepage.h"
#include "sync/syncbundle.h"
#include "sync/syncidentity.h"
#include "sync/syncservice.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

using Request = HttpServerFixture::Request;
using Response = HttpServerFixture::Response;

namespace {
// An Xtream-Codes panel on loopback that answers with the shared samples.
struct XtreamPanel
{
    HttpServerFixture server;
    QByteArray seriesInfo = "{}"; // the get_series_info answer of every series
    bool freshMovie = false;      // the sample's movie came in just now
    XtreamPanel()
    {
        server.addRoute("GET", "/player_api.php", [this](const Request &r) {
            const QString action = r.query.queryItemValue(QStringLiteral("action"));
            if (r.query.queryItemValue(QStringLiteral("username")) != QLatin1String("demo")
                || r.query.queryItemValue(QStringLiteral("password")) != QLatin1String("secret"))
                return Response::json(R"({"user_info":{"auth":0}})");
            static const QHash<QString, QString> samples{
                {QString(), QStringLiteral("xtream/tellytv_hellraiser_account.json")},
                {QStringLiteral("get_live_categories"), QStringLiteral("xtream/tellytv_hellraiser_get_live_categories.json")},
                {QStringLiteral("get_live_streams"), QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json")},
                {QStringLiteral("get_vod_categories"), QStringLiteral("xtream/tellytv_hellraiser_get_vod_categories.json")},
                {QStringLiteral("get_vod_streams"), QStringLiteral("xtream/tellytv_hellraiser_get_vod_streams.json")},
                {QStringLiteral("get_series_categories"), QStringLiteral("xtream/tellytv_hellraiser_get_series_categories.json")},
                {QStringLiteral("get_series"), QStringLiteral("xtream/tellytv_hellraiser_get_series.json")},
            };
            if (action == QLatin1String("get_short_epg"))
                return Response::json(shortEpgNow());
            if (action == QLatin1String("get_series_info"))
                return Response::json(seriesInfo);
            if (!samples.contains(action))
                return Response::json("[]");
            // The samples' pictures point at the provider's real host: they go to a closed
            // loopback port instead, so a test never looks up a name on the internet.
            QByteArray body = readSharedSample(samples.value(action));
            body.replace("http:\\/\\/liquidit.info:8080", "http:\\/\\/127.0.0.1:9");
            // A panel answers a series list asked for one category with that category's series.
            const QString category = r.query.queryItemValue(QStringLiteral("category_id"));
            if (action == QLatin1String("get_series") && !category.isEmpty())
                body = onlyCategory(body, category);
            if (freshMovie && action == QLatin1String("get_vod_streams"))
                body.replace("\"added\":\"1535126376\"",
                             "\"added\":\"" + QByteArray::number(TestClock().nowMs() / 1000 - 600) + "\"");
            return Response::json(body);
        });
        [this] { QVERIFY(server.start()); }();
    }
    QString address() const { return server.baseUrl().toString(); }
    static QByteArray onlyCategory(const QByteArray &list, const QString &category)
    {
        QJsonArray kept;
        for (const QJsonValue &v : QJsonDocument::fromJson(list).array()) {
            const QJsonValue id = v.toObject().value(QStringLiteral("category_id"));
            if ((id.isString() ? id.toString() : QString::number(id.toInteger())) == category)
                kept.append(v);
        }
        return QJsonDocument(kept).toJson(QJsonDocument::Compact);
    }
    // The shared guide sample moved so that it begins an hour before the test clock's start.
    static QByteArray shortEpgNow()
    {
        QJsonObject reply = QJsonDocument::fromJson(readSharedSample(QStringLiteral("xtream/cactuvi_get_short_epg_base64.json"))).object();
        QJsonArray listings = reply.value(QStringLiteral("epg_listings")).toArray();
        const qint64 shift = TestClock().nowMs() / 1000 - 3600
                             - listings.first().toObject().value(QStringLiteral("start_timestamp")).toString().toLongLong();
        for (qsizetype i = 0; i < listings.size(); ++i) {
            QJsonObject entry = listings.at(i).toObject();
            for (const QString &key : {QStringLiteral("start_timestamp"), QStringLiteral("stop_timestamp")})
                entry.insert(key, QString::number(entry.value(key).toString().toLongLong() + shift));
            listings.replace(i, entry);
        }
        reply.insert(QStringLiteral("epg_listings"), listings);
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }
};

bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString hex(QRgb c)
{
    return QString::number(c, 16);
}

// `over` drawn with its alpha on the opaque `under`.
QRgb blend(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    auto mix = [a](int o, int u) { return int(std::lround(o * a + u * (1 - a))); };
    return qRgb(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// One run of the application on a data folder, and what the user does with it.
class Run
{
public:
    // `audioOutput`: the players' sound output; empty leaves the engine's choice.
    explicit Run(const TempDataDir &dir, TestClock &clock, QList<QUrl> radioMirrors = {},
                 const std::function<void(StartupConfig &)> &configure = {}, const QString &audioOutput = {})
    {
        StartupConfig c;
        c.radioMirrors = std::move(radioMirrors);
        c.playerAudioOutput = audioOutput;
        // The updater asks a loopback port where nothing listens, never the maker's server.
        c.updateServer = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(HttpServerFixture::unusedPort()));
        c.syncServer = c.updateServer; // sync asks a loopback port where nothing listens
        // Nor does the sports feed.
        c.sportsServer = c.updateServer;
        c.dataFolder = dir.path();
        c.downloadsFolder = dir.file(QStringLiteral("Downloads")); // recordings stay in the test's folder
        c.clock = &clock;
        c.keyStore = std::make_shared<KeyFileStore>(dir.path());
        if (configure)
            configure(c);
        session = std::make_unique<TelvarSession>(c);
        quit = std::make_unique<QSignalSpy>(session.get(), &TelvarSession::quitRequested);
        QFuture<void> started = session->start();
        [&] {
            QTRY_VERIFY(started.isFinished());
            QVERIFY2(!session->startup()->failed(), qPrintable(session->startup()->failedStep()));
            QVERIFY(window());
        }();
    }
    ~Run() { session->end(); }

    AppStartup *startup() const { return session->startup(); }
    AppNavigator *nav() const { return startup()->root()->navigator(); }
    QQuickWindow *window() const
    {
        QQmlApplicationEngine *e = startup()->engine();
        return e && !e->rootObjects().isEmpty() ? qobject_cast<QQuickWindow *>(e->rootObjects().constFirst()) : nullptr;
    }
    QString page() const { return nav()->currentPageName(); }
    QString focused() const
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? f->objectName() : QString();
    }
    // A visible item by name through the item tree (pages, delegates and loaded sections
    // included); null when none is on screen.
    QQuickItem *item(const QString &name) const
    {
        return findItem(window()->contentItem(), name, ItemVisibility::VisibleOnly);
    }
    void press(int key) { QTest::keyClick(window(), Qt::Key(key)); }
    void type(const QString &text)
    {
        for (QChar ch : text)
            QTest::keyClick(window(), ch.toLatin1());
    }
    QImage frame() const { return window()->grabWindow(); }
    QRgb pixelIn(const QString &name, QPointF at) const
    {
        QQuickItem *i = item(name);
        const QImage shot = frame();
        return shot.pixel((i->mapToScene(at) * shot.devicePixelRatio()).toPoint());
    }
    // The page is on top and shown whole (past its fade).
    bool shows(const QString &name) const { return page() == name && nav()->currentPage()->opacity() == 1.0; }
    MainShellState *shell() const { return nav()->currentPage()->property("state").value<MainShellState *>(); }

    std::unique_ptr<TelvarSession> session;
    std::unique_ptr<QSignalSpy> quit;
};

// Ends the intro with the key that skips it, once the intro holds the focus.
bool skipIntro(Run &run)
{
    if (!QTest::qWaitFor([&] { return run.page() == QLatin1String("IntroPage") && run.focused() == QLatin1String("splash"); }))
        return false;
    run.press(Qt::Key_Escape);
    return true;
}

// Past the intro into the shell, with the focus on the given entry of its navigation.
bool reachShell(Run &run, const QString &navigation)
{
    return skipIntro(run) && QTest::qWaitFor([&] {
        return run.shows(QStringLiteral("MainShell")) && run.focused() == navigation;
    });
}

// From the bar's More entry (its section shown) into the cards and down to `card`. The cards
// are laid out a moment after the section shows, and an arrow pressed before that finds no
// card below; quick presses count as a held key, so the test clock moves between them.
bool walkMoreTo(Run &run, TestClock &clock, const QString &card)
{
    if (!QTest::qWaitFor([&] { return run.item(card) != nullptr; }))
        return false;
    run.press(Qt::Key_Up);
    for (int i = 0; i < 12 && run.focused() != card; ++i) {
        QTest::qWait(20);
        clock.advance(300);
        run.press(Qt::Key_Down);
    }
    if (QTest::qWaitFor([&] { return run.focused() == card; }, 1000))
        return true;
    qWarning() << "focus stayed on" << run.focused();
    return false;
}

// On the set-up page: server, user and password (demo, secret), each field opened with Return
// and left with Down, then the main button.
bool typeLogin(Run &run, const QString &server)
{
    if (!QTest::qWaitFor([&] { return run.focused() == QLatin1String("serverField"); }))
        return false;
    for (const QString &text : {server, QStringLiteral("demo"), QStringLiteral("secret")}) {
        run.press(Qt::Key_Return);
        run.type(text);
        run.press(Qt::Key_Down);
    }
    if (!QTest::qWaitFor([&] { return run.focused() == QLatin1String("mainButton-button"); }))
        return false;
    run.press(Qt::Key_Return);
    return true;
}

// The text an item shows; empty when there is no such item.
QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// A settings file of a user who went on without an account (no set-up page any more).
void writeSettings(const TempDataDir &dir, const QByteArray &json)
{
    dir.write(QStringLiteral("settings.json"), json);
}

QString crashLog(const TempDataDir &dir)
{
    return QString::fromUtf8(dir.read(QStringLiteral("crash.log")));
}

// A first start by keys: past the intro, the panel's line typed into the set-up page, on to
// the shell with its navigation focused on live TV.
void signInToShell(Run &run, const XtreamPanel &panel, TestClock &clock)
{
    QVERIFY(skipIntro(run));
    QTRY_VERIFY(run.shows(QStringLiteral("SourceSetupPage")));
    QVERIFY(typeLogin(run, panel.address()));
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(100), run.shows(QStringLiteral("MainShell"))), 15000);
    QTRY_COMPARE(run.focused(), QStringLiteral("bar-1"));
}
} // namespace

// Starts nothing: records the command line it was asked to start and the exit it was asked
// for, as the installer of a Windows machine would be started.
class RecordingLauncher : public platform::InstallerLauncher
{
public:
    QStringList commandLine;
    QList<int> exitCodes;
    bool installsUpdates() const override { return true; }
    bool verifySignature(const QString &path, const QString &signer, QString *) const override
    {
        return QFile::exists(path) && signer == QLatin1String("Telvar");
    }
    bool startDetached(const QString &program, const QStringList &arguments, QString *) override
    {
        commandLine = QStringList{program} + arguments;
        return true;
    }
    void endApplication(int exitCode) override { exitCodes << exitCode; }
};

class TstAppE2e : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The program renders through OpenGL wherever the display has it (Xvfb), as main() does.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
    void init()
    {
        CrashLog::resetForTest();
        logTexts();
    }

    void firstStartThenSecondStart();
    void supportTileShowsUnreadCount();
    void damagedKeyIsToldAndKept();
    void newDeviceStartsWithTheAccountsProfiles();
    void backTwiceLeaves();
    void rightToLeftMirrorsLayoutAndKeys();
    void accentReachesTheRail();
    void pictureMarginFramesThePages();
    void backgroundReachesPlayersAndShell();
    void livePlayerByKeys();
    void restartAndPauseByKeys();
    void moviesByKeys();
    void seriesByKeys();
    void searchByKeys();
    void startPageByKeys();
    void downloadPlayAndDeleteByKeys();
    void radioWithoutAccount();
    void updateByKeys();
    void sportsTickerInThePlayer();
    void vpnByKeys();
    void multiviewByKeys();
    void compositionRootWiring();
    void quitTwentyTimes();
    void windowDestroyedFromOutsideQuits();
};

// A new user: the intro, the set-up page, a line typed in through the keys and checked with
// the server, then the shell with the focus on its navigation. The next start goes past the
// intro to the shell by itself.
void TstAppE2e::firstStartThenSecondStart()
{
    XtreamPanel panel;
    TempDataDir dir;
    TestClock clock;
    {
        Run run(dir, clock);
        QCOMPARE(run.page(), QStringLiteral("IntroPage"));
        // The intro draws at once: no empty video layer with a scrub bar while there is no film.
        QQuickItem *video = run.item(QStringLiteral("introVideoLayer"));
        QVERIFY(!video || !video->property("active").toBool());
        QVERIFY(skipIntro(run));
        QTRY_VERIFY(run.shows(QStringLiteral("SourceSetupPage")));
        QVERIFY(typeLogin(run, panel.address()));

        // The login was tested against the panel; this build has no profile chooser, so the
        // shell opens, its navigation shown and focused (the bottom bar on the desktop).
        // The https probe of the address gets no TLS answer from the plain panel and gives up
        // on its time-out, which runs on the test clock.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     return run.shows(QStringLiteral("MainShell"));
                                 }()),
                                 15000);
        QVERIFY(panel.server.requestCount(QStringLiteral("/player_api.php")) >= 1);
        QCOMPARE(run.startup()->settings()->lines().host, panel.address()); // stays on http
        QCOMPARE(run.startup()->settings()->lines().user, QStringLiteral("demo"));
        // The start lands in live TV.
        QTRY_COMPARE(run.focused(), QStringLiteral("bar-1"));
        QCOMPARE(run.shell()->currentSection(), 1);
        QVERIFY(run.item(QStringLiteral("bottomArea")));
        QVERIFY(!run.item(QStringLiteral("profileButton"))); // nothing to switch to yet
        // Along the bar by keys, into the settings: the extra content switches the radio
        // section off, and the hub's tile says so on return; then the licences.
        // Right along the bar to Settings, its last entry, whatever sections stand between.
        for (int i = 0; i < 8 && run.focused() != QLatin1String("bar-7"); ++i)
            run.press(Qt::Key_Right);
        QCOMPARE(run.focused(), QStringLiteral("bar-7"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.shell()->currentSection(), 7);
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-first"));
        QCOMPARE(text(run.item(QStringLiteral("settings-first-summary"))), QStringLiteral("Radio"));
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("settings_hub.png")));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("ExtraContentPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("extraRadio"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(text(run.item(QStringLiteral("extraRadioSummary"))), QStringLiteral("Hidden."));
        QVERIFY(!run.startup()->settings()->content().radio);
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        QTRY_COMPARE(text(run.item(QStringLiteral("settings-first-summary"))), QStringLiteral("all off"));
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-first"));
        // Down through the other tiles, each page opened and left by keys: the line screens
        // (access overview, category manager), then the licences.
        const auto visitNextTile = [&](const QString &tile, const QString &page) {
            run.press(Qt::Key_Down);
            QTRY_COMPARE(run.focused(), QStringLiteral("settings-tile-") + tile);
            run.press(Qt::Key_Return);
            QTRY_VERIFY(run.shows(page));
            run.press(Qt::Key_Escape);
            QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
            QTRY_COMPARE(run.focused(), QStringLiteral("settings-tile-") + tile);
        };
        visitNextTile(QStringLiteral("profiles"), QStringLiteral("ProfilesPage"));
        visitNextTile(QStringLiteral("access"), QStringLiteral("AccessSettingsPage"));
        visitNextTile(QStringLiteral("subcategories"), QStringLiteral("CategoryManagerPage"));
        // The playback settings: a picture size chosen, a switch flipped, the buffer fixed,
        // the start options seen, each by keys; tiles of players this build lacks stay hidden.
        // Arrow keys in quick succession are taken as a held key: each step waits a moment.
        const auto down = [&] {
            clock.advance(300);
            run.press(Qt::Key_Down);
        };
        down();
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-tile-playback"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("PlaybackSettingsPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-videoscale-body"));
        QVERIFY(!run.item(QStringLiteral("playback-controls")));
        QVERIFY(run.item(QStringLiteral("playback-multiview"))); // this build has multiview
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("settings_playback.png")));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("VideoScalePage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("videoScale-0-body"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(text(run.item(QStringLiteral("messageText"))), QStringLiteral("Applies from the next picture you open."), 15000);
        QCOMPARE(run.startup()->settings()->playback().videoScale, 0.0);
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("PlaybackSettingsPage"));
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-videoscale-body"));
        down();
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-safefilm-body"));
        down();
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-safelive-body"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(!run.startup()->settings()->playback().safeLiveDecoder);
        QTRY_COMPARE_WITH_TIMEOUT(text(run.item(QStringLiteral("messageText"))), QStringLiteral("Applies from the next channel you open."), 15000);
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-safelive-body"));
        down();
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-multiview-body"));
        if (run.item(QStringLiteral("playback-nextepisode"))) {
            down();
            QTRY_COMPARE(run.focused(), QStringLiteral("playback-nextepisode-body"));
        }
        down();
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-buffer-body"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("BufferSettingsPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("bufferAuto-body"));
        QCOMPARE(text(run.item(QStringLiteral("bufferLearnedLive"))), QStringLiteral("30 s (starting value)"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(!run.startup()->settings()->playback().bufferAutomatic);
        QTRY_COMPARE(text(run.item(QStringLiteral("bufferReserve"))), QStringLiteral("Reserve: 30 seconds"));
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("settings_buffer.png")));
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("PlaybackSettingsPage"));
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-buffer-body"));
        down();
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-intro-body"));
        down();
        QTRY_COMPARE(run.focused(), QStringLiteral("playback-start-body"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("AutostartPage")));
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("PlaybackSettingsPage"));
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-tile-playback"));
        // The recordings folder: the default while none is chosen, on the tile and its page.
        QCOMPARE(text(run.item(QStringLiteral("settings-tile-recordings-summary"))),
                 QStringLiteral("Default (Downloads/IPTV-Aufnahmen)"));
        visitNextTile(QStringLiteral("recordings"), QStringLiteral("RecordingsFolderSettingsPage"));
        visitNextTile(QStringLiteral("support"), QStringLiteral("SupportGroupPage"));
        visitNextTile(QStringLiteral("supportChat"), QStringLiteral("SupportChatPage"));
        visitNextTile(QStringLiteral("licences"), QStringLiteral("LicencePage"));

        const QStringList log = logTexts();
        // The one profile, without a PIN, chose itself on the chooser on the way to the shell.
        QVERIFY(run.nav()->history().join(QLatin1Char(' ')).contains(QStringLiteral(":ProfilePickerPage")));
        for (const QString &line : log)
            QVERIFY2(!line.contains(QLatin1String("Seite nicht vorhanden")) && !line.contains(QLatin1String("Leiste liess")),
                     qPrintable(line));

        // A folder chosen in the folder picker by keys: into a sub-folder, then "Use this folder".
        TempDataDir tree;
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("Filme")));
        // The picker starts in the home folder, the first of the storage roots.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", tree.path().toUtf8());
        QVariant chosen;
        bool answered = false;
        run.startup()->services().root->navigator()->pushForResult(QStringLiteral("FolderPicker"))
            .then([&](const QVariant &value) { chosen = value; answered = true; });
        QTRY_VERIFY(run.shows(QStringLiteral("FolderPicker")));
        QTRY_COMPARE(text(run.item(QStringLiteral("pickerPath"))), QDir::cleanPath(tree.path()));
        QTRY_COMPARE(run.focused(), QStringLiteral("pickerUseFolder"));
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("pickerParent"));
        clock.advance(300); // arrow keys in quick succession are taken as a held key
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("pickerFolder-Filme"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(text(run.item(QStringLiteral("pickerPath"))), QDir::cleanPath(tree.path() + QStringLiteral("/Filme")));
        QTRY_COMPARE(run.focused(), QStringLiteral("pickerUseFolder"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(answered);
        QCOMPARE(chosen.toString(), QDir::cleanPath(tree.path() + QStringLiteral("/Filme")));
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        // Opened with a start folder, the picker starts there and answers from there.
        chosen = QVariant();
        answered = false;
        const QString films = QDir::cleanPath(tree.path() + QStringLiteral("/Filme"));
        run.nav()->pushForResultWith(QStringLiteral("FolderPicker"), {{QStringLiteral("startFolder"), films}})
            .then([&](const QVariant &value) { chosen = value; answered = true; });
        QTRY_VERIFY(run.shows(QStringLiteral("FolderPicker")));
        QTRY_COMPARE(text(run.item(QStringLiteral("pickerPath"))), films);
        QTRY_COMPARE(run.focused(), QStringLiteral("pickerUseFolder"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(answered);
        QCOMPARE(chosen.toString(), films);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        // Properties a page is pushed with never replace what the start-up gave it.
        run.nav()->pushWith(QStringLiteral("PlaybackSettingsPage"), {{QStringLiteral("settings"), QVariant()}});
        QTRY_VERIFY(run.shows(QStringLiteral("PlaybackSettingsPage")));
        QVERIFY(run.nav()->currentPage()->property("settings").value<QObject *>());
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        qputenv("HOME", home);
    }
    // The normal end wrote the clean-exit line.
    QVERIFY(crashLog(dir).contains(QLatin1String("SITZUNG ENDE sauber")));

    {
        // Second start on the same folder: the intro plays its drawing and hands over alone.
        Run run(dir, clock);
        QCOMPARE(run.page(), QStringLiteral("IntroPage"));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100); // the 700 ms after the drawing ends
                                     return run.shows(QStringLiteral("MainShell"));
                                 }()),
                                 15000);
        // Again in live TV, its channels on screen.
        QTRY_COMPARE(run.focused(), QStringLiteral("bar-1"));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     return run.item(QStringLiteral("live-row-0")) != nullptr;
                                 }()),
                                 15000);
        // Up from the bar into the list, down one row; the count line tells the view. On a
        // loaded machine the rows may not take the focus yet at the first Up: it is given again
        // while the focus still rests on the bar. Before the list has taken over its entry
        // (first row), Up reaches the visible row nearest the bar; either is a row of the list.
        for (int i = 0; i < 20 && !run.focused().startsWith(QLatin1String("live-row-")); ++i) {
            if (run.focused() == QLatin1String("bar-1"))
                run.press(Qt::Key_Up);
            QTest::qWait(100);
            clock.advance(100);
        }
        QVERIFY2(run.focused().startsWith(QLatin1String("live-row-")), qPrintable(run.focused()));
        const int enteredRow = run.focused().mid(int(qstrlen("live-row-"))).toInt();
        clock.advance(300);
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("live-row-%1").arg(enteredRow + 1));
        QVERIFY(run.item(QStringLiteral("live-count"))->property("text").toString().contains(QStringLiteral("channels")));
        // OK plays the row small beside the list, OK again opens it in full screen; Back
        // returns to live TV.
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.item(QStringLiteral("previewOkHint")) || run.item(QStringLiteral("previewLoading"))
                    || run.item(QStringLiteral("previewNotPossible")));
        run.press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(50);
                                     return run.page() == QLatin1String("LivePlayerPage");
                                 }()),
                                 10000);
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        QCOMPARE(run.shell()->currentSection(), 1);

        // Up past the search field to the guide button; the guide opens over the list with
        // the running programme focused; OK shows its sheet, OK on Play opens the player,
        // Back returns to the guide and Back again to live TV.
        for (int i = 0; i < enteredRow + 8 && run.focused() != QLatin1String("live-appbar"); ++i) {
            clock.advance(300);
            run.press(Qt::Key_Up);
            QTest::qWait(20);
        }
        QCOMPARE(run.focused(), QStringLiteral("live-appbar"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("TvGuidePage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("guide-grid"));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     auto *guide = run.nav()->currentPage()->property("guide").value<TvGuide *>();
                                     return guide && guide->focusCell() >= 0;
                                 }()),
                                 15000);
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.focused(), QStringLiteral("guide-play"));
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("tv_guide_sheet.png")));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("LivePlayerPage")));
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("TvGuidePage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("guide-grid"));
        // Record the running programme from its sheet: the guide says what really happened.
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.focused(), QStringLiteral("guide-play"));
        run.press(Qt::Key_Right);
        QTRY_COMPARE(run.focused(), QStringLiteral("guide-record"));
        run.press(Qt::Key_Return);
        auto *guide = run.nav()->currentPage()->property("guide").value<TvGuide *>();
        QVERIFY(guide);
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), !guide->message().isEmpty()), 15000);
        QCOMPARE(guide->message(), L::current()->guideRecordingRunning());
        QVERIFY(run.item(QStringLiteral("guide-message"))->isVisible());
        QTRY_COMPARE(run.focused(), QStringLiteral("guide-grid"));
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        QCOMPARE(run.shell()->currentSection(), 1);
        // Two profiles of the user's own for the next start (the automatic one of the first
        // start goes once unused), the second protected by a PIN.
        ProfileServices *profiles = run.startup()->services().profiles;
        profiles->list().createProfile(QStringLiteral("Anna"), false);
        clock.advance(5);
        const Profile ben = profiles->list().createProfile(QStringLiteral("Ben"), false);
        QVERIFY(finishes(profiles->pins().setProfilePin(ben.id, QStringLiteral("1234"))));
    }

    {
        // Third start with two profiles: the chooser follows the intro with the active
        // profile's tile focused. Ben's PIN is asked; a wrong one keeps the chooser, the
        // right one opens the shell as Ben.
        Run run(dir, clock);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     return run.shows(QStringLiteral("ProfilePickerPage"));
                                 }()),
                                 15000);
        ProfileServices *profiles = run.startup()->services().profiles;
        QCOMPARE(profiles->list().profiles().size(), 2);
        const QString first = profiles->list().activeProfileId();
        QCOMPARE(profiles->list().profiles().constFirst().id, first);
        QTRY_COMPARE(run.focused(), QStringLiteral("profileTile-") + first);
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("profile_chooser_start.png")));
        const QString benId = profiles->list().profiles().constLast().id;
        auto chooseBen = [&](const QString &pin) {
            run.press(Qt::Key_Right);
            QTRY_COMPARE(run.focused(), QStringLiteral("profileTile-") + benId);
            run.press(Qt::Key_Return);
            QTRY_COMPARE(run.focused(), QStringLiteral("pinField"));
            run.type(pin);
            run.press(Qt::Key_Return);
        };
        chooseBen(QStringLiteral("0000"));
        QTRY_COMPARE(text(run.item(QStringLiteral("messageText"))), QStringLiteral("Wrong PIN."));
        QTRY_COMPARE(run.focused(), QStringLiteral("profileTile-") + first);
        QCOMPARE(run.page(), QStringLiteral("ProfilePickerPage"));
        chooseBen(QStringLiteral("1234"));
        QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
        QCOMPARE(profiles->list().activeProfileId(), benId);
        // The shell's profile button opens the chooser dialog; back to the first profile,
        // which has no PIN.
        // The shell has settled: the start page found nothing new and gave way to live TV.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.focused() == QLatin1String("bar-1")), 15000);
        QTRY_VERIFY(run.item(QStringLiteral("profileButton")));
        QQuickItem *button = run.item(QStringLiteral("profileButton"));
        QTest::mouseClick(run.window(), Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTRY_COMPARE(run.focused(), QStringLiteral("chooserRow-") + benId);
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("chooserRow-") + first);
        run.press(Qt::Key_Return);
        QTRY_COMPARE(profiles->list().activeProfileId(), first);
        QTRY_VERIFY(!run.item(QStringLiteral("profileChooserFlow")));
        QCOMPARE(run.page(), QStringLiteral("MainShell"));
        // After the switch the focus stays on the shell's navigation (on the desktop the bar's
        // profile button), which shows the new profile's picture.
        QTRY_COMPARE(run.focused(), QStringLiteral("profileButton"));
        QCOMPARE(run.shell()->brand()->profileAvatar(), profiles->list().activeProfile().avatarIndex);

        // A kids profile with an age limit of 6 and two allowed live categories of the line,
        // set up in its editor by keys; the allowed categories need Ben's PIN.
        const Profile kid = profiles->list().createProfile(QStringLiteral("Kim"), true);
        run.startup()->services().profileManager->openEditor(kid.id);
        QTRY_VERIFY(run.shows(QStringLiteral("ProfileEditorPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("editorSwitch-body"));
        const auto downTo = [&](const QString &name) {
            for (int i = 0; i < 30 && run.focused() != name; ++i) {
                clock.advance(300);
                run.press(Qt::Key_Down);
                QTest::qWait(30);
            }
            return run.focused() == name;
        };
        QVERIFY(downTo(QStringLiteral("editorMaxFsk-body")));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.focused(), QStringLiteral("pinField"));
        run.type(QStringLiteral("1234"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.item(QStringLiteral("age-6")));
        for (int i = 0; i < 8 && run.focused() != QLatin1String("age-6-body"); ++i) {
            clock.advance(300);
            run.press(Qt::Key_Up);
            QTest::qWait(30);
        }
        QCOMPARE(run.focused(), QStringLiteral("age-6-body"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(profiles->list().profileById(kid.id)->maxAgeRating, 6);
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("profile_editor_kids.png")));
        QTRY_VERIFY(downTo(QStringLiteral("editorAllowed-live-body")));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("ProfileCategoriesPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("categoriesSuggest-body"));
        QVERIFY(downTo(QStringLiteral("category-34-body"))); // CHILDRENS UK
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.focused(), QStringLiteral("pinField"));
        run.type(QStringLiteral("1234"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(profiles->list().profileById(kid.id)->allowed.value(QStringLiteral("live")), QStringList{"34"});
        QTRY_COMPARE(run.focused(), QStringLiteral("category-34-body"));
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("category-35-body")); // DOCUMENTARIES UK
        run.press(Qt::Key_Return);
        QTRY_COMPARE(profiles->list().profileById(kid.id)->allowed.value(QStringLiteral("live")), (QStringList{"34", "35"}));
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("profile_allowed_live.png")));
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("ProfileEditorPage")));
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
    }

    {
        // Fourth start, three profiles: Kim is chosen by keys and the shell opens for her with
        // her limits as they were set.
        Run run(dir, clock);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     return run.shows(QStringLiteral("ProfilePickerPage"));
                                 }()),
                                 15000);
        ProfileServices *profiles = run.startup()->services().profiles;
        QCOMPARE(profiles->list().profiles().size(), 3);
        const Profile kim = profiles->list().profiles().constLast();
        QCOMPARE(kim.maxAgeRating, 6);
        QCOMPARE(kim.allowed.value(QStringLiteral("live")), (QStringList{"34", "35"}));
        for (int i = 0; i < 3 && run.focused() != QStringLiteral("profileTile-") + kim.id; ++i) {
            run.press(Qt::Key_Right);
            QTest::qWait(50);
        }
        QTRY_COMPARE(run.focused(), QStringLiteral("profileTile-") + kim.id);
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
        QCOMPARE(profiles->list().activeProfileId(), kim.id);
    }
}

// A user whose key file was cut to nothing: the saved password cannot be opened. The start
// says so on screen and in crash.log, keeps the file (and a copy) instead of replacing it, and
// a line entered now is not stored in the clear, which the user is told as well. The next
// start finds it all as it was.
// A line whose support has answered: at the next start after the line was set up, the chat
// asks the maker's server (a loopback one here) for the unread count under the line's chat
// key and registers this device's key; the settings' support tile shows the count.
void TstAppE2e::supportTileShowsUnreadCount()
{
    XtreamPanel panel;
    TempDataDir dir;
    TestClock clock;
    HttpServerFixture chat;
    QVERIFY(chat.startTls(TestCa::primary()));
    chat.addRoute("GET", QStringLiteral("/chat.php"), HttpServerFixture::Response::json(R"({"ok": true, "unread": 3})"));
    chat.addRoute("POST", QStringLiteral("/chat.php"), HttpServerFixture::Response::json(R"({"ok": true, "supporterPub": null})"));
    const auto configure = [&](StartupConfig &c) {
        c.updateServer = QUrl(chat.baseUrl().toString() + QLatin1Char('/'));
        c.updateServerRoots = {TestCa::primary().caCertificate()};
    };
    {
        // Without a line at the start nothing is asked.
        Run run(dir, clock, {}, configure);
        signInToShell(run, panel, clock);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(chat.requestCount(), 0);
    }
    Run run(dir, clock, {}, configure);
    QVERIFY(skipIntro(run));
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(100), run.shows(QStringLiteral("MainShell"))), 15000);
    QTRY_VERIFY(chat.requestCount(QStringLiteral("/chat.php")) >= 2);
    const QString chatKey = sha256Hex(panel.address() + QStringLiteral("|demo|secret"));
    bool asked = false;
    int registrations = 0;
    for (const auto &r : chat.requests()) {
        if (r.method == "GET" && r.query.queryItemValue(QStringLiteral("do")) == QLatin1String("unread"))
            asked = r.query.queryItemValue(QStringLiteral("key")) == chatKey;
        if (r.method == "POST" && r.target == "/chat.php?do=pubkey")
            ++registrations;
    }
    QVERIFY(asked);
    QCOMPARE(registrations, 1);

    QTRY_COMPARE(run.focused(), QStringLiteral("bar-1"));
    for (int i = 0; i < 10 && run.focused() != QLatin1String("bar-7"); ++i) {
        clock.advance(300);
        run.press(Qt::Key_Right);
    }
    QTRY_COMPARE(run.focused(), QStringLiteral("bar-7"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.item(QStringLiteral("settings-tile-supportChat-badge")));
    QTRY_COMPARE(text(run.item(QStringLiteral("unreadBadgeText"))), QStringLiteral("3"));

    // The support chat tile opens the chat; this line's support is not on the server, so the
    // screen says so and offers no input. Back leads to the hub again.
    clock.advance(300);
    run.press(Qt::Key_Up);
    QTRY_VERIFY(run.focused().startsWith(QLatin1String("settings-")));
    for (int i = 0; i < 24 && run.focused() != QLatin1String("settings-tile-supportChat"); ++i) {
        clock.advance(300);
        run.press(Qt::Key_Down);
        QTest::qWait(20);
    }
    QTRY_COMPARE(run.focused(), QStringLiteral("settings-tile-supportChat"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.item(QStringLiteral("supportChatScreen")));
    QTRY_VERIFY(run.item(QStringLiteral("supportChatNoProvider")));
    QCOMPARE(text(run.item(QStringLiteral("supportChatTitle"))), L::current()->supportTitle());
    QVERIFY(!run.item(QStringLiteral("chatInputField")));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(!run.item(QStringLiteral("supportChatScreen")));
    QTRY_VERIFY(run.item(QStringLiteral("settingsHubPage")));
}

void TstAppE2e::damagedKeyIsToldAndKept()
{
    XtreamPanel panel;
    TempDataDir dir;
    TestClock clock;
    SecretVault sealer(std::make_shared<KeyFileStore>(dir.file(QStringLiteral("elsewhere"))), &clock);
    sealer.setKeyForTest(QByteArray(32, 'k'));
    const QString sealed = *sealer.seal(QStringLiteral("old-password"));
    writeSettings(dir, QStringLiteral(R"({"playlists":[{"id":"1","name":"TV","host":"http://tv.example","user":"%1",
                                         "pass":"%1"}],"activePlaylistId":"1"})").arg(sealed).toUtf8());
    const QString keyName =
        QFileInfo(KeyFileStore(dir.path()).filePath(QString::fromLatin1(SecretVault::kEntryName))).fileName();
    dir.write(keyName, QByteArray());
    auto message = [](Run &run) {
        QQuickItem *text = run.item(QStringLiteral("messageText"));
        return text ? text->property("text").toString() : QString();
    };

    for (int start = 1; start <= 2; ++start) {
        Run run(dir, clock);
        QVERIFY(skipIntro(run));
        QTRY_COMPARE(message(run), L::current()->keyStoreDamaged());
        QTRY_VERIFY(run.shows(QStringLiteral("SourceSetupPage"))); // the saved line cannot be opened
        QCOMPARE(dir.read(keyName), QByteArray());
        QVERIFY(dir.exists(keyName + QStringLiteral(".damaged")));
        CrashLog::flushNow();
        QVERIFY(crashLog(dir).contains(
            QStringLiteral("GEHEIMFACH Schlüssel unlesbar (leer), nicht ersetzt, Kopie: %1.damaged").arg(keyName)));
        if (start == 2)
            break;

        QVERIFY(typeLogin(run, panel.address()));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     return message(run) == L::current()->secretNotSaved();
                                 }()),
                                 15000);

        // What the page says after it (the line stays on http) waits for it, then shows.
        QTRY_COMPARE_WITH_TIMEOUT(message(run), L::current()->lineStaysOnHttp(), 20000);
        waitForPendingFileWrites();
        const QByteArray file = dir.read(QStringLiteral("settings.json"));
        QVERIFY(!file.contains("\"secret\"") && !file.contains("\"demo\""));
        QVERIFY(file.contains(sealed.toUtf8())); // what this device cannot open is kept as it was
    }
}

// A new device with the user's line pulls before its profiles load, so it starts with the
// profiles another device stored; the second start keeps them.
void TstAppE2e::newDeviceStartsWithTheAccountsProfiles()
{
    XtreamPanel panel;
    HttpServerFixture server;
    QVERIFY(server.startTls(TestCa::primary()));
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, QStringLiteral(R"({"playlists":[{"id":"1","name":"TV","host":"%1","user":"kunde","pass":"geheim"}],
                                         "activePlaylistId":"1","xtreamHost":"%1","xtreamUsername":"kunde",
                                         "xtreamPassword":"geheim","bildRandGefragt":true})")
                           .arg(panel.address())
                           .toUtf8());
    SyncIdentity ids;
    const SyncScheme scheme = ids.current({std::nullopt, QStringLiteral("kunde"), QStringLiteral("geheim"), panel.address()}).value();
    const FileSet stored{{QStringLiteral("profiles.json"),
                          QStringLiteral(R"({"profiles":[{"id":"p1","name":"Oma","at":5},{"id":"p2","name":"Opa","at":5}],"active":"p1"})")}};
    const QString blob = sealToBase64(bundleText(stored, 1), scheme.key);
    std::atomic<int> posts{0};
    server.addRoute("GET", QStringLiteral("/sync.php"), [&](const HttpServerFixture::Request &r) {
        if (r.query.queryItemValue(QStringLiteral("key")) != scheme.tag)
            return HttpServerFixture::Response::json(R"({"ok":true,"rev":0})");
        return HttpServerFixture::Response::json(
            QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("rev"), 1}, {QStringLiteral("blob"), blob}}).toJson());
    });
    server.addRoute("POST", QStringLiteral("/sync.php"), [&](const HttpServerFixture::Request &r) {
        if (QJsonDocument::fromJson(r.body).object().value(QStringLiteral("key")).toString() == scheme.tag)
            ++posts;
        return HttpServerFixture::Response::json(R"({"ok":true,"rev":2})");
    });
    const auto configure = [&](StartupConfig &c) {
        c.syncServer = QUrl(server.baseUrl().toString() + QLatin1Char('/'));
        c.syncServerRoots = {TestCa::primary().caCertificate()};
    };
    auto names = [](Run &run) {
        QStringList out;
        for (const Profile &p : run.startup()->services().profiles->list().profiles())
            out << p.name;
        out.sort();
        return out;
    };
    for (int start = 1; start <= 2; ++start) {
        Run run(dir, clock, {}, configure);
        QCOMPARE(names(run), (QStringList{QStringLiteral("Oma"), QStringLiteral("Opa")}));
        QVERIFY(server.requestCount(QStringLiteral("/sync.php")) >= start);
        QVERIFY(dir.exists(QStringLiteral("sync_v2_migrated")));
        // The device holds what the server holds: nothing to send back.
        QCOMPARE(posts.load(), 0);
        QVERIFY(!run.startup()->services().sync->pending());
    }
}

// Back asks once, a second Back within 2 s leaves after the players were stopped; two
// Backs 2.5 s apart only ask twice.
void TstAppE2e::backTwiceLeaves()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    Run run(dir, clock);
    QVERIFY(reachShell(run, QStringLiteral("bar-9")));
    run.press(Qt::Key_Escape);
    QQuickItem *notice = run.item(QStringLiteral("shellNotice"));
    QVERIFY(notice);
    QCOMPARE(notice->property("text").toString(), QStringLiteral("Press \"Back\" again to exit"));
    clock.advance(2500);
    run.press(Qt::Key_Escape);
    QCOMPARE(run.quit->count(), 0);
    clock.advance(1000);
    run.press(Qt::Key_Escape);
    QCOMPARE(run.quit->count(), 1);
    run.session->end();
    const QString log = crashLog(dir);
    QVERIFY2(log.trimmed().endsWith(QLatin1String("SITZUNG ENDE sauber")), qPrintable(log.right(400)));
}

// Arabic: the whole layout is mirrored with the keys. The rail stands at the right; physical
// Left goes from the rail into the content and does nothing at the content's left edge, Right
// goes back to the rail.
void TstAppE2e::rightToLeftMirrorsLayoutAndKeys()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"tvMode": true, "bildRandGefragt": true, "ohneZugang": true, "appLanguage": "ar"})");
    Run run(dir, clock);
    QVERIFY(reachShell(run, QStringLiteral("rail-9")));
    QQuickItem *rail = run.item(QStringLiteral("sectionRail"));
    QQuickItem *content = run.item(QStringLiteral("shellContent"));
    QVERIFY(rail && content);
    QVERIFY(rail->mapToScene(QPointF(0, 0)).x() > content->mapToScene(QPointF(0, 0)).x());
    QCOMPARE(rail->mapToScene(QPointF(rail->width(), 0)).x(), qreal(run.window()->width()));
    // The frame: the rail's surface at the right edge, the page's background at the left.
    const QImage shot = run.frame();
    const ThemeData &theme = AppTheme::instance()->data();
    QVERIFY2(near(shot.pixel(shot.width() - 3, shot.height() - 30), theme.railBackground.rgb()),
             qPrintable(hex(shot.pixel(shot.width() - 3, shot.height() - 30))));
    QVERIFY(near(shot.pixel(3, shot.height() - 30), theme.pageBackground.rgb()));

    run.press(Qt::Key_Down);
    QTRY_COMPARE(run.focused(), QStringLiteral("rail-7"));
    run.press(Qt::Key_Left); // toward the content, which lies to the left
    QTRY_COMPARE(run.focused(), QStringLiteral("settings-first"));
    QCOMPARE(run.shell()->currentSection(), 7);
    run.press(Qt::Key_Left); // the content's far edge: nothing there
    QCOMPARE(run.focused(), QStringLiteral("settings-first"));
    run.press(Qt::Key_Right); // back toward the rail
    QTRY_COMPARE(run.focused(), QStringLiteral("rail-7"));
    // A move along the rail right after the focus came back stays where the user put it.
    run.press(Qt::Key_Up);
    QCOMPARE(run.focused(), QStringLiteral("rail-9"));
    for (int i = 0; i < 30; ++i) {
        clock.advance(100);
        QTest::qWait(5);
    }
    QCOMPARE(run.focused(), QStringLiteral("rail-9"));
    const QStringList log = logTexts();
    for (const QString &line : log)
        QVERIFY2(!line.contains(QLatin1String("Leiste liess")), qPrintable(line));
}

// The active profile's accent colours the rail (the settings name another one); the frame is
// read, not only the theme object.
void TstAppE2e::accentReachesTheRail()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"tvMode": true, "bildRandGefragt": true, "ohneZugang": true, "accent": "amber"})");
    dir.write(QStringLiteral("profiles.json"),
              R"({"profiles": [{"id": "default", "name": "Mara", "accent": "lagoon", "at": 1}], "active": "default"})");
    Run run(dir, clock);
    QVERIFY(reachShell(run, QStringLiteral("rail-9")));
    QCOMPARE(AppTheme::instance()->accentName(), QStringLiteral("lagoon"));
    const ThemeData lagoon = buildAppTheme(AppAccent::lagoon);
    // The strip of the rail, below its entries.
    QQuickItem *rail = run.item(QStringLiteral("sectionRail"));
    const QRgb strip = run.pixelIn(QStringLiteral("sectionRail"), QPointF(rail->width() / 2, rail->height() - 20));
    QVERIFY2(near(strip, lagoon.railBackground.rgb()), qPrintable(hex(strip)));
    // The selected entry's indicator, where neither its icon nor its label lies (the focus
    // frame moved on to the next entry).
    run.press(Qt::Key_Down);
    QTRY_COMPARE(run.focused(), QStringLiteral("rail-7"));
    const QRgb selected = run.pixelIn(QStringLiteral("rail-body-9"), QPointF(8, 8));
    QVERIFY2(near(selected, blend(lagoon.railIndicator, lagoon.railBackground)), qPrintable(hex(selected)));
    QVERIFY(!near(selected, blend(buildAppTheme(AppAccent::amber).railIndicator, buildAppTheme(AppAccent::amber).railBackground)));
    // The page behind the content in the accent's background.
    const QRgb page = run.pixelIn(QStringLiteral("morePage"), QPointF(200, 300));
    QVERIFY2(near(page, lagoon.pageBackground.rgb()), qPrintable(hex(page)));
}

// In TV mode the pages lie inside the calibrated margin, which shows black. The margin
// question of a first TV start is not in this build: the start route goes on without it.
void TstAppE2e::pictureMarginFramesThePages()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"tvMode": true, "ohneZugang": true, "bildRandWaagerecht": 5, "bildRandSenkrecht": 2.5})");
    Run run(dir, clock);
    QVERIFY(skipIntro(run));
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QStringList log;
    QTRY_VERIFY((log << logTexts()).contains(QStringLiteral("NAVIGATION: OnboardingPage gibt es in diesem Build nicht — weiter zum Startweg")));
    QQuickItem *shell = run.nav()->currentPage();
    const QPointF origin = shell->mapToScene(QPointF(0, 0));
    QCOMPARE(origin, QPointF(1280 * 0.05, 720 * 0.025));
    QCOMPARE(shell->width(), 1280 * 0.9);
    const QImage shot = run.frame();
    QVERIFY(near(shot.pixel(10, 300), qRgb(0, 0, 0)));
    QVERIFY(near(shot.pixel(640, 5), qRgb(0, 0, 0)));
    QVERIFY(!near(shot.pixel(90, 300), qRgb(0, 0, 0))); // the rail, inside the margin
}

// A minimised or hidden window is the background: players halt, the shell shows no section
// and the pause is stamped; shown again, all comes back.
void TstAppE2e::backgroundReachesPlayersAndShell()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    Run run(dir, clock);
    QVERIFY(skipIntro(run));
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QTRY_VERIFY(run.startup()->appLifecycle()->state().has_value());
    QSignalSpy states(run.startup()->appLifecycle(), &AppLifecycle::changed);
    run.window()->hide();
    QTRY_VERIFY(run.startup()->services().players->appInBackground());
    QCOMPARE(ShellStatus::instance()->shownSection(), -1);
    QVERIFY(run.startup()->services().pauseResume->pauseStampUs().has_value());
    QCOMPARE(states.last().at(0).value<LifecycleState>(), LifecycleState::paused);
    QVERIFY(states.size() >= 2); // through hidden to paused
    clock.advance(301000);
    run.window()->show();
    run.window()->requestActivate();
    // Shown and active again: in front, and after five minutes away the pages hear of it.
    QTRY_VERIFY(!run.startup()->services().players->appInBackground());
    QTRY_COMPARE(ShellStatus::instance()->shownSection(), 9);
    QCOMPARE(run.startup()->services().pauseResume->resumeCounter(), 1);
}

// The full-screen live player as the live screen opens it: zapping by keys with the channel
// line counting at once, the channel list, the bars and back to the shell.
void TstAppE2e::livePlayerByKeys()
{
    XtreamPanel panel;
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    Run run(dir, clock);
    QVERIFY(skipIntro(run));
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QList<Channel> channels;
    for (int i = 1; i <= 3; ++i) {
        Channel c;
        c.id = i;
        c.name = QStringLiteral("Kanal %1").arg(i);
        c.url = panel.address() + QStringLiteral("/live/demo/secret/%1.ts").arg(i); // answers 404
        channels << c;
    }
    QVERIFY(run.startup()->livePlayer()->open(channels, 0, channels));
    QTRY_VERIFY(run.shows(QStringLiteral("LivePlayerPage")));
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    // With the stored wish on, the player's page takes the window to full screen; F11 flips
    // and stores the wish, Alt+Enter flips it back.
    QTRY_COMPARE(run.window()->visibility(), QWindow::FullScreen);
    run.press(Qt::Key_F11);
    QTRY_VERIFY(run.window()->visibility() != QWindow::FullScreen);
    QVERIFY(!run.startup()->settings()->look().fullScreenWindow);
    QTest::keyClick(run.window(), Qt::Key_Return, Qt::AltModifier);
    QTRY_COMPARE(run.window()->visibility(), QWindow::FullScreen);
    QVERIFY(run.startup()->settings()->look().fullScreenWindow);
    auto line = [&] { return run.item(QStringLiteral("liveChannelLine"))->property("text").toString(); };
    QCOMPARE(line(), QStringLiteral("1 / 3  •  Kanal 1"));
    run.press(Qt::Key_Down); // wraps to the last
    QCOMPARE(line(), QStringLiteral("3 / 3  •  Kanal 3"));
    run.press(Qt::Key_Up);
    run.press(Qt::Key_Up);
    QCOMPARE(line(), QStringLiteral("2 / 3  •  Kanal 2"));
    clock.advance(200); // the zap delay: one start for the three steps
    QStringList log;
    QTRY_VERIFY((log << logTexts()).contains(QStringLiteral("ZAPPEN → Kanal 2 (Vorrat 30s, gelernt)")));

    run.press(Qt::Key_Right);
    QTRY_COMPARE(run.focused(), QStringLiteral("liveChannelRow-1")); // the channel on screen
    run.press(Qt::Key_Down);
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    QCOMPARE(line(), QStringLiteral("3 / 3  •  Kanal 3"));

    run.press(Qt::Key_Return); // the bars, the focus on play/pause
    QTRY_COMPARE(run.focused(), QStringLiteral("live-pause"));
    run.press(Qt::Key_Up); // within the bars Up does not zap
    QCOMPARE(line(), QStringLiteral("3 / 3  •  Kanal 3"));
    run.press(Qt::Key_Escape);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QVERIFY(!run.startup()->livePlayer()->current() || run.startup()->livePlayer()->current()->closing());
    // Menus are browsed in the normal window; the wish stays for the next video.
    QTRY_VERIFY(run.window()->visibility() != QWindow::FullScreen);
    QVERIFY(run.startup()->settings()->look().fullScreenWindow);

    // A channel in three qualities: the bar's quality chip opens the sheet, whose head says
    // what the ticks mean; unticking every level says the automation now leaves it alone.
    QList<Channel> group;
    for (const char *name : {"News FHD", "News HD", "News SD"}) {
        Channel c;
        c.id = 20 + int(group.size());
        c.name = QString::fromLatin1(name);
        c.url = panel.address() + QStringLiteral("/live/demo/secret/%1.ts").arg(c.id);
        group << c;
    }
    QVERIFY(run.startup()->livePlayer()->open({group.first()}, 0, group));
    QTRY_VERIFY(run.shows(QStringLiteral("LivePlayerPage")));
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-pause"));
    for (const char *next : {"liveMute", "liveVolume", "liveFullScreen", "liveMultiview", "liveQuality"}) {
        run.press(Qt::Key_Right);
        QTRY_COMPARE(run.focused(), QString::fromLatin1(next));
        if (QByteArray(next) == "liveVolume") {
            // On the slider Up and Down set the volume, and the step is stored.
            const double before = run.startup()->settings()->playback().volume;
            run.press(Qt::Key_Down);
            QTRY_COMPARE(run.startup()->settings()->playback().volume, std::max(0.0, before - 5));
            run.press(Qt::Key_Up);
            QTRY_COMPARE(run.startup()->settings()->playback().volume, std::min(100.0, std::max(0.0, before - 5) + 5));
        }
    }
    run.press(Qt::Key_Return);
    auto sheetShown = [&] {
        QQuickItem *head = run.item(QStringLiteral("liveQualityHeadText"));
        return head && head->isVisible();
    };
    auto headText = [&] { return run.item(QStringLiteral("liveQualityHeadText"))->property("text").toString(); };
    QTRY_VERIFY(sheetShown());
    QCOMPARE(headText(), L::current()->qualitySheetTicked());
    QCOMPARE(run.item(QStringLiteral("liveVariantMeasurement-0"))->property("text").toString(),
             L::current()->qualityNotMeasuredYet());
    for (int row = 0; row < 3; ++row) {
        if (row > 0)
            run.press(Qt::Key_Down);
        run.press(Qt::Key_Space);
    }
    QTRY_COMPARE(headText(), L::current()->qualitySheetNoneTicked());
    QTRY_VERIFY((log << logTexts()).contains(QStringLiteral("AUTOMATIK-AUSWAHL News SD: raus")));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(!sheetShown());
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
}

// A channel with an archive on a signed-in line: the bar's restart button plays the running
// programme from its start out of the panel's archive, pausing there only pauses, back to
// live returns to the channel, and resuming a pause on the live stream continues from the
// moment of the pause out of the archive. The archive addresses reach the log only masked.
void TstAppE2e::restartAndPauseByKeys()
{
    TestMedia media;
    const QString file = media.h264Ts(20);
    QVERIFY(!file.isEmpty());
    QFile clipFile(file);
    QVERIFY(clipFile.open(QIODevice::ReadOnly));
    const QByteArray clip = clipFile.readAll();
    XtreamPanel panel;
    panel.server.setFallback([clip](const HttpServerFixture::Request &r) {
        if (r.path.startsWith(QLatin1String("/timeshift/demo/secret/")) || r.path == QLatin1String("/live/demo/secret/24806.ts"))
            return HttpServerFixture::Response(200, clip, "video/mp2t");
        return HttpServerFixture::Response(404, "no", "text/plain");
    });
    TempDataDir dir;
    TestClock clock;
    Run run(dir, clock);
    signInToShell(run, panel, clock);
    if (QTest::currentTestFailed())
        return;
    Channel channel;
    channel.id = 24806;
    channel.name = QStringLiteral("UK: BBC TWO (SD) (SG)");
    channel.url = panel.address() + QStringLiteral("/live/demo/secret/24806.ts");
    channel.hasArchive = true;
    QVERIFY(run.startup()->livePlayer()->open({channel}, 0, {channel}));
    QTRY_VERIFY(run.shows(QStringLiteral("LivePlayerPage")));
    LivePlayerState *player = run.startup()->livePlayer()->current();
    QVERIFY(player);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    // The panel's guide: the programme running now began at the test clock's start, 45 min long.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), player->nowLine() != L::current()->livePlayerNoEpg()), 15000);
    auto archiveRequests = [&] {
        QStringList paths;
        for (const HttpServerFixture::Request &r : panel.server.requests())
            if (r.path.startsWith(QLatin1String("/timeshift/")))
                paths << r.path;
        return paths;
    };
    auto localMinute = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd:HH-mm")); };

    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-pause"));
    run.press(Qt::Key_Right);
    QTRY_COMPARE(run.focused(), QStringLiteral("liveRestart"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(player->archivePlaying());
    QVERIFY(player->toast().startsWith(L::current()->programmeFromStart(QString())));
    const QString restartPath = QStringLiteral("/timeshift/demo/secret/50/%1/24806.ts").arg(localMinute(TestClock().nowMs()));
    QTRY_VERIFY_WITH_TIMEOUT(archiveRequests().contains(restartPath), 10000);
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("live_restart.png")));

    // Pausing and resuming while the archive plays: the engine only, no new address.
    run.press(Qt::Key_Left);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-pause"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(player->livePaused());
    run.press(Qt::Key_Return);
    QTRY_VERIFY(!player->livePaused());
    QVERIFY(player->archivePlaying());
    const qsizetype archiveOpens = archiveRequests().size();

    // Back to live.
    run.press(Qt::Key_Right);
    run.press(Qt::Key_Right);
    QTRY_COMPARE(run.focused(), QStringLiteral("liveBackToLive"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(!player->archivePlaying());
    QCOMPARE(player->openedUrl().value_or(QString()), channel.url);
    QCOMPARE(archiveRequests().size(), archiveOpens);

    // A pause on the live stream resumes from the moment of the pause, out of the archive.
    run.press(Qt::Key_Escape);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-pause"));
    const qint64 pausedAt = clock.nowMs();
    run.press(Qt::Key_Return);
    QTRY_VERIFY(player->livePaused());
    run.press(Qt::Key_Return);
    QTRY_VERIFY(player->archivePlaying());
    const QString resumePath = QStringLiteral("/timeshift/demo/secret/180/%1/24806.ts").arg(localMinute(pausedAt));
    QTRY_VERIFY_WITH_TIMEOUT(archiveRequests().contains(resumePath), 10000);

    const QStringList log = logTexts();
    for (const QString &line : log)
        QVERIFY2(!line.contains(QLatin1String("/timeshift/demo/secret")), qPrintable(line));
    run.press(Qt::Key_Escape);
    QTRY_COMPARE(run.focused(), QStringLiteral("live-video"));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
}

// A new user in the movies: the line set up, Movies on the bar, the first category's movie
// opened by keys, played full screen, left, and opened again where the resume point now
// offers to continue.
void TstAppE2e::moviesByKeys()
{
    XtreamPanel panel;
    TempDataDir dir;
    TestClock clock;
    // The movie's age rating is known from an earlier collection: its tile shows the badge.
    {
        QFile ratings(dir.file(QStringLiteral("fsk_ratings.json")));
        QVERIFY(ratings.open(QIODevice::WriteOnly));
        ratings.write(R"({"m130529": 12})");
    }
    Run run(dir, clock);
    QVERIFY(skipIntro(run));
    QTRY_VERIFY(run.shows(QStringLiteral("SourceSetupPage")));
    QVERIFY(typeLogin(run, panel.address()));
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 clock.advance(100);
                                 return run.shows(QStringLiteral("MainShell"));
                             }()),
                             15000);
    QTRY_COMPARE(run.focused(), QStringLiteral("bar-1"));
    run.press(Qt::Key_Right);
    QCOMPARE(run.focused(), QStringLiteral("bar-2"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.shell()->currentSection(), 2);
    // The first category of the panel ("2018") holds its one movie.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("film-0")) != nullptr), 15000);
    QCOMPARE(text(run.item(QStringLiteral("vod-count"))), QStringLiteral("1 of 1 movies • Alphabetical"));
    QTRY_VERIFY(run.item(QStringLiteral("film-0-age")) && run.item(QStringLiteral("film-0-age"))->isVisible());
    QCOMPARE(run.item(QStringLiteral("film-0-age"))->property("rating").toInt(), 12);
    run.press(Qt::Key_Up);
    QTRY_COMPARE(run.focused(), QStringLiteral("film-0"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("MoviePage")));
    QTRY_COMPARE(run.focused(), QStringLiteral("poster-play"));
    QCOMPARE(text(run.item(QStringLiteral("poster-play"))), QStringLiteral("▶  Play"));
    MoviePageState *page = run.startup()->services().moviePages->current();
    QVERIFY(page);
    QTRY_VERIFY(page->player()->ready());
    run.press(Qt::Key_Return);
    QTRY_VERIFY(page->player()->playbackMode() && page->player()->fullScreen());
    QTRY_COMPARE(run.focused(), QStringLiteral("video"));
    // A ticker message reaches the full-screen movie; outside full screen the page has no bar.
    QVERIFY(TickerBar::show(QStringLiteral("GOAL: 1:0")));
    QTRY_COMPARE(text(run.item(QStringLiteral("tickerText"))), QStringLiteral("GOAL: 1:0"));
    run.press(Qt::Key_Escape); // out of full screen; on the desktop the picture plays on
    QTRY_VERIFY(!page->player()->fullScreen());
    QVERIFY(!TickerBar::isShown());
    QVERIFY(page->player()->playbackMode());
    // As if two minutes had been watched: the point the page saves on leaving.
    run.startup()->services().profiles->history().saveMovieResume(130529, 120000, 6000000, QStringLiteral("The Equalizer 2 (CAM)"),
                                                         std::nullopt);
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QTRY_COMPARE(run.focused(), QStringLiteral("film-0"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("MoviePage")));
    QTRY_COMPARE(text(run.item(QStringLiteral("poster-play"))), QStringLiteral("▶  Resume at 02:00"));
    // The title bar's multiview button: the movie goes into a tile from the point Play would
    // resume, and leaving multiview shows the movie's page again.
    run.press(Qt::Key_Up);
    QTRY_COMPARE(run.focused(), QStringLiteral("merken"));
    run.press(Qt::Key_Left);
    QCOMPARE(run.focused(), QStringLiteral("detailMultiview"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("MultiviewPage")));
    MultiviewScreen *screen = run.startup()->services().multiview->current();
    QVERIFY(screen && screen->sourceAt(0));
    QCOMPARE(screen->sourceAt(0)->kind, MultiviewKind::film);
    QCOMPARE(screen->sourceAt(0)->title, QStringLiteral("The Equalizer 2 (CAM)"));
    QCOMPARE(screen->sourceAt(0)->startMs, std::optional<qint64>(120000));
    QVERIFY(!screen->sourceAt(1));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MoviePage")));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
}

// A new user in the series: Series on the bar, the first series opened by keys, season 2
// picked, its first episode played to its end with the next-episode offer taken, and the
// last episode ending with the notice and the focus back on its row.
void TstAppE2e::seriesByKeys()
{
    TestMedia media;
    const QString file = media.h264Ts(10);
    QVERIFY(!file.isEmpty());
    QFile clipFile(file);
    QVERIFY(clipFile.open(QIODevice::ReadOnly));
    const QByteArray clip = clipFile.readAll();
    XtreamPanel panel;
    panel.seriesInfo = R"({"info":{"plot":"Time travel.","episode_run_time":"45"},"episodes":{)"
                       R"("1":[{"id":"9001","episode_num":1,"title":"","container_extension":"ts","info":{"duration_secs":10}}],)"
                       R"("2":[{"id":"9101","episode_num":1,"title":"S02E01 - Primary","container_extension":"ts","info":{"duration_secs":10}},)"
                       R"({"id":"9102","episode_num":2,"title":"S02E02 - Finale","container_extension":"ts","info":{"duration_secs":10}}]}})";
    for (const char *id : {"9001", "9101", "9102"})
        addClipRoute(panel.server, QStringLiteral("/series/demo/secret/%1.ts").arg(QLatin1String(id)), clip);
    TempDataDir dir;
    TestClock clock;
    Run run(dir, clock);
    signInToShell(run, panel, clock);
    if (QTest::currentTestFailed())
        return;
    run.press(Qt::Key_Right);
    run.press(Qt::Key_Right);
    QCOMPARE(run.focused(), QStringLiteral("bar-3"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.shell()->currentSection(), 3);
    // The first category of the panel ("12 Monkeys") holds its one series.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("serie-0")) != nullptr), 15000);
    QCOMPARE(text(run.item(QStringLiteral("series-count"))), QStringLiteral("1 of 1 series"));
    run.press(Qt::Key_Up);
    QTRY_COMPARE(run.focused(), QStringLiteral("serie-0"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("SeriesPage")));
    SeriesPageState *page = run.startup()->services().seriesPages->current();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), !page->infoLoading() && page->player()->ready()), 10000);
    QTRY_COMPARE(run.focused(), QStringLiteral("series-season"));
    QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("series-page.png")));
    // Season 2 from the drop-down, then its first episode.
    run.press(Qt::Key_Space);
    QTest::qWait(300);
    run.press(Qt::Key_Down);
    run.press(Qt::Key_Return);
    QTRY_COMPARE(page->shownSeason(), 2);
    QTRY_COMPARE(run.focused(), QStringLiteral("series-season"));
    run.press(Qt::Key_Down);
    QTRY_COMPARE(run.focused(), QStringLiteral("folge-9101"));
    run.press(Qt::Key_Return);
    EpisodePlayer *player = page->player();
    QTRY_VERIFY(player->playbackMode() && player->fullScreen());
    QCOMPARE(player->currentEpisodeId(), 9101);
    // A 10 s episode is within the offer's window as soon as its length is known.
    QTRY_COMPARE_WITH_TIMEOUT(run.focused(), QStringLiteral("naechste-folge"), 20000);
    QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("series-next-offer.png")));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(player->currentEpisodeId(), 9102);
    QVERIFY(page->isEpisodeWatched(9101));
    // The last episode plays to its end: the notice, the details, the focus on its row.
    QTRY_VERIFY_WITH_TIMEOUT(!player->playbackMode(), 30000);
    QTRY_VERIFY(run.item(QStringLiteral("series-notice")) != nullptr);
    QTRY_COMPARE(run.focused(), QStringLiteral("folge-9102"));
    QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("series-last-episode.png")));
    QVERIFY(!run.startup()->services().profiles->history().seriesInProgress().contains(13));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QTRY_COMPARE(run.focused(), QStringLiteral("serie-0"));
}

// A movie downloaded from its page, then found under Recordings (reached through More),
// played in the local player, and deleted after the question; the hub's folder tile names the
// default folder.
void TstAppE2e::downloadPlayAndDeleteByKeys()
{
    TestMedia media;
    const QString file = media.h264Ts(6);
    QVERIFY(!file.isEmpty());
    QFile clipFile(file);
    QVERIFY(clipFile.open(QIODevice::ReadOnly));
    XtreamPanel panel;
    addClipRoute(panel.server, QStringLiteral("/movie/demo/secret/130529.mp4"), clipFile.readAll());
    TempDataDir dir;
    TestClock clock;
    const QString target = dir.file(QStringLiteral("Downloads/IPTV-Aufnahmen/The Equalizer 2 (CAM).mp4"));
    // The movie's age rating is known: the download carries it into the recording's metadata.
    {
        QFile ratings(dir.file(QStringLiteral("fsk_ratings.json")));
        QVERIFY(ratings.open(QIODevice::WriteOnly));
        ratings.write(R"({"m130529": 16})");
    }
    {
        Run run(dir, clock);
        signInToShell(run, panel, clock);
        if (QTest::currentTestFailed())
            return;
        run.press(Qt::Key_Right);
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.shell()->currentSection(), 2);
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("film-0")) != nullptr), 15000);
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("film-0"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("MoviePage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("poster-play"));
        // Up to the title bar's watchlist mark, right to the download.
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("merken"));
        run.press(Qt::Key_Right);
        QCOMPARE(run.focused(), QStringLiteral("movieDownload"));
        run.press(Qt::Key_Return);
        MoviePageState *page = run.startup()->services().moviePages->current();
        QTRY_VERIFY(page->downloadTask() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!page->downloading(), 20000);
        QVERIFY(QFileInfo(target).size() > 10000);
        QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("movie_downloaded.png")));
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    }

    // A second start on the same folder; along the bar into More, down its cards to the
    // recordings.
    Run run(dir, clock);
    QVERIFY(skipIntro(run));
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(100), run.shows(QStringLiteral("MainShell"))), 15000);
    QTRY_COMPARE(run.focused(), QStringLiteral("bar-1"));
    for (int i = 0; i < 8 && run.focused() != QLatin1String("bar-9"); ++i)
        run.press(Qt::Key_Right);
    QCOMPARE(run.focused(), QStringLiteral("bar-9"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.shell()->currentSection(), 9);
    QVERIFY(walkMoreTo(run, clock, QStringLiteral("weitere-6")));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.shell()->currentSection(), 6);
    QTRY_VERIFY(run.item(QStringLiteral("recording-0")));
    QCOMPARE(text(run.item(QStringLiteral("recording-0-title"))), QStringLiteral("The Equalizer 2 (CAM)"));
    QTRY_VERIFY(run.item(QStringLiteral("recording-0-age")) && run.item(QStringLiteral("recording-0-age"))->isVisible());
    QCOMPARE(run.item(QStringLiteral("recording-0-age"))->property("rating").toInt(), 16);
    QTRY_COMPARE(run.focused(), QStringLiteral("recordingsRefresh-button"));
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("recordings_page.png")));
    run.press(Qt::Key_Down);
    QTRY_COMPARE(run.focused(), QStringLiteral("recording-0-body"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("LocalVideoPlayerPage")));
    QTRY_COMPARE_WITH_TIMEOUT(text(run.item(QStringLiteral("localDuration"))), QStringLiteral("00:06"), 15000);
    QCOMPARE(text(run.item(QStringLiteral("pageTitle"))), QStringLiteral("The Equalizer 2 (CAM).mp4"));
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("local_player.png")));
    // Along the control bar to the volume: Down on its slider lowers it by 5 and stores it.
    for (int i = 0; i < 6 && run.focused() != QLatin1String("localVolume"); ++i)
        run.press(Qt::Key_Tab);
    QCOMPARE(run.focused(), QStringLiteral("localVolume"));
    const double volumeBefore = run.startup()->settings()->playback().volume;
    run.press(Qt::Key_Down);
    QTRY_COMPARE(run.startup()->settings()->playback().volume, std::max(0.0, volumeBefore - 5));
    run.press(Qt::Key_Left);
    QTRY_COMPARE(run.focused(), QStringLiteral("localMute"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.startup()->settings()->playback().volume, 0.0);
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.startup()->settings()->playback().volume, std::max(0.0, volumeBefore - 5));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));

    // Delete: the question first; Cancel keeps the file, Delete takes it.
    run.item(QStringLiteral("recording-0-body"))->forceActiveFocus();
    run.press(Qt::Key_Right);
    QTRY_COMPARE(run.focused(), QStringLiteral("recording-0-delete-button"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.focused(), QStringLiteral("dialogConfirm-button"));
    QCOMPARE(text(run.item(QStringLiteral("dialogTitle"))), QStringLiteral("Delete recording?"));
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("recordings_delete.png")));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.item(QStringLiteral("recordingsEmpty")));
    QVERIFY(!QFileInfo::exists(target));
    // Back leaves the section for More, and the bar's More entry takes the focus so the keys
    // go on working.
    QQuickItem *refresh = run.item(QStringLiteral("recordingsRefresh-button"));
    QVERIFY(refresh);
    refresh->forceActiveFocus();
    run.press(Qt::Key_Escape);
    QTRY_COMPARE(run.shell()->currentSection(), 9);
    QTRY_COMPARE(run.focused(), QStringLiteral("bar-9"));
}

// A line whose movie came in just now: the first start shows the classic start page over
// the collapsed shell, the movie opens from it by keys and comes back to it; Left opens the
// shell at live TV. The second start shows the board from the cache at once.
void TstAppE2e::startPageByKeys()
{
    XtreamPanel panel;
    panel.freshMovie = true;
    TempDataDir dir;
    TestClock clock;
    {
        Run run(dir, clock);
        QVERIFY(skipIntro(run));
        QTRY_VERIFY(run.shows(QStringLiteral("SourceSetupPage")));
        QVERIFY(typeLogin(run, panel.address()));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     return run.shows(QStringLiteral("MainShell"));
                                 }()),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), !text(run.item(QStringLiteral("startTitle"))).isEmpty()), 15000);
        QCOMPARE(text(run.item(QStringLiteral("startTitle"))), QStringLiteral("The Equalizer 2 (CAM)"));
        QCOMPARE(run.shell()->currentSection(), 0);
        QTRY_COMPARE(run.focused(), QStringLiteral("start-show"));
        // The header names the line, never its user name.
        QCOMPARE(text(run.item(QStringLiteral("startHeader"))), QStringLiteral("NEW NOW ON  "));
        const QString title = text(run.item(QStringLiteral("startHeaderTitle")));
        QVERIFY2(!title.isEmpty() && !title.contains(QLatin1String("DEMO")), qPrintable(title));
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("start_classic.png")));
        // One board: Right keeps it; OK opens the movie, Back returns to the start page.
        run.press(Qt::Key_Right);
        QCOMPARE(text(run.item(QStringLiteral("startTitle"))), QStringLiteral("The Equalizer 2 (CAM)"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("MoviePage")));
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
        QCOMPARE(run.shell()->currentSection(), 0);
        // Left opens the shell at live TV.
        QTRY_COMPARE(run.focused(), QStringLiteral("start-show"));
        run.press(Qt::Key_Left);
        QTRY_COMPARE(run.shell()->currentSection(), 1);
    }
    {
        Run run(dir, clock);
        QVERIFY(skipIntro(run));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     clock.advance(100);
                                     return run.shows(QStringLiteral("MainShell"));
                                 }()),
                                 15000);
        QTRY_COMPARE(text(run.item(QStringLiteral("startTitle"))), QStringLiteral("The Equalizer 2 (CAM)"));
        QCOMPARE(run.shell()->currentSection(), 0);
    }
}

// What the composition root connects, read from the running application.
void TstAppE2e::compositionRootWiring()
{
    TempDataDir dir;
    TestClock clock;
    Run run(dir, clock);
    // The connectivity monitor knows the server's version file.
    QCOMPARE(ConnectivityMonitor::instance()->versionUrl(), QUrl(QStringLiteral("https://telvar.app/version.json")));
    // The updater: its flow is the root's, the shell's hooks and the support page are wired,
    // and its check timer runs from the start on.
    const AppServices &services = run.startup()->services();
    QVERIFY(services.updater && services.updateFlow && services.installer);
    QCOMPARE(run.startup()->root()->updates(), static_cast<QObject *>(services.updateFlow));
    const ShellServices &later = services.shellPorts->later();
    QVERIFY(later.offerUpdateDialog && later.watchUpdateOffer && later.mandatoryUpdateRunning && later.watchMandatoryUpdate
            && later.waitingOffer && later.watchWaitingOffer && later.startUpdateCheck);
    QVERIFY(run.nav()->hasPage(QStringLiteral("SupportGroupPage")));
    QVERIFY(services.updater->timerArmed());
    QVERIFY(!services.updater->installsUpdates()); // Linux: the package manager brings them
    // Portal items play through create_link of the active line's portal.
    HttpServerFixture portal;
    const QByteArray handshake = readSharedSample(QStringLiteral("stalker/stalkervod_stb_handshake.json"));
    const QByteArray profile = readSharedSample(QStringLiteral("stalker/stalkervod_stb_get_profile.json"));
    const QByteArray link = readSharedSample(QStringLiteral("stalker/stalkervod_itv_create_link.json"));
    portal.setFallback([=](const Request &r) {
        const QString action = r.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("handshake"))
            return Response::json(handshake);
        if (action == QLatin1String("get_profile"))
            return Response::json(profile);
        return Response::json(link);
    });
    QVERIFY(portal.start());
    StalkerLineInput line;
    line.mac = QStringLiteral("00:1A:79:12:34:56");
    line.portalAddress = portal.baseUrl().toString() + QStringLiteral("/stalker_portal");
    QFuture<bool> saved = run.startup()->services().lines->saveStalkerLine(line);
    QTRY_VERIFY(saved.isFinished());
    StreamAddressResolver &addresses = run.startup()->services().playerEnvironment->addresses();
    QFuture<QString> resolved = addresses.resolveStalker(encodePlayAddress(QStringLiteral("stalker://"), QStringLiteral("ffrt http://localhost/ch/353")));
    QTRY_VERIFY(resolved.isFinished());
    QCOMPARE(resolved.result(), QStringLiteral("http://video.cmd/LoveNatureHDUSA/index.m3u8?token=o384uroiwkjsdnskfjs"));
    // An address that is not the library's comes back as it was.
    QFuture<QString> ard = addresses.resolveArd(QStringLiteral("ard://bm90IGEgbGluaw"));
    QTRY_VERIFY(ard.isFinished());
    QCOMPARE(ard.result(), QStringLiteral("ard://bm90IGEgbGluaw"));
}

// A user without any account: from "More" into the radio, a station found in the directory
// (on loopback) and added, then played with the title the station sends now.
void TstAppE2e::radioWithoutAccount()
{
    RadioRig radio;
    QVERIFY(radio.start());
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    // The test machine has no sound device, and without one the engine ends an audio-only
    // stream at once.
    Run run(dir, clock, {radio.directory.baseUrl()}, {}, QStringLiteral("null"));
    QVERIFY(reachShell(run, QStringLiteral("bar-9")));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.shell()->currentSection(), 9);
    // Into the cards of "More", down to the radio's.
    run.press(Qt::Key_Up);
    for (int i = 0; i < 8 && run.focused() != QLatin1String("weitere-10"); ++i)
        run.press(Qt::Key_Down);
    QCOMPARE(run.focused(), QStringLiteral("weitere-10"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.shell()->currentSection(), 10);
    QTRY_COMPARE(run.focused(), QStringLiteral("radioEmptyAdd"));
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("radio_empty.png")));

    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("RadioSearchPage")));
    QTRY_COMPARE(text(run.item(QStringLiteral("radioSearchCount"))), QStringLiteral("3 stations"));
    QTRY_COMPARE(run.focused(), QStringLiteral("radio-search-field"));
    run.press(Qt::Key_Down);
    run.press(Qt::Key_Down);
    QCOMPARE(run.focused(), QStringLiteral("radio-result-0"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(text(run.item(QStringLiteral("radio-mark-0"))), QStringLiteral("✔"));
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("radio_search.png")));
    run.press(Qt::Key_Escape);
    QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));

    QTRY_VERIFY(run.item(QStringLiteral("radio-row-0")));
    QCOMPARE(text(run.item(QStringLiteral("radio-name-0"))), QStringLiteral("Berlin 1"));
    run.item(QStringLiteral("radio-row-0"))->forceActiveFocus();
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("RadioPage")));
    QTRY_COMPARE_WITH_TIMEOUT(text(run.item(QStringLiteral("radioStatus"))), QStringLiteral("Artist - Second"), 30000);
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("radio_player.png")));
    run.press(Qt::Key_Escape);
    QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
    // The stored list holds the station under the quick filter's name.
    QTRY_VERIFY(dir.read(QStringLiteral("radio_stations.json")).contains("Deutschland"));
}

// The VPN, reached from the access overview: switched on with autoconnect, a configuration
// added by keys with its credentials; the overview's tile follows the switch. A second start
// reads it back, says that this desktop has no engine and stops the autoconnect there.
void TstAppE2e::vpnByKeys()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    {
        Run run(dir, clock);
        QVERIFY(reachShell(run, QStringLiteral("bar-9")));
        for (int i = 0; i < 8 && run.focused() != QLatin1String("bar-7"); ++i)
            run.press(Qt::Key_Right);
        for (int i = 0; i < 12 && run.focused() != QLatin1String("bar-7"); ++i)
            run.press(Qt::Key_Left);
        QCOMPARE(run.focused(), QStringLiteral("bar-7"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.shell()->currentSection(), 7);
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-first"));
        for (int i = 0; i < 6 && run.focused() != QLatin1String("settings-tile-access"); ++i) {
            clock.advance(300); // arrow keys in quick succession are taken as a held key
            run.press(Qt::Key_Down);
        }
        QCOMPARE(run.focused(), QStringLiteral("settings-tile-access"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("AccessSettingsPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("accessEditorTile-body"));
        QCOMPARE(run.item(QStringLiteral("accessVpnTile"))->property("subtitle").toString(), QStringLiteral("Off"));
        for (int i = 0; i < 4 && run.focused() != QLatin1String("accessVpnTile-body"); ++i) {
            clock.advance(300);
            run.press(Qt::Key_Up);
        }
        QCOMPARE(run.focused(), QStringLiteral("accessVpnTile-body"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("VpnPage")));
        QCOMPARE(text(run.item(QStringLiteral("pageTitle"))), QStringLiteral("VPN"));
        QTRY_COMPARE(run.focused(), QStringLiteral("vpnUse-body"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.item(QStringLiteral("vpnUse"))->property("checked").toBool(), true);
        const auto stepTo = [&](const QString &name, int key) {
            for (int i = 0; i < 12 && run.focused() != name; ++i) {
                clock.advance(300);
                run.press(key);
            }
            return run.focused() == name;
        };
        QVERIFY(stepTo(QStringLiteral("vpnAutoConnect-body"), Qt::Key_Down));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.item(QStringLiteral("vpnAutoConnect"))->property("checked").toBool(), true);
        QVERIFY(stepTo(QStringLiteral("vpnAdd-button"), Qt::Key_Down));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.focused(), QStringLiteral("vpnEditorName"));
        run.press(Qt::Key_Return);
        run.type(QStringLiteral("Buero"));
        run.press(Qt::Key_Down);
        QVERIFY(stepTo(QStringLiteral("vpnEditorText"), Qt::Key_Down));
        run.type(QStringLiteral("remote vpn.example 1194"));
        QVERIFY(stepTo(QStringLiteral("vpnEditorUser"), Qt::Key_Down));
        run.press(Qt::Key_Return);
        run.type(QStringLiteral("dienst"));
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("vpnEditorPassword"));
        run.press(Qt::Key_Return);
        run.type(QStringLiteral("geheimvpn"));
        run.press(Qt::Key_Down);
        QVERIFY(stepTo(QStringLiteral("vpnEditorCancel-button"), Qt::Key_Down));
        QVERIFY(stepTo(QStringLiteral("vpnEditorSave-button"), Qt::Key_Right));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(text(run.item(QStringLiteral("vpnConfigName-0"))), QStringLiteral("Buero"));
        QCOMPARE(text(run.item(QStringLiteral("vpnConfigSubtitle-0"))), QStringLiteral("vpn.example:1194"));
        QCOMPARE(text(run.item(QStringLiteral("vpnAccountsHeading"))), QStringLiteral("VPN accounts (1/3)"));
        QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("vpn_page.png")));
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("AccessSettingsPage")));
        QTRY_COMPARE(run.item(QStringLiteral("accessVpnTile"))->property("subtitle").toString(), QStringLiteral("Switched on"));
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        QTRY_VERIFY(dir.read(QStringLiteral("vpn.json")).contains("Buero"));
        QVERIFY(!dir.read(QStringLiteral("vpn.json")).contains("geheimvpn"));
    }
    logTexts();
    Run again(dir, clock);
    QVERIFY(reachShell(again, QStringLiteral("bar-9")));
    const VpnStore &store = again.startup()->services().vpn->store();
    QCOMPARE(store.liveConfigs().size(), 1);
    QCOMPARE(store.liveConfigs().constFirst().username, QStringLiteral("dienst"));
    QCOMPARE(store.liveConfigs().constFirst().password, QStringLiteral("geheimvpn"));
    QVERIFY(store.enabled() && store.autoConnect());
    // The lines are in the log buffer or already in crash.log; the first start had no autoconnect.
    QString seen;
    const auto logged = [&](const QString &line) {
        seen += logTexts().join(QLatin1Char('\n'));
        return (seen + crashLog(dir)).contains(line);
    };
    QTRY_VERIFY(logged(QStringLiteral("VPN Engine nicht gestartet: linux (nur Android)")));
    QTRY_VERIFY(logged(QStringLiteral("VPN Verbinden abgebrochen: Engine nicht bereit")));
}

// A new user in multiview: the line set up, four pictures allowed, the rail's "More" page's
// multiview card opened, four channels picked by keys only, the focus moved between the
// tiles, one tile's channel changed through its menu, and multiview left again.
void TstAppE2e::multiviewByKeys()
{
    XtreamPanel panel;
    TempDataDir dir;
    TestClock clock;
    Run run(dir, clock);
    QVERIFY(skipIntro(run));
    QTRY_VERIFY(run.shows(QStringLiteral("SourceSetupPage")));
    QVERIFY(typeLogin(run, panel.address()));
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 clock.advance(100);
                                 return run.shows(QStringLiteral("MainShell"));
                             }()),
                             15000);
    run.startup()->settings()->setMultiviewManual(4);
    QTRY_COMPARE(run.focused(), QStringLiteral("bar-1"));
    for (int i = 0; i < 12 && run.focused() != QLatin1String("bar-9"); ++i)
        run.press(Qt::Key_Right);
    QCOMPARE(run.focused(), QStringLiteral("bar-9"));
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.shell()->currentSection(), 9);
    QVERIFY(walkMoreTo(run, clock, QStringLiteral("weitere-multiview")));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("MultiviewPage")));
    MultiviewLauncher *launcher = run.startup()->services().multiview;
    MultiviewScreen *screen = launcher->current();
    QVERIFY(screen);
    QTRY_COMPARE(run.focused(), QStringLiteral("multiviewPage"));
    QVERIFY(run.item(QStringLiteral("multiview-hint")));
    QVERIFY(TickerBar::show(QStringLiteral("GOAL: 2:0")));
    QTRY_COMPARE(text(run.item(QStringLiteral("tickerText"))), QStringLiteral("GOAL: 2:0"));
    // The layout key up to the grid of four.
    for (int i = 0; i < 3; ++i)
        run.press(Qt::Key_M);
    QCOMPARE(screen->layout(), MultiviewLayout::grid);

    // Each place: OK opens the picker, the channel list is there with its first row focused,
    // Down walks to the place's row. The places in the order the arrows reach them: right,
    // down, left (0 1 / 2 3).
    const QList<int> moves{0, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left};
    const QList<int> places{0, 1, 3, 2};
    for (int step = 0; step < 4; ++step) {
        const int place = places.at(step);
        if (moves.at(step))
            run.press(moves.at(step));
        QCOMPARE(screen->soundTile(), place);
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("MultiviewPicker")));
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("multiviewPicker-row-3")) != nullptr), 15000);
        QTRY_COMPARE(run.focused(), QStringLiteral("multiviewPicker-row-0"));
        if (step == 0) {
            // Up leads to the query and the segments; Down comes back to the list.
            run.press(Qt::Key_Up);
            QCOMPARE(run.focused(), QStringLiteral("multiviewPicker-query"));
            run.press(Qt::Key_Up);
            QCOMPARE(run.focused(), QStringLiteral("multiviewPicker-area-0"));
            run.press(Qt::Key_Down);
            run.press(Qt::Key_Down);
            QCOMPARE(run.focused(), QStringLiteral("multiviewPicker-row-0"));
        }
        for (int i = 0; i < step; ++i)
            run.press(Qt::Key_Down);
        QCOMPARE(run.focused(), QStringLiteral("multiviewPicker-row-%1").arg(step));
        const QString title = launcher->picker()->rows().at(step).toMap().value(QStringLiteral("title")).toString();
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("MultiviewPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("multiviewPage"));
        QCOMPARE(screen->sourceAt(place)->title, title);
    }
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("multiview_four.png")));
    // Moving between the tiles moves the sound.
    run.press(Qt::Key_Up);
    QCOMPARE(screen->soundTile(), 0);
    QVERIFY(!run.item(QStringLiteral("multiview-empty-text-0")));
    run.press(Qt::Key_Right);
    QCOMPARE(screen->soundTile(), 1);
    // Another channel for this tile through its menu.
    run.press(Qt::Key_Return);
    QTRY_COMPARE(run.focused(), QStringLiteral("multiview-sheet-waehlen"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("MultiviewPicker")));
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("multiviewPicker-row-5")) != nullptr), 15000);
    QTRY_COMPARE(run.focused(), QStringLiteral("multiviewPicker-row-0"));
    for (int i = 0; i < 5; ++i)
        run.press(Qt::Key_Down);
    QCOMPARE(run.focused(), QStringLiteral("multiviewPicker-row-5"));
    const QString changed = launcher->picker()->rows().at(5).toMap().value(QStringLiteral("title")).toString();
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("MultiviewPage")));
    QCOMPARE(screen->sourceAt(1)->title, changed);
    QTRY_COMPARE(run.focused(), QStringLiteral("multiviewPage"));
    QVERIFY(run.frame().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("multiview_changed.png")));
    // Back leaves multiview and closes its players.
    QStringList log;
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QTRY_VERIFY(!launcher->current());
    // The players close when the page goes, after its leaving transition: on a loaded machine
    // that is a while later. The line is in the log buffer or, once the buffer was flushed,
    // in crash.log.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), log << logTexts(), (log.join(QLatin1Char('\n')) + crashLog(dir)))
                                 .contains(QStringLiteral("MULTIVIEW zu")),
                             20000);
}

// Twenty starts and quits in a row on one folder, each left by the double Back.
void TstAppE2e::quitTwentyTimes()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    for (int i = 0; i < 20; ++i) {
        Run run(dir, clock);
        QVERIFY(reachShell(run, QStringLiteral("bar-9")));
        run.press(Qt::Key_Escape);
        run.press(Qt::Key_Escape);
        QCOMPARE(run.quit->count(), 1);
    }
    QCOMPARE(crashLog(dir).count(QLatin1String("SITZUNG ENDE sauber")), 20);
}

// A tool or session manager that removes the window outright (no close request first) ends
// the run as closing it would, instead of leaving a process without a window. X11 only.
void TstAppE2e::windowDestroyedFromOutsideQuits()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    Run run(dir, clock);
    QVERIFY(reachShell(run, QStringLiteral("bar-9")));
    // Another client of the display, as xdotool's windowclose is.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(other && !xcb_connection_has_error(other));
    xcb_destroy_window(other, static_cast<xcb_window_t>(run.window()->winId()));
    xcb_flush(other);
    QTRY_COMPARE(run.quit->count(), 1);
    xcb_disconnect(other);
}

// A user on the search section: the start view with the genres the series bring, a genre
// page, then a query typed by keys that finds the panel's movie and its BBC channels; the
// movie hit opens the movie page, a channel hit the live player.
void TstAppE2e::searchByKeys()
{
    XtreamPanel panel;
    TempDataDir dir;
    TestClock clock;
    // A recording in a folder of its own in the recordings folder, found by the folder's name.
    TestMedia media;
    const QString clip = media.h264Ts(2);
    QVERIFY(!clip.isEmpty());
    const QString recording = dir.file(QStringLiteral("Downloads/IPTV-Aufnahmen/Abendkrimi/Mitschnitt.ts"));
    QVERIFY(QDir().mkpath(QFileInfo(recording).absolutePath()));
    QVERIFY(QFile::copy(clip, recording));
    {
        Run run(dir, clock);
        signInToShell(run, panel, clock);
        if (QTest::currentTestFailed())
            return;
        run.press(Qt::Key_Left);
        QCOMPARE(run.focused(), QStringLiteral("bar-8"));
        run.press(Qt::Key_Return);
        QTRY_COMPARE(run.shell()->currentSection(), 8);
        // The series bring their genres; the movie has none.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("genre-0")) != nullptr), 15000);
        QCOMPARE(text(run.item(QStringLiteral("genre-0"))), QStringLiteral("Drama (48)"));
        QCOMPARE(text(run.item(QStringLiteral("search-coverage"))),
                 QStringLiteral("Genre known for 0 of 1 movie. The rest are missing from the genre pages until their movie data is loaded."));
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("genre-0"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QString::fromLatin1(SearchWiring::kGenrePage)));
        QTRY_VERIFY(run.item(QStringLiteral("genre-hit-1-0")) != nullptr);
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
        QTRY_COMPARE(run.focused(), QStringLiteral("genre-0"));
        // Up to the query field, typing, and the debounce on the test clock.
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("search-field"));
        run.press(Qt::Key_Return);
        run.type(QStringLiteral("the e"));
        clock.advance(SearchResultsPageState::kDebounceMs);
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("hit-0-0")) != nullptr), 15000);
        QCOMPARE(text(run.item(QStringLiteral("hit-0-0-title"))), QStringLiteral("The Equalizer 2 (CAM)"));
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("hit-0-0"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("MoviePage")));
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
        QTRY_COMPARE(run.focused(), QStringLiteral("hit-0-0"));
        // A recording, through its folder's name; it plays in the recordings player.
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("search-field"));
        run.press(Qt::Key_Return);
        for (int i = 0; i < 5; ++i)
            run.press(Qt::Key_Backspace);
        run.type(QStringLiteral("abendkrimi"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("hit-5-0")) != nullptr), 15000);
        QCOMPARE(text(run.item(QStringLiteral("hit-5-0-title"))), QStringLiteral("Mitschnitt"));
        QVERIFY(text(run.item(QStringLiteral("search-header-5"))).startsWith(QStringLiteral("Recordings (1)")));
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("hit-5-0"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("LocalVideoPlayerPage")));
        run.press(Qt::Key_Escape);
        QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
        QTRY_COMPARE(run.focused(), QStringLiteral("hit-5-0"));
        // A channel: the query now finds the BBC channels.
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("search-field"));
        run.press(Qt::Key_Return);
        for (int i = 0; i < 10; ++i)
            run.press(Qt::Key_Backspace);
        run.type(QStringLiteral("bbc one"));
        run.press(Qt::Key_Return); // the keyboard's search action: at once
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), run.item(QStringLiteral("hit-2-0")) != nullptr), 15000);
        QVERIFY(text(run.item(QStringLiteral("search-header-2"))).startsWith(QStringLiteral("Live TV (")));
        QVERIFY(run.item(QStringLiteral("hit-0-0")) == nullptr);
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("hit-2-0"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("LivePlayerPage")));
    }
    // A second start on the same folder: the search section with its genres again.
    Run again(dir, clock);
    QVERIFY(skipIntro(again));
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(100), again.shows(QStringLiteral("MainShell"))), 15000);
    QTRY_COMPARE(again.focused(), QStringLiteral("bar-1"));
    again.press(Qt::Key_Left);
    again.press(Qt::Key_Return);
    QTRY_COMPARE(again.shell()->currentSection(), 8);
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), again.item(QStringLiteral("genre-0")) != nullptr), 15000);
    QCOMPARE(text(again.item(QStringLiteral("genre-0"))), QStringLiteral("Drama (48)"));
}

// An update by keys: Settings, Support, the update tile asks the loopback maker's server,
// the dialog offers the new version, Install now downloads the setup program, checks it and
// starts it, and Telvar ends. At the next start on the same folder the version is the
// installed one, and the switch for test versions is flipped.
void TstAppE2e::updateByKeys()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    HttpServerFixture server;
    QVERIFY(server.startTls(TestCa::primary()));
    const QByteArray installer(4096, 'i');
    server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), HttpServerFixture::Response(200, installer));
    const auto serveVersion = [&](int code) {
        const QJsonObject entry{{QStringLiteral("versionCode"), code},
                                {QStringLiteral("version"), QStringLiteral("1.20.0")},
                                {QStringLiteral("url"), server.url(QStringLiteral("/Telvar-Setup.exe")).toString()},
                                {QStringLiteral("sha256"), sha256Hex(installer)},
                                {QStringLiteral("changelog"), QStringLiteral("Schneller umschalten.")}};
        server.addRoute("GET", QStringLiteral("/version.json"),
                        HttpServerFixture::Response::json(QJsonDocument(QJsonObject{{QStringLiteral("windows"), entry}}).toJson()));
    };
    auto launcher = std::make_shared<RecordingLauncher>();
    const auto configure = [&](StartupConfig &c) {
        c.updateServer = QUrl(server.baseUrl().toString() + QLatin1Char('/'));
        c.updateServerRoots = {TestCa::primary().caCertificate()};
        c.installer = launcher;
        c.temporaryFolder = dir.path();
    };
    // Settings by the bar, the support tile by Down, and its page.
    const auto openSupport = [&](Run &run) {
        for (int i = 0; i < 10 && run.focused() != QLatin1String("bar-7"); ++i)
            run.press(Qt::Key_Right);
        QCOMPARE(run.focused(), QStringLiteral("bar-7"));
        run.press(Qt::Key_Return);
        run.press(Qt::Key_Up);
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-first"));
        for (int i = 0; i < 10 && run.focused() != QLatin1String("settings-tile-support"); ++i) {
            clock.advance(300);
            run.press(Qt::Key_Down);
            QTest::qWait(20);
        }
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-tile-support"));
        QCOMPARE(text(run.item(QStringLiteral("settings-tile-support-summary"))),
                 QStringLiteral("Report bug, performance test, updates, memory"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.shows(QStringLiteral("SupportGroupPage")));
        QTRY_COMPARE(run.focused(), QStringLiteral("update-tile"));
        QCOMPARE(text(run.item(QStringLiteral("update-tile-installed"))), QStringLiteral("Installiert: 1.19.369 (445)"));
    };

    serveVersion(450);
    {
        Run run(dir, clock, {}, configure);
        QVERIFY(reachShell(run, QStringLiteral("bar-9")));
        openSupport(run);
        if (QTest::currentTestFailed())
            return;
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.item(QStringLiteral("updateOfferDialog")));
        QCOMPARE(text(run.item(QStringLiteral("updateOfferTitle"))), QStringLiteral("Update to version 1.20.0"));
        QTRY_COMPARE(run.focused(), QStringLiteral("updateInstallNow-button"));
        QVERIFY(run.window()->grabWindow().save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("update_offer.png")));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(!launcher->commandLine.isEmpty());
        QCOMPARE(QFileInfo(launcher->commandLine.first()).fileName(), QStringLiteral("Telvar-Setup-450.exe"));
        QCOMPARE(launcher->commandLine.mid(1),
                 (QStringList{"/SILENT", "/NORESTART", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"}));
        QTRY_VERIFY(!run.item(QStringLiteral("updateProgressDialog")));
        clock.advance(800);
        QTRY_COMPARE(launcher->exitCodes, QList<int>{0});
    }

    // The next start: the installed version is the newest one; the test versions are chosen.
    serveVersion(445);
    launcher->commandLine.clear();
    {
        Run run(dir, clock, {}, configure);
        QVERIFY(reachShell(run, QStringLiteral("bar-9")));
        openSupport(run);
        if (QTest::currentTestFailed())
            return;
        run.press(Qt::Key_Return);
        QTRY_COMPARE(text(run.item(QStringLiteral("messageText"))), QStringLiteral("This version is the newest one."));
        QVERIFY(!run.item(QStringLiteral("updateOfferDialog")));
        run.press(Qt::Key_Down);
        QTRY_COMPARE(run.focused(), QStringLiteral("beta-switch-body"));
        run.press(Qt::Key_Return);
        QTRY_VERIFY(run.startup()->settings()->device().betaUpdates);
        run.press(Qt::Key_Escape);
        QTRY_COMPARE(run.page(), QStringLiteral("MainShell"));
        QTRY_COMPARE(run.focused(), QStringLiteral("settings-tile-support"));
    }
    QVERIFY(launcher->commandLine.isEmpty());
    QVERIFY(QJsonDocument::fromJson(dir.read(QStringLiteral("settings.json"))).object().value(QStringLiteral("betaUpdates")).toBool());
}

// The sports ticker of a profile that follows every live match: once the live player shows,
// the first sight of a running match and then its goal run through the player's ticker bar,
// from the loopback maker's feed.
void TstAppE2e::sportsTickerInThePlayer()
{
    TempDataDir dir;
    TestClock clock;
    writeSettings(dir, R"({"ohneZugang": true})");
    HttpServerFixture server;
    QVERIFY(server.startTls(TestCa::primary()));
    const auto serveLive = [&](int goals) {
        server.addRoute("GET", QStringLiteral("/sport/live.json"),
                        HttpServerFixture::Response::json(QStringLiteral(
                            R"({"spiele":[{"sport":"fussball","liga":"Bundesliga","heim":"Bayern","gast":"Dortmund",)"
                            R"("tore":[%1,0],"stand":"%2'"}]})").arg(goals).arg(30 + goals).toUtf8()));
    };
    server.addRoute("GET", QStringLiteral("/sport/filter.json"),
                    HttpServerFixture::Response::json(R"({"sportarten":{"fussball":{}}})"));
    serveLive(0);
    Run run(dir, clock, {}, [&](StartupConfig &c) {
        c.sportsServer = QUrl(server.baseUrl().toString() + QLatin1Char('/'));
        c.sportsServerRoots = {TestCa::primary().caCertificate()};
    });
    QVERIFY(skipIntro(run));
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    // A fresh profile has chosen no sports: the ticker is off and asks nothing.
    SportsTicker &ticker = run.startup()->services().sports->ticker();
    QVERIFY(!ticker.isRunning());
    QCOMPARE(server.requestCount(QStringLiteral("/sport/live.json")), 0);

    Channel c;
    c.id = 1;
    c.name = QStringLiteral("Sport 1");
    c.url = server.url(QStringLiteral("/live/1.ts")).toString(); // answers 404
    QVERIFY(run.startup()->livePlayer()->open({c}, 0, {c}));
    QTRY_VERIFY(run.shows(QStringLiteral("LivePlayerPage")));
    run.startup()->services().profiles->preferences().setSportsPrefs({}, QStringLiteral("alle"),
                                                                     {QStringLiteral("fussball")}, true, {});
    ticker.restart();
    QVERIFY(ticker.isRunning());
    QTRY_COMPARE(text(run.item(QStringLiteral("tickerText"))),
                 QStringLiteral("Bayern - Dortmund  0:0  30'  ·  Bundesliga"));
    QVERIFY(run.item(QStringLiteral("liveTickerBar")));

    serveLive(1);
    clock.advance(SportsTicker::kPollMs);
    QTRY_COMPARE(text(run.item(QStringLiteral("tickerText"))),
                 L::current()->tickerGoal() + QStringLiteral("  Bayern - Dortmund  1:0  31'"));
    QCOMPARE(server.requestCount(QStringLiteral("/sport/live.json")), 2);
    // The bar's multiview button: the channel goes into a tile in the player page's place.
    run.startup()->livePlayer()->current()->showControls();
    QTRY_VERIFY(run.item(QStringLiteral("liveMultiview")) && run.item(QStringLiteral("liveMultiview"))->isVisible());
    run.item(QStringLiteral("liveMultiview"))->forceActiveFocus();
    QTRY_COMPARE(run.focused(), QStringLiteral("liveMultiview"));
    run.press(Qt::Key_Return);
    QTRY_VERIFY(run.shows(QStringLiteral("MultiviewPage")));
    MultiviewScreen *screen = run.startup()->services().multiview->current();
    QVERIFY(screen && screen->sourceAt(0));
    QCOMPARE(screen->sourceAt(0)->kind, MultiviewKind::live);
    QCOMPARE(screen->sourceAt(0)->title, QStringLiteral("Sport 1"));
    QCOMPARE(screen->sourceAt(0)->url, c.url);
    QVERIFY(!run.startup()->livePlayer()->current() || !run.shows(QStringLiteral("LivePlayerPage")));
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));
    QTRY_VERIFY(!run.startup()->services().multiview->current());

    // A listing's action through the real player and plans (the sports page, not built yet,
    // stands in as a page that answers every question with yes): a running fixture opens its
    // one channel until the player is left; a later one becomes a scheduled recording.
    struct Page : FixturePage
    {
        QList<Channel> live;
        QStringList messages;
        int rebuilds = 0;
        bool isOpen() const override { return true; }
        QList<Channel> liveChannels() const override { return live; }
        QFuture<std::optional<Channel>> askChannel(const QList<Channel> &, const std::optional<Channel> &) override
        {
            return readyFuture(std::optional<Channel>());
        }
        QFuture<std::optional<Channel>> askEventChannel(const QList<Channel> &) override
        {
            return readyFuture(std::optional<Channel>());
        }
        QFuture<bool> offerRecording(const FixtureListing &, const Channel &) override { return readyFuture(true); }
        void showMessage(const QString &text, int) override { messages << text; }
        void rebuild() override { ++rebuilds; }
    } page;
    page.live = {c};
    FixtureListing listing;
    listing.title = QStringLiteral("Bayern - Dortmund");
    listing.startMs = clock.nowMs() - 10 * 60 * 1000;
    listing.endMs = listing.startMs + 2 * 3600 * 1000;
    listing.channels = {c};
    FixtureActions &actions = run.startup()->services().sports->actions();
    QFuture<void> watched = actions.pick(page, listing);
    QTRY_VERIFY(run.shows(QStringLiteral("LivePlayerPage")));
    QVERIFY(!watched.isFinished());
    run.press(Qt::Key_Escape);
    QTRY_VERIFY(watched.isFinished());
    QCOMPARE(page.rebuilds, 1);
    QTRY_VERIFY(run.shows(QStringLiteral("MainShell")));

    listing.startMs = clock.nowMs() + 3 * 3600 * 1000;
    listing.endMs = listing.startMs + 2 * 3600 * 1000;
    awaitFuture(actions.pick(page, listing));
    const QList<ScheduledRecording> &plans = run.startup()->services().recordingServices->plans().entries();
    QCOMPARE(plans.size(), 1);
    QCOMPARE(plans.first().title, listing.title);
    QCOMPARE(plans.first().start.toMSecsSinceEpoch(), listing.startMs);
    QCOMPARE(page.messages.size(), 1);
    QVERIFY(page.messages.first().contains(listing.title));
}

QTEST_MAIN(TstAppE2e)
#include "tst_app_e2e.moc"
