#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

#include "shared/clock.h"

// Replaces the application clock for one test: every read returns the start
// instant plus `step` times the number of earlier reads; the system clock comes
// back on destruction.
//   TestClock clock("2026-03-05T09:15:30Z", std::chrono::seconds(1));
//   timestamps::isoUtcNow();  // "2026-03-05T09:15:30.000000Z", then "...:31.000000Z"
class TestClock {
 public:
  explicit TestClock(const QString& isoStart, std::chrono::microseconds step = std::chrono::microseconds(0))
      : start_(Clock::fromDateTime(QDateTime::fromString(isoStart, Qt::ISODateWithMs))), step_(step) {
    Clock::setNow([this] { return start_ + step_ * reads_++; });
  }
  ~TestClock() { Clock::setNow({}); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // The text the n-th read (from 0) gives.
  QString at(int n) const { return timestamps::isoUtc(start_ + step_ * n); }
  int reads() const { return reads_; }

 private:
  Clock::TimePoint start_;
  std::chrono::microseconds step_;
  int reads_ = 0;
};
