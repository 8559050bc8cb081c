#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// main() of a benchmark that needs only a core application object (event loop, timers,
// sockets), no window.
inline int runCoreBenchmarks(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
