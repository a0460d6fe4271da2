/*
 * Checks what providers give when read through a ProviderScope, first without a database and then
 * on one bootstrapped in a temporary folder. The database tests read a live value, write to its
 * table through the same DriftDb, let the event loop turn with nextTurn() and look at the value
 * they already hold. AppDatabase is shared by the whole process, so the fixture initialises and
 * bootstraps it before the first read and resets it once the scope has gone. The drive test puts a
 * fake in place of the sign-in and waits for signals instead of a turn.
 */
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "data/db/app_database.h"
#include "support/fake_drive.h"
#include "support/main_db_fixture.h"

namespace {

void nextTurn() { QCoreApplication::processEvents(); }

TEST(ProvidersWithoutDatabaseTest, EveryDatabaseProviderFailsWithTheStartUpMessage) {
  // A test run earlier in the same process may have left a bootstrap result, and with it these
  // reads would not throw.
  AppDatabase::reset();
  ProviderScope scope;
  // The lambdas hide the differing result types and the extra argument, so one loop can check all
  // three reads.
  for (auto read : std::vector<std::function<void()>>{
           [&] { scope.read(driftDbProvider); },
           [&] { scope.read(clientByIdProvider, QString("c1")); },
           [&] { scope.read(tarifsGlobauxProvider); },
       }) {
    // FAIL() returns from the test body, so a read that does not throw ends the test at that
    // provider.
    try {
      read();
      FAIL() << "read without a bootstrap result";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "AppDatabase.init() doit être appelé avant (main)");
    }
  }
  // Providers that need no database still work.
  EXPECT_EQ(scope.read(clientsTypeFilterProvider)->value(), "Tous");
  EXPECT_EQ(scope.read(clientsSearchProvider)->value(), "");
  EXPECT_EQ(scope.read(biensSearchProvider)->value(), "");
  EXPECT_FALSE(scope.read(appVersionProvider)->isEmpty());
}

class ProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // init() has to come before bootstrap(), which works in the folder given here. If the
    // bootstrap fails, the ASSERT leaves db null and gtest skips the test body, but TearDown()
    // still runs.
    AppDatabase::init(main.docs.root());
    ASSERT_TRUE(AppDatabase::bootstrap().has_value()) << AppDatabase::bootstrapErrorText().toStdString();
    db = scope->read(driftDbProvider);
  }
  void TearDown() override {
    // Users go before what they use: the test's own handle, then the scope with its values, then
    // the process-wide result they came from.
    db.reset();
    scope.reset();
    AppDatabase::reset();
  }
  // Declared first so that it is destroyed last, after the scope and the connection.
  MainDbFixture main;
  std::unique_ptr<ProviderScope> scope = std::make_unique<ProviderScope>();
  std::shared_ptr<DriftDb> db;
};

TEST_F(ProvidersTest, TheConnectionIsOpenedOnceOnTheBootstrappedFile) {
  EXPECT_EQ(db->path(), AppDatabase::bootstrap()->dbPath);
  // Compares the pointers, so a second connection to the same file would fail here even though its
  // path is equal.
  EXPECT_EQ(scope->read(driftDbProvider), db);
}

TEST_F(ProvidersTest, PriceAndProfileListsRefreshAfterWrites) {
  // Both lists are read before the inserts. The checks below therefore show that a value already
  // handed out is refreshed, not that a new read sees the rows.
  auto tarifs = scope->read(tarifsGlobauxProvider);
  auto profiles = scope->read(diagnostiqueursProvider);
  EXPECT_TRUE(tarifs->value().empty());
  db->db().execute(
      "INSERT INTO tarifs (id, updated_at, label, type_diagnostic, prix_ht, tva) VALUES (?, ?, ?, ?, ?, ?)",
      {"t1", kStamp, "DPE", "DPE", 130.0, 20.0});
  // Two rows go in and one must come out: t2 has is_active 0, while t1 leaves the column at its
  // default.
  db->db().execute(
      "INSERT INTO tarifs (id, updated_at, type_diagnostic, prix_ht, is_active) VALUES (?, ?, ?, ?, 0)",
      {"t2", kStamp, "Gaz", 90.0});
  db->diagnostiqueurs().insert({.id = "d1", .updatedAt = kStamp, .nom = "Martin", .prenom = "Léa"});
  nextTurn();
  ASSERT_EQ(tarifs->value().size(), 1u);
  EXPECT_EQ(tarifs->value()[0].value("prix_ht").toDouble(), 130.0);
  ASSERT_EQ(profiles->value().size(), 1u);
  EXPECT_EQ(profiles->value()[0].value("prenom").toString(), "Léa");
  // The rows carry just these columns, in this order, so a change to the provider's SELECT shows
  // up here.
  EXPECT_EQ(profiles->value()[0].names, (std::vector<QString>{"id", "nom", "prenom"}));
}

TEST_F(ProvidersTest, MissionsOfAClientCountOnlyLiveOnesAndFollowWrites) {
  auto count = scope->read(missionsCountOfClientProvider, QString("c1"));
  EXPECT_EQ(count->value(), 0);
  db->missions().insert({.id = "m1", .clientId = "c1"});
  // A set deletedAt marks a mission as deleted without removing its row. Of the three inserted, m2
  // is left out for that and m3 belongs to c2, so c1 counts 1.
  db->missions().insert({.id = "m2", .deletedAt = kStamp, .clientId = "c1"});
  db->missions().insert({.id = "m3", .clientId = "c2"});
  nextTurn();
  EXPECT_EQ(count->value(), 1);
  EXPECT_EQ(scope->read(missionsCountOfClientProvider, QString("c2"))->value(), 1);
  EXPECT_EQ(scope->read(missionsCountOfClientProvider, QString("c1")), count) << "one value per argument";
}

TEST_F(ProvidersTest, ClientByIdAndCurrentProfileFollowTheirTables) {
  auto client = scope->read(clientByIdProvider, QString("c1"));
  auto current = scope->read(currentDiagnostiqueurProvider);
  EXPECT_EQ(client->value(), std::nullopt);
  EXPECT_EQ(current->value(), std::nullopt);
  QSignalSpy clientSpy(client.get(), &LiveQueryBase::updated);
  db->clients().insert({.id = "c1", .updatedAt = kStamp, .nom = "Durand"});
  db->clients().insert({.id = "c2", .updatedAt = kStamp});
  // The deleted profile goes in first, so taking simply the first row inserted would give
  // "Ancien".
  db->diagnostiqueurs().insert({.id = "d1", .updatedAt = kStamp, .deletedAt = kStamp, .nom = "Ancien"});
  db->diagnostiqueurs().insert({.id = "d0", .updatedAt = kStamp, .nom = "Actuel"});
  nextTurn();
  // Two rows were written to clients within one turn, yet the listener hears of one update.
  EXPECT_EQ(clientSpy.count(), 1);
  ASSERT_TRUE(client->value());
  EXPECT_EQ(client->value()->nom, "Durand");
  ASSERT_TRUE(current->value());
  EXPECT_EQ(current->value()->nom, "Actuel");
}

TEST_F(ProvidersTest, DriveStatusIsCheckedOnFirstReadAndAgainAfterInvalidate) {
  FakeDriveCheck check;
  // Answers are listed by token. False with no further details becomes offline, and true with 200,
  // set further down, becomes connected.
  check.answers = {{"t1", DriveCheck{false, std::nullopt, std::nullopt}}};
  main.docs.secureStore->values.insert(kGoogleAccessTokenKey, "t1");
  auto fakeAuth = std::make_shared<FakeGoogleDriveAuth>();
  // Has to precede the first read of the status, which is built from the providers in force at
  // that time.
  scope->override<GoogleDriveAuth>(driveAuthProvider, fakeAuth);

  auto status = scope->read(driveStatusProvider);
  EXPECT_TRUE(status->isLoading());
  // The keyring is read once the first frame is on screen, not while the start goes on.
  EXPECT_TRUE(check.checkedTokens.isEmpty());
  // Attaching the spy after the read misses nothing, because the value is still loading and
  // changes on a later turn.
  QSignalSpy spy(status.get(), &AsyncValueBase::changed);
  ASSERT_TRUE(spy.wait(2000));
  EXPECT_EQ(status->value(), DriveStatus::offline);

  check.answers["t1"] = DriveCheck{true, 200, std::nullopt};
  // The scope forgets the value, and the next read builds another one. The second spy must watch
  // that new object, since the old one no longer stands for the provider.
  scope->invalidate(driveStatusProvider);
  auto again = scope->read(driveStatusProvider);
  QSignalSpy spy2(again.get(), &AsyncValueBase::changed);
  ASSERT_TRUE(spy2.wait(2000));
  EXPECT_EQ(again->value(), DriveStatus::connected);
  // One check for each value built: the same token is asked about twice, not remembered from the
  // first time.
  EXPECT_EQ(check.checkedTokens, (QStringList{"t1", "t1"}));
}

TEST_F(ProvidersTest, SyncControllerIsCreatedOnceAndInitialised) {
  auto controller = scope->read(syncControllerProvider);
  EXPECT_EQ(scope->read(syncControllerProvider), controller);
  EXPECT_FALSE(controller->enabled());
  EXPECT_EQ(controller->state(), SyncState::disabled);
}

}  // namespace
