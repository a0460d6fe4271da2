#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <algorithm>

// Processor time of the calling thread, in nanoseconds.
inline qint64 threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Time the calling thread spent ready to run but waiting for a processor, in nanoseconds
// (the second figure of /proc/thread-self/schedstat); 0 where the kernel does not say.
inline qint64 threadQueuedNs() {
  static thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  char text[96] = {};
  if (fd < 0 || ::pread(fd, text, sizeof text - 1, 0) <= 0) return 0;
  char* end = nullptr;
  std::strtoll(text, &end, 10);
  return std::strtoll(end, nullptr, 10);
}

// The longest time between two turns of the window's event loop while work runs, how
// much of it the thread spent computing and how much waiting for a processor (the rest
// it was blocked: disk, lock); and the most it computed between two turns.
class LoopWatch {
 public:
  LoopWatch() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    longestCpu_ = 0;
    longestQueued_ = 0;
    mostCpu_ = 0;
    since_.start();
    clock_.start();
    cpuAt_ = threadCpuNs();
    queuedAt_ = threadQueuedNs();
    timer_.start();
  }
  void stop() {
    tick();
    timer_.stop();
  }
  double longestMs() const { return double(longest_) / 1e6; }
  double longestCpuMs() const { return double(longestCpu_) / 1e6; }
  double longestQueuedMs() const { return double(longestQueued_) / 1e6; }
  double mostCpuMs() const { return double(mostCpu_) / 1e6; }
  // When the longest gap began, from start(): whether the work's start or its end froze.
  double longestAtMs() const { return double(longestAt_) / 1e6; }

 private:
  void tick() {
    const qint64 cpu = threadCpuNs();
    const qint64 queued = threadQueuedNs();
    const qint64 gap = clock_.nsecsElapsed();
    if (gap > longest_) {
      longest_ = gap;
      longestCpu_ = cpu - cpuAt_;
      longestQueued_ = queued - queuedAt_;
      longestAt_ = since_.nsecsElapsed() - gap;
    }
    mostCpu_ = std::max(mostCpu_, cpu - cpuAt_);
    clock_.restart();
    cpuAt_ = cpu;
    queuedAt_ = queued;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer since_;
  qint64 cpuAt_ = 0;
  qint64 queuedAt_ = 0;
  qint64 longestQueued_ = 0;
  qint64 longest_ = 0;
  qint64 longestCpu_ = 0;
  qint64 mostCpu_ = 0;
  qint64 longestAt_ = 0;
};
