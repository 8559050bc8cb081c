// The intro as the root's first page: the real start-up plays an ffmpeg-made intro film
// through libmpv under Xvfb, ends it by a skip, by the film's end or by the fallback timer, and
// hands over to the start route; the background jobs wait behind the intro gate, at most 25 s.
#include "app/approot.h"
#include "app/startup.h"
#include "core/secretvault.h"
#include "core/log.h"
#include "diagnostics/crashlog.h"
#include "playback/intro.h"
#include "playback/playercontroller.h"
#include "support/logtexts.h"
#include "support/httpserver.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"
#include "playback/testmedia.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

namespace {
// An intro that never gets its page: only the gate's own timer can open it.
class StartupWithoutIntroPage : public AppStartup
{
public:
    using AppStartup::AppStartup;
    void handOverToStartRoute() override {}
};

} // namespace

class TstAppIntro : public QObject
{
    Q_OBJECT

    TestMedia m_media;
    QTemporaryDir m_assets;

    StartupConfig config(const TempDataDir &dir, TestClock *clock)
    {
        StartupConfig c;
        c.dataFolder = dir.path();
        c.clock = clock;
        c.keyStore = std::make_shared<KeyFileStore>(dir.path());
        // The updater asks a loopback port where nothing listens, never the maker's server.
        c.updateServer = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(HttpServerFixture::unusedPort()));
        c.syncServer = c.updateServer; // sync asks a loopback port where nothing listens
        const QString assets = m_assets.path();
        c.makeIntroPlayer = [assets](const PlayerEnvironment &players) {
            PlayerEnvironment env = players;
            env.assetFolder = assets;
            env.audioOutput = QStringLiteral("null");
            PlayerOptions o;
            o.localMedia = true;
            return std::make_unique<PlayerController>(o, env);
        };
        return c;
    }

    // Puts a film of the given length where the intro looks for it.
    bool provideFilm(int seconds)
    {
        const QString made = m_media.h264Ts(seconds);
        const QString target = m_assets.filePath(QStringLiteral("assets/vorspann.mp4"));
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        return !made.isEmpty() && QFile::copy(made, target);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        QVERIFY(m_media.isValid() && m_assets.isValid());
    }
    void init()
    {
        CrashLog::resetForTest();
        LogBuffer::takeAll();
    }

    void filmPlaysAndHandsOver_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("filmSeconds");
        QTest::newRow("skip key") << "space" << 20;
        QTest::newRow("click") << "click" << 20;
        QTest::newRow("film ends") << "end" << 1;
        QTest::newRow("fallback after 15 s") << "fallback" << 20;
    }
    void filmPlaysAndHandsOver()
    {
        QFETCH(QString, end);
        QFETCH(int, filmSeconds);
        QVERIFY(provideFilm(filmSeconds));
        TempDataDir dir;
        TestClock clock;
        AppStartup s(config(dir, &clock));
        int jobsRun = 0;
        s.backgroundJobs << [&jobsRun] { ++jobsRun; };
        QFuture<void> done = s.run();
        QTRY_VERIFY(done.isFinished());
        QVERIFY2(!s.failed(), qPrintable(s.failedStep()));

        // A plain stand-in for the set-up page keeps this test to the intro's hand-over.
        dir.write(QStringLiteral("Setup.qml"), "import QtQuick\nItem { objectName: \"setupPage\" }\n");
        AppNavigator *nav = s.root()->navigator();
        nav->registerPage(QStringLiteral("SourceSetupPage"), QUrl::fromLocalFile(dir.file(QStringLiteral("Setup.qml"))));

        QPointer<QQuickItem> page = nav->currentPage();
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("introPage"));
        auto *intro = page->property("intro").value<IntroController *>();
        QVERIFY(intro);
        // The intro polls for the first picture on the test clock; 60 ms of it pass per look.
        // The player can report playing a look before the intro notes it, so wait for the note.
        qint64 advanced = 0;
        QStringList log;
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(60), advanced += 60, log += logTexts(),
                                  intro->videoPlayer() && intro->videoPlayer()->isPlaying()
                                      && log.contains(QStringLiteral("VORSPANN: Video laeuft"))),
                                 20000);
        QPointer<PlayerController> player = intro->videoPlayer();
        auto *videoLayer = page->findChild<QQuickItem *>(QStringLiteral("introVideoLayer"));
        QVERIFY(videoLayer && videoLayer->property("active").toBool());
        // The background jobs wait while the film plays.
        QVERIFY(!s.backgroundJobsStarted());

        auto *window = qobject_cast<QQuickWindow *>(s.engine()->rootObjects().constFirst());
        QVERIFY(window);
        if (end == QLatin1String("space")) {
            QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName() == QLatin1String("splash"));
            QTest::keyClick(window, Qt::Key_Space);
        } else if (end == QLatin1String("click")) {
            QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 2, window->height() / 2));
        } else if (end == QLatin1String("fallback")) {
            clock.advance(15000 - advanced - 1);
            QCOMPARE(nav->currentPage(), page.data());
            QCOMPARE(jobsRun, 0);
            clock.advance(1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(nav->currentPage()->objectName(), QStringLiteral("setupPage"), 20000);
        QCOMPARE(jobsRun, 1);
        // The film's player is stopped and goes with the page.
        QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 10000);
        // The gate's own timer does not start the jobs a second time.
        clock.advance(25000);
        QCOMPARE(jobsRun, 1);
    }

    void gateOpensAt25sWithoutAnIntro()
    {
        TempDataDir dir;
        TestClock clock;
        StartupWithoutIntroPage s(config(dir, &clock));
        int jobsRun = 0;
        s.backgroundJobs << [&jobsRun] { ++jobsRun; };
        QFuture<void> done = s.run();
        QTRY_VERIFY(done.isFinished());
        QVERIFY2(!s.failed(), qPrintable(s.failedStep()));
        clock.advance(24999);
        QCOMPARE(jobsRun, 0);
        clock.advance(1);
        QCOMPARE(jobsRun, 1);
    }
};

QTEST_MAIN(TstAppIntro)
#include "tst_app_intro.moc"
