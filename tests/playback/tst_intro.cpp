// The intro's course: video, drawn animation or nothing; skips; the 25 s gate.

#include "fakeengine.h"
#include "support/logtexts.h"
#include "support/playersupport.h"
#include "support/testclock.h"

#include "core/log.h"
#include "playback/intro.h"
#include "playback/playerregistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct IntroRig : IntroHost
{
    // The bundle's film and sound (the fake engine never reads them).
    QTemporaryDir bundle;
    QString assets = bundle.path();
    TestClock clock;
    IntroGate gate{&clock};
    PlayerServices players;
    QList<FakeEngineState *> engines;
    QList<FakeEngine *> fakes;
    std::list<FakeEngineState> states;
    QStringList route;
    bool introSwitchedOff = false;
    bool skipPicker = false;
    bool onboarding = false;
    QList<std::function<void()>> frames;
    IntroEnvironment env;

    IntroRig()
    {
        QDir().mkpath(assets + "/assets/brand");
        for (const char *name : {"/assets/vorspann.mp4", "/assets/brand/intro_ton.mp3"}) {
            QFile f(assets + QLatin1String(name));
            f.open(QIODevice::WriteOnly);
        }
        env.clock = &clock;
        env.gate = &gate;
    }
    ~IntroRig() override
    {
        // Players dropped in the background go before the registry and engines they use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool introOff() const override { return introSwitchedOff; }
    bool canSkipProfilePicker() const override { return skipPicker; }
    bool shouldShowOnboarding() const override { return onboarding; }
    void fetchStatusCached() override {}
    void openStartRoute() override { route << "start"; }
    void openOnboarding() override { route << "onboarding"; }
    void afterNextFrame(std::function<void()> f) override { frames << f; }
    std::unique_ptr<PlayerController> makePlayer() override
    {
        PlayerEnvironment pe = players.environment();
        pe.clock = &clock;
        pe.assetFolder = assets;
        FakeEngineState *s = &states.emplace_back();
        pe.engineFactory = [this, s] {
            auto e = std::make_unique<FakeEngine>(s);
            fakes << e.get();
            return e;
        };
        PlayerOptions o;
        o.localMedia = true;
        engines << s;
        return std::make_unique<PlayerController>(o, pe);
    }
    void drawFrame()
    {
        const auto pending = frames;
        frames.clear();
        for (const auto &f : pending)
            f();
    }
};
} // namespace

class TestIntro : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { LogBuffer::takeAll(); }

    void gateOpensAfter25sOrOnRelease()
    {
        TestClock clock;
        IntroGate gate(&clock);
        QSignalSpy opened(&gate, &IntroGate::released);
        gate.arm();
        gate.arm();
        clock.advance(24999);
        QCOMPARE(opened.count(), 0);
        clock.advance(1);
        QCOMPARE(opened.count(), 1);
        gate.release();
        QCOMPARE(opened.count(), 1);
    }

    void plainProductPlaysItsVideo()
    {
        IntroRig rig;
        rig.gate.arm();
        IntroController intro(rig.env, rig);
        intro.start();
        QCOMPARE(rig.engines.size(), 1);
        QVERIFY(intro.videoShown());
        QCOMPARE(rig.engines[0]->commands.first(), (QStringList{"loadfile", rig.assets + "/assets/vorspann.mp4", "replace"}));
        QCOMPARE(rig.engines[0]->lastWrite("pause").toString(), QStringLiteral("yes"));
        // The first picture arrives after some polls.
        rig.clock.advance(300);
        rig.engines[0]->properties.insert("video-params/h", "1080");
        rig.clock.advance(60);
        rig.drawFrame();
        QCOMPARE(logTexts(), QStringList{"VORSPANN: Video laeuft"});
        QCOMPARE(rig.engines[0]->lastWrite("pause").toString(), QStringLiteral("no"));
        QVERIFY(rig.engines[0]->lastWrite("volume").isNull()); // the plain product keeps its sound
        QVERIFY(!rig.gate.isReleased()); // background jobs wait behind the video

        rig.fakes[0]->report("eof-reached", true);
        QVERIFY(intro.keyPressed(Qt::Key_Space)); // the same moment: still one finish
        QCOMPARE(rig.route, QStringList{"start"});
        QVERIFY(rig.gate.isReleased());
        QVERIFY(!intro.keyPressed(Qt::Key_A));
    }

    void fallbackCutsTheVideo_data()
    {
        QTest::addColumn<bool>("videoIntro");
        QTest::addColumn<int>("cutMs");
        QTest::newRow("plain product") << false << 15000;
        QTest::newRow("rebranded video") << true << 20000;
    }
    void fallbackCutsTheVideo()
    {
        QFETCH(bool, videoIntro);
        QFETCH(int, cutMs);
        IntroRig rig;
        rig.env.videoIntro = videoIntro;
        rig.env.usesDrawnLogo = !videoIntro;
        IntroController intro(rig.env, rig);
        intro.start();
        rig.clock.advance(2040); // no picture within 2 s: go on anyway
        QCOMPARE(rig.frames.size(), 2); // the focus request and the wait for the picture
        rig.drawFrame();
        if (videoIntro)
            QCOMPARE(rig.engines[0]->lastWrite("volume").toString(), QStringLiteral("0.00")); // no introSound
        rig.clock.advance(cutMs - 2041);
        QVERIFY(rig.route.isEmpty());
        rig.clock.advance(1);
        QCOMPARE(rig.route, QStringList{"start"});
    }

    void failingVideoTurnsIntoTheAnimation()
    {
        IntroRig rig;
        rig.onboarding = true;
        IntroController intro(rig.env, rig);
        intro.start();
        rig.fakes[0]->log("file", "error", "Cannot open file");
        rig.clock.advance(1200);
        QVERIFY(logTexts().contains("VORSPANN: Video fehlgeschlagen — Ersatz gezeichnet"));
        QVERIFY(intro.animationRunning());
        QVERIFY(!intro.videoShown());
        QVERIFY(rig.gate.isReleased());
        QTRY_VERIFY(rig.engines[0]->destroyed);
        rig.clock.advance(20000); // the fallback timer went with the video
        QVERIFY(rig.route.isEmpty());
        intro.animationCompleted();
        rig.clock.advance(699);
        QVERIFY(rig.route.isEmpty());
        rig.clock.advance(1);
        QCOMPARE(rig.route, QStringList{"onboarding"});
    }

    void missingFilmDrawsAtOnce()
    {
        // A build without the film never shows the empty video layer: the drawing starts at once.
        IntroRig rig;
        QFile::remove(rig.assets + "/assets/vorspann.mp4");
        rig.gate.arm();
        IntroController intro(rig.env, rig);
        QSignalSpy shown(&intro, &IntroController::videoShownChanged);
        intro.start();
        QVERIFY(shown.isEmpty());
        QVERIFY(!intro.videoShown());
        QVERIFY(intro.animationRunning());
        QVERIFY(rig.gate.isReleased());
        const QStringList expected{"VORSPANN: Start fehlgeschlagen (Datei fehlt: assets/vorspann.mp4)",
                                   "VORSPANN: Video fehlgeschlagen — Ersatz gezeichnet"};
        QCOMPARE(logTexts(), expected);
    }

    void introOff()
    {
        {
            IntroRig rig;
            rig.introSwitchedOff = true;
            IntroController intro(rig.env, rig);
            intro.start();
            QVERIFY(rig.engines.isEmpty());
            rig.drawFrame();
            QCOMPARE(rig.route, QStringList{"start"});
        }
        {
            // A rebranded build with an animated intro still animates, without its sound.
            IntroRig rig;
            rig.introSwitchedOff = true;
            rig.env.usesDrawnLogo = false;
            rig.env.showsBackgroundOnly = true;
            rig.env.introSound = rig.env.hasIntroSound = true;
            IntroController intro(rig.env, rig);
            intro.start();
            QVERIFY(intro.animationRunning());
            QVERIFY(rig.engines.isEmpty());
            rig.introSwitchedOff = false;
            IntroController withSound(rig.env, rig);
            withSound.start();
            QCOMPARE(rig.engines.size(), 1);
            QCOMPARE(rig.engines[0]->commands.last().at(1), rig.assets + "/assets/brand/intro_ton.mp3");
            QVERIFY(logTexts().contains("VORSPANN: Ton zum Startbild laeuft"));
        }
    }

    void skippedAtOnceWhenThePickerIsSkipped()
    {
        IntroRig rig;
        rig.skipPicker = true;
        rig.gate.arm();
        IntroController intro(rig.env, rig);
        intro.start();
        QVERIFY(rig.gate.isReleased());
        QVERIFY(rig.engines.isEmpty());
        rig.drawFrame();
        QCOMPARE(rig.route, QStringList{"start"});
    }

    void skipDuringVideoAndDispose()
    {
        IntroRig rig;
        IntroController intro(rig.env, rig);
        intro.start();
        intro.skip();
        QCOMPARE(rig.route, QStringList{"start"});
        intro.dispose();
        QCOMPARE(rig.engines[0]->commands.last(), QStringList{"stop"});
        QTRY_VERIFY(rig.engines[0]->destroyed);
        rig.fakes.clear();
        rig.clock.advance(30000);
        QCOMPARE(rig.route, QStringList{"start"});
    }
};

QTEST_GUILESS_MAIN(TestIntro)
#include "tst_intro.moc"
