// The multiview page with four 720p tiles for 30 s: libmpv players rendering into the page's
// video surfaces, fed by loopback TS streams, in a 1280x720 window (run under Xvfb; Mesa
// draws). Figures: dropped and late frames per tile, the interval between the window's frames,
// and the longest slice of the UI thread while the four play.

#include "core/clock.h"
#include "core/futures.h"
#include "l10n/localecontroller.h"
#include "l10n/uitexts.h"
#include "live/screens/multiviewscreen.h"
#include "playback/playercontroller.h"
#include "playback/playerenvironment.h"
#include "../tests/playback/testmedia.h"
#include "shell/focus/focusenvironment.h"
#include "support/httpserver.h"
#include "support/playersupport.h"
#include "support/settingsrig.h"
#include "uigap.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <vector>

namespace {
// Answers every content request at once with an empty optional, so no source is ever chosen
// through this port and the tiles play only the sources passed to the screen.
class NoContent : public MultiviewContentPort
{
public:
    QFuture<std::optional<MultiviewSource>> chooseContent() override
    {
        return readyFuture(std::optional<MultiviewSource>{});
    }
};

// The app's tile players, remembered so that their frame counts can be read.
class WatchedFactory : public TilePlayerFactory
{
public:
    explicit WatchedFactory(const PlayerEnvironment &env) : m_real(env) {}
    // Builds the player with the real factory and keeps a raw pointer to it before handing
    // ownership back; the QPointer turns null once that player is destroyed, so a later reading
    // never touches a dead player.
    std::unique_ptr<TilePlayer> make(bool live, bool small) override
    {
        auto player = m_real.make(live, small);
        made.append(player.get());
        return player;
    }
    // Every player made, in order of creation; frameCount reads them in this order, so its before
    // and after vectors line up index by index as long as no player is added between the readings.
    QList<QPointer<TilePlayer>> made;

private:
    ControllerTilePlayerFactory m_real;
};
} // namespace

static void BM_multiviewFourTiles720p(benchmark::State &state)
{
    // Only the X platform is accepted: the tiles need a real window surface to render into.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display (run under scripts/with-xvfb)");
        return;
    }
    TestMedia media;
    // A 40 s 720p H.264 TS stream; an empty path means the stream could not be made.
    const QString file = media.h264Ts(40, QStringLiteral("1280x720"));
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    // The whole file is held in memory and served under four routes, so each tile gets its own URL
    // with the same bytes.
    const QByteArray bytes = f.readAll();
    HttpServerFixture server;
    server.start();
    for (int i = 1; i <= 4; ++i)
        server.addRoute("GET", QStringLiteral("/live/%1.ts").arg(i), HttpServerFixture::Response(200, bytes, "video/mp2t"));

    // Services, settings, screen, engine and window are all built anew in each iteration and torn
    // down at its end.
    for (auto _ : state) {
        PlayerServices playerServices;
        PlayerEnvironment env = playerServices.environment();
        env.audioOutput = QStringLiteral("null"); // no sound device here
        SettingsRig settings;
        settings.load();
        // Manual tile count of 4, matching the four sources built below.
        settings.changePlayback([](PlaybackSettings &p) { p.multiviewManual = 4; });
        WatchedFactory players(env);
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
        // Handed back as null at the end of the iteration, before the window goes out of scope.
        FocusEnvironment::instance()->setWindow(&window);
        window.resize(1280, 720);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Live/screens/qml/MultiviewPage.qml")));
        // The page gets the screen as an initial property; the unique_ptr owns the page and is
        // reset explicitly during teardown.
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(&screen)}}));
        auto *page = qobject_cast<QQuickItem *>(made.get());
        if (!page) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        page->setParentItem(window.contentItem());
        // Parented into the window's content item and sized to it, so the page fills the 1280x720
        // window.
        page->setSize(window.size());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("window not exposed");
            return;
        }
        screen.open();
        // Waits up to 60 s until all four tiles report running; a single tile stuck in another
        // state fails the whole run.
        const bool running = QTest::qWaitFor([&] {
            for (int i = 0; i < 4; ++i)
                if (screen.stateAt(i) != TileState::running)
                    return false;
            return true;
        }, 60000);
        if (!running) {
            state.SkipWithError("the four tiles did not all start");
            // The screen is disposed before the early return so its players are shut down.
            screen.dispose();
            return;
        }
        QTest::qWait(1000); // past the first pictures

        // Reads one libmpv counter from each surviving player; a player without a controller is
        // skipped, and a missing value counts as 0.
        const auto frameCount = [&](const char *property) {
            std::vector<double> counts;
            for (const auto &p : players.made)
                if (p && p->controller())
                    counts.push_back(p->controller()->readProperty(property).value_or("0").toDouble());
            return counts;
        };
        // Baselines, so that the figures cover only the 30 s window and not the start-up.
        const std::vector<double> dropsBefore = frameCount("frame-drop-count");
        const std::vector<double> lateBefore = frameCount("vo-delayed-frame-count");

        // The connection is direct, so the slot may run on the scene graph's render thread while
        // the UI thread reads the vector afterwards; the lock guards both sides.
        QMutex lock;
        std::vector<double> intervals;
        QElapsedTimer sinceFrame;
        // Started before the connection, so the first recorded interval runs from here and not
        // from a frame; it is dropped below.
        sinceFrame.start();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            QMutexLocker hold(&lock);
            intervals.push_back(double(sinceFrame.nsecsElapsed()) / 1e6);
            sinceFrame.restart();
        }, Qt::DirectConnection);
        UiGapMeter gap;
        gap.start();
        QTest::qWait(30000);
        gap.stop();
        // Disconnected before the readings so no interval is added while the vector is sorted.
        QObject::disconnect(&window, &QQuickWindow::frameSwapped, &window, nullptr);

        const std::vector<double> dropsAfter = frameCount("frame-drop-count");
        const std::vector<double> lateAfter = frameCount("vo-delayed-frame-count");
        double drops = 0, late = 0, worstDrops = 0;
        // Bounded by both sizes, in case a player vanished between the readings.
        for (size_t i = 0; i < dropsAfter.size() && i < dropsBefore.size(); ++i) {
            drops += dropsAfter[i] - dropsBefore[i];
            worstDrops = std::max(worstDrops, dropsAfter[i] - dropsBefore[i]);
        }
        for (size_t i = 0; i < lateAfter.size() && i < lateBefore.size(); ++i)
            late += lateAfter[i] - lateBefore[i];
        // At least 1 so that no tiles gives 0 rather than a division by zero; for example 4 tiles
        // with 12 drops in total give 3 per tile.
        const double tiles = double(std::max<size_t>(1, dropsAfter.size()));
        state.counters["tiles"] = double(dropsAfter.size());
        state.counters["dropped_per_tile_30s"] = drops / tiles;
        state.counters["dropped_worst_tile_30s"] = worstDrops;
        state.counters["late_per_tile_30s"] = late / tiles;
        {
            QMutexLocker hold(&lock);
            if (intervals.size() > 1) {
                intervals.erase(intervals.begin()); // from the start of the meter, not a frame
                std::sort(intervals.begin(), intervals.end());
                state.counters["frames_30s"] = double(intervals.size());
                // Index size/2 picks the upper middle for an even count, for example the 451st of
                // 900 sorted intervals.
                state.counters["frame_p50_ms"] = intervals[intervals.size() / 2];
                // For 900 intervals the index is 855; the min keeps the index in range for very
                // short lists.
                state.counters["frame_p95_ms"] = intervals[std::min(intervals.size() - 1, intervals.size() * 95 / 100)];
                state.counters["frame_max_ms"] = intervals.back();
            }
        }
        state.counters["ms_longest_ui_slice"] = gap.longestMs();
        state.counters["ms_busiest_ui_slice_cpu"] = gap.busiestMs();
        // Screen disposed, then page destroyed, then focus window cleared; the final wait lets
        // queued events run before the next iteration or exit.
        screen.dispose();
        made.reset();
        FocusEnvironment::instance()->setWindow(nullptr);
        QTest::qWait(500);
    }
}
// One iteration, since a single run already takes over 30 s of playback.
BENCHMARK(BM_multiviewFourTiles720p)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv)
{
    // QGuiApplication resets the locale from the environment on Unix, so the numeric locale is set
    // to "C" again after it, as libmpv requires.
    std::setlocale(LC_NUMERIC, "C"); // as the start-up does, for libmpv
    // The graphics API must be chosen before any window is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    UiTexts::registerQmlSingleton();
    // The texts singleton and the English language are in place before any page is loaded.
    LocaleController::instance().applyAppLanguage(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
