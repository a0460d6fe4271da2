#include <gtest/gtest.h>

#include "platform/preference_store.h"
#include "services/backup_reminder.h"
#include "shared/clock.h"
#include "support/temp_documents.h"

namespace {

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kNow = 1'770'000'000'000;

class BackupReminderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setNow([] { return Clock::TimePoint(std::chrono::milliseconds(kNow)); });
  }
  void TearDown() override { Clock::setNow({}); }
  TempDocuments docs;
};

TEST_F(BackupReminderTest, ReminderTable) {
  struct Case {
    const char* what;
    std::optional<int64_t> last, skip;
    BackupReminderState expected;
  };
  const std::optional<int64_t> none;
  const Case cases[] = {
      {"never backed up", none, none, {true, none, none, "Jamais"}},
      {"backed up an hour ago", kNow - 3'600'000, none, {false, 0, kNow - 3'600'000, "aujourd'hui"}},
      {"a clock set back", kNow + kDay * 2, none, {false, -2, kNow + kDay * 2, "aujourd'hui"}},
      {"yesterday", kNow - kDay - 5, none, {false, 1, kNow - kDay - 5, "hier"}},
      {"six days and a bit", kNow - 7 * kDay + 1, none, {false, 6, kNow - 7 * kDay + 1, "il y a 6 jours"}},
      {"seven days", kNow - 7 * kDay, none, {true, 7, kNow - 7 * kDay, "il y a 7 jours"}},
      {"ten days, snoozed an hour ago", kNow - 10 * kDay, kNow - 3'600'000,
       {false, 10, kNow - 10 * kDay, "il y a 10 jours"}},
      {"ten days, snoozed a day ago", kNow - 10 * kDay, kNow - kDay,
       {true, 10, kNow - 10 * kDay, "il y a 10 jours"}},
      {"never, snoozed just now", none, kNow, {false, none, none, "Jamais"}},
  };
  for (const auto& c : cases) {
    docs.preferences->remove(kLastBackupKey);
    docs.preferences->remove(kLastSkipKey);
    if (c.last) docs.preferences->setInt(kLastBackupKey, *c.last);
    if (c.skip) docs.preferences->setInt(kLastSkipKey, *c.skip);
    EXPECT_EQ(getReminderState(), c.expected) << c.what;
  }
}

TEST_F(BackupReminderTest, SnoozeHidesTheReminderForADay) {
  ASSERT_TRUE(getReminderState().shouldRemind);
  snoozeReminder();
  EXPECT_EQ(docs.preferences->getInt(kLastSkipKey), kNow);
  EXPECT_FALSE(getReminderState().shouldRemind);
  Clock::setNow([] { return Clock::TimePoint(std::chrono::milliseconds(kNow + kDay)); });
  EXPECT_TRUE(getReminderState().shouldRemind);
  markBackupDone();
  EXPECT_EQ(getLastBackupTimestamp(), kNow + kDay);
  EXPECT_FALSE(docs.preferences->contains(kLastSkipKey));
  EXPECT_EQ(getReminderState().label, "aujourd'hui");
}

}  // namespace
