// Parsing a large playlist: 100,000 entries (about 20 MB) with the attributes real provider
// exports carry, mostly live channels with movies and episodes mixed in. Reports the peak
// resident memory reached while parsing.
#include "generated.h"
#include "platform/platform.h"
#include "sources/providers/m3uparser.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QString>

namespace {

// The playlist source's path: the downloaded bytes, read in pieces on several threads.
void BM_ParseM3u(benchmark::State &state)
{
    const QByteArray bytes = generated::playlist(int(state.range(0)));
    state.counters["MB"] = double(bytes.size()) / 1048576.0;
    const qint64 before = platform::residentMemoryBytes();
    qint64 peak = before;
    for (auto _ : state) {
        const M3uParseResult r = parseM3u(bytes);
        peak = std::max(peak, platform::residentMemoryBytes());
        benchmark::DoNotOptimize(r.channels.size());
    }
    state.counters["peakRssMB"] = double(peak) / 1048576.0;
    state.counters["addedRssMB"] = double(peak - before) / 1048576.0;
}
BENCHMARK(BM_ParseM3u)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One thread over text that is decoded already.
void BM_ParseM3uOneThread(benchmark::State &state)
{
    const QByteArray bytes = generated::playlist(int(state.range(0)));
    state.counters["MB"] = double(bytes.size()) / 1048576.0;
    const qint64 before = platform::residentMemoryBytes();
    qint64 peak = before;
    for (auto _ : state) {
        const M3uParseResult r = parseM3u(QString::fromUtf8(bytes));
        peak = std::max(peak, platform::residentMemoryBytes());
        benchmark::DoNotOptimize(r.channels.size());
    }
    state.counters["peakRssMB"] = double(peak) / 1048576.0;
    state.counters["addedRssMB"] = double(peak - before) / 1048576.0;
}
BENCHMARK(BM_ParseM3uOneThread)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
