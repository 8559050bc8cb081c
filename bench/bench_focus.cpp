// Holding Down in a grid of 2,000 poster tiles: each step is a key repeat 45 ms after the
// previous one (on the test clock, so no sleeping), the navigator's move, the scope's scroll
// and slide, and one rendered frame. The time of a step is from the key to the frame.

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include "framewait.h"
#include "guimain.h"

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

static QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *c : children)
        if (QQuickItem *found = findItem(c, name))
            return found;
    return nullptr;
}

static void BM_holdDownThroughPosters(benchmark::State &state)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    window.requestActivate();
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(BENCH_QML_DIR "/Posters.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    root->setParentItem(window.contentItem());
    QSignalSpy spy(&window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < 5; ++i)
        nextFrame(window, spy);
    findItem(root, QStringLiteral("poster1"))->forceActiveFocus();

    using Clock = std::chrono::steady_clock;
    std::vector<double> frames;
    int steps = 0;
    for (auto _ : state) {
        // One held-key step: the repeat, then frames for the 45 ms until the next repeat.
        const auto keyTime = Clock::now();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QGuiApplication::sendEvent(&window, &down);
        ++steps;
        while (Clock::now() - keyTime < std::chrono::milliseconds(45)) {
            const auto start = Clock::now();
            if (!nextFrame(window, spy)) {
                state.SkipWithError("no frame");
                break;
            }
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - keyTime).count());
    }
    if (!frames.empty()) {
        std::sort(frames.begin(), frames.end());
        state.counters["frames"] = double(frames.size());
        state.counters["frame_p50_ms"] = frames[frames.size() / 2];
        state.counters["frame_p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
        state.counters["frame_max_ms"] = frames.back();
    }
    QQuickItem *focused = window.activeFocusItem();
    state.SetLabel("focus on " + (focused ? focused->objectName().toStdString() : std::string("none")));
    delete root;
}
// 333 steps of one row (6 tiles) pass through all 2,000 tiles.
BENCHMARK(BM_holdDownThroughPosters)->UseManualTime()->Iterations(333)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runGuiBenchmarks(argc, argv);
}
