// Decoding big provider lists into records, next to QJsonDocument::fromJson alone on the
// same bytes, and the longest stall of the main thread while the decode runs in the background.
// Peak memory is measured in a fresh process per case (bench/peak.h), so the high-water mark
// belongs to that one piece of work alone.
#include "generated.h"
#include "peak.h"
#include "platform/platform.h"
#include "sources/providers/xtreamdecoders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

CatalogueParseJob jobFor(QByteArray raw)
{
    CatalogueParseJob j;
    j.rawText = std::move(raw);
    j.server = QStringLiteral("http://provider.example:8080");
    j.user = QStringLiteral("user");
    j.password = QStringLiteral("pass");
    return j;
}

const CatalogueParseJob &movieJob()
{
    static const CatalogueParseJob j = jobFor(generated::movieList(100000));
    return j;
}
const CatalogueParseJob &channelJob()
{
    static const CatalogueParseJob j = jobFor(generated::channelList(50000));
    return j;
}

void report(benchmark::State &state, const CatalogueParseJob &job)
{
    state.counters["MB_json"] = double(job.rawText.size()) / 1048576.0;
}

template <const CatalogueParseJob &(*J)()>
void rawParse(benchmark::State &state)
{
    const CatalogueParseJob &job = J();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(job.rawText);
        benchmark::DoNotOptimize(doc);
    }
    report(state, job);
}

void decodeMovies(benchmark::State &state)
{
    for (auto _ : state) {
        auto d = decodeXtreamMovies(movieJob());
        benchmark::DoNotOptimize(d);
    }
    report(state, movieJob());
}

void decodeChannels(benchmark::State &state)
{
    for (auto _ : state) {
        auto d = decodeXtreamChannels(channelJob());
        benchmark::DoNotOptimize(d);
    }
    report(state, channelJob());
}

// The peak of each piece of work alone, in a fresh process.
const std::map<std::string, bench::PeakCase> &peakCases()
{
    static const std::map<std::string, bench::PeakCase> cases{
        {"movies_fromJson", {[] { movieJob(); }, [] { return (long long)QJsonDocument::fromJson(movieJob().rawText).array().size(); }}},
        {"movies_decode", {[] { movieJob(); }, [] { return (long long)decodeXtreamMovies(movieJob()).items.size(); }}},
        {"channels_fromJson", {[] { channelJob(); }, [] { return (long long)QJsonDocument::fromJson(channelJob().rawText).array().size(); }}},
        {"channels_decode", {[] { channelJob(); }, [] { return (long long)decodeXtreamChannels(channelJob()).items.size(); }}},
    };
    return cases;
}

void peakRss(benchmark::State &state, const char *caseName)
{
    bench::peakInFreshProcess(state, caseName);
}

// The main thread keeps a 1 ms timer running while the decode runs in the background;
// the longest gap between two ticks is how long the interface would have stood still.
template <typename F>
void mainThreadStall(benchmark::State &state, F decode)
{
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed());
            gap.restart();
        });
        tick.start(1);
        auto future = QtConcurrent::run(decode);
        QFutureWatcher<int> w;
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // taking the result over is part of the main thread's share
        gap.restart();
        const int n = future.result();
        longest = std::max(longest, gap.nsecsElapsed());
        benchmark::DoNotOptimize(n);
        worst = std::max(worst, double(longest) / 1e6);
    }
    state.counters["max_main_stall_ms"] = worst;
}

void stallMovies(benchmark::State &state)
{
    mainThreadStall(state, [] { return int(decodeXtreamMovies(movieJob()).items.size()); });
}
void stallChannels(benchmark::State &state)
{
    mainThreadStall(state, [] { return int(decodeXtreamChannels(channelJob()).items.size()); });
}

} // namespace

BENCHMARK_CAPTURE(peakRss, movies_fromJson, "movies_fromJson")->Name("movies_100k/peak_rss_fromJson_only")->Iterations(1);
BENCHMARK_CAPTURE(peakRss, movies_decode, "movies_decode")->Name("movies_100k/peak_rss_decodeXtreamMovies")->Iterations(1);
BENCHMARK_CAPTURE(peakRss, channels_fromJson, "channels_fromJson")->Name("channels_50k/peak_rss_fromJson_only")->Iterations(1);
BENCHMARK_CAPTURE(peakRss, channels_decode, "channels_decode")->Name("channels_50k/peak_rss_decodeXtreamChannels")->Iterations(1);
BENCHMARK(rawParse<movieJob>)->Name("movies_100k/fromJson_only")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decodeMovies)->Name("movies_100k/decodeXtreamMovies")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(stallMovies)->Name("movies_100k/main_thread_stall")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(rawParse<channelJob>)->Name("channels_50k/fromJson_only")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decodeChannels)->Name("channels_50k/decodeXtreamChannels")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(stallChannels)->Name("channels_50k/main_thread_stall")->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    return bench::runBenchmarksWithPeakCases(argc, argv, peakCases());
}
