// Telvar beside the programs it is measured against, on the same generated inputs in one
// run: the playlist reader beside the npm package iptv-playlist-parser run by node (a black
// box through its documented parse()), the Xtream decoders beside QJsonDocument::fromJson
// alone on the same bytes, and the player's first picture beside the bare mpv command on the
// same file. Each case reports both figures and their ratio, medians of several runs.
//
// The npm package is installed by scripts/run-bench into its own folder (TELVAR_PEERS_DIR);
// without node, npm or that folder the playlist case is skipped with a message.
#include "generated.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "support/playersupport.h"
#include "sources/providers/m3uparser.h"
#include "sources/providers/xtreamdecoders.h"
#include "guimain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double medianMs(int runs, F work)
{
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        if (i > 0) // the first run warms caches, as node's first run warms its JIT
            times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// --- the playlist reader beside iptv-playlist-parser ---------------------------------

void BM_playlist(benchmark::State &state)
{
    const QString folder = qEnvironmentVariable("TELVAR_PEERS_DIR");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || folder.isEmpty() || !QFile::exists(folder + QStringLiteral("/node_modules/iptv-playlist-parser"))) {
        state.SkipWithError("node or the npm package iptv-playlist-parser is missing (scripts/run-bench installs it)");
        return;
    }
    const QByteArray bytes = generated::playlist(100000);
    const QString file = scratch().filePath(QStringLiteral("playlist.m3u"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the playlist");
            return;
        }
    }
    for (auto _ : state) {
        qsizetype ours = 0;
        const double telvarMs = medianMs(5, [&] { ours = parseM3u(bytes).channels.size(); });
        QProcess peer;
        peer.start(node, {QStringLiteral(TELVAR_BENCH_DIR "/peers/parse-playlist.js"), folder, file, QStringLiteral("5")});
        if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
            state.SkipWithError("the node run failed");
            return;
        }
        const QJsonObject r = QJsonDocument::fromJson(peer.readAllStandardOutput()).object();
        const double peerMs = r.value(QStringLiteral("median")).toDouble();
        state.SetIterationTime(telvarMs / 1000.0);
        state.counters["telvar_ms"] = telvarMs;
        state.counters["peer_ms"] = peerMs;
        state.counters["peer_over_telvar"] = telvarMs > 0 ? peerMs / telvarMs : 0;
        state.counters["telvar_channels"] = double(ours);
        state.counters["peer_items"] = r.value(QStringLiteral("items")).toDouble();
    }
}
BENCHMARK(BM_playlist)->Name("playlist_100k/parseM3u_vs_iptv_playlist_parser")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// --- the decoders beside QJsonDocument::fromJson -------------------------------------

template <typename Decode>
void decoderBeside(benchmark::State &state, const QByteArray &bytes, Decode decode)
{
    CatalogueParseJob job;
    job.rawText = bytes;
    job.server = QStringLiteral("http://provider.example:8080");
    job.user = QStringLiteral("user");
    job.password = QStringLiteral("pass");
    for (auto _ : state) {
        qsizetype items = 0;
        // Turn by turn, so that the allocator's state and the machine's load fall on both alike.
        std::vector<double> ours, qt;
        for (int i = 0; i <= 5; ++i) {
            QElapsedTimer t;
            t.start();
            items = decode(job);
            const double decodeMs = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
            const double fromJsonMs = double(t.nsecsElapsed()) / 1e6;
            if (i > 0) {
                ours.push_back(decodeMs);
                qt.push_back(fromJsonMs);
            }
        }
        const double decodeMs = median(ours), qtMs = median(qt);
        state.SetIterationTime(decodeMs / 1000.0);
        state.counters["telvar_ms"] = decodeMs;
        state.counters["fromJson_only_ms"] = qtMs;
        state.counters["telvar_over_fromJson"] = qtMs > 0 ? decodeMs / qtMs : 0;
        state.counters["items"] = double(items);
        state.counters["MB"] = double(bytes.size()) / 1048576.0;
    }
}

void BM_movies(benchmark::State &state)
{
    decoderBeside(state, generated::movieList(100000),
                  [](const CatalogueParseJob &j) { return decodeXtreamMovies(j).items.size(); });
}
BENCHMARK(BM_movies)->Name("movies_100k/decodeXtreamMovies_vs_fromJson")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_channels(benchmark::State &state)
{
    decoderBeside(state, generated::channelList(50000),
                  [](const CatalogueParseJob &j) { return decodeXtreamChannels(j).items.size(); });
}
BENCHMARK(BM_channels)->Name("channels_50k/decodeXtreamChannels_vs_fromJson")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// --- the first picture beside the bare mpv command -----------------------------------

// A stream without sound, so that the first-picture event of the controller is the picture
// itself and not the first audio sample.
QString firstPictureStream()
{
    const QString out = scratch().filePath(QStringLiteral("first_1080p.ts"));
    if (!QFile::exists(out))
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=1920x1080:rate=25:duration=3", "-c:v", "libx264", "-preset", "veryfast",
                           "-g", "50", "-f", "mpegts", out});
    return out;
}

// init + open until the first picture, as a player surface sees it (null outputs).
std::optional<double> controllerFirstPictureMs(const QString &file)
{
    static PlayerServices players;
    PlayerEnvironment env = players.environment();
    env.videoOutput = QStringLiteral("null");
    env.audioOutput = QStringLiteral("null");
    PlayerOptions o;
    o.localMedia = true;
    PlayerController c(o, env);
    QElapsedTimer t;
    t.start();
    c.init();
    QSignalSpy first(c.firstFrameWatch(), &FirstFrameWatch::firstFrame);
    c.open(file).waitForFinished();
    const bool shown = first.wait(10000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    c.dispose();
    return shown ? std::optional<double>(ms) : std::nullopt;
}

// The bare mpv command on the same stream, with the same decoder choice (hwdec "auto"), null
// outputs, no configuration, scripts or on-screen controller: the time mpv stamps on the line
// that announces the first picture's video output ("VO: [null] 1920x1080 ..."), counted from
// its own start as the controller's figure counts from init.
std::optional<double> bareMpvFirstPictureMs(const QString &file)
{
    static const QRegularExpression voLine(QStringLiteral("^\\[\\s*([0-9.]+)\\].*VO: \\[null\\]"));
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--load-scripts=no", "--osc=no", "--ytdl=no", "--msg-time", "--vo=null",
                                      "--ao=null", "--hwdec=auto", "--frames=1", file});
    std::optional<double> stamped;
    QByteArray pending;
    while (!stamped && mpv.waitForReadyRead(10000)) {
        pending += mpv.readAll();
        qsizetype nl;
        while (!stamped && (nl = pending.indexOf('\n')) >= 0) {
            const auto m = voLine.match(QString::fromUtf8(pending.left(nl)));
            pending.remove(0, nl + 1);
            if (m.hasMatch())
                stamped = m.captured(1).toDouble() * 1000.0;
        }
    }
    mpv.kill();
    mpv.waitForFinished();
    return stamped;
}

void BM_firstPicture(benchmark::State &state)
{
    const QString file = firstPictureStream();
    for (auto _ : state) {
        std::vector<double> ours, bare;
        // Turn by turn, so that a change in the machine's load falls on both alike.
        for (int i = 0; i < 10; ++i) {
            const auto c = controllerFirstPictureMs(file);
            const auto m = bareMpvFirstPictureMs(file);
            if (!c || !m) {
                state.SkipWithError(!c ? "the controller showed no picture" : "mpv showed no picture (is the mpv package installed?)");
                return;
            }
            ours.push_back(*c);
            bare.push_back(*m);
        }
        const double telvarMs = median(ours), mpvMs = median(bare);
        state.SetIterationTime(telvarMs / 1000.0);
        state.counters["telvar_ms"] = telvarMs;
        state.counters["mpv_ms"] = mpvMs;
        state.counters["telvar_over_mpv"] = mpvMs > 0 ? telvarMs / mpvMs : 0;
    }
}
BENCHMARK(BM_firstPicture)->Name("first_picture_1080p/controller_vs_bare_mpv")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    return runGuiBenchmarks(argc, argv);
}
