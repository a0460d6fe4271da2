/*
 * Supplies the current time in microseconds, from the system clock or a replacement function, and
 * converts it to and from QDateTime and text. The other "now" functions go through Clock::now(),
 * so one replacement reaches them too. The ISO writers share format(), and the file stamps are
 * made from the local ISO text.
 */
#include "shared/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {
// Built on first use, so it is ready even if called during static initialisation. Returned by
// reference so that setNow() can assign to it.
std::function<Clock::TimePoint()>& override() {
  static std::function<Clock::TimePoint()> fn;
  return fn;
}

QString format(Clock::TimePoint tp, bool utc) {
  const auto us = tp.time_since_epoch().count();
  int64_t secs = us / 1000000;
  int64_t frac = us % 1000000;
  // Division truncates towards zero, so a time before 1970 leaves a negative fraction: -1 µs gives
  // 0 s and -1, corrected here to -1 s and 999999.
  if (frac < 0) {
    frac += 1000000;
    secs -= 1;
  }
  QDateTime dt = utc ? QDateTime::fromSecsSinceEpoch(secs, Qt::UTC) : QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
  // Padding to six digits keeps the text sortable: 42 µs is written ".000042".
  return dt.toString("yyyy-MM-ddTHH:mm:ss") + QStringLiteral(".%1").arg(frac, 6, 10, QChar('0')) +
         (utc ? "Z" : "");
}
}  // namespace

Clock::TimePoint Clock::now() {
  if (override()) return override()();
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

QDateTime Clock::nowDateTime() { return toDateTime(now()); }
int64_t Clock::nowMillis() { return now().time_since_epoch().count() / 1000; }
void Clock::setNow(std::function<TimePoint()> fn) { override() = std::move(fn); }

void Clock::setFixed(const QDateTime& dt) {
  const TimePoint tp = fromDateTime(dt);
  setNow([tp] { return tp; });
}

// QDateTime carries milliseconds, so the last three microsecond digits come out as zero.
Clock::TimePoint Clock::fromDateTime(const QDateTime& dt) {
  return TimePoint(std::chrono::microseconds(dt.toMSecsSinceEpoch() * 1000));
}

QDateTime Clock::toDateTime(TimePoint tp) {
  return QDateTime::fromMSecsSinceEpoch(tp.time_since_epoch().count() / 1000);
}

namespace timestamps {

QString isoUtc(Clock::TimePoint tp) { return format(tp, true); }
QString isoUtcNow() { return isoUtc(Clock::now()); }
QString isoLocal(Clock::TimePoint tp) { return format(tp, false); }

QString fileStamp(Clock::TimePoint tp) {
  QString s = isoLocal(tp).replace(':', '-');
  return s.left(s.indexOf('.'));
}
QString fileStampNow() { return fileStamp(Clock::now()); }

QString fileStampFull(Clock::TimePoint tp) { return isoLocal(tp).replace(':', '-').replace('.', '-'); }
QString fileStampFullNow() { return fileStampFull(Clock::now()); }

QDateTime parseIso(const QString& text) {
  static const QRegularExpression re(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                                 // date
      R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"              // time
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");                         // zone
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return {};
  // The pattern checks digits only; QDate refuses impossible dates such as 2026-02-30.
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return {};
  int msec = 0;
  // Padded, then cut to three digits: "5" becomes 500 ms and "123456" becomes 123 ms, without
  // rounding.
  if (!m.captured(7).isEmpty()) msec = (m.captured(7) + "000").left(3).toInt();
  // Groups that did not match are empty and convert to 0, so a date alone means midnight.
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
  if (!time.isValid()) return {};
  const QString zone = m.captured(8).trimmed();
  if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime);
  if (zone.compare("Z", Qt::CaseInsensitive) == 0) return QDateTime(date, time, Qt::UTC);
  const int sign = m.captured(9) == "-" ? -1 : 1;
  // Seconds east of UTC: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
  const int offset = sign * (m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60);
  return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QDate parseIsoDate(const QString& text) { return parseIso(text).date(); }

}  // namespace timestamps
