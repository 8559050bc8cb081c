// Decoding big provider lists into records, next to QJsonDocument::fromJson alone on the
// same bytes, and the longest stall of the main thread while the decode runs in the background.
// Peak memory is measured in a fresh process per case (the benchmark starts itself with
// --peak-rss=<case>), so the high-water mark belongs to that one piece of work alone.
#include "generated.h"
#include "platform/platform.h"
#include "sources/providers/xtreamdecoders.h"

#include <QCoreApplication>
#include <QProcess>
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

// One case in this fresh process: the input is made first, then the work runs once with its
// result kept alive, and the process's high-water mark is read. Prints
// "<peak> <resident before the work> <peak before the work>" in bytes.
int peakRssCase(const QString &name)
{
    const bool forMovies = name.startsWith(QLatin1String("movies"));
    const CatalogueParseJob &job = forMovies ? movieJob() : channelJob();
    const qint64 before = platform::residentMemoryBytes();
    const qint64 peakBefore = platform::peakResidentMemoryBytes();
    qint64 items = 0;
    if (name.endsWith(QLatin1String("fromJson"))) {
        const QJsonDocument doc = QJsonDocument::fromJson(job.rawText);
        items = doc.array().size();
        std::printf("%lld %lld %lld %lld\n", qlonglong(platform::peakResidentMemoryBytes()), qlonglong(before),
                    qlonglong(peakBefore), qlonglong(items));
    } else if (forMovies) {
        const auto d = decodeXtreamMovies(job);
        items = d.items.size();
        std::printf("%lld %lld %lld %lld\n", qlonglong(platform::peakResidentMemoryBytes()), qlonglong(before),
                    qlonglong(peakBefore), qlonglong(items));
    } else {
        const auto d = decodeXtreamChannels(job);
        items = d.items.size();
        std::printf("%lld %lld %lld %lld\n", qlonglong(platform::peakResidentMemoryBytes()), qlonglong(before),
                    qlonglong(peakBefore), qlonglong(items));
    }
    std::fflush(stdout);
    return items > 0 ? 0 : 1;
}

// MB_peak_rss: the process's highest resident memory; MB_peak_over_input: how far that lies
// above the resident memory with the input already made (what the work itself needed at
// its peak); MB_input_rss: the resident memory before the work.
void peakRss(benchmark::State &state, const char *caseName)
{
    QList<double> values;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--peak-rss=") + QLatin1String(caseName)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        values.clear();
        for (const QByteArray &part : child.readAllStandardOutput().trimmed().split(' '))
            values << part.toDouble();
    }
    if (values.size() < 3) {
        state.SkipWithError("the measuring process gave no figures");
        return;
    }
    if (values[2] > values[1] + 8 * 1048576.0)
        state.SkipWithError("making the input raised the peak above the resident memory before the work");
    state.counters["MB_peak_rss"] = values[0] / 1048576.0;
    state.counters["MB_peak_over_input"] = (values[0] - values[1]) / 1048576.0;
    state.counters["MB_input_rss"] = values[1] / 1048576.0;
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
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--peak-rss=", 11) == 0)
            return peakRssCase(QString::fromLatin1(argv[i] + 11));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
