#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The entry point of a benchmark that needs Qt: signals queued to the next
// event-loop turn, QObject contexts...
#define QT_BENCHMARK_MAIN()                    \
  int main(int argc, char** argv) {            \
    QCoreApplication app(argc, argv);          \
    benchmark::Initialize(&argc, argv);        \
    benchmark::RunSpecifiedBenchmarks();       \
    benchmark::Shutdown();                     \
    return 0;                                  \
  }
