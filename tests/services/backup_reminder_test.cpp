#include <QDir>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/preference_store.h"
#include "services/backup_job.h"
#include "services/backup_reminder.h"
#include "shared/clock.h"
#include "services/drive_check.h"
#include "services/google_drive_auth.h"
#include "support/fake_drive.h"
#include "support/fake_drive_server.h"
#include "support/main_db_fixture.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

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

bool autoBackup(GoogleDriveAuth& auth) {
  QObject context;
  std::optional<bool> out;
  maybeAutoBackupToDrive(auth, &context, [&](bool uploaded) { out = uploaded; });
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 20000));
  return out.value_or(false);
}

TEST(AutoBackupTest, OneDatabaseBackupADayWithATokenOrARefreshedOne) {
  MainDbFixture main;
  Clock::setNow([] { return Clock::TimePoint(std::chrono::milliseconds(kNow)); });
  FakeDriveServer drive;
  FakeGoogleDriveAuth auth;

  // No token and no refresh: nothing made, nothing recorded.
  EXPECT_FALSE(autoBackup(auth));
  EXPECT_EQ(auth.refreshes, 1);
  EXPECT_TRUE(drive.server.requests.isEmpty());
  EXPECT_FALSE(getLastBackupTimestamp());

  auth.refreshedToken = "jeton-valide";
  EXPECT_TRUE(autoBackup(auth));
  ASSERT_EQ(drive.requestsTo("/upload/drive/v3/files").size(), 1);
  ASSERT_TRUE(drive.files.last().name.startsWith("tarvelinko_backup_auto_"));
  EXPECT_TRUE(drive.files.last().content.startsWith("PK"));
  EXPECT_EQ(getLastBackupTimestamp(), kNow);
  EXPECT_TRUE(QDir(main.docs.path("backups")).entryList(QDir::Files).isEmpty());  // local copy removed

  // Later the same day: nothing more.
  Clock::setNow([] { return Clock::TimePoint(std::chrono::milliseconds(kNow + kDay - 1)); });
  EXPECT_FALSE(autoBackup(auth));
  EXPECT_EQ(drive.requestsTo("/upload/drive/v3/files").size(), 1);

  // A day later with the stored token; a refused upload records nothing.
  Clock::setNow([] { return Clock::TimePoint(std::chrono::milliseconds(kNow + kDay)); });
  main.docs.secureStore->values.insert(kGoogleAccessTokenKey, "jeton-valide");
  drive.uploadAnswer = LocalHttpServer::Response{403, "{}"};
  EXPECT_FALSE(autoBackup(auth));
  EXPECT_EQ(getLastBackupTimestamp(), kNow);
  drive.uploadAnswer.reset();
  EXPECT_TRUE(autoBackup(auth));
  EXPECT_EQ(getLastBackupTimestamp(), kNow + kDay);
  EXPECT_EQ(auth.refreshes, 2);
  Clock::setNow({});
}

// The daily archive is made off the window's thread: the window goes on while it is
// made. A window closed meanwhile (the application quitting) stops it: nothing is
// uploaded or recorded, nothing is left, and the next start tries again.
TEST(AutoBackupTest, TheArchiveIsMadeOffTheWindowThreadAndAQuitRecordsNothing) {
  MainDbFixture main;
  Clock::setNow([] { return Clock::TimePoint(std::chrono::milliseconds(kNow)); });
  FakeDriveServer drive;
  FakeGoogleDriveAuth auth;
  main.docs.secureStore->values.insert(kGoogleAccessTokenKey, "jeton-valide");
  QSemaphore reached, open;
  std::atomic_bool first{true};
  BackupJob::setWorkerHook([&](double) {
    if (!first.exchange(false)) return;
    reached.release();
    open.tryAcquire(1, 20000);
  });
  const auto uploads = [&] { return drive.requestsTo("/upload/drive/v3/files").size(); };

  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit);
    first = true;
    auto context = std::make_unique<QObject>();
    std::optional<bool> out;
    maybeAutoBackupToDrive(auth, context.get(), [&](bool uploaded) { out = uploaded; });
    // The worker is held in the middle of the archive while this thread handles events.
    ASSERT_TRUE(waitFor([&] { return reached.available() > 0; }, 20000));
    reached.acquire();
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(uploads(), 0);
    if (quit) context.reset();
    open.release();
    if (quit) {
      ASSERT_TRUE(waitFor([] { return BackupJob::running() == 0; }, 20000));
      EXPECT_FALSE(out.has_value());
      EXPECT_EQ(uploads(), 0);
      EXPECT_FALSE(getLastBackupTimestamp());
      EXPECT_TRUE(QDir(main.docs.path("backups")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    } else {
      ASSERT_TRUE(waitFor([&] { return out.has_value(); }, 20000));
      EXPECT_TRUE(*out);
      EXPECT_EQ(uploads(), 1);
      EXPECT_EQ(getLastBackupTimestamp(), kNow);
    }
  }
  BackupJob::setWorkerHook({});
  Clock::setNow({});
}

}  // namespace
