#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <ctime>

#include <algorithm>

// Processor time of the calling thread, in nanoseconds.
inline qint64 threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The longest time between two turns of the window's event loop while work runs, and
// how much of it the thread spent computing (the rest it waited for a processor).
class LoopWatch {
 public:
  LoopWatch() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    clock_.start();
    cpuAt_ = threadCpuNs();
    timer_.start();
  }
  void stop() {
    tick();
    timer_.stop();
  }
  double longestMs() const { return double(longest_) / 1e6; }
  double longestCpuMs() const { return double(longestCpu_) / 1e6; }
  double mostCpuMs() const { return double(mostCpu_) / 1e6; }

 private:
  void tick() {
    const qint64 cpu = threadCpuNs();
    const qint64 gap = clock_.nsecsElapsed();
    if (gap > longest_) {
      longest_ = gap;
      longestCpu_ = cpu - cpuAt_;
    }
    mostCpu_ = std::max(mostCpu_, cpu - cpuAt_);
    clock_.restart();
    cpuAt_ = cpu;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 cpuAt_ = 0;
  qint64 longest_ = 0;
  qint64 longestCpu_ = 0;
  qint64 mostCpu_ = 0;
};
