// Holding Down through 50,000 channels on the live TV page (offscreen): the line's list comes
// from the loopback server, each step is a key repeat 45 ms after the previous one on the
// test clock (so no sleeping), the navigator's move, the list's scroll and one rendered
// frame. Reports the frame time of a step and whether the focus reached the last row.

#include "l10n/uitexts.h"
#include "sources/lines/activeline.h"
#include "live/epgcache.h"
#include "live/epgstock.h"
#include "live/modelrig.h"
#include "live/screens/livetvscreen.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "support/httpserver.h"
#include "support/playersupport.h"
#include "support/quickitems.h"

#include "generated.h"
#include "framewait.h"
#include "guimain.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_LivePlugin)

namespace {
class NoFullScreen : public LiveFullScreenPort
{
public:
    void open(LivePlayerArgs, PreviewController *) override {}
};

class NoLine : public ActiveLine
{
public:
    QString accessKey() const override { return QStringLiteral("b").repeated(64); }
    // An empty connection is returned; the line's host is set through rig.settings instead.
    SourceConnection connection() const override { return {}; }
};
} // namespace

static void BM_holdDownThroughChannels(benchmark::State &state)
{
    constexpr int kChannels = 50000;
    // The comma expression runs the registration once per process, even though the benchmark
    // function can be entered more than once.
    static const bool texts = (UiTexts::registerQmlSingleton(), true);
    Q_UNUSED(texts);
    using Response = HttpServerFixture::Response;
    const QByteArray streams = generated::channelList(kChannels);
    const QByteArray categories = generated::channelCategories();
    HttpServerFixture server;
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    // Answers only the two actions the page asks for and returns 404 to anything else. Both bodies
    // are generated before the server starts.
    server.addRoute("GET", QStringLiteral("/player_api.php"), [&](const HttpServerFixture::Request &r) {
        const QString action = r.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("get_live_categories"))
            return Response::json(categories);
        if (action == QLatin1String("get_live_streams"))
            return Response::json(streams);
        return Response(404);
    });
    ModelRig rig;
    // Points the line at the loopback server, with that single host as its only host.
    rig.settings.changeLines([&](LineSettings &l) {
        l.host = server.baseUrl().toString();
        l.hosts = {l.host};
    });
    rig.profiles->list().setPreviewDefault(false);
    rig.settings.changeContent([](ContentSettings &c) { c.bundleChannels = false; });
    NoLine line;
    EpgStock stock(rig.settings.dir.path(), line, &rig.settings.clock);
    EpgCache epg(line, stock, CatalogueSources{&rig.settings.clock, &rig.failover, &rig.cap});
    NoFullScreen fullScreen;
    PlayerServices players;
    LiveScreenPorts ports(rig.services(), epg, players.environment(), &fullScreen);
    // The focus code reads the same clock the loop advances, so key-repeat timing follows the 45
    // ms steps rather than wall time.
    FocusEnvironment::instance()->setClock(&rig.settings.clock);
    FocusEnvironment::instance()->setTvMode(true);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    window.requestActivate();
    FocusEnvironment::instance()->setWindow(&window);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Live/screens/qml/LiveTvSectionPage.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    root->setParentItem(window.contentItem());
    root->setSize(window.size());
    root->setProperty("services", QVariant::fromValue(&ports));
    auto screen = [root] { return root->property("screen").value<LiveTvScreen *>(); };
    // A first start opens the line's first category; the walk goes through all channels.
    bool askedForAll = false;
    // Each poll moves the test clock 50 ms. Once the screen is Ready and no longer waiting for the
    // full list, it switches once to the category-less view, then waits until more than 25,000
    // rows exist, for up to 300 s.
    const bool loaded = QTest::qWaitFor(
        [&] {
            rig.settings.clock.advance(50);
            if (!screen() || screen()->loadState() != LiveTvScreen::Ready || screen()->waitingForFullList())
                return false;
            if (!askedForAll) {
                askedForAll = true;
                screen()->switchCategory(QVariant());
            }
            return screen()->rowCount() > kChannels / 2;
        },
        300000);
    if (!loaded) {
        // Reports the state, the full-list flag and the row count when the page loaded but the
        // list did not, to tell apart where loading stopped.
        const QByteArray why = screen() ? QStringLiteral("the list did not load (state %1, waiting for the full list %2, %3 rows)")
                                              .arg(int(screen()->loadState()))
                                              .arg(screen()->waitingForFullList())
                                              .arg(screen()->rowCount())
                                              .toUtf8()
                                        : QByteArrayLiteral("the page made no screen");
        state.SkipWithError(why.constData());
        // The root has a parent item but no QObject parent, so it is deleted by hand on every exit
        // path.
        delete root;
        return;
    }
    // The spy is created after loading, and five frames are drawn before timing, so the counting
    // starts from a settled window.
    QSignalSpy spy(&window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < 5; ++i)
        nextFrame(window, spy);
    // Focus is moved to the content area before a row is focused, so the Down keys go to the list
    // and not to the category bar.
    FocusRegistry::instance()->focusContent(QStringLiteral("live"));
    // The walk starts on the first row, as after Down from the category bar.
    if (QQuickItem *first = findItem(window.contentItem(), QStringLiteral("live-row-0"), ItemVisibility::VisibleOnly))
        first->forceActiveFocus();

    using Clock = std::chrono::steady_clock;
    std::vector<double> frames;
    for (auto _ : state) {
        rig.settings.clock.advance(45);
        const auto keyTime = Clock::now();
        // The final argument marks the event as auto-repeat, as a held key sends it.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QGuiApplication::sendEvent(&window, &down);
        if (!nextFrame(window, spy)) {
            state.SkipWithError("no frame");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - keyTime).count();
        frames.push_back(ms);
        // SetIterationTime takes seconds, while frames holds milliseconds.
        state.SetIterationTime(ms / 1000.0);
    }
    if (!frames.empty()) {
        // Sorting allows index-based percentiles. For 49,999 frames, p50 is index 24,999 and p95
        // is min(49,998, 47,499) = 47,499.
        std::sort(frames.begin(), frames.end());
        state.counters["frame_p50_ms"] = frames[frames.size() / 2];
        state.counters["frame_p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
        state.counters["frame_max_ms"] = frames.back();
    }
    QQuickItem *focused = window.activeFocusItem();
    const QString name = focused ? focused->objectName() : QStringLiteral("none");
    const int rows = screen()->rowCount();
    state.counters["rows"] = rows;
    // Reaching the end means the focused item's name matches the last row. With 50,000 rows, that
    // is "live-row-49999".
    state.counters["reached_end"] = name == QStringLiteral("live-row-%1").arg(rows - 1) ? 1 : 0;
    state.SetLabel("focus on " + name.toStdString());
    delete root;
    // The environment's window and clock point at locals that are about to be destroyed, so both
    // are cleared after the root is gone.
    FocusEnvironment::instance()->setWindow(nullptr);
    FocusEnvironment::instance()->setClock(nullptr);
}
// One step per row: 49,999 steps reach the last row of the list (the adult channels of the
// generated line are not in "All", so a few steps press on the last row).
BENCHMARK(BM_holdDownThroughChannels)->UseManualTime()->Iterations(49999)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The offscreen platform lets the run work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runGuiBenchmarks(argc, argv);
}
