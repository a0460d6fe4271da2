/*
 * Checks the repair that brings a drifted database back to the expected shape: it adds missing
 * columns, creates missing indexes and turns text found in numeric columns into numbers. SQLite
 * column types are mere preferences, so a numeric column can hold text such as '12,5 m²'. The
 * cases write damaged rows or drop an index, call repairDriftSchema, then read back values, query
 * plans or SQLite's own counters. The counters and plans show what the values cannot: that a sound
 * file is not altered and that queries use the indexes.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "data/db/schema_repair.h"
#include "data/db/sqlite_db.h"
#include "support/main_db_fixture.h"
#include "support/schema_dump.h"

namespace {

// One cell: where the text is stored and the number the repair must leave there.
struct NumberCase {
  const char* table;
  const char* column;
  QVariant stored;
  QVariant repaired;  // invalid: NULL
};

TEST(SchemaRepair, ReadsNumbersWrittenAsText) {
  MainDbFixture main;
  auto db = MainDbFixture::openScratch(main.path());
  // The diagnostiqueur cases are written with UPDATE, which would change nothing without a row to
  // act on.
  db->exec("INSERT INTO clients (id, updated_at) VALUES ('c', 't');"
           "INSERT INTO diagnostiqueur (id, updated_at) VALUES ('d', 't');");
  // The first number in the text is kept: "1 200" gives 1, "-3 pièces" gives -3, and a decimal
  // comma is read as a point. "avant", in any case, takes one off: "avant 1948" gives 1947 and
  // "avant 10.5" gives 9.5. Without a digit the result depends on the column: NULL for
  // surface_habitable or prix_ht_total, a default for others, such as 20 for tva or 587 for
  // smtp_port.
  const NumberCase cases[] = {
      {"biens", "annee_construction", "avant 1948", qlonglong(1947)},
      {"biens", "annee_construction", "Avant 1948", qlonglong(1947)},
      {"biens", "annee_construction", "vers 1950", qlonglong(1950)},
      {"biens", "annee_construction", " 1948 ", qlonglong(1948)},
      {"biens", "surface_habitable", "12,5 m²", 12.5},
      {"biens", "surface_habitable", "sans chiffre", QVariant()},
      {"biens", "surface_totale", "avant 10.5", 9.5},
      {"biens", "nb_pieces", "-3 pièces", qlonglong(-3)},
      {"biens", "nb_etages", "1 200", qlonglong(1)},
      {"biens", "latitude", "N 48.85", 48.85},
      {"biens", "longitude", "", QVariant()},
      {"missions", "duree_estimee", "90 min", qlonglong(90)},
      {"missions", "prix_ht_total", "?", QVariant()},
      {"missions", "tva", "sans", qlonglong(20)},
      {"missions", "tva", "5,5 %", 5.5},
      {"missions", "timer_elapsed_seconds", "x", qlonglong(0)},
      {"missions", "remise_valeur", "x", qlonglong(0)},
      {"diagnostiqueur", "numero_depart_factures", "x", qlonglong(1)},
      {"diagnostiqueur", "numero_depart_devis", "n°12", qlonglong(12)},
      {"diagnostiqueur", "smtp_port", "", qlonglong(587)},
      {"diagnostiqueur", "smtp_enabled", "oui", qlonglong(0)},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Rows pile up from case to case, so each gets its own id and is read back by it.
    const QString id = QString::number(++n);
    const QString table = c.table;
    if (table == "biens")
      db->execute(QStringLiteral("INSERT INTO biens (id, updated_at, client_id, %1) VALUES (?, 't', 'c', ?)")
                      .arg(c.column),
                  {id, c.stored});
    else if (table == "missions")
      db->execute(QStringLiteral("INSERT INTO missions (id, client_id, %1) VALUES (?, 'c', ?)").arg(c.column),
                  {id, c.stored});
    else
      db->execute(QStringLiteral("UPDATE diagnostiqueur SET %1 = ?").arg(c.column), {c.stored});
    // Runs once per case, so it also passes again over the rows repaired in earlier rounds.
    repairDriftSchema(*db);
    const QVariant got =
        table == "diagnostiqueur"
            ? db->scalar(QStringLiteral("SELECT %1 FROM diagnostiqueur").arg(c.column))
            : db->scalar(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(c.column, table), {id});
    const std::string label = std::string(c.table) + "." + c.column + " '" + c.stored.toString().toStdString() + "'";
    // An expected NULL is tested first, because reading a NULL as a number gives 0 and would hide
    // the difference from a repaired 0.
    if (!c.repaired.isValid()) {
      EXPECT_TRUE(got.isNull()) << label << " -> " << got.toString().toStdString();
    } else if (c.repaired.typeId() == QMetaType::Double) {
      EXPECT_DOUBLE_EQ(got.toDouble(), c.repaired.toDouble()) << label;
    } else {
      EXPECT_EQ(got.toLongLong(), c.repaired.toLongLong()) << label;
    }
  }
}

TEST(SchemaRepair, LeavesNumbersAndNullsAlone) {
  MainDbFixture main;
  auto db = MainDbFixture::openScratch(main.path());
  db->exec("INSERT INTO biens (id, updated_at, client_id, annee_construction, surface_habitable, nb_pieces) "
           "VALUES ('b', 'keep', 'c', 1930, 54.25, NULL)");
  // SQLite raises schema_version at each change of schema, so an index created again for nothing
  // would show here just as an added column would.
  const int before = db->scalar("PRAGMA schema_version").toInt();
  repairDriftSchema(*db);
  EXPECT_EQ(db->scalar("PRAGMA schema_version").toInt(), before);  // no ALTER on a complete file
  EXPECT_EQ(db->scalar("SELECT annee_construction FROM biens").toInt(), 1930);
  EXPECT_DOUBLE_EQ(db->scalar("SELECT surface_habitable FROM biens").toDouble(), 54.25);
  // A NULL means the value is unknown; it must not be replaced by a default as unreadable text can
  // be.
  EXPECT_TRUE(db->scalar("SELECT nb_pieces FROM biens").isNull());
}

// The check at each start reads only the rows an index holds for text in numeric
// columns: a clean row that later gets text, by an update or with its index
// dropped by another program, is still found.
TEST(SchemaRepair, FindsTextWrittenAfterAnEarlierCleanCheck) {
  MainDbFixture main;
  auto db = MainDbFixture::openScratch(main.path());
  db->exec("INSERT INTO missions (id, client_id, prix_ht_total) VALUES ('m', 'c', 100)");
  repairDriftSchema(*db);
  // INDEXED BY makes the query fail if that index is missing or cannot serve the condition, so a
  // count of 0 shows both that the index is there and that it holds no text cell.
  EXPECT_EQ(db->scalar("SELECT count(*) FROM missions INDEXED BY idx_missions_nombres_en_texte "
                       "WHERE typeof(duree_estimee)='text' OR typeof(prix_ht_total)='text' OR typeof(tva)='text' "
                       "OR typeof(timer_elapsed_seconds)='text' OR typeof(remise_valeur)='text'")
                .toInt(),
            0);
  // The index already exists here, so the new text must be found through it.
  db->exec("UPDATE missions SET prix_ht_total = '12,5 €'");
  repairDriftSchema(*db);
  EXPECT_DOUBLE_EQ(db->scalar("SELECT prix_ht_total FROM missions").toDouble(), 12.5);

  // With the index dropped first, this write is recorded in no index; the repair has to find the
  // text all the same.
  db->exec("DROP INDEX idx_missions_nombres_en_texte; UPDATE missions SET tva = '5,5 %'");
  repairDriftSchema(*db);
  EXPECT_DOUBLE_EQ(db->scalar("SELECT tva FROM missions").toDouble(), 5.5);
  EXPECT_EQ(db->scalar("SELECT typeof(tva) FROM missions").toString(), "real");
}

// A client's live missions are counted from an index, not by reading every mission.
TEST(SchemaRepair, AClientsMissionsAreCountedFromAnIndex) {
  MainDbFixture main;
  auto db = MainDbFixture::openScratch(main.path());
  // Dropping the index forces the repair to create it. m4 belongs to the same client but is
  // deleted, so the count for c1 must be 2.
  db->exec("DROP INDEX IF EXISTS idx_missions_client_vivantes;"
           "INSERT INTO missions (id, client_id) VALUES ('m1', 'c1'), ('m2', 'c1'), ('m3', 'c2');"
           "INSERT INTO missions (id, client_id, deleted_at) VALUES ('m4', 'c1', 't')");
  repairDriftSchema(*db);
  const char* count = "SELECT count(*) FROM missions WHERE client_id = 'c1' AND deleted_at IS NULL";
  QString plan;
  // The last column of each EXPLAIN QUERY PLAN row is the readable description of that step.
  for (const SqlRow& row : db->select(QStringLiteral("EXPLAIN QUERY PLAN ") + count)) plan += row.values.back().toString();
  // COVERING means the index alone answers the query, without reading the rows of the table.
  EXPECT_TRUE(plan.contains("COVERING INDEX idx_missions_client_vivantes")) << plan.toStdString();
  EXPECT_EQ(db->scalar(count).toInt(), 2);
}

// Reads that would otherwise go through a whole table are served by an index, on a new
// file as on one that had none: whether a folder name is another mission's, and the
// clients list's order (no sort).
TEST(SchemaRepair, ListOrderAndFolderOwnerAreFoundFromAnIndex) {
  // Each entry holds the index, a query that needs it and the full plan expected. The plan is
  // compared whole, so a separate sorting step, which SQLite lists as a row of its own, would make
  // the comparison fail.
  const struct {
    const char* index;
    const char* query;
    const char* plan;
  } cases[] = {
      {"idx_missions_dossier", "SELECT 1 FROM missions WHERE dossier_path = 'dossiers/2024/M' AND id <> 'm' LIMIT 1",
       "SEARCH missions USING INDEX idx_missions_dossier (dossier_path=?)"},
      {"idx_clients_liste", "SELECT rowid, id, updated_at FROM clients WHERE (deleted_at IS NULL) ORDER BY updated_at DESC",
       "SEARCH clients USING COVERING INDEX idx_clients_liste (deleted_at=?)"},
  };
  MainDbFixture main;
  for (const auto& c : cases)
    for (const bool dropped : {false, true}) {
      auto db = MainDbFixture::openScratch(main.path());
      // Both passes expect the same plan: one with the index as the file came, one where the
      // repair has to create it again.
      if (dropped) db->exec(QStringLiteral("DROP INDEX IF EXISTS ") + c.index);
      repairDriftSchema(*db);
      QStringList plan;
      for (const SqlRow& row : db->select(QStringLiteral("EXPLAIN QUERY PLAN ") + c.query))
        plan << row.values.back().toString();
      EXPECT_EQ(plan.join(" | ").toStdString(), c.plan) << c.index << (dropped ? ", dropped" : "");
    }
}

// One row holding text in several numeric columns beside numbers and NULLs:
// each text cell is read, the other cells and the clean rows are not written.
TEST(SchemaRepair, RepairsEveryTextCellOfARowAndOnlyThem) {
  MainDbFixture main;
  auto db = MainDbFixture::openScratch(main.path());
  // Four cells hold unusable text: 'avant 1900' and '3 pièces' in the mixed row, '10 %' and 'x' in
  // the mission. The numbers, the NULL and the row 'clean' are there to show what must not be
  // written.
  db->exec("INSERT INTO biens (id, updated_at, client_id, annee_construction, surface_habitable, nb_pieces, latitude) "
           "VALUES ('mixed', 't', 'c', 'avant 1900', 40.5, '3 pièces', NULL);"
           "INSERT INTO biens (id, updated_at, client_id, annee_construction) VALUES ('clean', 't', 'c', 1975);"
           "INSERT INTO missions (id, client_id, tva, remise_valeur) VALUES ('m', 'c', '10 %', 'x');");
  // The counter covers everything since the connection was opened, the inserts above included, so
  // only its growth says what the repair wrote.
  const int before = db->scalar("SELECT total_changes()").toInt();
  repairDriftSchema(*db);
  // Each UPDATE counts the rows it writes: 4 is one write per text cell, and touching the clean
  // row or the sound cells would push it higher.
  EXPECT_EQ(db->scalar("SELECT total_changes()").toInt() - before, 4);
  const auto row = db->selectOne(
      "SELECT annee_construction, surface_habitable, nb_pieces, latitude FROM biens WHERE id = 'mixed'");
  // Stops the test when no row came back, before the lines below read through it.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->values[0], QVariant::fromValue<qlonglong>(1899));
  EXPECT_EQ(row->values[1], QVariant(40.5));
  EXPECT_EQ(row->values[2], QVariant::fromValue<qlonglong>(3));
  EXPECT_TRUE(row->values[3].isNull());
  EXPECT_EQ(db->scalar("SELECT tva FROM missions").toLongLong(), 10);
  EXPECT_EQ(db->scalar("SELECT remise_valeur FROM missions").toLongLong(), 0);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM biens WHERE typeof(annee_construction) = 'text'").toInt(), 0);
}

TEST(SchemaRepair, AddsMissingColumnsToATableWithRows) {
  QTemporaryDir dir;
  auto db = MainDbFixture::openScratch(dir.path() + "/r.db");
  // Two tables that lack nearly all their columns but already hold a row, so each added column
  // also needs a value for that row.
  db->exec("CREATE TABLE missions (reference TEXT, tva TEXT);"
           "INSERT INTO missions VALUES ('R1', '10 %');"
           "CREATE TABLE clients (id TEXT PRIMARY KEY, nom TEXT);"
           "INSERT INTO clients VALUES ('c', 'Dupont');");
  repairDriftSchema(*db);
  const QStringList missions = db->columnNames("missions");
  // ALTER TABLE ADD COLUMN appends, so the columns already present keep their places and the new
  // ones follow.
  EXPECT_EQ(missions.mid(0, 4), (QStringList{"reference", "tva", "id", "server_id"}));
  EXPECT_EQ(missions.size(), 28);
  EXPECT_EQ(missions.last(), "transferred_at");
  // Shows the defaults given to the existing row: an empty id and client_id, "percent" and
  // "Brouillon".
  EXPECT_EQ(db->scalar("SELECT id || '|' || client_id || '|' || remise_type || '|' || statut FROM missions").toString(),
            "||percent|Brouillon");
  EXPECT_TRUE(db->scalar("SELECT timer_start FROM missions").isNull());
  // The column was declared TEXT here, so SQLite stores the repaired number as text again. Reading
  // it as an integer still tells them apart, since '10 %' would give 0.
  EXPECT_EQ(db->scalar("SELECT tva FROM missions").toInt(), 10);
  EXPECT_EQ(db->columnNames("clients").size(), 24);
  EXPECT_EQ(db->scalar("SELECT nommage_rapports || pays FROM clients").toString(), "{}France");
  // The two missing tables are left missing, in both phases.
  EXPECT_FALSE(db->tableExists("biens"));
  EXPECT_FALSE(db->tableExists("diagnostiqueur"));
}

}  // namespace
