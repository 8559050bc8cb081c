// The video item draws a real libmpv picture through the render API under Xvfb with Mesa,
// and the view's subtitle layer shows the controller's subtitle text.

#include "testmedia.h"
#include "support/playersupport.h"

#include "playback/mpvvideoitem.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "l10n/uitexts.h"

#include <QQmlComponent>
#include <QQmlEngineExtensionPlugin>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Telvar_PlaybackPlugin)

namespace {
bool closeTo(QColor c, int r, int g, int b)
{
    return qAbs(c.red() - r) < 60 && qAbs(c.green() - g) < 60 && qAbs(c.blue() - b) < 60;
}

// The red-over-blue picture drawn the right way up inside `area` of the window.
bool showsRedOverBlue(QQuickWindow &window, QRect area)
{
    const QImage shot = window.grabWindow();
    const int x = area.center().x();
    return closeTo(shot.pixelColor(x, area.top() + area.height() / 8), 255, 0, 0)
           && closeTo(shot.pixelColor(x, area.bottom() - area.height() / 8), 0, 0, 255);
}
} // namespace

class TestVideoItem : public QObject
{
    Q_OBJECT

    TestMedia m_media;
    PlayerRegistry m_registry;
    FixedPlaybackSettings m_playback;
    UnchangedAddresses m_addresses;

    std::unique_ptr<PlayerController> controller(const QString &videoOutput = QStringLiteral("libmpv"))
    {
        PlayerEnvironment env(m_registry, m_playback, m_addresses);
        env.audioOutput = QStringLiteral("null");
        env.videoOutput = videoOutput;
        PlayerOptions o;
        o.localMedia = true;
        auto c = std::make_unique<PlayerController>(o, env);
        c->init();
        return c;
    }

    static QImage grab(QQuickWindow &w) { return w.grabWindow(); }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        UiTexts::registerQmlSingleton(); // the view's controls take their texts from it
        QVERIFY(m_media.isValid());
    }

    void drawsThePicture_data()
    {
        QTest::addColumn<bool>("openBeforeContext");
        QTest::newRow("surface first") << false;
        QTest::newRow("stream first") << true;
    }
    void drawsThePicture()
    {
        QFETCH(bool, openBeforeContext);
        const QString file = m_media.redOverBlue();
        QVERIFY(!file.isEmpty());
        auto c = controller();
        QQuickWindow window;
        window.resize(320, 240);
        window.setColor(Qt::green);
        auto *item = new MpvVideoItem(window.contentItem());
        item->setSize(QSizeF(320, 240));
        QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        if (openBeforeContext) {
            c->open(file).waitForFinished();
            // With no picture surface yet the stream still plays; its picture comes later.
            QTRY_VERIFY_WITH_TIMEOUT(first.count() == 1 && c->isPlaying(), 10000);
        }
        item->setController(c.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(item->hasRenderContext(), 10000);
        if (!openBeforeContext)
            c->open(file).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(first.count() == 1 && c->isPlaying(), 10000);
        // Upper half red, lower half blue, the right way up.
        QTRY_VERIFY_WITH_TIMEOUT(showsRedOverBlue(window, QRect(0, 0, 320, 240)), 10000);
        c->stop();
        c->dispose();
        delete item;
    }

    // A preview hands its running player to a full-screen item while the preview's page is
    // hidden under it, and takes it back when that item goes: each time the item on screen
    // shows the running picture, and the stream is not opened again.
    void pictureMovesBetweenItems_data()
    {
        QTest::addColumn<bool>("previewLetsGo");
        QTest::newRow("preview drops the player") << true;
    }
    void pictureMovesBetweenItems()
    {
        QFETCH(bool, previewLetsGo);
        const QString file = m_media.redOverBlue();
        QVERIFY(!file.isEmpty());
        auto c = controller();
        QQuickWindow window;
        window.resize(320, 240);
        window.setColor(Qt::green);
        auto *page = new QQuickItem(window.contentItem());
        page->setSize(QSizeF(320, 240));
        auto *preview = new MpvVideoItem(page);
        preview->setSize(QSizeF(160, 120));
        preview->setController(c.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(preview->hasRenderContext(), 10000);
        c->open(file).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(showsRedOverBlue(window, QRect(0, 0, 160, 120)), 10000);

        const qint64 handedOverAt = c->position();
        page->setVisible(false);
        if (previewLetsGo)
            preview->setController(nullptr);
        auto *full = new MpvVideoItem(window.contentItem());
        full->setSize(QSizeF(320, 240));
        full->setController(c.get());
        QTRY_VERIFY_WITH_TIMEOUT(full->hasRenderContext(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(showsRedOverBlue(window, QRect(0, 0, 320, 240)), 10000);
        QVERIFY(c->isPlaying());

        delete full;
        page->setVisible(true);
        preview->setController(c.get());
        QTRY_VERIFY_WITH_TIMEOUT(showsRedOverBlue(window, QRect(0, 0, 160, 120))
                                     && closeTo(grab(window).pixelColor(240, 200), 0, 255, 0),
                                 10000);
        // The picture went on: the stream was not opened again from its start.
        QVERIFY(c->position() >= handedOverAt);
        c->stop();
        c->dispose();
        delete page;
    }

    void viewShowsSubtitleText()
    {
        const QString file = m_media.mkvWithTracks();
        QVERIFY(!file.isEmpty());
        auto c = controller(QStringLiteral("null")); // the text, not the picture, is looked at here
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Telvar.Playback\nVideoView { width: 640; height: 360 }", QUrl());
        std::unique_ptr<QObject> view(component.createWithInitialProperties({{"controller", QVariant::fromValue(c.get())}}));
        QVERIFY2(view, qPrintable(component.errorString()));
        auto *text = view->findChild<QObject *>("subtitleText");
        QVERIFY(text);
        c->open(file).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(c->trackInfo() && c->trackInfo()->subtitleTracks.size() == 3, 10000);
        c->selectSubtitle(QStringLiteral("1"));
        QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(), QStringLiteral("Text ger"), 10000);
        // The engine draws none itself.
        QCOMPARE(c->readProperty("sub-visibility").value_or("-"), std::optional<QString>("no"));
        view.reset();
        c->dispose();
    }
};

QTEST_MAIN(TestVideoItem)
#include "tst_videoitem.moc"
