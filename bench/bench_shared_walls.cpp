// The partition walls of a laser level at the bounds (200 rooms; 100 or 1000 corners
// each, or 50 rooms of 1000), counted from the stored outlines as the plan screen does
// on its worker thread (read, then compared), interleaved with a plain pass over the
// same corners (the floor: their perimeter summed). read_ms: the reading's share.
#include <QLineF>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "features/metre_laser/metre_repository.h"
#include "interleaved.h"

namespace {

// Rooms side by side on a grid, each wall cut into corners / 4 measured stretches, the
// corners off by up to 5 cm: as stored.
QStringList storedLevel(int rooms, int corners) {
  QRandomGenerator rng(3);
  const int columns = 20;
  QStringList out;
  for (int i = 0; i < rooms; ++i) {
    const double x = i % columns * 3.5, y = i / columns * 4.0;
    const QPointF ends[4] = {{x, y}, {x + 3.5, y}, {x + 3.5, y + 4.0}, {x, y + 4.0}};
    MetreVertices room;
    const int cuts = corners / 4;
    for (int k = 0; k < 4; ++k)
      for (int s = 0; s < cuts; ++s) {
        const double x = rng.generateDouble() * 0.1 - 0.05;
        room << ends[k] + (ends[(k + 1) % 4] - ends[k]) * (double(s) / cuts) +
                    QPointF(x, rng.generateDouble() * 0.1 - 0.05);
      }
    out << MetreRepository::encodeVertices(room);
  }
  return out;
}

void BM_SharedWalls(benchmark::State& state) {
  const int rooms = int(state.range(0)), corners = int(state.range(1));
  const QStringList stored = storedLevel(rooms, corners);
  const QList<MetreVertices> polygons = decodeOutlines(stored);
  Interleaved timing;
  qint64 walls = 0;
  std::vector<double> reads;
  for (auto _ : state) {
    QList<MetreVertices> outlines;
    const double reading = Interleaved::time([&] { outlines = decodeOutlines(stored); });
    const double subject = reading + Interleaved::time([&] { walls = computeSharedWalls(outlines); });
    reads.push_back(reading);
    double perimeter = 0;
    const double floor = Interleaved::time([&] {
      for (const MetreVertices& p : polygons)
        for (qsizetype a = 0; a < p.size(); ++a) perimeter += QLineF(p[a], p[(a + 1) % p.size()]).length();
    });
    benchmark::DoNotOptimize(perimeter);
    timing.add(subject, floor);
    state.SetIterationTime(subject / 1e3);
  }
  timing.report(state, "perimeter");
  std::sort(reads.begin(), reads.end());
  if (!reads.empty()) state.counters["read_ms"] = reads[reads.size() / 2];
  state.counters["shared_walls"] = double(walls);
}
BENCHMARK(BM_SharedWalls)
    ->Args({200, 100})
    ->Args({50, 1000})
    ->Args({200, 1000})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
