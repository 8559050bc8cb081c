// Four real tiles under an X display: libmpv players rendering into the multiview page's
// video surfaces, fed by loopback TS streams; one stream stalls after a few seconds and one
// answers 403.

#include "core/clock.h"
#include "core/futures.h"
#include "l10n/localecontroller.h"
#include "l10n/uitexts.h"
#include "live/screens/multiviewscreen.h"
#include "playback/playerenvironment.h"
#include "../playback/testmedia.h"
#include "shell/focus/focusenvironment.h"
#include "support/playersupport.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <clocale>

namespace {
class NoContent : public MultiviewContentPort
{
public:
    QFuture<std::optional<MultiviewSource>> chooseContent() override
    {
        return readyFuture(std::optional<MultiviewSource>{});
    }
};
} // namespace

class TestMultiviewReal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C"); // as the start-up does, for libmpv
        UiTexts::registerQmlSingleton();
        LocaleController::instance().applyAppLanguage(QStringLiteral("en"));
    }

    void fourTilesPlayStallAndRefuse()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        TestMedia media;
        const QString file = media.h264Ts(30);
        QVERIFY(!file.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        HttpServerFixture server;
        QVERIFY(server.start());
        const HttpServerFixture::Response whole(200, bytes, "video/mp2t");
        server.addRoute("GET", QStringLiteral("/live/1.ts"), whole);
        server.addRoute("GET", QStringLiteral("/live/2.ts"), whole);
        // A few seconds of the stream, then nothing more for a minute.
        server.addRoute("GET", QStringLiteral("/live/3.ts"),
                        HttpServerFixture::Response(200, bytes, "video/mp2t")
                            .inSlices(bytes.size() / 6, std::chrono::milliseconds(60000)));
        server.addRoute("GET", QStringLiteral("/live/4.ts"), HttpServerFixture::Response(403, "no more connections"));

        // The test machine has no sound device.
        PlayerServices playerServices;
        PlayerEnvironment tiles = playerServices.environment();
        tiles.audioOutput = QStringLiteral("null");
        SettingsRig settings;
        QVERIFY(settings.load());
        settings.changePlayback([](PlaybackSettings &p) { p.multiviewManual = 4; });
        ControllerTilePlayerFactory players(tiles);
        NoContent content;
        QList<MultiviewSource> sources;
        for (int i = 1; i <= 4; ++i)
            sources << MultiviewSource{MultiviewKind::live, QStringLiteral("Kanal %1").arg(i),
                                       server.baseUrl().toString() + QStringLiteral("/live/%1.ts").arg(i), std::nullopt};
        MultiviewScreen screen(MultiviewServices{*settings.store, *Clock::system(), players, content, nullptr, nullptr, {}},
                               sources);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        FocusEnvironment::instance()->setWindow(&window);
        window.resize(1280, 720);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Live/screens/qml/MultiviewPage.qml")));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(&screen)}}));
        auto *page = qobject_cast<QQuickItem *>(made.get());
        QVERIFY2(page, qPrintable(component.errorString()));
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        logTexts();
        screen.open();
        QCOMPARE(screen.layout(), MultiviewLayout::grid);

        QStringList log;
        QTRY_VERIFY_WITH_TIMEOUT(screen.stateAt(0) == TileState::running && screen.stateAt(1) == TileState::running, 30000);
        // The refused stream fails its own tile only. The engine reports it as a stream that
        // could not be opened; the HTTP status goes to FFmpeg's process-wide log, which cannot
        // tell one tile's player from another's.
        QTRY_VERIFY_WITH_TIMEOUT(screen.stateAt(3) == TileState::failed, 30000);
        QVERIFY(!screen.hasPlayer(3));
        QVERIFY(screen.errorAt(3) == TileError::other);
        QCOMPARE(screen.stateAt(0), TileState::running);
        // The stalled tile is noticed and reconnected.
        QTRY_VERIFY_WITH_TIMEOUT(
            (log << logTexts(), !log.filter(QStringLiteral("MULTIVIEW platz=2 Sender abgerissen")).isEmpty()), 60000);
        // The running tiles' places show a picture, not the black background. A loaded machine
        // may draw the newest frames a moment later, so the window is grabbed again until then.
        QImage shot;
        const auto lit = [&shot](int x0, int y0) {
            int bright = 0;
            for (int y = y0 + 60; y < y0 + 300; y += 20)
                for (int x = x0 + 60; x < x0 + 580; x += 20)
                    bright += qGray(shot.pixel(x * shot.width() / 1280, y * shot.height() / 720)) > 40 ? 1 : 0;
            return bright;
        };
        QTRY_VERIFY_WITH_TIMEOUT((shot = window.grabWindow(), lit(0, 0) > 20 && lit(640, 0) > 20), 15000);
        QVERIFY(shot.save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("multiview_real.png")));
        screen.dispose();
        made.reset();
        FocusEnvironment::instance()->setWindow(nullptr);
        QTest::qWait(200);
    }
};

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestMultiviewReal test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_multiview_real.moc"
