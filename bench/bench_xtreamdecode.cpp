// Decoding big provider lists into records, next to QJsonDocument::fromJson alone on the
// same bytes, and the longest stall of the main thread while the decode runs in the background.
#include "platform/platform.h"
#include "sources/providers/xtreamdecoders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

namespace {

QByteArray movies(int n)
{
    QByteArray out = "[";
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        out += QStringLiteral(R"J({"num":%1,"name":"Movie number %1 with a longer title (19%2)","stream_type":"movie","stream_id":%3,"stream_icon":"https://image.tmdb.org/t/p/w600_and_h900_bestv2/abcdefghijklmnopqrstuvwxyz%1.jpg","rating":"%4","rating_5based":3.4,"added":"17%5","is_adult":"0","category_id":"%6","container_extension":"mkv","custom_sid":"","direct_source":"","tmdb":"%3","plot":"A plot of some length that providers send along with the movie list for every entry."})J")
                   .arg(i).arg(50 + i % 50).arg(100000 + i).arg(5 + i % 5).arg(10000000 + i).arg(i % 40).toUtf8();
    }
    out += ']';
    return out;
}

QByteArray channels(int n)
{
    QByteArray out = "[";
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        out += QStringLiteral(R"J({"num":%1,"name":"DE: Channel %1 FHD","stream_type":"live","stream_id":%2,"stream_icon":"http://logos.example.net/images/channel_logo_%1_large.png","epg_channel_id":"channel%1.de","added":"1527267703","category_id":"%3","custom_sid":"","tv_archive":%4,"direct_source":"","tv_archive_duration":"%5","thumbnail":"","is_adult":"0"})J")
                   .arg(i).arg(200000 + i).arg(i % 60).arg(i % 2).arg(i % 2 ? 7 : 0).toUtf8();
    }
    out += ']';
    return out;
}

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
    static const CatalogueParseJob j = jobFor(movies(100000));
    return j;
}
const CatalogueParseJob &channelJob()
{
    static const CatalogueParseJob j = jobFor(channels(50000));
    return j;
}

void report(benchmark::State &state, const CatalogueParseJob &job, qint64 rssBefore)
{
    state.counters["MB_json"] = double(job.rawText.size()) / 1048576.0;
    state.counters["MB_rss_growth"] = double(platform::residentMemoryBytes() - rssBefore) / 1048576.0;
}

template <const CatalogueParseJob &(*J)()>
void rawParse(benchmark::State &state)
{
    const CatalogueParseJob &job = J();
    const qint64 before = platform::residentMemoryBytes();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(job.rawText);
        benchmark::DoNotOptimize(doc);
    }
    report(state, job, before);
}

void decodeMovies(benchmark::State &state)
{
    const qint64 before = platform::residentMemoryBytes();
    for (auto _ : state) {
        auto d = decodeXtreamMovies(movieJob());
        benchmark::DoNotOptimize(d);
    }
    report(state, movieJob(), before);
}

void decodeChannels(benchmark::State &state)
{
    const qint64 before = platform::residentMemoryBytes();
    for (auto _ : state) {
        auto d = decodeXtreamChannels(channelJob());
        benchmark::DoNotOptimize(d);
    }
    report(state, channelJob(), before);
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

BENCHMARK(rawParse<movieJob>)->Name("movies_100k/fromJson_only")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decodeMovies)->Name("movies_100k/decodeXtreamMovies")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(stallMovies)->Name("movies_100k/main_thread_stall")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(rawParse<channelJob>)->Name("channels_50k/fromJson_only")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decodeChannels)->Name("channels_50k/decodeXtreamChannels")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(stallChannels)->Name("channels_50k/main_thread_stall")->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
