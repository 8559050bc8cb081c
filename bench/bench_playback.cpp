// Playback figures: four 720p players at once under the Qt Quick render path, counting
// dropped frames over 30 s (run under Xvfb). The first picture beside the bare mpv command is
// in bench_peers.

#include "playback/mpvvideoitem.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "support/playersupport.h"
#include "guimain.h"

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
    // One folder for the whole process, so generated streams are reused across calls.
    static QTemporaryDir dir;
    return dir;
}

// Generates a 25 fps testsrc TS with ffmpeg, optionally with a sine soundtrack; the name holds
// size, length and a "_video" suffix without sound, for example bench_1280x720_40.ts, so each
// variant is made once. A failed ffmpeg run still returns the path.
static QString makeTs(const QString &size, int seconds, bool withAudio = true)
{
    const QString out = mediaDir().filePath(
        QStringLiteral("bench_%1_%2%3.ts").arg(size).arg(seconds).arg(withAudio ? "" : "_video"));
    if (QFile::exists(out))
        return out;
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size).arg(seconds)};
    if (withAudio)
        args << "-f" << "lavfi" << "-i" << QStringLiteral("sine=duration=%1").arg(seconds);
    // One keyframe every 50 frames, that is every 2 s at 25 fps.
    args << "-c:v" << "libx264" << "-preset" << "veryfast" << "-g" << "50";
    if (withAudio)
        args << "-c:a" << "aac";
    args << "-f" << "mpegts" << out;
    QProcess::execute(QStringLiteral("ffmpeg"), args);
    return out;
}

static PlayerEnvironment nullEnv(const QString &vo = QStringLiteral("null"))
{
    // One PlayerServices shared by every environment; sound always goes to the null output.
    static PlayerServices players;
    PlayerEnvironment env = players.environment();
    env.videoOutput = vo;
    env.audioOutput = QStringLiteral("null");
    return env;
}

// Four 720p pictures at once through the video item; counters: dropped frames per player
// over 30 s of playback (vo drops plus frames the output showed late).
static void BM_fourPlayers720p(benchmark::State &state)
{
    // Skipped on the offscreen platform or without DISPLAY, since the video items need a real
    // window.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display (run under scripts/with-xvfb)");
        return;
    }
    const QString file = makeTs(QStringLiteral("1280x720"), 40);
    for (auto _ : state) {
        QQuickWindow window;
        window.resize(1280, 720);
        // Controllers are owned here; the video items are owned by the window's content item
        // through their parent.
        std::vector<std::unique_ptr<PlayerController>> players;
        for (int i = 0; i < 4; ++i) {
            PlayerOptions o;
            o.localMedia = true;
            o.isLive = true;
            o.width = 640;
            o.height = 360;
            // The libmpv video output, so that pictures go through the video item rather than
            // being discarded.
            auto c = std::make_unique<PlayerController>(o, nullEnv(QStringLiteral("libmpv")));
            c->init();
            auto *item = new MpvVideoItem(window.contentItem());
            // A 2x2 grid of 640x360 tiles; for example i = 3 lands at (640, 360).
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
        // Totals since open, not deltas: the players are made fresh in each iteration.
        double drops = 0, delayed = 0;
        for (auto &c : players) {
            drops += c->readProperty("frame-drop-count").value_or("0").toDouble();
            delayed += c->readProperty("vo-delayed-frame-count").value_or("0").toDouble();
        }
        state.counters["dropped_per_player_30s"] = drops / 4;
        state.counters["delayed_per_player_30s"] = delayed / 4;
        // Stopped and disposed before the vector and the window go out of scope.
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
    return runGuiBenchmarks(argc, argv);
}
