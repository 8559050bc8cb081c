// The start-up sequence: its order, a failing step, real starts on a temporary folder, the
// branding copied into the settings, the theme, screenshots of the root view and the error
// screen under the offscreen platform, the hidden key sequence's wipe, the 6 h refresh, and
// routes that answer their opener (confirm dialogs, pickers).
#include "app/approot.h"
#include "app/attributions.h"
#include "app/chatwiring.h"
#include "app/imagecache.h"
#include "app/radiowiring.h"
#include "app/sportswiring.h"
#include "app/startroute.h"
#include "app/startup.h"
#include "core/applifecycle.h"
#include "core/branding.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "core/theme.h"
#include "diagnostics/crashlog.h"
#include "live/epgcache.h"
#include "live/epgstock.h"
#include "live/livetvmodel.h"
#include "media/radio/stationstore.h"
#include "metadata/metadatajobs.h"
#include "metadata/servicebrake.h"
#include "playback/intro.h"
#include "playback/mediaengine.h"
#include "playback/playercontroller.h"
#include "playback/playerenvironment.h"
#include "profiles/activepreferences.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "shell/focus/focusenvironment.h"
#include "sports/sportsticker.h"
#include "shell/main/mainshellstate.h"
#include "shell/main/shellports.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/itemids.h"
#include "sources/providers/provideraccountstatus.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/livecatalogue.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedlists.h"
#include "support/chat/supportchat.h"
#include "support/notices/mailbox.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace {
// Records the order of the steps; one may throw.
class RecordingStartup : public AppStartup
{
public:
    using AppStartup::AppStartup;
    QStringList calls;
    QString throwAt;

    void rec(const char *name)
    {
        calls << QString::fromLatin1(name);
        if (throwAt == QLatin1String(name))
            throw std::runtime_error("Schritt kaputt http://user:geheim@host.example/x");
    }
    QFuture<void> recFuture(const char *name)
    {
        rec(name);
        return QtFuture::makeReadyFuture();
    }
    void registerAttributionsStep() override { rec("registerAttributions"); }
    void limitImageCache() override { rec("limitImageCache"); }
    QFuture<void> migrateOldData() override { return recFuture("migrateOldData"); }
    void keepMigrationMessage() override { rec("keepMigrationMessage"); }
    void openCrashLog() override { rec("openCrashLog"); }
    void logMigrationMessage() override { rec("logMigrationMessage"); }
    void setLogSink() override { rec("setLogSink"); }
    QFuture<void> loadBranding() override { return recFuture("loadBranding"); }
    QFuture<void> loadSettings() override { return recFuture("loadSettings"); }
    void applyAppLanguage() override { rec("applyAppLanguage"); }
    QFuture<void> brandingIntoSettings() override { return recFuture("brandingIntoSettings"); }
    QFuture<void> settleTvMode() override { return recFuture("settleTvMode"); }
    void forceTraditionalFocusHighlight() override { rec("forceTraditionalFocusHighlight"); }
    QFuture<void> pullSync() override { return recFuture("pullSync"); }
    QFuture<void> loadProfiles() override { return recFuture("loadProfiles"); }
    QFuture<void> loadVariantStores() override { return recFuture("loadVariantStores"); }
    QFuture<void> loadLibrary() override { return recFuture("loadLibrary"); }
    QFuture<void> loadVpn() override { return recFuture("loadVpn"); }
    void startVpnEngine() override { rec("startVpnEngine"); }
    void autoConnectVpn() override { rec("autoConnectVpn"); }
    void watchLocaleChanges() override { rec("watchLocaleChanges"); }
    void installErrorViewBuilder() override { rec("installErrorViewBuilder"); }
    void registerPages() override { rec("registerPages"); }
    void wireShell() override { rec("wireShell"); }
    void wireSetupPage() override { rec("wireSetupPage"); }
    void loadRootWindow() override { rec("loadRootWindow"); }
    void handOverToStartRoute() override { rec("handOverToStartRoute"); }
    void startPerformanceWatches() override { rec("startPerformanceWatches"); }
    void installPlayerRegistry() override { rec("installPlayerRegistry"); }
    void startWatchdog() override { rec("startWatchdog"); }
    void scheduleUpdateChecks() override { rec("scheduleUpdateChecks"); }
    void startSportsTicker() override { rec("startSportsTicker"); }
    void startRadio() override { rec("startRadio"); }
    void startSupportChat() override { rec("startSupportChat"); }
    void armIntroGate() override { rec("armIntroGate"); }
    void nativeKeyChannelSetup() override { rec("nativeKeyChannelSetup"); }
    void setRestartCallback() override { rec("setRestartCallback"); }
    void addLifecycleWatcher() override { rec("addLifecycleWatcher"); }
    void startPeriodicRefresh() override { rec("startPeriodicRefresh"); }
};

const QStringList kOrder = {
    "registerAttributions", "limitImageCache", "migrateOldData", "keepMigrationMessage", "openCrashLog",
    "logMigrationMessage", "setLogSink", "loadBranding", "loadSettings", "applyAppLanguage",
    "brandingIntoSettings", "settleTvMode", "forceTraditionalFocusHighlight", "pullSync", "loadProfiles", "loadVariantStores", "loadLibrary", "loadVpn", "startVpnEngine", "watchLocaleChanges",
    "installErrorViewBuilder", "registerPages", "wireShell", "wireSetupPage", "loadRootWindow", "handOverToStartRoute", "startPerformanceWatches", "installPlayerRegistry", "startWatchdog", "scheduleUpdateChecks", "autoConnectVpn", "startSportsTicker", "startRadio", "startSupportChat", "armIntroGate",
    "nativeKeyChannelSetup",
    "setRestartCallback", "addLifecycleWatcher", "startPeriodicRefresh"};

StartupConfig configFor(const TempDataDir &dir, Clock *clock)
{
    StartupConfig c;
    c.dataFolder = dir.path();
    c.clock = clock;
    c.keyStore = std::make_shared<KeyFileStore>(dir.path());
    // The updater asks a loopback port where nothing listens, never the maker's server.
    c.updateServer = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(HttpServerFixture::unusedPort()));
    c.syncServer = c.updateServer;
    // No media engine under the offscreen platform: the intro falls back to its drawing.
    c.makeIntroPlayer = [](const PlayerEnvironment &players) {
        PlayerEnvironment env = players;
        env.engineFactory = []() -> std::unique_ptr<MediaEngine> { throw PlayerEngineError(QStringLiteral("kein Wiedergabemodul")); };
        PlayerOptions o;
        o.localMedia = true;
        return std::make_unique<PlayerController>(o, env);
    };
    return c;
}

// Runs every step of a real start: empty when it ended well, else the step that failed.
QString runToEnd(AppStartup &s)
{
    QFuture<void> done = s.run();
    if (!QTest::qWaitFor([&done] { return done.isFinished(); }, 5000))
        return QStringLiteral("(not finished)");
    return s.failed() ? s.failedStep() : QString();
}

// A page for a name this build does not have yet, written into the data folder.
void registerTestPage(AppNavigator *nav, const TempDataDir &dir, const QString &name, const QByteArray &qml)
{
    dir.write(name + QStringLiteral(".qml"), qml);
    nav->registerPage(name, QUrl::fromLocalFile(dir.file(name + QStringLiteral(".qml"))));
}

QString artefactPath(const QString &name)
{
    QDir().mkpath(QStringLiteral("artefacts"));
    return QDir(QStringLiteral("artefacts")).absoluteFilePath(name);
}

bool near(QRgb a, QRgb b, int tolerance = 12)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}
} // namespace

class TstAppStartup : public QObject
{
    Q_OBJECT
private slots:
    void init() { CrashLog::resetForTest(); }
    void order();
    void failingStepStopsTheRest();
    void firstStartOnEmptyFolder();
    void tvModeFromFile();
    void brandingIntoSettings_data();
    void brandingIntoSettings();
    void accents_data();
    void accents();
    void attributionEntries();
    void imageCacheLimits();
    void errorScreenWithoutCatalogue();
    void qmlAndCppSeeOneRoot();
    void everyPortConnected();
    void refusalBannerFollowsOnlyTheProvider_data();
    void refusalBannerFollowsOnlyTheProvider();
    void panicSequenceWipesLineData();
    void periodicRefreshEvery6Hours();
    void guideStockSavedOnClose();
    void routeResults_data();
    void routeResults();
    void boundHelperClosesTheTopmostRoute();
};

void TstAppStartup::order()
{
    TempDataDir dir;
    TestClock clock;
    RecordingStartup s(configFor(dir, &clock));
    s.run().waitForFinished();
    QCOMPARE(s.calls, kOrder);
    QVERIFY(!s.failed());
}

void TstAppStartup::failingStepStopsTheRest()
{
    TempDataDir dir;
    TestClock clock;
    CrashLog::init(dir.path());
    RecordingStartup s(configFor(dir, &clock));
    s.throwAt = QStringLiteral("loadSettings");
    s.run().waitForFinished();
    QVERIFY(s.failed());
    QCOMPARE(s.failedStep(), QStringLiteral("SettingsStore.load"));
    QCOMPARE(s.calls, kOrder.mid(0, kOrder.indexOf("loadSettings") + 1));
    const QString log = QString::fromUtf8(dir.read(QStringLiteral("crash.log")));
    QVERIFY2(log.contains(QLatin1String("] Zone: Schritt kaputt")), qPrintable(log));
    QVERIFY(!log.contains(QLatin1String("geheim")));
    QVERIFY(log.trimmed().endsWith(QLatin1String("---")));
}

void TstAppStartup::firstStartOnEmptyFolder()
{
    TempDataDir dir;
    TestClock clock;
    StartupConfig c = configFor(dir, &clock);
    bool asked = false;
    c.isTvDevice = [&asked] {
        asked = true;
        return QtFuture::makeReadyFuture(false);
    };
    AppStartup s(c);
    QSignalSpy frames(&s, &AppStartup::firstFrame);
    QFuture<void> done = s.run();
    QTRY_VERIFY(done.isFinished());
    QVERIFY2(!s.failed(), qPrintable(s.failedStep()));
    QVERIFY(asked);
    QVERIFY(!s.settings()->tvModeDecided());
    QVERIFY(!s.tvMode());
    QVERIFY(!FocusEnvironment::instance()->tvMode());
    QVERIFY(FocusEnvironment::instance()->hasLogSink());
    // The lines answer the store's hooks, and the profile store came up with its default.
    QVERIFY(s.services().lines && s.services().failover);
    const AppServices &services = s.services();
    QVERIFY(services.profiles);
    QCOMPARE(services.profiles->list().profiles().size(), 1);
    QVERIFY(keepChannelIds().isEmpty());
    // The catalogue stores are up; without an Xtream line the channel store has no folder.
    QVERIFY(CategoryOrderStore::instance() && services.newItems && services.rememberedLists);
    QVERIFY(services.channels && services.liveCatalogue);
    QVERIFY(!services.channels->lineDirectory());
    // The intro is the first page; without a media engine it turns to its drawing.
    auto *window = qobject_cast<QQuickWindow *>(s.engine()->rootObjects().constFirst());
    QVERIFY(window);
    QTRY_VERIFY(frames.count() > 0);
    QCOMPARE(s.root()->navigator()->depth(), 1);
    QQuickItem *intro = s.root()->navigator()->currentPage();
    QVERIFY2(intro->objectName() == QLatin1String("introPage"),
             qPrintable(intro->findChild<QQuickItem *>(QStringLiteral("errorText"))
                            ? intro->findChild<QQuickItem *>(QStringLiteral("errorText"))->property("text").toString()
                            : intro->objectName()));
    QVERIFY(logTexts().contains(QStringLiteral("VORSPANN: Start fehlgeschlagen (kein Wiedergabemodul)")));
    QVERIFY(s.introGate()->isReleased()); // the drawing does not hold back the background jobs
    QVERIFY(s.backgroundJobsStarted());
    QCOMPARE(intro->findChild<QQuickItem *>(QStringLiteral("introVersion"))->property("text").toString(),
             QStringLiteral("Version 1.19.369"));
    QCOMPARE(s.root()->theme()->accentName(), QStringLiteral("aurum"));

    // Screenshot of the root view: the intro's dark ground at the corner, its warm glow a
    // little above the middle (left of the logo and the name).
    QImage shot;
    auto glowShown = [&] {
        shot = window->grabWindow();
        const QRgb corner = shot.pixel(20, 20);
        const QRgb glow = shot.pixel(shot.width() / 2 - 250, shot.height() * 2 / 5);
        return near(corner, 0xFF171209, 3) && qRed(glow) >= qRed(corner) + 3 && qRed(glow) < 0x22
            && qGreen(glow) > qGreen(corner);
    };
    QTRY_VERIFY(glowShown());
    QVERIFY(shot.save(artefactPath(QStringLiteral("root_view.png"))));

    // Skipping the intro hands over to the start route: no line, so the set-up page.
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_COMPARE(s.root()->navigator()->currentPage()->objectName(), QStringLiteral("sourceSetupPage"));

    // Screenshot of the first screen: its background, and the main button in the accent.
    auto *button = s.root()->navigator()->currentPage()->findChild<QQuickItem *>(QStringLiteral("mainButton-button"));
    QVERIFY(button);
    // The page fades in over the root page.
    QTRY_VERIFY(s.root()->navigator()->currentPage()->opacity() == 1.0 && button->isVisible());
    shot = window->grabWindow();
    QVERIFY(shot.save(artefactPath(QStringLiteral("first_start_setup.png"))));
    QVERIFY(near(shot.pixel(20, 20), 0xFF171209)); // the theme's page background (aurum)
    const QPointF inButton = button->mapToScene(QPointF(6, button->height() / 2));
    const QRgb accent = shot.pixel(inButton.toPoint() * shot.devicePixelRatio());
    QVERIFY2(near(accent, 0xFFF2A33C), qPrintable(QString::number(accent, 16)));

    // The message area shows a root message.
    s.root()->showRootMessage(QStringLiteral("Hallo"));
    auto *message = window->findChild<QQuickItem *>(QStringLiteral("messageArea"));
    QVERIFY(message && message->isVisible());

    // A page that fails to build shows the error screen with masked error text.
    s.root()->navigator()->registerPage(QStringLiteral("Kaputt"),
                                        QUrl(QStringLiteral("qrc:/does/not/exist/user:pw@Kaputt.qml")));
    QVERIFY(s.root()->navigator()->push(QStringLiteral("Kaputt")));
    QTRY_COMPARE(s.root()->navigator()->currentPage()->objectName(), QStringLiteral("errorScreen"));
    auto *title = s.root()->navigator()->currentPage()->findChild<QQuickItem *>(QStringLiteral("errorTitle"));
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), QStringLiteral("This screen could not open"));
    auto *hint = s.root()->navigator()->currentPage()->findChild<QQuickItem *>(QStringLiteral("errorHint"));
    QCOMPARE(hint->property("text").toString(),
             QStringLiteral("Often the server address is the cause. You can check and change it in the settings."));
    // Its button goes back to the first page and opens the settings hub over it.
    s.root()->openSettingsFromError();
    QTRY_COMPARE(s.root()->navigator()->currentPageName(), QStringLiteral("SettingsHubPage"));
    QCOMPARE(s.root()->navigator()->depth(), 2);

    // The radio: at start only the last check's findings are read (none here), so a check
    // is due; it runs 120 s later and finds no stations yet. The station list stays unread
    // until the check needs it.
    QVERIFY(s.services().radio && s.services().radio->stations() && s.services().radio->directory() && s.services().radio->service());
    QVERIFY(!s.services().radio->stations()->isLoaded());
    logTexts();
    clock.advance(RadioService::kCheckDelayMs - 1000);
    QTest::qWait(50);
    QVERIFY(!s.services().radio->service()->findings().checkTime);
    clock.advance(1000);
    QTRY_VERIFY(s.services().radio->service()->findings().checkTime.has_value());
    QVERIFY(s.services().radio->stations()->isLoaded());
    // The diagnostics' own watches log in the same two minutes; the check logs once. Its line
    // may come a turn after its findings, and may already have been flushed to crash.log.
    const QString radioLine = QStringLiteral("RADIO-PFLEGE: 0 eigene Sender geprueft, 0 antworten nicht");
    QStringList buffered;
    const auto radioLines = [&] {
        buffered << logTexts().filter(QStringLiteral("RADIO-PFLEGE"));
        return buffered.size() + QString::fromUtf8(dir.read(QStringLiteral("crash.log"))).count(QStringLiteral("RADIO-PFLEGE"));
    };
    QTRY_VERIFY(radioLines() > 0);
    QTest::qWait(50);
    QCOMPARE(radioLines(), 1);
    QVERIFY(buffered.isEmpty() || buffered == QStringList{radioLine});
    QVERIFY(!buffered.isEmpty() || QString::fromUtf8(dir.read(QStringLiteral("crash.log"))).contains(radioLine));
}

void TstAppStartup::tvModeFromFile()
{
    TempDataDir dir;
    TestClock clock;
    dir.write(QStringLiteral("settings.json"),
              R"({"tvMode": true, "accent": "cobalt", "bufferAuto": false, "bufferSecs": 45, "safeLiveDecoder": false})");
    StartupConfig c = configFor(dir, &clock);
    bool asked = false;
    c.isTvDevice = [&asked] {
        asked = true;
        return QtFuture::makeReadyFuture(false);
    };
    AppStartup s(c);
    QFuture<void> done = s.run();
    QTRY_VERIFY(done.isFinished());
    QVERIFY2(!s.failed(), qPrintable(s.failedStep()));
    QVERIFY(!asked);
    QVERIFY(s.tvMode());
    QVERIFY(FocusEnvironment::instance()->tvMode());
    QCOMPARE(s.root()->theme()->accentName(), QStringLiteral("cobalt"));
    QCOMPARE(AppTheme::instance()->primary(), QColor(0x2E, 0x6B, 0xFF));
    // The players read their settings from the loaded store.
    QCOMPARE(s.services().playerEnvironment->settings().bufferSeconds(true), 45);
    QCOMPARE(s.services().playerEnvironment->settings().safeLive(), false);
}

void TstAppStartup::brandingIntoSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<bool>("glass");
    QTest::addColumn<QString>("tmdb");
    QTest::addColumn<bool>("bumped");
    QTest::newRow("placeholder key, no own accent")
        << QByteArray(R"({"tmdbApiKey": "GWFG_FKPS_OQF_CBXQYJAIL", "accent": "amber", "glassDesign": true})")
        << "lagoon" << false << "brandkey" << true;
    QTest::newRow("own accent and own key stay")
        << QByteArray(R"({"tmdbApiKey": "userkey", "accent": "amber", "accentSelbst": true, "glassDesign": true})")
        << "amber" << true << "userkey" << false;
    QTest::newRow("key the user removed stays removed")
        << QByteArray(R"({"tmdbApiKey": "", "tmdbKeyRemoved": true, "accent": "amber", "accentSelbst": true})")
        << "amber" << true << "" << false;
}

void TstAppStartup::brandingIntoSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, accent);
    QFETCH(bool, glass);
    QFETCH(QString, tmdb);
    QFETCH(bool, bumped);
    SettingsRig rig;
    rig.dir.write(QStringLiteral("settings.json"), settings);
    SettingsStore &store = *rig.store;
    QFuture<void> loaded = store.load();
    QTRY_VERIFY(loaded.isFinished());
    const int before = store.changeCounter();
    BrandingValues b = BrandingValues::fromJsonText(R"({"accent": "lagoon", "glass": false, "tmdb": "  brandkey  "})");
    QFuture<void> f = applyBrandingToSettings(b, store);
    QTRY_VERIFY(f.isFinished());
    QCOMPARE(store.look().accent, accent);
    QCOMPARE(store.look().glassDesign, glass);
    QCOMPARE(store.content().tmdbApiKey, tmdb);
    QCOMPARE(store.changeCounter() > before, bumped);
}

void TstAppStartup::accents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QRgb>("primary");
    QTest::addColumn<bool>("whiteOnPrimary");
    QTest::newRow("empty") << "" << "aurum" << QRgb(0xFFF2A33C) << false;
    QTest::newRow("label instead of name") << "Nova" << "aurum" << QRgb(0xFFF2A33C) << false;
    QTest::newRow("nova") << "nova" << "nova" << QRgb(0xFFB3A284) << false;
    QTest::newRow("cobalt") << "cobalt" << "cobalt" << QRgb(0xFF2E6BFF) << true;
    QTest::newRow("twilight") << "twilight" << "twilight" << QRgb(0xFF2E6BFF) << true;
    QTest::newRow("ember") << "ember" << "ember" << QRgb(0xFFE23E57) << false;
}

void TstAppStartup::accents()
{
    QFETCH(QString, name);
    QFETCH(QString, accent);
    QFETCH(QRgb, primary);
    QFETCH(bool, whiteOnPrimary);
    const AppAccent a = appAccentFromName(name);
    QCOMPARE(enumName(a), accent);
    const ThemeData t = buildAppTheme(a);
    QCOMPARE(t.scheme.primary.rgba(), primary);
    QCOMPARE(t.scheme.onPrimary == QColor(Qt::white), whiteOnPrimary);
    QCOMPARE(t.scheme.secondary, accentColors(a).highlight);
    QCOMPARE(t.canvas, accentColors(a).background);
    QCOMPARE(t.cardOutline.alpha(), 87); // 0.34
    QCOMPARE(t.outlinedButtonOutline.alpha(), 0xB3);
    QCOMPARE(t.focusOverlay.alpha(), 0x33);
    QCOMPARE(t.textColor.rgba(), QRgb(0xFFF5E9D7));
    if (a == AppAccent::aurum) {
        QCOMPARE(t.scheme.surface.rgba(), QRgb(0xFF252018));
        QCOMPARE(t.scheme.surfaceContainerHigh.rgba(), QRgb(0xFF312C24));
    }
}

void TstAppStartup::attributionEntries()
{
    Attributions::clearForTest();
    registerAttributions();
    const auto &e = Attributions::entries();
    QStringList heads;
    for (const auto &a : e)
        heads << a.names;
    QCOMPARE(heads.mid(0, 7), (QStringList{"FFmpeg", "libmpv", "FFmpeg (libmpv)", "Sportdaten", "Wetter", "TMDB", "Marken"}));
    // Only what the program links: no FTP client or QR encoder yet.
    QCOMPARE(heads.mid(7), (QStringList{"Qt " QT_VERSION_STR, "OpenSSL", "ICU", "libqrencode", "QtKeychain"}));
    const QString ffmpeg = e.first().text();
    QVERIFY(ffmpeg.contains(QLatin1String("quellen/")));
    QVERIFY(ffmpeg.contains(QLatin1String("GNU General Public License, Version 2"))); // as Debian builds it
    QVERIFY(ffmpeg.trimmed().endsWith(QLatin1String("That's all there is to it!")));
    QVERIFY(e.at(4).text().startsWith(QLatin1String("This product uses the TMDB API")));
}

void TstAppStartup::imageCacheLimits()
{
    ImageCache cache;
    cache.setLimits(4 * 100 * 100 * 3, 400); // three 100x100 ARGB images
    QImage img(100, 100, QImage::Format_ARGB32);
    for (int i = 0; i < 4; ++i)
        cache.insert(QString::number(i), img);
    QCOMPARE(cache.count(), 3);
    QImage out;
    QVERIFY(!cache.lookup(QStringLiteral("0"), &out)); // least recently used went
    QVERIFY(cache.lookup(QStringLiteral("1"), &out));
    cache.setLimits(1 << 30, 2);
    QCOMPARE(cache.count(), 2);
    QVERIFY(cache.lookup(QStringLiteral("1"), &out)); // used last, kept
}

void TstAppStartup::errorScreenWithoutCatalogue()
{
    // An engine without the catalogue: the error screen falls back to its English texts.
    AppRoot root;
    AppTheme::instance()->setAccent(AppAccent::aurum);
    // Its button leads to the settings, so it stands only while the build has them.
    root.navigator()->registerPage(QStringLiteral("SettingsHubPage"), QUrl(QStringLiteral("qrc:/settings.qml")));
    QQmlEngine engine;
    root.serveTo(&engine);
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/ErrorScreen.qml")));
    QVERIFY2(c.isReady(), qPrintable(c.errorString()));
    std::unique_ptr<QObject> obj(c.createWithInitialProperties(
        {{QStringLiteral("errorText"), root.maskedText(QStringLiteral("http://u:p@h.example/player_api.php?username=u&password=p"))}}));
    auto *item = qobject_cast<QQuickItem *>(obj.get());
    QVERIFY(item);
    QCOMPARE(item->findChild<QQuickItem *>(QStringLiteral("errorHint"))->property("text").toString(),
             QStringLiteral("Often the server address is the cause. You can check it in the settings."));
    QVERIFY(!item->findChild<QQuickItem *>(QStringLiteral("errorText"))->property("text").toString().contains(QLatin1String("password=p")));
    QQuickWindow window;
    window.resize(800, 600);
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(800, 600));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grabWindow();
    QVERIFY(shot.save(artefactPath(QStringLiteral("error_screen.png"))));
    QVERIFY(near(shot.pixel(5, 5), 0xFF171209));
    auto *button = item->findChild<QQuickItem *>(QStringLiteral("errorSettingsButton"));
    QVERIFY(button->hasActiveFocus());
    const QPointF mid = button->mapToScene(QPointF(button->width() / 2, 3));
    QVERIFY(near(shot.pixel(mid.toPoint()), 0xFFFFFFFF, 40)); // the 4 px white focus outline

    AppRoot bare;
    QQmlEngine bareEngine;
    bare.serveTo(&bareEngine);
    QQmlComponent bareScreen(&bareEngine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/App/qml/ErrorScreen.qml")));
    std::unique_ptr<QObject> without(bareScreen.create());
    QVERIFY(without);
    QVERIFY(!without->findChild<QQuickItem *>(QStringLiteral("errorSettingsButton"))->isVisible());
}

void TstAppStartup::qmlAndCppSeeOneRoot()
{
    TempDataDir dir;
    TestClock clock;
    AppStartup s(configFor(dir, &clock));
    QCOMPARE(runToEnd(s), QString());
    QQmlComponent probe(s.engine());
    probe.setData("import QtQml\nimport Telvar.App\nQtObject { property QtObject root: App }", QUrl("qrc:/root-probe.qml"));
    std::unique_ptr<QObject> seen(probe.create());
    QVERIFY2(seen, qPrintable(probe.errorString()));
    QCOMPARE(seen->property("root").value<QObject *>(), s.root());

    // An engine the start-up gave no root does not make one of its own.
    QQmlEngine other;
    other.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent orphan(&other);
    orphan.setData("import QtQml\nimport Telvar.App\nQtObject { property QtObject root: App }", QUrl("qrc:/root-orphan.qml"));
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::unique_ptr<QObject> none(orphan.create());
    qInstallMessageHandler(old);
    QVERIFY(!none || !none->property("root").value<QObject *>());
}

// The real composition root leaves no service unmade, every page of the navigator loads with
// the properties registered for it (a page's required port left out fails here), and the
// shell's ports answer from the real services.
void TstAppStartup::refusalBannerFollowsOnlyTheProvider_data()
{
    QTest::addColumn<QString>("track");
    QTest::addColumn<bool>("banner");
    QTest::newRow("film-data pause") << "tmdb" << false;
    QTest::newRow("provider pause") << "anbieter" << true;
}

// A pause kept from the last run: the shell's banner of a refusing provider shows for the
// provider's track only, never for the film-data service's.
void TstAppStartup::refusalBannerFollowsOnlyTheProvider()
{
    QFETCH(QString, track);
    QFETCH(bool, banner);
    TempDataDir dir;
    TestClock clock;
    const qint64 end = clock.nowMs() + 3600 * 1000;
    dir.write(QStringLiteral("anbieter_bremse.json"),
              QStringLiteral(R"({"spuren":{"%1":{"bis":%2,"grund":"HTTP 503 von x"}}})").arg(track).arg(end).toUtf8());
    AppStartup s(configFor(dir, &clock));
    QCOMPARE(runToEnd(s), QString());
    awaitFuture(s.services().filmData->brake().load());
    const ShellServices later = s.services().shellPorts->later();
    QVERIFY(later.providerPauseEndMs && later.watchProviderPause);
    QCOMPARE(later.providerPauseEndMs(), banner ? std::optional<qint64>(end) : std::nullopt);
    QVERIFY(s.services().filmData->brake().isPaused(track == "tmdb" ? BrakeService::Tmdb : BrakeService::Provider));
}

void TstAppStartup::everyPortConnected()
{
    TempDataDir dir;
    TestClock clock;
    AppStartup s(configFor(dir, &clock));
    QCOMPARE(runToEnd(s), QString());
    const AppServices &services = s.services();
    QVERIFY2(services.unconnected().isEmpty(), qPrintable(services.unconnected().join(", ")));
    // The sports services read the active profile's own preferences.
    QCOMPARE(services.sports->ticker().mode(), SportTickerMode::off);
    services.profiles->preferences().setSportsPrefs({}, QStringLiteral("alle"), {}, true, {});
    QCOMPARE(services.sports->ticker().mode(), SportTickerMode::all);

    AppNavigator *nav = s.root()->navigator();
    QStringList names = nav->pageNames();
    names.sort();
    QVERIFY(names.contains(QStringLiteral("MainShell")));
    for (const QString &name : std::as_const(names)) {
        if (name == nav->currentPageName())
            continue; // on screen already
        if (name == QLatin1String("MultiviewPage"))
            continue; // each opening hands it a screen of its own (the end-to-end test opens it)
        QQmlComponent component(s.engine(), nav->pageUrl(name));
        QVERIFY2(component.isReady(), qPrintable(name + ": " + component.errorString()));
        std::unique_ptr<QObject> page(component.createWithInitialProperties(nav->pageProperties(name)));
        QVERIFY2(page, qPrintable(name + ": " + component.errorString()));
    }

    ShellPorts *ports = services.shellPorts;
    QCOMPARE(&ports->settings(), services.settings);
    QCOMPARE(&ports->lifecycle(), services.appLifecycle);
    QCOMPARE(ports->profiles().profileCount(), int(services.profiles->list().profiles().size()));
    QCOMPARE(ports->profiles().activeProfileName(), services.profiles->list().activeProfile().name);
    QCOMPARE(ports->app().logoPos(), services.branding->values().logoPos);
    QSignalSpy profileChanges(&ports->profiles(), &ShellProfilePort::changed);
    emit services.profiles->preferences().prefsChanged();
    QCOMPARE(profileChanges.count(), 1);
    QSignalSpy accountChanges(&ports->account(), &ShellAccountPort::changed);
    emit services.accountStatus->currentChanged();
    QCOMPARE(accountChanges.count(), 1);

    // A chat message that went out counts as chat activity for the mailbox.
    QVERIFY(services.chat && services.mailbox);
    services.mailbox->noteUserActivity();
    QVERIFY(!services.mailbox->chatActive());
    emit services.chat->chat().chatActivity();
    QVERIFY(services.mailbox->chatActive());
}

void TstAppStartup::panicSequenceWipesLineData()
{
    TempDataDir dir;
    TestClock clock;
    AppStartup s(configFor(dir, &clock));
    QCOMPARE(runToEnd(s), QString());
    AppNavigator *nav = s.root()->navigator();
    registerTestPage(nav, dir, QStringLiteral("SourceSetupPage"), "import QtQuick\nItem { objectName: \"setupPage\" }\n");

    QVERIFY(finishes(s.services().lines->saveM3uLine(QStringLiteral("http://lists.example/x.m3u"))));
    QVERIFY(s.settings()->hasLine());
    // The wipe resets the run's own new-items marks.
    QVERIFY(s.services().newItems);
    NewItemsStore &marks = *s.services().newItems;
    QVERIFY(finishes(marks.updateLive({1, 2, 3}, QStringLiteral("konto"))));
    QVERIFY(finishes(marks.updateLive({1, 2, 3, 4}, QStringLiteral("konto"))));
    QVERIFY(!marks.live().isEmpty());
    appImageCache().insert(QStringLiteral("poster"), QImage(8, 8, QImage::Format_ARGB32));
    auto *window = qobject_cast<QQuickWindow *>(s.engine()->rootObjects().constFirst());
    logTexts();

    auto press = [&](const QList<Qt::Key> &keys) {
        for (Qt::Key k : keys) {
            clock.advance(200);
            QTest::keyClick(window, k);
        }
    };
    // Paging through a list and confirming three times is not the sequence.
    press({Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Enter, Qt::Key_Enter, Qt::Key_Enter});
    QVERIFY(s.settings()->hasLine());
    // Down, up, down, then three selects within 5 s.
    press({Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Enter, Qt::Key_Enter, Qt::Key_Enter});
    QTRY_COMPARE(nav->currentPage()->objectName(), QStringLiteral("setupPage"));
    QCOMPARE(nav->depth(), 1);
    QVERIFY(logTexts().contains(QStringLiteral("PANIK ausgeloest: alle Line-Daten werden geloescht")));
    QVERIFY(s.settings()->lines().all.isEmpty());
    QVERIFY(!s.settings()->hasLine());
    QVERIFY(marks.live().isEmpty());
    QCOMPARE(appImageCache().count(), 0);
    // Gone from disk as well.
    waitForPendingFileWrites();
    marks.waitForWrites();
    QVERIFY(!dir.read(QStringLiteral("settings.json")).contains("lists.example"));
}

void TstAppStartup::periodicRefreshEvery6Hours()
{
    TempDataDir dir;
    TestClock clock;
    AppStartup s(configFor(dir, &clock));
    QCOMPARE(runToEnd(s), QString());
    int refreshes = 0;
    s.periodicRefresh << [&refreshes] { ++refreshes; };
    clock.advance(AppStartup::kPeriodicRefreshMs - 1);
    QCOMPARE(refreshes, 0);
    clock.advance(1);
    QCOMPARE(refreshes, 1);
    clock.advance(AppStartup::kPeriodicRefreshMs);
    QCOMPARE(refreshes, 2);
}

void TstAppStartup::guideStockSavedOnClose()
{
    TempDataDir dir;
    TestClock clock;
    AppStartup s(configFor(dir, &clock));
    QFuture<void> done = s.run();
    QTRY_VERIFY(done.isFinished());
    QVERIFY2(!s.failed(), qPrintable(s.failedStep()));
    QVERIFY(s.epgCache());
    awaitFuture(s.epgStock()->ready());
    Programme p;
    p.title = QStringLiteral("Spätnachrichten");
    p.startMs = clock.nowMs();
    p.endMs = clock.nowMs() + 3600000;
    s.epgStock()->put(12, {p});
    QVERIFY(!dir.exists(QString::fromLatin1(EpgStock::kFileName)));
    // Closing writes it at once, without waiting for the save delay.
    s.appLifecycle()->report(LifecycleState::detached);
    waitForPendingFileWrites();
    QVERIFY(dir.read(QString::fromLatin1(EpgStock::kFileName)).contains("Spätnachrichten"));

    // A live model made from the start-up's services shares the start route's instant-TV flag.
    instantTvPending() = true;
    LiveTvModel model(s.liveTvServices());
    QVERIFY(s.liveSession()->instantTvPending);
    model.applyDownloadedCatalogue({});
    QVERIFY(!instantTvPending()); // nothing to play: given up
}

// A confirm dialog and a picker as the screens of other subsystems build them.
const QByteArray kDialogQml = R"(import QtQuick
import Telvar.App
Item {
    id: dialog
    objectName: "dialog"
    function press(which) {
        if (which === "confirm") App.navigator.closeDialogTrue(dialog)
        else if (which === "cancel") App.navigator.closeDialogFalse(dialog)
        else if (which === "boundConfirm") confirm()
        else if (which === "boundCancel") cancel()
        else if (which === "row2") rows[2]()
    }
    property var confirm: App.navigator.popWithTrue(this)
    property var cancel: App.navigator.popWithFalse(this)
    property var rows: [App.navigator.popWithIndex(this, 0), App.navigator.popWithIndex(this, 1), App.navigator.popWithIndex(this, 2)]
}
)";

void TstAppStartup::routeResults_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("confirm") << "confirm" << QVariant(true);
    QTest::newRow("cancel") << "cancel" << QVariant(false);
    QTest::newRow("bound confirm") << "boundConfirm" << QVariant(true);
    QTest::newRow("bound cancel") << "boundCancel" << QVariant(false);
    QTest::newRow("picker row") << "row2" << QVariant(2);
    QTest::newRow("back") << "back" << QVariant();
}
void TstAppStartup::routeResults()
{
    QFETCH(QString, button);
    QFETCH(QVariant, expected);
    TempDataDir dir;
    TestClock clock;
    AppStartup s(configFor(dir, &clock));
    QCOMPARE(runToEnd(s), QString());
    AppNavigator *nav = s.root()->navigator();
    registerTestPage(nav, dir, QStringLiteral("Frage"), kDialogQml);
    const int depth = nav->depth();
    QFuture<QVariant> answer = nav->pushForResult(QStringLiteral("Frage"));
    QCOMPARE(nav->depth(), depth + 1);
    QQuickItem *dialog = nav->currentPage();
    QCOMPARE(dialog->objectName(), QStringLiteral("dialog"));
    if (button == QLatin1String("back"))
        QVERIFY(nav->pop());
    else
        QMetaObject::invokeMethod(dialog, "press", Q_ARG(QVariant, button));
    QVERIFY(finishes(answer));
    QCOMPARE(nav->depth(), depth);
    QCOMPARE(answer.result(), expected);
}

void TstAppStartup::boundHelperClosesTheTopmostRoute()
{
    TempDataDir dir;
    TestClock clock;
    AppStartup s(configFor(dir, &clock));
    QFuture<void> done = s.run();
    QTRY_VERIFY(done.isFinished());
    AppNavigator *nav = s.root()->navigator();
    registerTestPage(nav, dir, QStringLiteral("Frage"), kDialogQml);
    const int depth = nav->depth();
    QFuture<QVariant> lower = nav->pushForResult(QStringLiteral("Frage"));
    QQuickItem *lowerDialog = nav->currentPage();
    QFuture<QVariant> upper = nav->pushForResult(QStringLiteral("Frage"));
    // The lower dialog's bound confirm closes the topmost route, which answers true.
    QMetaObject::invokeMethod(lowerDialog, "press", Q_ARG(QVariant, QStringLiteral("boundConfirm")));
    QVERIFY(finishes(upper));
    QCOMPARE(upper.result(), QVariant(true));
    QVERIFY(!lower.isFinished());
    QCOMPARE(nav->currentPage(), lowerDialog);
    // Replaced rather than closed: the opener hears none.
    registerTestPage(nav, dir, QStringLiteral("Anders"), "import QtQuick\nItem {}\n");
    QVERIFY(nav->replaceTop(QStringLiteral("Anders")));
    QVERIFY(finishes(lower));
    QCOMPARE(lower.result(), QVariant());
    QCOMPARE(nav->depth(), depth + 1);
    // An absent page answers none at once.
    QFuture<QVariant> absent = nav->pushForResult(QStringLiteral("GibtEsNicht"));
    QVERIFY(absent.isFinished());
    QCOMPARE(absent.result(), QVariant());
}

QTEST_MAIN(TstAppStartup)
#include "tst_app_startup.moc"
