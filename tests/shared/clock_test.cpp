/*
 * Pins down how instants become ISO and file-name texts, which ISO texts are read back and which
 * give an invalid date, and the range and shape of random numbers and UUIDs. Clock and Random take
 * replacements through static setters that outlast the call, so a test that sets one declares a
 * ClockReset first, and its destructor clears both.
 */
#include <QTimeZone>

#include <gtest/gtest.h>

#include "shared/clock.h"
#include "shared/random.h"

namespace {

// Clearing in a destructor also covers an ASSERT that returns early, so a fixed clock or generator
// does not leak into later tests.
struct ClockReset {
  ~ClockReset() {
    Clock::setNow({});
    Random::setGenerator({});
  }
};

TEST(ClockTest, StampsKeepMicrosecondsAndSortAsText) {
  ClockReset reset;
  const Clock::TimePoint tp{std::chrono::microseconds(1772702130123456LL)};  // 2026-03-05T09:15:30.123456Z
  Clock::setNow([tp] { return tp; });
  EXPECT_EQ(timestamps::isoUtcNow(), "2026-03-05T09:15:30.123456Z");
  EXPECT_EQ(timestamps::isoUtc(Clock::TimePoint{std::chrono::microseconds(0)}), "1970-01-01T00:00:00.000000Z");
  const QString local = timestamps::isoLocal(tp);
  // 26 characters are 19 down to the second, a dot and six digits; the UTC form has 27 with its Z,
  // so no zone suffix fits here.
  EXPECT_EQ(local.size(), 26);
  // Compared with the local text itself, so the result does not depend on the machine's time zone.
  EXPECT_EQ(timestamps::fileStamp(tp), local.left(19).replace(':', '-'));
  EXPECT_EQ(timestamps::fileStampFull(tp), QString(local).replace(':', '-').replace('.', '-'));
  EXPECT_FALSE(timestamps::fileStamp(tp).contains(':'));
  // All fields have a fixed width, so text order is time order: ...123456Z sorts before
  // ...123457Z.
  EXPECT_LT(timestamps::isoUtc(tp), timestamps::isoUtc(tp + std::chrono::microseconds(1)));
  EXPECT_EQ(Clock::nowMillis(), 1772702130123LL);
}

TEST(ClockTest, ParsesIsoTexts) {
  const QDateTime utc = timestamps::parseIso("2026-03-05T09:15:30.123456Z");
  ASSERT_TRUE(utc.isValid());
  EXPECT_EQ(utc.toMSecsSinceEpoch(), 1772702130123LL);
  EXPECT_EQ(timestamps::parseIso("2026-03-05T10:15:30+01:00").toMSecsSinceEpoch(), 1772702130000LL);
  EXPECT_TRUE(timestamps::parseIso("2026-03-05").isValid());
  EXPECT_FALSE(timestamps::parseIso("2026-02-30").isValid());
  EXPECT_FALSE(timestamps::parseIso("hier").isValid());
}

TEST(ClockTest, ReadsTheBasicAndShortIsoForms) {
  // Base for the rows below: "T09Z" stops at the hour, so it lies 15 * 60 + 30 = 930 seconds
  // earlier, and ",5" adds 500 ms.
  const qint64 utcMs = 1772702130000LL;  // 2026-03-05T09:15:30Z
  struct Case {
    const char* text;
    qint64 msecs;  // since the epoch; 0: a valid local time, checked by its date
  } valid[] = {
      {"2026-03-05T09:15:30Z", utcMs},
      {"20260305T091530Z", utcMs},
      {"20260305 091530z", utcMs},
      {"2026-03-05T10:15:30+01", utcMs},
      {"2026-03-05T10:15:30+0100", utcMs},
      {"2026-03-05T04:15:30 -05:00", utcMs},
      {"2026-03-05T09:15:30,5Z", utcMs + 500},
      {"2026-03-05T09Z", utcMs - (15 * 60 + 30) * 1000},
      {"20260305", 0},
      {"2026-03-05 09:15", 0},
      {"+2026-03-05", 0},
  };
  for (const Case& c : valid) {
    const QDateTime dt = timestamps::parseIso(c.text);
    ASSERT_TRUE(dt.isValid()) << c.text;
    // Rows without a zone are local time, so their instant varies with the machine and only the
    // date is checked.
    if (c.msecs) EXPECT_EQ(dt.toMSecsSinceEpoch(), c.msecs) << c.text;
    EXPECT_EQ(timestamps::parseIsoDate(c.text), QDate(2026, 3, 5)) << c.text;
  }
  for (const char* bad : {"2026-3-5", "2026030", "20261305", "2026-03-05Z", "2026-03-05T9:15", "05/03/2026", ""})
    EXPECT_FALSE(timestamps::parseIso(bad).isValid()) << bad;
}

TEST(RandomTest, GeneratorIsReplaceableAndUuidIsV4) {
  ClockReset reset;
  Random::setGenerator([](int max) { return max - 1; });
  EXPECT_EQ(Random::nextInt(900), 899);
  Random::setGenerator({});
  for (int i = 0; i < 100; ++i) {
    const int n = Random::nextInt(10);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 10);
  }
  const QString id = newUuid();
  EXPECT_EQ(id.size(), 36);
  // In the 8-4-4-4-12 layout, index 14 holds the version digit and index 19 the variant digit.
  EXPECT_EQ(id[14], '4');
  EXPECT_TRUE(QString("89ab").contains(id[19]));
  EXPECT_EQ(id, id.toLower());
  EXPECT_NE(newUuid(), id);
}

}  // namespace
