// Reading a large playlist: 100,000 entries (about 22 MB) with the attributes real provider
// exports carry, mostly live channels with movies and episodes mixed in, next to the floor:
// decoding the same bytes as UTF-8 alone. The peak resident memory is that of the parse
// itself: the high-water mark is set back just before it starts.
#include "generated.h"
#include "platform/platform.h"
#include "sources/providers/m3uparser.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

const QByteArray &playlist()
{
    static const QByteArray bytes = generated::playlist(100000);
    return bytes;
}

// MB_peak_over_start: how far the process's peak during the work lay above the resident
// memory just before it (with the input made already).
template <typename F>
void withPeak(benchmark::State &state, F work)
{
    state.counters["MB"] = double(playlist().size()) / 1048576.0;
    double worst = 0;
    for (auto _ : state) {
        const qint64 start = platform::residentMemoryBytes();
        const bool reset = platform::resetPeakResidentMemory();
        work();
        if (reset)
            worst = std::max(worst, double(platform::peakResidentMemoryBytes() - start) / 1048576.0);
    }
    if (worst > 0)
        state.counters["MB_peak_over_start"] = worst;
}

// The floor: the bytes decoded as UTF-8 and nothing else.
void BM_DecodeUtf8(benchmark::State &state)
{
    withPeak(state, [] { benchmark::DoNotOptimize(QString::fromUtf8(playlist()).size()); });
}
BENCHMARK(BM_DecodeUtf8)->Name("m3u_100k/utf8_decode_only")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The playlist source's path: the downloaded bytes, read in pieces on several threads.
void BM_ParseM3u(benchmark::State &state)
{
    withPeak(state, [] { benchmark::DoNotOptimize(parseM3u(playlist()).channels.size()); });
}
BENCHMARK(BM_ParseM3u)->Name("m3u_100k/parseM3u")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One thread over text that is decoded already.
void BM_ParseM3uOneThread(benchmark::State &state)
{
    const QString text = QString::fromUtf8(playlist());
    withPeak(state, [&] { benchmark::DoNotOptimize(parseM3u(text).channels.size()); });
}
BENCHMARK(BM_ParseM3uOneThread)->Name("m3u_100k/parseM3u_one_thread_decoded")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
