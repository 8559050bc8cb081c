#pragma once

#include <QGuiApplication>

#include <benchmark/benchmark.h>

// The rest of main() for a benchmark that needs a GUI application object, once the caller
// has chosen its platform or graphics interface.
inline int runGuiBenchmarks(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
