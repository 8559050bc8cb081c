// Reading a large playlist: 100,000 entries (about 22 MB) with the attributes real provider
// exports carry, mostly live channels with movies and episodes mixed in, next to the floor:
// decoding the same bytes as UTF-8 alone. The peak resident memory is that of the parse
// itself, in a fresh process with the high-water mark set back just before it (bench/peak.h).
#include "generated.h"
#include "peak.h"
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

const std::map<std::string, bench::PeakCase> &peakCases()
{
    static const std::map<std::string, bench::PeakCase> cases{
        {"utf8", {[] { playlist(); }, [] { return (long long)QString::fromUtf8(playlist()).size(); }}},
        {"parse", {[] { playlist(); }, [] { return (long long)parseM3u(playlist()).channels.size(); }}},
    };
    return cases;
}

// The floor: the bytes decoded as UTF-8 and nothing else.
void BM_DecodeUtf8(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(playlist()).size());
    state.counters["MB"] = double(playlist().size()) / 1048576.0;
}
BENCHMARK(BM_DecodeUtf8)->Name("m3u_100k/utf8_decode_only")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The playlist source's path: the downloaded bytes, read in pieces on several threads.
void BM_ParseM3u(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseM3u(playlist()).channels.size());
    state.counters["MB"] = double(playlist().size()) / 1048576.0;
}
BENCHMARK(BM_ParseM3u)->Name("m3u_100k/parseM3u")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One thread over text that is decoded already.
void BM_ParseM3uOneThread(benchmark::State &state)
{
    const QString text = QString::fromUtf8(playlist());
    for (auto _ : state)
        benchmark::DoNotOptimize(parseM3u(text).channels.size());
}
BENCHMARK(BM_ParseM3uOneThread)->Name("m3u_100k/parseM3u_one_thread_decoded")->Unit(benchmark::kMillisecond)->MinTime(2.0);

void peak(benchmark::State &state, const char *name)
{
    bench::peakInFreshProcess(state, name);
}
BENCHMARK_CAPTURE(peak, utf8, "utf8")->Name("m3u_100k/peak_utf8_decode_only")->Iterations(1);
BENCHMARK_CAPTURE(peak, parse, "parse")->Name("m3u_100k/peak_parseM3u")->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarksWithPeakCases(argc, argv, peakCases());
}
