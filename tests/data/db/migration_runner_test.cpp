/*
 * Checks how migration steps are chosen, run and recorded. RunnerTest feeds short handmade lists
 * to runMigrations on an empty database, with a hook that notes the versions it is called for; the
 * AppMigrations cases run the real list on files at a known version. The thread through both is
 * that a step and its version number are committed together: a step that fails leaves neither, and
 * the next run starts again from it.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "data/db/migration_hooks.h"
#include "data/db/migration_runner.h"
#include "data/db/migrations.h"
#include "data/db/sqlite_db.h"
#include "support/main_db_fixture.h"
#include "support/schema_dump.h"

namespace {

// An error text is judged together with the statement that raised it, because the same text can be
// harmless for one statement and a real fault for another.
struct ToleranceCase {
  const char* message;
  const char* sql;
  bool tolerated;
};

TEST(MigrationRunner, ToleratesOnlyWhatARerunProduces) {
  // "no such column" is accepted for ALTER TABLE ... DROP COLUMN, where it means the column is
  // already gone, and refused for SELECT and UPDATE. Letter case does not matter in the message or
  // in the SQL.
  const ToleranceCase cases[] = {
      {"duplicate column name: nom", "ALTER TABLE t ADD COLUMN nom TEXT", true},
      {"Duplicate Column name: nom", "anything", true},
      {"table clients already exists", "CREATE TABLE clients (id)", true},
      {"index idx_x already exists", "CREATE INDEX idx_x ON t(a)", true},
      {"no such column: \"x\"", "ALTER TABLE t DROP COLUMN x", true},
      {"no such column: \"x\"", "alter table t drop column x", true},
      {"no such column: x", "SELECT x FROM t", false},
      {"no such column: x", "UPDATE t SET a = x", false},
      {"no such table: diag_gaz", "ALTER TABLE diag_gaz ADD COLUMN type_gaz TEXT", false},
      {"near \"TABEL\": syntax error", "CREATE TABEL t (x)", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isToleratedMigrationError(c.message, c.sql), c.tolerated) << c.message << " / " << c.sql;
}

class RunnerTest : public ::testing::Test {
 protected:
  // Member order matters: scratch is created inside dir and db refers to scratch. Destruction runs
  // in reverse, so the database closes before its folder is removed.
  QTemporaryDir dir;
  std::unique_ptr<SqliteDb> scratch = MainDbFixture::openScratch(dir.path() + "/r.db");
  SqliteDb& db = *scratch;
  std::vector<int> hooksRun;
  // Stands in for the real hooks and records each call. A test may replace it before calling
  // run(), which reads the member at that moment.
  MigrationHook hook = [this](SqliteDb&, int version) { hooksRun.push_back(version); };

  void run(const std::vector<MigrationStep>& steps) { runMigrations(db, steps, hook); }
};

// The table of cases above uses written messages; here SQLite produces them itself, so a change in
// its wording would show.
TEST_F(RunnerTest, TolerantExecOnRealErrors) {
  db.exec("CREATE TABLE t (a TEXT)");
  EXPECT_NO_THROW(tolerantExec(db, "ALTER TABLE t ADD COLUMN a TEXT"));
  EXPECT_NO_THROW(tolerantExec(db, "CREATE TABLE t (a)"));
  EXPECT_NO_THROW(tolerantExec(db, "ALTER TABLE t DROP COLUMN absent"));
  EXPECT_THROW(tolerantExec(db, "ALTER TABLE absent ADD COLUMN a TEXT"), SqliteError);
  EXPECT_THROW(tolerantExec(db, "SELECT absent FROM t"), SqliteError);
  EXPECT_THROW(tolerantExec(db, "UPDATE t SET a = absent"), SqliteError);
}

TEST_F(RunnerTest, StepsAboveTheRecordedVersionRunInOrderOnce) {
  // The fields are the version, its statements, whether the hook is called, and the positions of
  // statements whose errors are ignored. Step 2 has a hook and no SQL.
  const std::vector<MigrationStep> steps = {
      {1, {"CREATE TABLE t (a)"}},
      {2, {}, true},
      {3, {"ALTER TABLE t ADD COLUMN b", "INSERT INTO t (a) VALUES (3)"}},
  };
  run(steps);
  EXPECT_EQ(db.userVersion(), 3);
  EXPECT_EQ(hooksRun, std::vector<int>{2});
  // With version 3 recorded there is nothing left to do: a repeated step 3 would insert a second
  // row, a repeated step 2 would add a second hook call.
  run(steps);
  EXPECT_EQ(hooksRun, std::vector<int>{2});
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), 1);
}

TEST_F(RunnerTest, LenientPositionIgnoresAnyErrorOfItsText) {
  // Position 0 fails with "no such table", which is not tolerated elsewhere. Here it is skipped,
  // the insert after it still runs and the step is recorded.
  run({{1, {"CREATE TABLE t (a)"}},
       {2, {"INSERT INTO absent VALUES (1)", "INSERT INTO t VALUES (2)"}, false, {0}}});
  EXPECT_EQ(db.userVersion(), 2);
  EXPECT_EQ(db.scalar("SELECT a FROM t").toInt(), 2);
}

// The third statement of step 2 fails, so the table and the row made by the two before it must
// vanish too. Step 1, committed on its own, stays, and step 3 is not reached.
TEST_F(RunnerTest, FailingStepIsRolledBackWholeAndStopsTheRun) {
  const std::vector<MigrationStep> steps = {
      {1, {"CREATE TABLE t (a)"}},
      {2, {"CREATE TABLE u (a)", "INSERT INTO t VALUES (1)", "INSERT INTO absent VALUES (1)"}},
      {3, {"CREATE TABLE v (a)"}},
  };
  EXPECT_THROW(run(steps), SqliteError);
  EXPECT_EQ(db.userVersion(), 1);
  EXPECT_FALSE(db.tableExists("u"));
  EXPECT_FALSE(db.tableExists("v"));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), 0);
  // A transaction left open would make the next BEGIN on this connection fail.
  EXPECT_FALSE(db.inTransaction());
}

// As SQLite does on a full disk: the step's work is gone, so it is not recorded.
TEST_F(RunnerTest, StepWhoseTransactionEndedIsNotRecorded) {
  // The ROLLBACK ends the transaction the runner opened around the step. Recording version 2 after
  // that would mark as done work that no longer exists.
  hook = [](SqliteDb& db, int) {
    db.exec("CREATE TABLE lost (a)");
    db.exec("ROLLBACK");
  };
  EXPECT_THROW(run({{1, {"CREATE TABLE t (a)"}}, {2, {}, true}, {3, {"CREATE TABLE u (a)"}}}), SqliteError);
  EXPECT_EQ(db.userVersion(), 1);
  EXPECT_FALSE(db.tableExists("lost"));
  EXPECT_FALSE(db.tableExists("u"));
}

TEST_F(RunnerTest, UnknownHookStopsTheRun) {
  try {
    // Uses the real dispatcher, which has no hook for version 7. Unlike SQL errors inside a hook,
    // this one is thrown, and step 1 stays recorded.
    runMigrations(db, {{1, {"CREATE TABLE t (a)"}}, {7, {}, true}}, runMigrationHook);
    FAIL();
  } catch (const UnknownMigrationHook& e) {
    EXPECT_STREQ(e.what(), "Hook de migration inconnu : v7");
  }
  EXPECT_EQ(db.userVersion(), 1);
}

// A file with a higher number than the last known step is left without any change: the version is
// not lowered and no table is created.
TEST_F(RunnerTest, VersionAboveTheLastIsLeftAlone) {
  db.setUserVersion(95);
  runAppMigrations(db);
  EXPECT_EQ(db.userVersion(), 95);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master").toInt(), 0);
}

TEST(AppMigrations, UpToDateFileIsNotWritten) {
  MainDbFixture main;
  auto db = main.open();
  auto observer = main.open();
  // data_version changes for a connection when another one commits, not for its own writes; that
  // is why a second connection does the watching.
  const int before = observer->scalar("PRAGMA data_version").toInt();
  runAppMigrations(*db);
  EXPECT_EQ(observer->scalar("PRAGMA data_version").toInt(), before);
  EXPECT_EQ(db->userVersion(), 90);
}

TEST(AppMigrations, RerunOfTheLastStepsOnACurrentFileChangesNothing) {
  MainDbFixture main;
  auto db = main.open();
  const QString schema = describeSchema(*db);
  // Lowering the number makes steps 89 and 90 run again on a schema that already contains their
  // changes.
  db->setUserVersion(88);
  runAppMigrations(*db);
  EXPECT_EQ(db->userVersion(), 90);
  EXPECT_EQ(describeSchema(*db), schema);
}

TEST(AppMigrations, StepOutsideALenientPositionFailsOnAMissingTable) {
  OldMainDb old(62);
  // Step 63 alters this table, so it must fail and leave the version at 62.
  old.db().exec("DROP TABLE diag_gaz");
  try {
    runAppMigrations(old.db());
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_TRUE(e.text().contains("no such table")) << e.what();
  }
  EXPECT_EQ(old.db().userVersion(), 62);
}

// A run interrupted after the yes/no inversion resumes after it: the answers are
// inverted once, however many starts it takes.
TEST(AppMigrations, InterruptedRunNeverRepeatsAHook) {
  OldMainDb old(61);
  SqliteDb& db = old.db();
  db.execute("INSERT INTO diag_electricite (id, created_at, updated_at, mission_id, bien_id, points_controle) "
             "VALUES ('e1', 't', 't', 'm', 'b', ?)",
             {R"([{"id":"B.1","statut":"O"},{"id":"B.2","statut":"N"}])"});
  // Takes steps 1 to 62; the offset works because the list has one step per version, in order from
  // 1.
  std::vector<MigrationStep> failing(appMigrations().begin(), appMigrations().begin() + 62);
  // The first statement succeeds and the second fails, so the new column must be undone while the
  // inversion made by step 62 stays committed.
  failing.push_back({63, {"ALTER TABLE diag_gaz ADD COLUMN type_gaz TEXT NOT NULL DEFAULT ''",
                          "INSERT INTO absent VALUES (1)"}});
  EXPECT_THROW(runMigrations(db, failing, runMigrationHook), SqliteError);
  EXPECT_EQ(db.userVersion(), 62);
  EXPECT_FALSE(db.columnNames("diag_gaz").contains("type_gaz"));

  runAppMigrations(db);
  EXPECT_EQ(db.userVersion(), 90);
  // A single inversion turns O, N into N, O; a second one would have brought back the values
  // inserted above.
  EXPECT_EQ(db.scalar("SELECT points_controle FROM diag_electricite").toString(),
            R"([{"id":"B.1","statut":"N"},{"id":"B.2","statut":"O"}])");
  EXPECT_TRUE(db.columnNames("diag_gaz").contains("type_gaz"));
}

}  // namespace
