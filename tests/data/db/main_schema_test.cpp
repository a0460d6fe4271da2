/*
 * Checks that new and upgraded main databases end with the same schema. Files created in one go
 * and files migrated from earlier versions are described as text and compared with a stored dump.
 * A new file is also compared with one built step by step, and on a difference the source of the
 * creating statements is generated again. Other tests start a file before a given step, plant rows
 * or drop columns, migrate, and look at what became of them.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "data/db/migration_hooks.h"
#include "data/db/migration_runner.h"
#include "data/db/migrations.h"
#include "data/db/schema_repair.h"
#include "data/db/sqlite_db.h"
#include "support/main_db_fixture.h"
#include "support/schema_dump.h"

namespace {

// EXPECT and not ASSERT, because GoogleTest's fatal checks can only return from void functions. If
// the file does not open, an empty text follows and the comparison fails too.
QString goldenSchema() {
  QFile f(QStringLiteral(TEST_FIXTURES_DIR) + "/main_schema_v90.txt");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QString::fromUtf8(f.readAll());
}

TEST(MainSchema, FreshDatabaseMatchesTheDeclaredSchema) {
  TempDocuments docs;
  const BootstrapResult result = DatabaseBootstrap(docs.root()).open();
  EXPECT_EQ(result.userVersion, 90);
  EXPECT_FALSE(result.existedBefore);
  SqliteDb db(result.dbPath);
  EXPECT_EQ(describeSchema(db), goldenSchema());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'").toInt(),
            51);
}

TEST(MainSchema, FixtureHandsOutTheBootstrappedFile) {
  MainDbFixture main;
  EXPECT_EQ(main.path(), main.docs.path("SQLite/tarvelinko.db"));
  EXPECT_EQ(main.result.userVersion, 90);
  auto db = main.open();
  EXPECT_EQ(describeSchema(*db), goldenSchema());
}

// rowid order in sqlite_master follows the order of creation, so comparing these rows also
// compares that order.
std::vector<SqlRow> masterRows(SqliteDb& db) {
  return db.select("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
}

// The source of appSchemaStatements() for the schema a file holds.
QByteArray schemaSource(SqliteDb& db) {
  QByteArray out =
      "// The statements SQLite keeps for every table and index of a main database at the\n"
      "// last version, in the order the steps create them: a new file gets them all at\n"
      "// once. Generated from the steps by the main schema test, which fails when they differ.\n"
      "#include \"data/db/migrations.h\"\n\n"
      "const std::vector<const char*>& appSchemaStatements() {\n"
      "  static const std::vector<const char*> statements = {\n";
  // sqlite_master has no SQL for the indexes SQLite makes itself for constraints, so those are
  // skipped. A raw string lets quotes and line breaks in a statement stand without escapes.
  for (const SqlRow& row : db.select("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL "
                                     "AND name NOT LIKE 'sqlite_%' ORDER BY rowid"))
    out += "      R\"sql(" + row.values[0].toString().toUtf8() + ")sql\",\n";
  return out + "  };\n  return statements;\n}\n";
}

// A new file gets at once exactly what the ninety steps build one by one.
TEST(MainSchema, NewFileGetsAtOnceWhatTheStepsBuild) {
  QTemporaryDir dir;
  auto stepped = MainDbFixture::openScratch(dir.path() + "/steps.db");
  // The list passed here forces every step one after the other, while runAppMigrations below may
  // create everything at once.
  runMigrations(*stepped, appMigrations(), runMigrationHook);
  auto atOnce = MainDbFixture::openScratch(dir.path() + "/once.db");
  runAppMigrations(*atOnce);
  EXPECT_EQ(atOnce->userVersion(), kMainSchemaVersion);
  const auto expected = masterRows(*stepped);
  const auto got = masterRows(*atOnce);
  ASSERT_EQ(got.size(), expected.size());
  bool same = true;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].values, expected[i].values) << expected[i].values[1].toString().toStdString();
    same = same && got[i].values == expected[i].values;
  }
  // The new source is built from the stepped file, since the steps are the reference, and written
  // to the current directory for copying; the test still fails through ADD_FAILURE.
  if (!same) {
    QFile source(QDir::current().absoluteFilePath("main_schema.cpp"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(schemaSource(*stepped));
    ADD_FAILURE() << "the steps changed: copy " << source.fileName().toStdString()
                  << " over src/data/db/main_schema.cpp";
  }
}

// Only a file holding nothing is created at once: one with tables runs the steps.
TEST(MainSchema, FileWithTablesButNoVersionRunsTheSteps) {
  QTemporaryDir dir;
  auto db = MainDbFixture::openScratch(dir.path() + "/earlier.db");
  // No version has been set here, so only the table's presence tells this file from a new one.
  db->exec("CREATE TABLE diag_crep (id TEXT); INSERT INTO diag_crep VALUES ('old')");
  runAppMigrations(*db);
  EXPECT_EQ(db->userVersion(), kMainSchemaVersion);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM diag_crep").toInt(), 0);  // step 26 replaced it
  EXPECT_GT(db->columnNames("diag_crep").size(), 1);
  EXPECT_TRUE(db->tableExists("missions"));
}

TEST(MainSchema, NewFileHoldsEveryTableEmpty) {
  MainDbFixture main;
  auto db = main.open();
  for (const SqlRow& t : db->select("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"))
    EXPECT_EQ(db->scalar("SELECT count(*) FROM " + SqliteDb::quoteIdentifier(t.values[0].toString())).toInt(), 0)
        << t.values[0].toString().toStdString();
  const QStringList clients = db->columnNames("clients");
  ASSERT_EQ(clients.size(), 24);
  EXPECT_EQ(clients.indexOf("nommage_rapports"), clients.indexOf("nommage_rapport") + 1);
}

TEST(MainSchema, StepsRunFromOneToNinetyInOrder) {
  const auto& steps = appMigrations();
  ASSERT_EQ(int(steps.size()), kMainSchemaVersion);
  // Step n sits at index n - 1, so steps[45] below is step 46. A step has either statements or a
  // hook, never both and never neither.
  for (int i = 0; i < int(steps.size()); ++i) {
    EXPECT_EQ(steps[i].version, i + 1);
    EXPECT_EQ(steps[i].hook, steps[i].statements.empty()) << steps[i].version;
  }
  std::vector<int> hooks;
  std::vector<int> lenientSteps;
  for (const auto& s : steps) {
    if (s.hook) hooks.push_back(s.version);
    if (!s.lenient.empty()) lenientSteps.push_back(s.version);
  }
  EXPECT_EQ(hooks, (std::vector<int>{30, 41, 51, 59, 60, 62}));
  EXPECT_EQ(lenientSteps, (std::vector<int>{15, 18, 31, 46, 49, 61}));
  EXPECT_EQ(steps[45].lenient, (std::vector<int>{0, 1}));
}

// Files left at earlier versions end with exactly the schema of a new file.
class UpgradeEquivalence : public ::testing::TestWithParam<int> {};

// GetParam is the version the old file starts from, checked before the upgrade so that a wrong
// start cannot pass. The repair runs after the migrations, and the schema is compared only once
// both are done.
TEST_P(UpgradeEquivalence, UpgradedFileMatchesTheDeclaredSchema) {
  OldMainDb old(GetParam());
  SqliteDb& db = old.db();
  ASSERT_EQ(db.userVersion(), GetParam());
  runAppMigrations(db);
  repairDriftSchema(db);
  EXPECT_EQ(db.userVersion(), 90);
  EXPECT_EQ(describeSchema(db), goldenSchema());
}

// Starting at 21 leaves all six hook steps to run, at 41 the four from 51 on, at 62 none; from 88
// only steps 89 and 90 are left.
INSTANTIATE_TEST_SUITE_P(FromVersions, UpgradeEquivalence, ::testing::Values(1, 21, 41, 62, 88));

// Version 14 lies just before the first step with a lenient list, 15, so all six of those run.
TEST(MainSchema, FileLackingColumnsOfLenientStepsGainsThem) {
  OldMainDb old(14);
  SqliteDb& db = old.db();
  // An earlier program's tables, before these columns existed.
  db.exec("ALTER TABLE prelevement_amiante DROP COLUMN resultat_labo;"
          "ALTER TABLE croquis DROP COLUMN modele_3d_uri;"
          "ALTER TABLE releves_surfaces DROP COLUMN descriptif_json;");
  runAppMigrations(db);
  EXPECT_TRUE(db.columnNames("prelevement_amiante").contains("resultat_labo"));
  EXPECT_TRUE(db.columnNames("croquis").contains("modele_3d_uri"));
  EXPECT_TRUE(db.columnNames("releves_surfaces").contains("descriptif_json"));
  EXPECT_EQ(db.userVersion(), 90);
}

// From version 22 the steps with a lenient list still ahead are 31, 46, 49 and 61.
TEST(MainSchema, DiagDpeOfAnEarlierLayoutGainsItsLenientColumns) {
  OldMainDb old(22);
  SqliteDb& db = old.db();
  db.exec("ALTER TABLE diag_dpe DROP COLUMN plusieurs_facade_exposee;"
          "ALTER TABLE diag_dpe DROP COLUMN nombre_appartement;");
  runAppMigrations(db);
  const QStringList columns = db.columnNames("diag_dpe");
  EXPECT_TRUE(columns.contains("plusieurs_facade_exposee"));
  EXPECT_TRUE(columns.contains("nombre_appartement"));
  EXPECT_TRUE(columns.contains("surface_habitable_immeuble"));
}

// The old table has another column and one row; both must be gone, so step 26 has to replace the
// table, not alter it.
TEST(MainSchema, Step26DiscardsEarlierLeadSurveys) {
  OldMainDb old(25);
  SqliteDb& db = old.db();
  db.exec("CREATE TABLE diag_crep (id TEXT, ancienne_colonne TEXT); INSERT INTO diag_crep VALUES ('a', 'b');");
  runAppMigrations(db);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM diag_crep").toInt(), 0);
  EXPECT_FALSE(db.columnNames("diag_crep").contains("ancienne_colonne"));
  EXPECT_TRUE(db.columnNames("diag_crep").contains("uds_trash_json"));
}

// Both values are tried, and aue_isolee must stay 0 for p1: the copy goes to aiu_isolee alone.
TEST(MainSchema, Step74CopiesIsoleLncIntoAiuIsolee) {
  OldMainDb old(73);
  SqliteDb& db = old.db();
  db.exec("INSERT INTO parois_types_dpeic (id, immeuble_id, isole_lnc) VALUES ('p1', 'i', 1), ('p0', 'i', 0)");
  runAppMigrations(db);
  EXPECT_EQ(db.scalar("SELECT aiu_isolee FROM parois_types_dpeic WHERE id = 'p1'").toInt(), 1);
  EXPECT_EQ(db.scalar("SELECT aiu_isolee FROM parois_types_dpeic WHERE id = 'p0'").toInt(), 0);
  EXPECT_EQ(db.scalar("SELECT aue_isolee FROM parois_types_dpeic WHERE id = 'p1'").toInt(), 0);
}

// b1 takes the siret of c1; c2's is empty and b3's owner does not exist, so both stay empty. b4
// already holds 999, which must win over its owner's siret. The column is added by hand before
// step 77, so the step also has to accept finding it there.
TEST(MainSchema, Step77GivesPropertiesTheirOwnersSiret) {
  OldMainDb old(76);
  SqliteDb& db = old.db();
  db.exec("INSERT INTO clients (id, updated_at, siret) VALUES ('c1', 't', '12345678900011'), ('c2', 't', '');"
          "INSERT INTO biens (id, updated_at, client_id) VALUES ('b1', 't', 'c1'), ('b2', 't', 'c2'),"
          " ('b3', 't', 'absent');");
  // A property whose owner an earlier program already recorded.
  db.exec("ALTER TABLE biens ADD COLUMN owner_siret TEXT NOT NULL DEFAULT '';"
          "INSERT INTO biens (id, updated_at, client_id, owner_siret) VALUES ('b4', 't', 'c1', '999');");
  runAppMigrations(db);
  auto siret = [&](const char* id) {
    return db.scalar("SELECT owner_siret FROM biens WHERE id = ?", {id}).toString();
  };
  EXPECT_EQ(siret("b1"), "12345678900011");
  EXPECT_EQ(siret("b2"), "");
  EXPECT_EQ(siret("b3"), "");
  EXPECT_EQ(siret("b4"), "999");
  EXPECT_TRUE(db.scalar("SELECT 1 FROM sqlite_master WHERE name = 'idx_biens_owner_siret'").isValid());
}

}  // namespace
