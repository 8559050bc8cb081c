/*
 * Measures each memory case in a child process. The parent benchmark starts its own executable
 * with --peak=<name>; the child runs only that case, prints three numbers and exits, and the
 * parent turns those numbers into counters. runBenchmarksWithPeakCases has to be main's entry so
 * that a child leaves before Google Benchmark starts.
 */
#include "peak.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace bench {

// Returns nullopt when no --peak= argument is present, and otherwise an exit code: 2 for an
// unknown case, 3 when the peak cannot be reset, 1 when the work yields no items, 0 on success.
// Only the first --peak= argument counts.
std::optional<int> runPeakCase(int argc, char **argv, const std::map<std::string, PeakCase> &cases)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--peak=", 7) != 0)
            continue;
        const auto it = cases.find(argv[i] + 7);
        if (it == cases.end())
            return 2;
        // The input is prepared before the start reading and the peak reset, so building it is not
        // counted in the peak.
        it->second.prepare();
        const long long start = platform::residentMemoryBytes();
        if (!platform::resetPeakResidentMemory())
            return 3;
        const long long items = it->second.work();
        // The order is peak, start, items, and the parent reads them by that position.
        std::printf("%lld %lld %lld\n", platform::peakResidentMemoryBytes(), start, items);
        std::fflush(stdout);
        return items > 0 ? 0 : 1;
    }
    return std::nullopt;
}

int runBenchmarksWithPeakCases(int argc, char **argv, const std::map<std::string, PeakCase> &cases)
{
    QCoreApplication app(argc, argv);
    if (const auto code = runPeakCase(argc, argv, cases))
        return *code;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

void peakInFreshProcess(benchmark::State &state, const std::string &name)
{
    QList<double> values;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak=") + QString::fromStdString(name)});
        // The child gets up to 600000 ms, ten minutes.
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed (or this platform cannot set the peak back)");
            return;
        }
        values.clear();
        // The figures kept are those from the last iteration.
        for (const QByteArray &part : child.readAllStandardOutput().trimmed().split(' '))
            values << part.toDouble();
    }
    if (values.size() < 3) {
        state.SkipWithError("the measuring process gave no figures");
        return;
    }
    // The peak above the starting resident size, in MiB.
    state.counters["MB_peak_over_start"] = (values[0] - values[1]) / 1048576.0;
    state.counters["MB_start_rss"] = values[1] / 1048576.0;
}

} // namespace bench
