#pragma once
// The peak resident memory of one piece of work, measured in a fresh process, so that
// nothing an earlier case allocated and the allocator kept lowers or raises the figure: the
// benchmark starts itself with --peak=<case>; the child makes the case's input, sets the
// high-water mark back, runs the work once and reports how far the peak lay above the
// resident memory just before it.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace bench {

struct PeakCase
{
    std::function<void()> prepare; // makes the input (not measured)
    std::function<long long()> work; // the measured work; how many items it made (0: failed)
};

// From main(): when the arguments name a case, runs it here and gives the exit code.
std::optional<int> runPeakCase(int argc, char **argv, const std::map<std::string, PeakCase> &cases);

// The whole main() of a benchmark with peak cases: the application object, then either the
// case the arguments name or every benchmark.
int runBenchmarksWithPeakCases(int argc, char **argv, const std::map<std::string, PeakCase> &cases);

// A benchmark's figures from a child running the case: MB_peak_over_start, and
// MB_start_rss (the child's resident memory with the input made).
void peakInFreshProcess(benchmark::State &state, const std::string &name);

} // namespace bench
