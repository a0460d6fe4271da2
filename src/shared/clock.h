#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

// The application's one source of "now", replaceable in tests.
class Clock {
 public:
  using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

  static TimePoint now();
  static QDateTime nowDateTime();  // local time, millisecond precision
  static int64_t nowMillis();
  static void setNow(std::function<TimePoint()> fn);  // empty function: the system clock
  static void setFixed(const QDateTime& dt);

  static TimePoint fromDateTime(const QDateTime& dt);
  static QDateTime toDateTime(TimePoint tp);
};

namespace timestamps {

// Stored timestamps: UTC, microseconds, "Z" ("2026-03-05T09:15:30.123456Z"). Lists sort by this text.
QString isoUtc(Clock::TimePoint tp);
QString isoUtcNow();
// Local time in the same shape without "Z" ("2026-03-05T10:15:30.123456").
QString isoLocal(Clock::TimePoint tp);
// File-name stamp: local time with ":" -> "-", cut at the first "." ("2026-03-05T10-15-30").
QString fileStamp(Clock::TimePoint tp);
QString fileStampNow();
// File-name stamp keeping the fraction: ":" and "." -> "-" ("2026-03-05T10-15-30-123456").
QString fileStampFull(Clock::TimePoint tp);
QString fileStampFullNow();
// Reads an ISO-8601 text in the forms the original platform's date reading takes:
// extended or basic ("2026-03-05", "20260305", "20260305T091530"), time after
// "T" or a space, seconds and fraction optional, "Z" or an offset ("+01", "+0100",
// "+01:00"). Invalid on bad text. Without a zone the time is local.
QDateTime parseIso(const QString& text);
// The date such a text names (in its own zone); invalid on bad text.
QDate parseIsoDate(const QString& text);

}  // namespace timestamps
