// The frame-timing path runs once for every frame the window shows: at 120 Hz its cost must
// stay far below the 8.3 ms of a frame, and it must allocate nothing.
#include "app/imagecache.h"
#include "diagnostics/diagnosticsports.h"
#include "diagnostics/frametimingwatch.h"
#include "diagnostics/livetexturejudge.h"
#include "diagnostics/memorywatch.h"
#include "diagnostics/performancelevel.h"
#include "diagnostics/quickframesource.h"
#include "diagnostics/watchdog.h"
#include "playback/playerregistry.h"
#include "support/settingsrig.h"
#include "guimain.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts every call of the global operator new in the process; relaxed ordering is enough because
// only the totals read before and after the timed loop are compared.
static std::atomic<long> g_allocations{0};

// Replaces the global allocation function, so any heap allocation made through new in the process,
// including inside Qt and both sinks, raises the counter; the default array forms also end here.
void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request is raised to one byte because malloc(0) may return null, which would
    // otherwise surface as bad_alloc.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// The sized delete is replaced as well, so memory freed that way also goes back to free() and
// matches the malloc above.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

class Display120 : public DisplayFrames
{
public:
    // A constant rate and an empty queue give every run the same display conditions.
    double refreshRateHz() const override { return 120; }
    int framesWaiting() const override { return 0; }
};

class NoMemoryMap : public PlatformMemory
{
public:
    QVariantMap memoryMap() override { return {}; }
};

} // namespace

static void BM_perFrame120Hz(benchmark::State &state)
{
    SettingsRig settings;
    settings.load();
    ImageCache images;
    Display120 display;
    PlayerRegistry players;
    NoMemoryMap memoryMap;
    LiveTextureJudge judge(*settings.store);
    PerformanceLevel level(*settings.store, &settings.clock, images);
    FrameTimingWatch watch(&settings.clock, level, images, display, players, judge);
    // Each lambda returns 100 on every call, so this input never varies between runs.
    MemoryWatch memory(*settings.store, &settings.clock, level, images, memoryMap, [] { return 100; });
    Watchdog watchdog(&settings.clock, display, watch, memory, *settings.store, [] { return 100; });
    watch.start();
    QuickFrameSource source;
    source.addSink(&watch);
    source.addSink(&watchdog);
    // The baseline is read after all setup, including start() and addSink(), so only allocations
    // made inside the timed loop are counted.
    const long before = g_allocations.load();
    for (auto _ : state)
        source.frameShown(); // both sinks, as the window's frameSwapped runs them
    const long allocations = g_allocations.load() - before;
    state.counters["allocations"] = double(allocations);
    state.counters["frames"] = double(watch.counters().frames);
    // A single allocation in any frame makes the difference non-zero and fails the run rather than
    // only reporting it.
    if (allocations != 0)
        state.SkipWithError("the per-frame path allocated");
}
BENCHMARK(BM_perFrame120Hz);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runGuiBenchmarks(argc, argv);
}
