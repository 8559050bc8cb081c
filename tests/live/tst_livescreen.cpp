// The live TV page driven by keys only, offscreen, over the real model and stores with the
// shared Xtream samples served on loopback: the layouts at 899 and 900 px and in portrait,
// what resting on a row and OK do with and without the preview panel, the search stopping
// the preview, the count line and the now/next texts.

#include "core/log.h"
#include "l10n/uitexts.h"
#include "live/epgcache.h"
#include "live/epgstock.h"
#include "live/screens/livetvscreen.h"
#include "live/screens/previewcontroller.h"
#include "live/screens/previewsupport.h"
#include "sources/providers/qualityvariants.h"
#include "live/screens/programmeviews.h"
#include "live/screens/tvguide.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "support/playersupport.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/quickitems.h"

#include "../playback/testmedia.h"
#include "liverig.h"
#include "modelrig.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_LivePlugin)

using Response = HttpServerFixture::Response;

namespace {
// The full-screen player as the screen sees it: it records what it was asked to open.
class RecordingFullScreen : public LiveFullScreenPort
{
public:
    QList<LivePlayerArgs> opened;
    QList<bool> withPreview;
    void open(LivePlayerArgs request, PreviewController *preview) override
    {
        opened << request;
        withPreview << (preview != nullptr);
    }
};

// The guide as the screen sees it: what it was asked to show.
class RecordingGuide : public TvGuidePort
{
public:
    QList<QList<Channel>> opened;
    void openGuide(const QList<Channel> &channels, std::optional<int> selected) override
    {
        QVERIFY(!selected);
        opened << channels;
    }
};

struct Page
{
    HttpServerFixture server;
    std::unique_ptr<ModelRig> rig;
    HandLine guideLine;
    std::unique_ptr<EpgStock> stock;
    std::unique_ptr<EpgCache> epg;
    RecordingFullScreen fullScreen;
    RecordingGuide guide;
    PlayerServices players; // the preview's
    std::unique_ptr<LiveScreenPorts> ports;
    const PreviewDevice *device = nullptr; // set before start: what keeps the preview off
    std::unique_ptr<PreviewSupport> support;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    bool start(QSize size, bool previewSwitch)
    {
        if (!server.start())
            return false;
        server.addRoute("GET", QStringLiteral("/player_api.php"), [](const HttpServerFixture::Request &r) {
            const QString action = r.query.queryItemValue(QStringLiteral("action"));
            if (action == QLatin1String("get_live_categories"))
                return Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_categories.json")));
            if (action == QLatin1String("get_live_streams"))
                return Response::json(
                    readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json")));
            return Response(404);
        });
        rig = std::make_unique<ModelRig>();
        rig->settings.changeLines([this](LineSettings &l) {
            l.host = server.baseUrl().toString();
            l.hosts = {l.host};
        });
        rig->profiles->list().setPreviewDefault(previewSwitch);
        stock = std::make_unique<EpgStock>(rig->settings.dir.path(), guideLine, &rig->settings.clock);
        epg = std::make_unique<EpgCache>(guideLine, *stock, CatalogueSources{&rig->settings.clock, &rig->failover, &rig->cap});
        LiveTvServices services = rig->services();
        if (device) {
            support = std::make_unique<PreviewSupport>(rig->store, *device, rig->settings.clock);
            services.previewSupport = support.get();
        }
        ports = std::make_unique<LiveScreenPorts>(services, *epg, players.environment(), &fullScreen, &guide);
        auto *env = FocusEnvironment::instance();
        env->setClock(&rig->settings.clock);
        env->setTvMode(true);
        env->setWindow(&window);
        FocusRegistry::instance()->clear();

        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(size);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Live/screens/qml/LiveTvSectionPage.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root) {
            qWarning() << component.errorString();
            return false;
        }
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        window.requestActivate();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        root->setProperty("services", QVariant::fromValue(ports.get()));
        // The first visit shows one category at once, then the full list.
        return QTest::qWaitFor(
            [this] {
                rig->settings.clock.advance(50);
                return screen() && screen()->loadState() == LiveTvScreen::Ready && !screen()->waitingForFullList()
                       && screen()->rowCount() > 0;
            },
            20000);
    }
    ~Page()
    {
        root.reset();
        auto *env = FocusEnvironment::instance();
        env->setClock(nullptr);
        env->setWindow(nullptr);
        FocusRegistry::instance()->clear();
    }
    LiveTvScreen *screen() const { return root ? root->property("screen").value<LiveTvScreen *>() : nullptr; }
    QQuickItem *item(const QString &name) const { return findItem(root.get(), name); }
    QString focusedName() const { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); }
    void press(int key)
    {
        QTest::keyClick(&window, Qt::Key(key));
        QTest::qWait(5);
    }
    void advance(qint64 ms)
    {
        rig->settings.clock.advance(ms);
        QTest::qWait(1);
    }
    bool focusList()
    {
        return FocusRegistry::instance()->focusContent(QStringLiteral("live"))
               && QTest::qWaitFor([this] { return focusedName() == QLatin1String("live-row-0"); });
    }
};
// A machine as the preview sees it.
struct TestDevice : PreviewDevice
{
    std::optional<bool> h264;
    std::optional<qint64> lowMemoryAt;
    std::optional<bool> hasHardwareH264() const override { return h264; }
    std::optional<qint64> lastLowSystemMemoryMs() const override { return lowMemoryAt; }
    int performanceLevel() const override { return 1; }
};
} // namespace

class TestLiveScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { UiTexts::registerQmlSingleton(); }
    void init() { logTexts(); }

    void layouts_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("beside");
        QTest::newRow("899 wide, landscape: list alone") << QSize(899, 700) << false << false;
        QTest::newRow("900 wide: panel beside the list") << QSize(900, 700) << true << true;
        QTest::newRow("portrait 700 x 1000: panel on top") << QSize(700, 1000) << true << false;
    }
    void layouts()
    {
        QFETCH(QSize, size);
        QFETCH(bool, panel);
        QFETCH(bool, beside);
        Page p;
        QVERIFY(p.start(size, false));
        QCOMPARE(p.screen()->panelShown(), panel);
        QQuickItem *panelItem = p.item("previewPanel");
        QCOMPARE(panelItem != nullptr, panel);
        QQuickItem *list = p.item("liveList");
        QVERIFY(list);
        const QPointF listPos = list->mapToScene(QPointF(0, 0));
        if (panel) {
            const QPointF panelPos = panelItem->mapToScene(QPointF(0, 0));
            if (beside)
                QVERIFY(panelPos.x() > listPos.x() + 300);
            else
                QVERIFY(panelPos.y() < listPos.y());
        }
        QVERIFY(p.focusList());
        // Resting on a row selects it for the panel only where there is a panel.
        p.advance(200);
        QCOMPARE(p.screen()->selectedIdOrZero() != 0, panel);
        // With the preview switch off, OK opens full screen at once in every layout.
        p.press(Qt::Key_Down);
        QCOMPARE(p.focusedName(), QStringLiteral("live-row-1"));
        p.press(Qt::Key_Return);
        QCOMPARE(p.fullScreen.opened.size(), 1);
        QCOMPARE(p.fullScreen.opened.first().startIndex, 1);
        QVERIFY(!p.screen()->previewArmed());
    }

    // With the preview switch on: resting arms the preview after 180 + 1,820 ms, the first OK
    // plays a row small, OK on the playing row opens full screen, and after the player closed
    // the preview is armed again and the row selected.
    void previewArmingAndHandOver()
    {
        Page p;
        QVERIFY(p.start(QSize(1280, 720), true));
        QVERIFY(p.focusList());
        p.advance(179);
        QCOMPARE(p.screen()->selectedIdOrZero(), 0);
        p.advance(1);
        const int first = p.screen()->rowsModel()->channels().at(0).id;
        QCOMPARE(p.screen()->selectedIdOrZero(), first);
        QVERIFY(!p.screen()->previewArmed());
        p.advance(1820);
        QVERIFY(p.screen()->previewArmed());

        p.press(Qt::Key_Down);
        p.press(Qt::Key_Return); // another row: the preview moves there
        const int second = p.screen()->rowsModel()->channels().at(1).id;
        QCOMPARE(p.screen()->selectedIdOrZero(), second);
        QVERIFY(p.screen()->previewArmed());
        QVERIFY(p.fullScreen.opened.isEmpty());

        p.press(Qt::Key_Return); // the playing row: full screen
        if (p.fullScreen.opened.isEmpty()) {
            // Nothing of the selection ran yet (the loopback server has no stream): the
            // preview stops and the player opens its own stream 250 ms later.
            QVERIFY(!p.screen()->previewArmed());
            p.advance(250);
            QCOMPARE(p.fullScreen.withPreview, QList<bool>{false});
        } else {
            QCOMPARE(p.fullScreen.withPreview, QList<bool>{true}); // handed over
        }
        QCOMPARE(p.fullScreen.opened.size(), 1);
        QCOMPARE(p.fullScreen.opened.first().startIndex, 1);
        emit p.fullScreen.closed();
        QVERIFY(p.screen()->previewArmed());
        QCOMPARE(p.screen()->selectedIdOrZero(), second);
    }

    void searchStopsThePreviewAndNarrowsTheCount()
    {
        Page p;
        QVERIFY(p.start(QSize(1280, 720), true));
        QVERIFY(p.focusList());
        p.press(Qt::Key_Return);
        QVERIFY(p.screen()->previewArmed());
        const QString before = p.screen()->countLine();
        QVERIFY2(before.contains(QStringLiteral(" channels")), qPrintable(before));
        p.screen()->setSearchText(QStringLiteral("  ") + p.screen()->rowsModel()->channels().at(0).name.left(4));
        QVERIFY(!p.screen()->previewArmed());
        QCOMPARE(p.screen()->selectedIdOrZero(), 0);
        QVERIFY(p.screen()->rowCount() >= 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ of \\d[\\d,]* channels$")).match(p.screen()->countLine()).hasMatch(),
                 qPrintable(p.screen()->countLine()));
    }

    // The guide button above the search field and the category bar's guide row open the
    // guide over the rows shown, with the small picture stopped.
    void guideOpensOverTheRows()
    {
        Page p;
        QVERIFY(p.start(QSize(1280, 720), true));
        QVERIFY(p.focusList());
        p.press(Qt::Key_Return);
        QVERIFY(p.screen()->previewArmed());
        for (int i = 0; i < 4 && p.focusedName() != QLatin1String("live-appbar"); ++i) {
            p.advance(200);
            p.press(Qt::Key_Up);
        }
        QCOMPARE(p.focusedName(), QStringLiteral("live-appbar"));
        p.press(Qt::Key_Return);
        QCOMPARE(p.guide.opened.size(), 1);
        QCOMPARE(p.guide.opened.first().size(), p.screen()->rowCount());
        QCOMPARE(p.guide.opened.first().first().id, p.screen()->rowsModel()->channels().first().id);
        QVERIFY(!p.screen()->previewArmed());
        QVERIFY(FocusRegistry::instance()->focusCategories(QStringLiteral("live")));
        for (int i = 0; i < 6 && p.focusedName() != QLatin1String("cat-guide"); ++i)
            p.press(Qt::Key_Up);
        QCOMPARE(p.focusedName(), QStringLiteral("cat-guide"));
        p.press(Qt::Key_Return);
        QCOMPARE(p.guide.opened.size(), 2);
        // Nothing opens over an empty list.
        p.screen()->setSearchText(QStringLiteral("no channel is called like this"));
        QTRY_COMPARE(p.screen()->rowCount(), 0);
        p.screen()->openGuide();
        QCOMPARE(p.guide.opened.size(), 2);
    }

    void categoryBarSwitchesTheList()
    {
        Page p;
        QVERIFY(p.start(QSize(1280, 720), false));
        QVERIFY(FocusRegistry::instance()->focusCategories(QStringLiteral("live")));
        QTRY_VERIFY(p.focusedName().startsWith(QStringLiteral("cat-")));
        QTRY_VERIFY(p.screen()->rowCount() > 0); // the views are computed by a worker
        const int all = p.screen()->rowCount();
        // Down to the sample's documentaries (19 of its 200 channels), rest 400 ms: the
        // category is chosen and the focus stays.
        for (int i = 0; i < 10 && p.focusedName() != QLatin1String("cat-cat:35"); ++i)
            p.press(Qt::Key_Down);
        QCOMPARE(p.focusedName(), QStringLiteral("cat-cat:35"));
        p.advance(400);
        QVERIFY(p.screen()->selectedCategoryVariant().isValid());
        QTRY_VERIFY(p.screen()->rowCount() < all);
        QCOMPARE(p.focusedName(), QStringLiteral("cat-cat:35"));
        // Right goes into the list.
        p.press(Qt::Key_Right);
        QTRY_COMPARE(p.focusedName(), QStringLiteral("live-row-0"));
    }

    // The preview stays off, the channel's logo in its box, on a machine without H.264 in
    // hardware, for 15 minutes after low system memory and for 30 days after the channel's
    // stream decoded in software (software_sender.json of the line).
    void previewRefusals_data()
    {
        QTest::addColumn<int>("h264");         // -1: unknown
        QTest::addColumn<qint64>("lowMemoryAgoMs"); // -1: never
        QTest::addColumn<qint64>("markAgeMs");      // -1: no mark
        QTest::addColumn<QString>("logLine");       // empty: the preview starts
        constexpr qint64 day = 86400000;
        QTest::newRow("nothing keeps it off") << 1 << qint64(-1) << qint64(-1) << QString();
        QTest::newRow("decoders unknown") << -1 << qint64(-1) << qint64(-1) << QString();
        QTest::newRow("no H.264 in hardware") << 0 << qint64(-1) << qint64(-1)
                                              << QStringLiteral("VORSCHAU aus — kein H.264 in Hardware, Stufe 1");
        QTest::newRow("low memory 14 min ago") << 1 << qint64(14 * 60000) << qint64(-1)
                                               << QStringLiteral("VORSCHAU aus — Speicher knapp, Stufe 1");
        QTest::newRow("low memory 16 min ago") << 1 << qint64(16 * 60000) << qint64(-1) << QString();
        QTest::newRow("software 29 days ago") << 1 << qint64(-1) << 29 * day << QStringLiteral("-");
        QTest::newRow("software 31 days ago") << 1 << qint64(-1) << 31 * day << QString();
    }
    void previewRefusals()
    {
        QFETCH(int, h264);
        QFETCH(qint64, lowMemoryAgoMs);
        QFETCH(qint64, markAgeMs);
        QFETCH(QString, logLine);
        TestDevice device;
        if (h264 >= 0)
            device.h264 = h264 == 1;
        Page p;
        p.device = &device;
        QVERIFY(p.start(QSize(1280, 720), true));
        const qint64 now = p.rig->settings.clock.nowMs();
        if (lowMemoryAgoMs >= 0)
            device.lowMemoryAt = now - lowMemoryAgoMs;
        else
            device.lowMemoryAt.reset();
        const Channel first = p.screen()->rowsModel()->channels().at(0);
        if (markAgeMs >= 0) {
            awaitFuture(p.rig->store.writeSoftwareChannels({{first.id, now - markAgeMs}}));
            QVERIFY(QFile::exists(*p.rig->store.softwareChannelsFile()));
        }
        p.support->load(); // as a reload of the list does
        QVERIFY(p.focusList());
        p.press(Qt::Key_Return);
        QVERIFY(p.screen()->previewArmed());
        p.advance(200);
        PreviewController *preview = p.screen()->preview();
        const bool refused = !logLine.isEmpty();
        QCOMPARE(preview->selectionRefused(), refused);
        QCOMPARE(preview->openingChannelId().has_value(), !refused);
        const auto shown = [&](const char *name) {
            QQuickItem *i = p.item(QString::fromLatin1(name));
            return i && i->isVisible();
        };
        QCOMPARE(shown("previewLoading"), false); // refused: the logo; else: the picture
        QCOMPARE(shown("previewLogo") || shown("previewLogoMark"), refused);
        if (refused && logLine != QLatin1String("-"))
            QVERIFY2(logTexts().contains(logLine), qPrintable(logLine));
    }

    // A bundled row names the qualities it holds; its star adds the group's first variant
    // and removes every variant that is a favourite.
    void bundledRowStarsTheGroup()
    {
        Page p;
        QVERIFY(p.start(QSize(1280, 720), false));
        LiveChannelRows *rows = p.screen()->rowsModel();
        int row = -1;
        for (int i = 0; i < rows->rowCount() && row < 0; ++i)
            if (rows->membersOf(i).size() >= 2)
                row = i;
        QVERIFY2(row >= 0, "the sample bundles no channels");
        const QList<Channel> members = rows->membersOf(row);
        const QModelIndex at = rows->index(row);
        QStringList labels;
        for (const Channel &m : members)
            labels << QualityVariants::qualityLabel(m.name);
        QCOMPARE(at.data(LiveChannelRows::QualitiesRole).toString(), labels.join(QStringLiteral(" · ")));
        QCOMPARE(rows->index(rows->rowCount() - 1).data(LiveChannelRows::QualitiesRole).toString().isEmpty(),
                 rows->membersOf(rows->rowCount() - 1).size() < 2);

        auto favourites = [&] { return p.rig->profiles->favourites().liveFavourites(); };
        QVERIFY(!at.data(LiveChannelRows::FavouriteRole).toBool());
        p.screen()->toggleFavourite(row);
        QVERIFY(favourites().contains(members.at(0).id));
        QVERIFY(!favourites().contains(members.at(1).id));
        QVERIFY(at.data(LiveChannelRows::FavouriteRole).toBool());
        // Another variant starred elsewhere: the row's star takes both away.
        p.rig->profiles->favourites().toggleLiveFavourite(members.at(1).id);
        p.screen()->toggleFavourite(row);
        for (const Channel &m : members)
            QVERIFY(!favourites().contains(m.id));
        QVERIFY(!at.data(LiveChannelRows::FavouriteRole).toBool());
    }

    // One real preview: the first row's stream (an ffmpeg-made H.264 TS on the loopback
    // server) plays small in the panel and reports its first picture. Needs a display with
    // OpenGL (the xvfb run).
    void realPreviewShowsThePicture()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        TestMedia media;
        const QString file = media.h264Ts(20);
        QVERIFY(!file.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        Page p;
        QVERIFY(p.start(QSize(1280, 720), true));
        const Channel first = p.screen()->rowsModel()->channels().at(0);
        p.server.addRoute("GET", QUrl(first.url).path(), HttpServerFixture::Response(200, bytes, "video/mp2t"));
        QVERIFY(p.focusList());
        p.press(Qt::Key_Return);
        QVERIFY(p.screen()->previewArmed());
        PreviewController *preview = p.screen()->preview();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     p.advance(20);
                                     return preview->firstPictureSeen();
                                 }()),
                                 20000);
        QVERIFY(preview->isShown() && preview->isShowingPicture());
        QVERIFY(p.item(QStringLiteral("previewPicture"))->isVisible());
        QVERIFY(p.item(QStringLiteral("previewOkHint"))->isVisible());
        QVERIFY(logTexts().filter(QRegularExpression(QStringLiteral("^VORSCHAU BILD nach [0-9.]+s ab Wahl, [0-9.]+s ab Oeffnen — "))).size() == 1);
        // The stop button ends it: Down from the panel reaches it, OK presses it.
        p.press(Qt::Key_Right);
        QTRY_COMPARE(p.focusedName(), QStringLiteral("live-star-0"));
        p.press(Qt::Key_Right);
        QTRY_COMPARE(p.focusedName(), QStringLiteral("live-vorschau"));
        p.press(Qt::Key_Down);
        QTRY_COMPARE(p.focusedName(), QStringLiteral("live-vorschau-stop"));
        p.press(Qt::Key_Return);
        QCOMPARE(p.focusedName(), QStringLiteral("live-vorschau"));
        QVERIFY(!p.screen()->previewArmed());
        QVERIFY(!preview->player());
    }

    void nowTile_data()
    {
        QTest::addColumn<qint64>("lengthS");
        QTest::addColumn<qint64>("leftS");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<double>("share");
        QTest::newRow("59 s left") << qint64(3600) << qint64(59) << "ending now" << (3600.0 - 59) / 3600;
        QTest::newRow("60 s left") << qint64(3600) << qint64(60) << "1 min left" << (3600.0 - 60) / 3600;
        QTest::newRow("half an hour left") << qint64(3600) << qint64(1800) << "30 min left" << 0.5;
        QTest::newRow("under a second long") << qint64(0) << qint64(0) << "ending now" << 0.0;
    }
    void nowTile()
    {
        QFETCH(qint64, lengthS);
        QFETCH(qint64, leftS);
        QFETCH(QString, ending);
        QFETCH(double, share);
        const qint64 now = QDateTime(QDate(2026, 3, 1), QTime(20, 0)).toMSecsSinceEpoch();
        Programme p;
        p.endMs = now + leftS * 1000;
        p.startMs = p.endMs - lengthS * 1000;
        const QString line = ProgrammeGuide::tileLine(p, now);
        QVERIFY2(line.endsWith(QStringLiteral("   ·   ") + ending), qPrintable(line));
        QVERIFY(line.contains(QStringLiteral("–")));
        QCOMPARE(ProgrammeGuide::elapsedShare(p, now), share);
    }
};

QTEST_MAIN(TestLiveScreen)
#include "tst_livescreen.moc"
