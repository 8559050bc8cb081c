// Playback figures: time from open to the first picture on a local 1080p H.264 TS stream,
// beside the bare mpv command on the same file; and four 720p players at once under the
// Qt Quick render path, counting dropped frames over 30 s (run under Xvfb).

#include "playback/mpvvideoitem.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

static QTemporaryDir &mediaDir()
{
    static QTemporaryDir dir;
    return dir;
}

static QString makeTs(const QString &size, int seconds)
{
    const QString out = mediaDir().filePath(QStringLiteral("bench_%1_%2.ts").arg(size).arg(seconds));
    if (QFile::exists(out))
        return out;
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size).arg(seconds), "-f", "lavfi",
                       "-i", QStringLiteral("sine=duration=%1").arg(seconds), "-c:v", "libx264", "-preset", "veryfast",
                       "-g", "50", "-c:a", "aac", "-f", "mpegts", out});
    return out;
}

static PlayerEnvironment nullEnv(const QString &vo = QStringLiteral("null"))
{
    static PlayerRegistry registry;
    PlayerEnvironment env;
    env.registry = &registry;
    env.videoOutput = vo;
    env.audioOutput = QStringLiteral("null");
    return env;
}

// init + open until the first picture, as a player surface sees it.
static void BM_controllerOpenToFirstPicture(benchmark::State &state)
{
    const QString file = makeTs(QStringLiteral("1920x1080"), 3);
    for (auto _ : state) {
        PlayerOptions o;
        o.localMedia = true;
        PlayerController c(o, nullEnv());
        QElapsedTimer t;
        t.start();
        c.init();
        QSignalSpy first(c.firstFrameWatch(), &FirstFrameWatch::firstFrame);
        c.open(file).waitForFinished();
        if (!first.wait(10000))
            state.SkipWithError("no first picture");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        c.dispose();
    }
}
BENCHMARK(BM_controllerOpenToFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The bare mpv command on the same file: start, first frame decoded and shown, exit
// (without audio, which would otherwise keep it running to the end of the file).
static void BM_bareMpvFirstFrame(benchmark::State &state)
{
    const QString file = makeTs(QStringLiteral("1920x1080"), 3);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute(QStringLiteral("mpv"), {"--no-config", "--really-quiet", "--vo=null", "--ao=null", "--aid=no",
                                                                "--frames=1", file});
        if (rc != 0)
            state.SkipWithError("mpv command failed (is the mpv package installed?)");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_bareMpvFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Four 720p pictures at once through the video item; counters: dropped frames per player
// over 30 s of playback (vo drops plus frames the output showed late).
static void BM_fourPlayers720p(benchmark::State &state)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display (run under scripts/with-xvfb)");
        return;
    }
    const QString file = makeTs(QStringLiteral("1280x720"), 40);
    for (auto _ : state) {
        QQuickWindow window;
        window.resize(1280, 720);
        std::vector<std::unique_ptr<PlayerController>> players;
        for (int i = 0; i < 4; ++i) {
            PlayerOptions o;
            o.localMedia = true;
            o.isLive = true;
            o.width = 640;
            o.height = 360;
            auto c = std::make_unique<PlayerController>(o, nullEnv(QStringLiteral("libmpv")));
            c->init();
            auto *item = new MpvVideoItem(window.contentItem());
            item->setPosition(QPointF((i % 2) * 640, (i / 2) * 360));
            item->setSize(QSizeF(640, 360));
            item->setController(c.get());
            players.push_back(std::move(c));
        }
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("window not exposed");
            return;
        }
        QTest::qWait(500);
        for (auto &c : players)
            c->open(file).waitForFinished();
        QTest::qWait(30000);
        double drops = 0, delayed = 0;
        for (auto &c : players) {
            drops += c->readProperty("frame-drop-count").value_or("0").toDouble();
            delayed += c->readProperty("vo-delayed-frame-count").value_or("0").toDouble();
        }
        state.counters["dropped_per_player_30s"] = drops / 4;
        state.counters["delayed_per_player_30s"] = delayed / 4;
        for (auto &c : players) {
            c->stop();
            c->dispose();
        }
    }
}
BENCHMARK(BM_fourPlayers720p)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
