#pragma once

// A subject timed against its floor in the same run, one after the other at each
// iteration, so that both see the same load of a shared machine. Reported as
// counters: the two medians, their ratio and the load average meanwhile.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class Interleaved {
 public:
  // Runs one timed call; returns its milliseconds.
  static double time(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
  }

  void add(double subjectMs, double floorMs) {
    subject_.push_back(subjectMs);
    floor_.push_back(floorMs);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) loads_.push_back(load[0]);
  }

  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

  struct Medians {
    double subject, floor, ratio, load;
  };
  Medians medians() const {
    const double s = median(subject_);
    const double f = median(floor_);
    return {s, f, f > 0 ? s / f : 0, median(loads_)};
  }

  void report(benchmark::State& state, const char* floorName = "floor") const {
    const Medians m = medians();
    state.counters["median_ms"] = m.subject;
    state.counters[std::string(floorName) + "_ms"] = m.floor;
    state.counters["ratio"] = m.ratio;
    state.counters["load"] = m.load;
  }

 private:
  std::vector<double> subject_, floor_, loads_;
};

// The machine's load average over the last minute, for figures without a floor.
inline void reportLoad(benchmark::State& state) {
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
