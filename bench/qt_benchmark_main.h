#pragma once

#include <QApplication>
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

// The same for a benchmark that paints widgets: offscreen unless a platform is set.
#define QT_WIDGETS_BENCHMARK_MAIN()                                                          \
  int main(int argc, char** argv) {                                                         \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication app(argc, argv);                                                           \
    benchmark::Initialize(&argc, argv);                                                     \
    benchmark::RunSpecifiedBenchmarks();                                                    \
    benchmark::Shutdown();                                                                  \
    return 0;                                                                               \
  }
