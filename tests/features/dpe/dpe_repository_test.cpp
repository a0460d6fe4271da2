/*
 * Tests the repository that stores the DPE of a dossier: one general row, the component tables,
 * and the document built from them for the calculation engine. Most tests write through the
 * repository and read back through it or by SQL on the same connection, which tells live rows from
 * rows merely marked as deleted. Rows are ordered by their write stamp, so a controlled clock
 * makes that order predictable. The general row may be created by a background worker, which is
 * why some checks wait for it. DpeEngineInput is tested by comparing its followed document with a
 * complete rebuild after each write.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <QSet>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/dpe/dpe_repository.h"
#include "platform/background_pool.h"
#include "support/held_pool.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"
#include "support/work_counts.h"
#include "support/test_clock.h"

namespace {

class DpeRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/D");
    repo = std::make_unique<DpeRepository>(dossier);
  }
  SqliteDb& db() { return dossier->db(); }
  // Counts the rows physically present, soft-deleted ones included, whereas repo->count() gives
  // the live ones. The table name is joined into the SQL text, so pass known table names.
  int count(const QString& table) { return db().scalar("SELECT COUNT(*) FROM " + table).toInt(); }

  // The clock moves on by one second between readings, so successive writes get distinct,
  // increasing stamps and the order of rows does not depend on the speed of the machine.
  TestClock clock{"2026-03-05T09:15:30Z", std::chrono::seconds(1)};
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeRepository> repo;
};

TEST_F(DpeRepositoryTest, GeneralRowIsCreatedOnceWithItsDefaults) {
  const Json first = repo->diag();
  const Json second = repo->diag();
  // diag() can return before the row is in the table, since a worker inserts it; hence the wait.
  // Two reads in a row must still lead to one row with one id.
  EXPECT_EVENTUALLY_EQ(count("diag_dpe"), 1);
  EXPECT_EQ(json::dump(repo->diag()), json::dump(first)) << "the row given meanwhile is the row created";
  EXPECT_EQ(first["id"], second["id"]);
  EXPECT_EQ(first["type_dpe"], "existant");
  EXPECT_EQ(first["type_bien"], "maison");
  EXPECT_EQ(first["hauteur_sous_plafond_m"], 2.5);
  EXPECT_EQ(first["plusieurs_facade_exposee"], 1);
  EXPECT_EQ(first["notes_generales"], "");
  EXPECT_TRUE(first["cep_m2_an"].is_null());

  repo->updateDiag({{"surface_reference_m2", 82.5}, {"departement", "75"}});
  EXPECT_EQ(count("diag_dpe"), 1);
  const Json updated = repo->diag();
  EXPECT_EQ(updated["surface_reference_m2"], 82.5);
  EXPECT_EQ(updated["departement"], "75");
  // Stamps are ISO text of one fixed form, so comparing them as strings compares them in time.
  EXPECT_GT(json::getString(updated, "updated_at"), json::getString(first, "updated_at"));
}

// On the window's dossier the general row is created beside the window: the first read writes
// nothing on the window's connection and gives the row as it will be; a write meanwhile makes
// that same row, which the worker then leaves alone.
TEST_F(DpeRepositoryTest, TheGeneralRowIsCreatedBesideTheWindow) {
  for (const bool writeMeanwhile : {false, true}) {
    SCOPED_TRACE(writeMeanwhile ? "written meanwhile" : "read only");
    db().execute("DELETE FROM diag_dpe");
    // A new repository for each round, so that a general row given in the previous round cannot
    // answer the first read.
    repo = std::make_unique<DpeRepository>(dossier);
    int heard = 0;
    QObject listening;
    QObject::connect(&db(), &SqliteDb::changed, &listening, [&](const TableChanges& changes) {
      if (changes.touches("diag_dpe")) ++heard;
    });
    Json shown;
    {
      // While the pool is held the worker cannot insert, which makes the count of 0 below certain
      // instead of a matter of timing. The end of this block releases it.
      HeldPool held(backgroundPool());
      StatementCount here(db());
      shown = repo->diag();
      EXPECT_EQ(json::getString(repo->diag(), "id"), json::getString(shown, "id"));
      QStringList writes;
      for (const QString& text : here.texts())
        if (text.startsWith("INSERT") || text.startsWith("UPDATE")) writes << text;
      EXPECT_EQ(writes, QStringList()) << "nothing written on the window's connection";
      EXPECT_EQ(count("diag_dpe"), 0);
      EXPECT_EQ(shown["type_bien"], "maison");
      EXPECT_EQ(shown["notes_generales"], "");
      EXPECT_TRUE(shown["cep_m2_an"].is_null());
      // This write needs the row at once and creates it on this connection, under the id already
      // given by diag(). The worker released afterwards then has nothing to add.
      if (writeMeanwhile) repo->updateDiag({{"departement", "69"}});
    }
    // The worker must finish before the row is counted. The notification can arrive later still,
    // so the number heard is awaited separately; exactly one is expected in both rounds.
    backgroundPool()->waitForDone();
    EXPECT_EVENTUALLY_TRUE(heard == 1);  // the row heard once, created here or beside
    EXPECT_EQ(count("diag_dpe"), 1);
    EXPECT_EQ(json::getString(repo->diag(), "id"), json::getString(shown, "id"));
    EXPECT_EQ(repo->diag()["departement"], writeMeanwhile ? Json("69") : Json(nullptr));
  }
}

TEST_F(DpeRepositoryTest, UpdateDiagOnAFreshDossierCreatesTheRowFirst) {
  repo->updateDiag({{"annee_construction", 1968}});
  EXPECT_EQ(count("diag_dpe"), 1);
  EXPECT_EQ(repo->diag()["annee_construction"], 1968);
}

TEST_F(DpeRepositoryTest, ListGivesLiveRowsOldestWriteFirst) {
  const QString a = repo->insert("dpe_murs", {{"nom", "Mur A"}});
  const QString b = repo->insert("dpe_murs", {{"nom", "Mur B"}});
  const QString c = repo->insert("dpe_murs", {{"nom", "Mur C"}});
  repo->update("dpe_murs", a, {{"surface_m2", 12.0}});  // an edited row moves to the end
  repo->remove("dpe_murs", b);

  const auto rows = repo->list("dpe_murs");
  ASSERT_EQ(rows.size(), 2u);
  // The order is that of the last write, not of creation: A was edited after C was inserted, so
  // the list reads C, A. B is missing from it but still in the table with deleted_at set.
  EXPECT_EQ(rows[0]["id"], c.toStdString());
  EXPECT_EQ(rows[1]["id"], a.toStdString());
  EXPECT_EQ(rows[1]["surface_m2"], 12.0);
  EXPECT_EQ(repo->count("dpe_murs"), 2);
  EXPECT_EQ(count("dpe_murs"), 3);  // soft delete keeps the row
  EXPECT_FALSE(db().scalar("SELECT deleted_at FROM dpe_murs WHERE id = ?", {b}).isNull());
}

// A page reads the rows a write names at each write: the read stays compiled, and gives
// every column, also one added since.
TEST_F(DpeRepositoryTest, RowsReadByRowidKeepTheirStatementAndGiveEveryColumn) {
  const QString a = repo->insert("dpe_murs", {{"nom", "Mur A"}, {"surface_m2", 12.5}});
  repo->insert("dpe_murs", {{"nom", "Mur B"}});
  const QList<qint64> rowid{db().scalar("SELECT rowid FROM dpe_murs WHERE id = ?", {a}).toLongLong()};
  const auto all = repo->rowsWithRowids("dpe_murs");
  ASSERT_EQ(all.size(), 2u);
  const auto read = repo->rowsWithRowids("dpe_murs", &rowid);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.front().first, rowid.front());
  EXPECT_EQ(read.front().second, repo->list("dpe_murs").front());
  EXPECT_EQ(read.front().second["surface_m2"], 12.5);

  // A null pointer asks for all rows and a list for the named ones. Both forms have already run
  // once above, so running them again must leave the count of compiled statements unchanged.
  for (const QList<qint64>* among : {&rowid, static_cast<const QList<qint64>*>(nullptr)}) {
    const int64_t compiled = db().compiledStatements();
    repo->rowsWithRowids("dpe_murs", among);
    EXPECT_EQ(db().compiledStatements(), compiled) << (among ? "by rowid" : "all");
  }

  // The table changes after the statement was compiled. The kept statement must still return the
  // new column, so the set of columns cannot be fixed at the first read.
  db().exec("ALTER TABLE dpe_murs ADD COLUMN essai TEXT DEFAULT 'x'");
  EXPECT_EQ(repo->rowsWithRowids("dpe_murs", &rowid).front().second["essai"], "x");
}

TEST_F(DpeRepositoryTest, InsertWithAnEmptyMapTakesTheTableDefaults) {
  const QString id = repo->insert("dpe_murs", Json::object());
  const auto rows = repo->list("dpe_murs");
  ASSERT_EQ(rows.size(), 1u);
  const Json& row = rows[0];
  EXPECT_EQ(row["id"], id.toStdString());
  // The expected stamp is the last instant the clock handed out. This holds because reading the
  // rows back does not consult the clock; a read that did would shift the index.
  EXPECT_EQ(row["updated_at"], clock.at(clock.reads() - 1).toStdString());
  EXPECT_EQ(row["type_mur"], "inconnu");
  EXPECT_EQ(row["orientations"], "[]");
  EXPECT_EQ(row["donne_sur"], "exterieur");
  EXPECT_EQ(row["doublage"], 0);
  EXPECT_TRUE(row["deleted_at"].is_null());
}

TEST_F(DpeRepositoryTest, InsertKeepsItsOwnIdAndStoresValuesByKind) {
  const QString id = repo->insert("dpe_baies", {{"id", "choisi"},
                                                {"nom", "Fenêtre \"séjour\""},
                                                {"nombre", 3},
                                                {"surface_m2", 1.62},
                                                {"source_lidar", true},
                                                {"mur_id", nullptr}});
  // An id passed among the values is ignored in favour of a generated one, which insert() returns.
  // The other values are stored by kind: true becomes 1 and a JSON null becomes an SQL NULL.
  EXPECT_NE(id, QString("choisi"));
  const Json row = repo->list("dpe_baies").at(0);
  EXPECT_EQ(row["nom"], "Fenêtre \"séjour\"");
  EXPECT_EQ(row["nombre"], 3);
  EXPECT_EQ(row["surface_m2"], 1.62);
  EXPECT_EQ(row["source_lidar"], 1);
  EXPECT_TRUE(row["mur_id"].is_null());
}

TEST_F(DpeRepositoryTest, UpdateOfAWholeEditedRowKeepsItsIdAndTakesANewTimestamp) {
  const QString id = repo->insert("dpe_chauffages", {{"puissance_kw", 24.0}});
  Json row = repo->list("dpe_chauffages").at(0);
  const std::string oldStamp = row["updated_at"];
  row["puissance_kw"] = 18.0;
  // The whole row is sent back as a form would send it, with a foreign id and its old stamp.
  // update() must take neither: the row is found by the id argument and stamped anew.
  row["id"] = "autre";
  repo->update("dpe_chauffages", id, row);

  const auto rows = repo->list("dpe_chauffages");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], id.toStdString());
  EXPECT_EQ(rows[0]["puissance_kw"], 18.0);
  EXPECT_GT(rows[0]["updated_at"].get<std::string>(), oldStamp);
}

TEST_F(DpeRepositoryTest, EmptyUpdateWritesNothing) {
  const QString id = repo->insert("dpe_portes", {{"nom", "Entrée"}});
  const Json before = repo->list("dpe_portes").at(0);
  repo->update("dpe_portes", id, Json::object());
  repo->updateDiag(Json::object());
  // The comparison covers the complete row, updated_at included, so an empty update must not even
  // refresh the stamp and move the row to the end of its list.
  EXPECT_EQ(repo->list("dpe_portes").at(0), before);
}

// Table and column names cannot be bound as SQL parameters, so the repository accepts known DPE
// names and throws DpeSchemaError for others before running anything. The last count confirms that
// the table is still there with its single row.
TEST_F(DpeRepositoryTest, TablesAndColumnsOutsideTheDpeAreRefused) {
  repo->insert("dpe_murs", {{"nom", "Mur"}});
  EXPECT_THROW(repo->list("pieces_mesures"), DpeSchemaError);
  EXPECT_THROW(repo->list("dpe_murs; DROP TABLE dpe_murs"), DpeSchemaError);
  EXPECT_THROW(repo->count("dpe_murs; DROP TABLE dpe_murs"), DpeSchemaError);
  EXPECT_THROW(repo->insert("dpe_murs", {{"nom = 'x', type_mur", "y"}}), DpeSchemaError);
  EXPECT_THROW(repo->updateDiag({{"classe_dpe\" = 'A' --", "B"}}), DpeSchemaError);
  try {
    repo->insert("dpe_murs", {{"couleur", "rouge"}});
    FAIL() << "colonne inconnue acceptée";
  } catch (const DpeSchemaError& e) {
    EXPECT_STREQ(e.what(), "Colonne inconnue dans dpe_murs : couleur");
  }
  EXPECT_EQ(count("dpe_murs"), 1);
}

TEST_F(DpeRepositoryTest, ResetAllEmptiesComponentsAndResultsButKeepsTheGeneralData) {
  repo->updateDiag({{"type_bien", "appartement"},
                    {"surface_reference_m2", 64.0},
                    {"departement", "69"},
                    {"cout_annuel_min", 900.0},
                    {"cout_annuel_max", 1300.0},
                    {"cep_m2_an", 250.0},
                    {"classe_energie", "E"},
                    {"classe_dpe", "E"},
                    {"deperditions_json", "{\"gv\":180}"},
                    {"resultats_json", "{}"},
                    {"ademe_xml", "<dpe/>"}});
  for (const QString& table : DpeRepository::componentTables()) repo->insert(table, Json::object());
  // Leaves one wall that is only marked as deleted. The raw count of 0 below then shows that
  // resetAll() removes such rows as well, not just the live ones.
  repo->remove("dpe_murs", repo->insert("dpe_murs", Json::object()));

  repo->resetAll();

  for (const QString& table : DpeRepository::componentTables()) EXPECT_EQ(count(table), 0) << table.toStdString();
  const Json diag = repo->diag();
  EXPECT_EQ(diag["type_bien"], "appartement");
  EXPECT_EQ(diag["surface_reference_m2"], 64.0);
  EXPECT_EQ(diag["departement"], "69");
  // Both annual costs survive the reset although saveEngineResult() writes them too. The nine
  // columns listed below are the ones that are cleared.
  EXPECT_EQ(diag["cout_annuel_min"], 900.0);
  EXPECT_EQ(diag["cout_annuel_max"], 1300.0);
  for (const char* c : {"cep_m2_an", "cef_m2_an", "eges_m2_an", "classe_energie", "classe_ges", "classe_dpe",
                        "deperditions_json", "resultats_json", "ademe_xml"})
    EXPECT_TRUE(diag[c].is_null()) << c;
}

TEST_F(DpeRepositoryTest, ResetAllThatFailsChangesNothing) {
  repo->updateDiag({{"classe_energie", "F"}});
  repo->insert("dpe_murs", Json::object());
  // A missing component table makes resetAll() fail along the way. Neither the wall nor the energy
  // class may be lost, so all its deletions must belong to one transaction.
  db().exec("DROP TABLE dpe_climatisations");
  EXPECT_THROW(repo->resetAll(), SqliteError);
  EXPECT_EQ(count("dpe_murs"), 1);
  EXPECT_EQ(repo->diag()["classe_energie"], "F");
}

// The engine's input kept and followed by the rows each write names is the document a whole
// read gives: edited rows move to the end, removed ones go, and rows written at the same
// instant keep the order of their rowids, as the read gives them.
TEST_F(DpeRepositoryTest, EngineInputFollowsEachWriteByItsRowsAsAWholeReadGivesIt) {
  const QString a = repo->insert("dpe_murs", {{"nom", "A"}, {"doublage", 1}, {"orientations", R"(["N"])"}});
  const QString b = repo->insert("dpe_murs", {{"nom", "B"}});
  const QString c = repo->insert("dpe_murs", {{"nom", "C"}});
  repo->insert("dpe_baies", {{"surface_m2", 1.5}});
  repo->insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_condensation"}});
  DpeEngineInput input;
  // The complete read comes first: follow() only brings an existing document up to date. Comparing
  // dumps instead of values makes the order of rows and of keys count as well.
  input.read(*repo);
  ASSERT_EQ(json::dump(input.doc()), json::dump(repo->buildEngineParams()));
  TableChanges last;
  QObject::connect(&db(), &SqliteDb::changed, [&](const TableChanges& changes) { last = changes; });
  QString ventilation;
  // Kept outside the list of writes so that the stopped clock, once set, lasts until the final
  // comparison.
  std::unique_ptr<TestClock> sameInstant;
  const std::vector<std::pair<const char*, std::function<void()>>> writes{
      {"a wall edited", [&] { repo->update("dpe_murs", a, {{"surface_m2", 12.0}}); }},
      {"a wall added", [&] { repo->insert("dpe_murs", {{"nom", "D"}}); }},
      {"a wall removed", [&] { repo->remove("dpe_murs", b); }},
      {"a wall brought back", [&] { repo->restore("dpe_murs", b); }},
      {"a ventilation", [&] { ventilation = repo->insert("dpe_ventilations", {{"type_ventilation", "vmc"}}); }},
      {"the general row and a window", [&] {
         repo->updateDiag({{"plusieurs_facade_exposee", 0}, {"departement", "75"}});
         repo->insert("dpe_baies", {{"surface_m2", 2.0}});
       }},
      {"writes at one instant", [&] {
         // Without a step this clock gives the same stamp to all four writes, on a later day than
         // the earlier ones. The walls are written C, E, A, but with equal stamps the rowids 1, 3
         // and 5 decide, so they end up as A2, C2, E.
         sameInstant = std::make_unique<TestClock>("2026-03-06T10:00:00Z");
         repo->update("dpe_murs", c, {{"nom", "C2"}});
         repo->insert("dpe_murs", {{"nom", "E"}});
         repo->update("dpe_murs", a, {{"nom", "A2"}});
         repo->update("dpe_ventilations", ventilation, {{"type_ventilation", "naturelle"}});
       }},
  };
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    write();
    // Delivers the pending changes now, so that last describes the writes just made. For the case
    // touching two tables, a single delivery has to name both, since last keeps only the latest
    // one.
    db().flushChanges();
    ASSERT_TRUE(input.follow(*repo, last));
    EXPECT_EQ(json::dump(input.doc()), json::dump(repo->buildEngineParams()));
    EXPECT_EQ(json::dump(input.storedDiag()), json::dump(repo->diag()));
  }
}

TEST_F(DpeRepositoryTest, EngineDocumentOfAnEmptyDossier) {
  const Json doc = repo->buildEngineParams();
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"diag", "murs", "plafonds", "planchers", "baies", "portes", "chauffages",
                                            "ecsSystems", "climatisations", "productions", "ventilation",
                                            "pontsThermiquesDPE"}));
  // The engine takes one ventilation and not a list, so a dossier without any gives null where the
  // other component sections give an empty array.
  EXPECT_TRUE(doc["ventilation"].is_null());
  for (const char* k : {"murs", "baies", "chauffages", "ecsSystems", "pontsThermiquesDPE"})
    EXPECT_EQ(doc[k], Json::array()) << k;
  EXPECT_EQ(doc["diag"]["plusieurs_facade_exposee"], true);
  // Building the document reads the general row, which is enough to have it created in the
  // background.
  EXPECT_EVENTUALLY_EQ(count("diag_dpe"), 1);
}

TEST_F(DpeRepositoryTest, EngineDocumentConvertsFlagsAndOrientations) {
  repo->insert("dpe_murs", {{"nom", "vide"}, {"orientations", ""}, {"doublage", 1}});
  repo->insert("dpe_murs", {{"nom", "abîmé"}, {"orientations", "[\"nord\""}, {"doublage", 2}});
  repo->insert("dpe_murs", {{"nom", "sud"}, {"orientations", "[\"sud\",\"est\"]"}, {"source_lidar", "1"}});
  repo->insert("dpe_baies", {{"source_lidar", 1}});
  repo->insert("dpe_chauffages", {{"part_chauffage_pct", 60.0}});
  repo->insert("dpe_ventilations", {{"type_ventilation", "vmc_sf_hygroreglable_b"}});
  repo->insert("dpe_ventilations", {{"type_ventilation", "vmp"}});
  repo->updateDiag({{"plusieurs_facade_exposee", 0}, {"is_finished", 1}});

  const Json doc = repo->buildEngineParams();
  const Json& murs = doc["murs"];
  ASSERT_EQ(murs.size(), 3u);
  // Orientations are stored as JSON text and sent as an array. Empty text and the unclosed bracket
  // of the second wall both become an empty array instead of making the whole document fail.
  EXPECT_EQ(murs[0]["orientations"], Json::array());
  EXPECT_EQ(murs[0]["doublage"], true);
  EXPECT_EQ(murs[1]["orientations"], Json::array());
  // Flags become true for 1 alone: a stored 2 gives false, and the "1" written as text on the
  // third wall gives true.
  EXPECT_EQ(murs[1]["doublage"], false);
  EXPECT_EQ(murs[2]["orientations"], Json::parse(R"(["sud","est"])"));
  EXPECT_EQ(murs[2]["source_lidar"], true);
  EXPECT_EQ(murs[2]["type_mur"], "inconnu");  // every column travels
  EXPECT_TRUE(murs[2].contains("deleted_at"));
  EXPECT_EQ(doc["baies"][0]["source_lidar"], true);
  EXPECT_EQ(doc["chauffages"][0]["part_chauffage_pct"], 60.0);
  // Two ventilations are stored and the one written first is sent.
  EXPECT_EQ(doc["ventilation"]["type_ventilation"], "vmc_sf_hygroreglable_b");
  EXPECT_EQ(doc["diag"]["plusieurs_facade_exposee"], false);
}

// The calculation's input carries the general data the calculation reads, never the published
// XML an import keeps nor stored results: they would weigh on every recalculation.
TEST_F(DpeRepositoryTest, EngineDocumentLeavesOutWhatTheCalculationNeverReads) {
  repo->updateDiag({{"surface_reference_m2", 91.0}, {"type_bien", "appartement"}, {"ademe_methode_id", "34"},
                    {"ademe_xml", std::string(100000, 'x')}, {"resultats_json", "{\"moteur\": \"open3cl\"}"},
                    {"notes_generales", "à revoir"}, {"is_finished", 1}});
  const Json diag = repo->buildEngineParams()["diag"];
  EXPECT_EQ(diag["surface_reference_m2"], 91.0);
  EXPECT_EQ(diag["type_bien"], "appartement");
  EXPECT_EQ(diag["ademe_methode_id"], "34");
  for (const char* left : {"ademe_xml", "resultats_json", "deperditions_json", "notes_generales", "is_finished", "id"})
    EXPECT_FALSE(diag.contains(left)) << left;
  // The stored XML alone is 100,000 characters long, so this bound also catches it if it travels
  // under another key or in another section.
  EXPECT_LT(json::dump(repo->buildEngineParams()).size(), 5000);
}

TEST_F(DpeRepositoryTest, StoredResultFallsBackOnTheEnergyClassAndEmptyLosses) {
  repo->saveEngineResult({{"cep_m2_an", 231.4},
                          {"cef_m2_an", 150.0},
                          {"eges_m2_an", 40.2},
                          {"classe_energie", "D"},
                          {"classe_ges", "E"},
                          {"classe_dpe", nullptr},
                          {"cout_annuel_min", 1200},
                          {"cout_annuel_max", 1700},
                          {"moteur", "open3cl"}});
  Json diag = repo->diag();
  EXPECT_EQ(diag["cep_m2_an"], 231.4);
  // The result carries a null classe_dpe, so the energy class "D" is stored in its place. Losses
  // are absent and are stored as "{}". The full result is kept in resultats_json, which is how
  // moteur survives without a column of its own.
  EXPECT_EQ(diag["classe_dpe"], "D");
  EXPECT_EQ(diag["cout_annuel_min"], 1200.0);
  EXPECT_EQ(diag["deperditions_json"], "{}");
  EXPECT_EQ(Json::parse(diag["resultats_json"].get<std::string>())["moteur"], "open3cl");

  // A second calculation overwrites the ten columns, missing keys included.
  repo->saveEngineResult({{"classe_energie", "B"}, {"classe_dpe", "C"}, {"deperditions", {{"murs", 12.5}}}});
  diag = repo->diag();
  // A key missing from the new result clears its column, so figures of two calculations are never
  // mixed in the row. The given classe_dpe "C" stands here, although the energy class is "B".
  EXPECT_TRUE(diag["cep_m2_an"].is_null());
  EXPECT_TRUE(diag["classe_ges"].is_null());
  EXPECT_TRUE(diag["cout_annuel_max"].is_null());
  EXPECT_EQ(diag["classe_energie"], "B");
  EXPECT_EQ(diag["classe_dpe"], "C");
  EXPECT_EQ(diag["deperditions_json"], "{\"murs\":12.5}");
  // The result is stored as received: keys keep the order they were given in, and the null columns
  // above are not added to it.
  EXPECT_EQ(diag["resultats_json"], R"({"classe_energie":"B","classe_dpe":"C","deperditions":{"murs":12.5}})");
}

}  // namespace
