/*
 * Checks how the stored Google access token leads to a Drive status, to the detail of a check and
 * to the token used for syncing. Fakes stand in for the network: one answers by token, the other
 * hands out a refreshed token and counts how often it was asked. Status and detail arrive through
 * AsyncValue objects, so the tests call settle before reading them, while the sync token comes by
 * callback.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "services/drive_status.h"
#include "support/fake_drive.h"
#include "support/temp_documents.h"

namespace {

// The second field is the HTTP status. Having none, as in kNoAnswer, is what separates being
// offline from being refused.
const DriveCheck kOk{true, 200, std::nullopt};
const DriveCheck kNoAnswer{false, std::nullopt, std::nullopt};
const DriveCheck kExpired{false, 401, QString("Invalid Credentials")};
const DriveCheck kForbidden{false, 403, QString("Rate limit")};

// Waits up to 2 s for a pending value. The early return matters because a change signalled before
// the spy exists would never be seen. A failed ASSERT leaves only this helper, and the caller
// carries on.
template <class T>
void settle(AsyncValue<T>& value) {
  if (!value.isLoading()) return;
  QSignalSpy spy(&value, &AsyncValueBase::changed);
  ASSERT_TRUE(spy.wait(2000));
}

TEST(DriveStatusTest, StatusTable) {
  struct Case {
    const char* what;
    std::optional<QString> stored;
    QMap<QString, DriveCheck> answers;
    std::optional<QString> refreshed;
    DriveStatus expected;
    int refreshes;
  };
  // Only a 401 leads to a refresh, and only once: the 403 row has "t2" ready yet expects 0
  // refreshes, while "expired twice" stops after 1. After a refresh, the answer for "t2" alone
  // decides the status.
  const Case cases[] = {
      {"no stored token", std::nullopt, {}, std::nullopt, DriveStatus::disconnected, 0},
      {"accepted token", "t1", {{"t1", kOk}}, std::nullopt, DriveStatus::connected, 0},
      {"no network", "t1", {{"t1", kNoAnswer}}, std::nullopt, DriveStatus::offline, 0},
      {"refused other than 401", "t1", {{"t1", kForbidden}}, "t2", DriveStatus::disconnected, 0},
      {"expired, refresh fails", "t1", {{"t1", kExpired}}, std::nullopt, DriveStatus::disconnected, 1},
      {"expired, refreshed", "t1", {{"t1", kExpired}, {"t2", kOk}}, "t2", DriveStatus::connected, 1},
      {"expired, refreshed, then offline", "t1", {{"t1", kExpired}, {"t2", kNoAnswer}}, "t2",
       DriveStatus::offline, 1},
      {"expired twice", "t1", {{"t1", kExpired}, {"t2", kExpired}}, "t2", DriveStatus::disconnected, 1},
  };
  for (const auto& c : cases) {
    TempDocuments docs;
    // The fake is not passed to computeDriveStatus although its answers decide the result, so it
    // has to exist before the call and until settle returns.
    FakeDriveCheck check;
    check.answers = c.answers;
    auto auth = std::make_shared<FakeGoogleDriveAuth>();
    auth->refreshedToken = c.refreshed;
    if (c.stored) docs.secureStore->values.insert(kGoogleAccessTokenKey, *c.stored);
    AsyncValue<DriveStatus> status;
    computeDriveStatus(*docs.secureStore, auth, status);
    settle(status);
    ASSERT_TRUE(status.hasValue()) << c.what;
    EXPECT_EQ(status.value(), c.expected) << c.what;
    EXPECT_EQ(auth->refreshes, c.refreshes) << c.what;
  }
}

// A store that cannot be read must not pass for one without a token, which would give
// disconnected.
TEST(DriveStatusTest, ASecureStoreFailureIsTheErrorState) {
  TempDocuments docs;
  docs.secureStore->failWith = "Trousseau indisponible";
  AsyncValue<DriveStatus> status;
  computeDriveStatus(*docs.secureStore, std::make_shared<FakeGoogleDriveAuth>(), status);
  settle(status);
  ASSERT_TRUE(status.hasError());
  EXPECT_EQ(status.error(), "Trousseau indisponible");
}

TEST(DriveStatusTest, DetailIsTheCheckWithTheStoredToken) {
  TempDocuments docs;
  FakeDriveCheck check;
  check.answers = {{"t1", kForbidden}};
  AsyncValue<std::optional<DriveCheck>> none;
  computeDriveCheckDetail(*docs.secureStore, none);
  settle(none);
  ASSERT_TRUE(none.hasValue());
  // Without a token the result is a value holding nothing, not an error, and no check is made.
  EXPECT_EQ(none.value(), std::nullopt);
  EXPECT_TRUE(check.checkedTokens.isEmpty());

  docs.secureStore->values.insert(kGoogleAccessTokenKey, "t1");
  AsyncValue<std::optional<DriveCheck>> detail;
  computeDriveCheckDetail(*docs.secureStore, detail);
  settle(detail);
  EXPECT_EQ(detail.value(), kForbidden);
}

TEST(DriveStatusTest, SyncTokenIsTheStoredOneElseARefreshedOne) {
  TempDocuments docs;
  auto auth = std::make_shared<FakeGoogleDriveAuth>();
  auth->refreshedToken = "fresh";
  auto tokenNow = [&] {
    // The outer optional tells whether the callback ran, the inner one whether it brought a token;
    // "no answer" keeps the first case apart from a null token.
    std::optional<std::optional<QString>> got;
    driveAccessToken(*docs.secureStore, auth, [&](std::optional<QString> t) { got = t; });
    for (int i = 0; i < 10 && !got; ++i) QCoreApplication::processEvents();
    return got.value_or(QString("no answer"));
  };
  EXPECT_EQ(tokenNow(), QString("fresh"));
  EXPECT_EQ(auth->refreshes, 1);
  docs.secureStore->values.insert(kGoogleAccessTokenKey, "stored");
  EXPECT_EQ(tokenNow(), QString("stored"));
  // The count stays at 1 because a stored token is returned without asking for a new one.
  EXPECT_EQ(auth->refreshes, 1);
  docs.secureStore->values.remove(kGoogleAccessTokenKey);
  auth->refreshedToken.reset();
  EXPECT_EQ(tokenNow(), std::nullopt);
}

}  // namespace
