// Frame time of six animated glass panels on a 1920 x 1080 window, with and without the
// backdrop blur (the sheen repaints each rim every frame; the blur re-renders each capture).

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <chrono>
#include "guimain.h"

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

static void BM_sixGlassPanels(benchmark::State &state)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1920, 1080);
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(BENCH_QML_DIR "/GlassWall.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    // range(0) comes from Arg(0) and Arg(1), so the first run has blur off and the second has it
    // on.
    root->setProperty("blur", state.range(0) != 0);
    root->setParentItem(window.contentItem());
    window.show();
    QSignalSpy spy(&window, &QQuickWindow::frameSwapped);
    // Requests an update and spins the event loop until frameSwapped has fired once more than
    // before. It returns false if 5 s pass without a new frame.
    auto frame = [&] {
        const qsizetype seen = spy.count();
        window.update();
        while (spy.count() == seen)
            if (!spy.wait(5000))
                return false;
        return true;
    };
    // Ten warm-up frames are drawn outside timing, so the cost of the first frames is not
    // measured; their results are ignored.
    for (int i = 0; i < 10; ++i)
        frame();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!frame()) {
            state.SkipWithError("no frame");
            break;
        }
        // With UseManualTime only the update-to-swap wait is reported, not the loop bookkeeping.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    delete root;
}
// Each blur setting runs exactly 120 frames, reported in milliseconds.
BENCHMARK(BM_sixGlassPanels)->Arg(0)->Arg(1)->ArgName("blur")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
