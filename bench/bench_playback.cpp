// Playback figures: time from open to the first picture on a local 1080p H.264 TS stream,
// beside the bare mpv command on the same file in the same run; and four 720p players at once under the
// Qt Quick render path, counting dropped frames over 30 s (run under Xvfb).

#include "playback/mpvvideoitem.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <optional>
#include <QRegularExpression>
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
    args << "-c:v" << "libx264" << "-preset" << "veryfast" << "-g" << "50";
    if (withAudio)
        args << "-c:a" << "aac";
    args << "-f" << "mpegts" << out;
    QProcess::execute(QStringLiteral("ffmpeg"), args);
    return out;
}

// The open figures use a stream without sound, so that the first-picture event of the
// controller is the picture itself and not the first audio sample.
static QString openBenchStream()
{
    return makeTs(QStringLiteral("1920x1080"), 3, false);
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

static double g_controllerMs = 0;

// init + open until the first picture, as a player surface sees it.
static void BM_controllerOpenToFirstPicture(benchmark::State &state)
{
    const QString file = openBenchStream();
    double total = 0;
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
        const double s = t.nsecsElapsed() / 1e9;
        total += s;
        state.SetIterationTime(s);
        c.dispose();
    }
    g_controllerMs = total * 1000.0 / double(state.iterations());
}
BENCHMARK(BM_controllerOpenToFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The bare mpv command on the same stream, with the same decoder choice (hwdec "auto"), null
// outputs and no scripts: the time mpv itself stamps on the line that announces the first picture's
// video output ("VO: [null] 1920x1080 ..."), counted from its own start as the controller's
// figure counts from init. Counter `ratio`: the controller's mean over this mean (target
// 1.2 or less); `wall_ms`: the same moment seen from outside, process launch included.
static void BM_bareMpvOpenToFirstPicture(benchmark::State &state)
{
    const QString file = openBenchStream();
    static const QRegularExpression voLine(QStringLiteral("^\\[\\s*([0-9.]+)\\].*VO: \\[null\\]"));
    double total = 0, wallTotal = 0;
    for (auto _ : state) {
        QProcess mpv;
        mpv.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        // Without the command's own scripts and on-screen controller, which the controller's
        // engine does not load either.
        mpv.start(QStringLiteral("mpv"), {"--no-config", "--load-scripts=no", "--osc=no", "--ytdl=no", "--msg-time",
                                          "--vo=null", "--ao=null", "--hwdec=auto", "--frames=1", file});
        std::optional<double> stamped;
        double wall = 0;
        QByteArray pending;
        while (!stamped && mpv.waitForReadyRead(10000)) {
            pending += mpv.readAll();
            qsizetype nl;
            while (!stamped && (nl = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(nl));
                pending.remove(0, nl + 1);
                const auto m = voLine.match(line);
                if (m.hasMatch()) {
                    stamped = m.captured(1).toDouble();
                    wall = t.nsecsElapsed() / 1e9;
                }
            }
        }
        mpv.kill();
        mpv.waitForFinished();
        if (!stamped) {
            state.SkipWithError("mpv showed no picture (is the mpv package installed?)");
            return;
        }
        total += *stamped;
        wallTotal += wall;
        state.SetIterationTime(*stamped);
    }
    const double meanMs = total * 1000.0 / double(state.iterations());
    state.counters["wall_ms"] = wallTotal * 1000.0 / double(state.iterations());
    if (g_controllerMs > 0 && meanMs > 0)
        state.counters["ratio"] = g_controllerMs / meanMs;
}
BENCHMARK(BM_bareMpvOpenToFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
