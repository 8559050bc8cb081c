// Holding an arrow key on the TV guide with 2,000 channels of 20 programmes each (offscreen,
// 1280 x 720): every step is a key repeat 45 ms after the previous one on the test clock, the
// guide's focus move, the views following it and one rendered frame. The programmes come
// from the guide stock, as after a restart, so no request is made. Down runs through the
// rows; Right and Left along them. Reports the frame time of a step.

#include "l10n/uitexts.h"
#include "live/epgcache.h"
#include "live/epgstock.h"
#include "live/screens/livetvscreen.h"
#include "live/screens/tvguide.h"
#include "sources/lines/activeline.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/providerrequestcap.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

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
Q_IMPORT_QML_PLUGIN(Telvar_LivePlugin)

namespace {
class StockLine : public ActiveLine
{
public:
    QString accessKey() const override { return QStringLiteral("c").repeated(64); }
    SourceConnection connection() const override
    {
        SourceConnection c;
        c.server = QStringLiteral("http://127.0.0.1:9");
        return c;
    }
};

class NoPlayer : public LiveFullScreenPort
{
public:
    void open(LivePlayerArgs, PreviewController *) override {}
};
} // namespace

static void BM_holdKeyThroughGuide(benchmark::State &state)
{
    constexpr int kChannels = 2000;
    constexpr int kProgrammes = 20;
    const int key = int(state.range(0));
    static const bool texts = (UiTexts::registerQmlSingleton(), true);
    Q_UNUSED(texts);
    TestClock clock;
    TempDataDir dir;
    StockLine line;
    HostFailover failover(&clock);
    ProviderRequestCap cap(QString(), &clock);
    EpgStock stock(dir.path(), line, &clock);
    EpgCache epg(line, stock, CatalogueSources{&clock, &failover, &cap});
    const QFuture<void> loaded = stock.ready();
    QTest::qWaitFor([&] { return loaded.isFinished(); }, 10000);
    // 20 programmes of 80 minutes from two hours ago: the 27-hour window is filled.
    const qint64 now = clock.nowMs();
    QList<Channel> channels;
    for (int id = 1; id <= kChannels; ++id) {
        QList<Programme> list;
        for (int k = 0; k < kProgrammes; ++k)
            list << Programme{QStringLiteral("Programme %1 of channel %2").arg(k).arg(id),
                              now - 7200000 + k * 80 * 60000LL, now - 7200000 + (k + 1) * 80 * 60000LL, std::nullopt};
        stock.put(id, list);
        Channel c;
        c.id = id;
        c.name = QStringLiteral("Channel %1").arg(id);
        channels << c;
    }
    const QFuture<void> saved = stock.save(); // written once before the steps, not during them
    QTest::qWaitFor([&] { return saved.isFinished(); }, 30000);
    NoPlayer player;
    TvGuide guide(channels, std::nullopt, epg, clock, &player, nullptr);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    window.requestActivate();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Live/screens/qml/TvGuidePage.qml")));
    auto *root = qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("guide"), QVariant::fromValue(&guide)}}));
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    root->setParentItem(window.contentItem());
    root->setSize(window.size());
    root->forceActiveFocus();
    QSignalSpy spy(&window, &QQuickWindow::frameSwapped);
    if (!QTest::qWaitFor([&] { return guide.rowState(0) == TvGuide::Ready; }, 10000)) {
        state.SkipWithError("the rows did not load");
        delete root;
        return;
    }
    for (int i = 0; i < 5; ++i)
        nextFrame(window, spy);

    using SteadyClock = std::chrono::steady_clock;
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        clock.advance(45);
        // Along a row: 19 steps right, 19 back, and so on.
        int k = key;
        if (key == Qt::Key_Right && (step++ / 19) % 2 == 1)
            k = Qt::Key_Left;
        const auto keyTime = SteadyClock::now();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), true);
        QGuiApplication::sendEvent(&window, &press);
        if (!nextFrame(window, spy)) {
            state.SkipWithError("no frame");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - keyTime).count();
        frames.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (!frames.empty()) {
        std::sort(frames.begin(), frames.end());
        state.counters["frame_p50_ms"] = frames[frames.size() / 2];
        state.counters["frame_p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
        state.counters["frame_max_ms"] = frames.back();
    }
    state.counters["focus_row"] = guide.focusRow();
    state.counters["rows_with_cells"] = [&] {
        int n = 0;
        for (int r = 0; r < guide.rowCount(); ++r)
            n += guide.rowState(r) == TvGuide::Ready;
        return n;
    }();
    delete root;
}
// Down through all 2,000 rows (1,999 steps reach the last); Right and Left along the rows.
BENCHMARK(BM_holdKeyThroughGuide)->Arg(Qt::Key_Down)->UseManualTime()->Iterations(1999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_holdKeyThroughGuide)->Arg(Qt::Key_Right)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runGuiBenchmarks(argc, argv);
}
