/*
 * Reads the providers of a mission against a temporary main database and checks what opening a
 * dossier does: the folder it derives and records, the one connection it shares, the errors it
 * passes on, the building tree it fills and the row changes it announces. A test inserts the
 * missions row before reading, because the dossier is looked up by mission id. The last test needs
 * no mission and checks the shape of the survey's reference data.
 */
#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "data/db/drift_db.h"
#include "data/dossier/dossier_migrations.h"
#include "features/termites/termites_providers.h"
#include "services/mission_dossier_folder.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"

namespace {

class TermitesProvidersTest : public ::testing::Test {
 protected:
  // The override precedes the first read, so the dossier provider finds its missions in the
  // fixture's database.
  void SetUp() override { scope.override(driftDbProvider, std::make_shared<DriftDb>(fixture.path())); }
  SqliteDb& main() { return scope.read(driftDbProvider)->db(); }
  // With no dossierPath the folder is worked out from the year and the reference: 2024-03-12 and
  // MIS-2024-007 give dossiers/2024/MIS-2024-007.
  void addMission(const QString& id, const QString& reference, const QVariant& dateRdv,
                  const QString& dossierPath = {}) {
    main().execute("INSERT INTO missions (id, client_id, reference, date_rdv, dossier_path) VALUES (?, 'c', ?, ?, ?)",
                   {id, reference, dateRdv, dossierPath});
  }

  MainDbFixture fixture;
  // A reference into the fixture above, which therefore has to stay declared first.
  TempDocuments& docs = fixture.docs;
  ProviderScope scope;
};

TEST_F(TermitesProvidersTest, OpensTheDossierOnceAndRecordsItsFolder) {
  addMission("m1", "MIS-2024-007", "2024-03-12");
  auto dossier = scope.read(dossierDbProvider, QString("m1"));
  EXPECT_TRUE(QFileInfo::exists(docs.path("dossiers/2024/MIS-2024-007/dossier.db")));
  EXPECT_EQ(dossier->dir(), docs.path("dossiers/2024/MIS-2024-007"));
  // The recorded path is relative to the documents folder, while dir() includes that folder.
  EXPECT_EQ(main().scalar("SELECT dossier_path FROM missions WHERE id = 'm1'").toString(),
            QString("dossiers/2024/MIS-2024-007"));
  EXPECT_EQ(scope.read(dossierDbProvider, QString("m1")).get(), dossier.get()) << "one connection per mission";
  EXPECT_EQ(dossier->db().userVersion(), DossierMigrations::kVersion);
}

TEST_F(TermitesProvidersTest, AMissionWithoutReferenceNorDate) {
  // Without an appointment date the year comes from the clock, fixed here so that the folder is
  // 2026 whatever the day of the run.
  Clock::setFixed(QDateTime(QDate(2026, 1, 20), QTime(8, 0)));
  addMission("m1", "", QVariant());
  EXPECT_EQ(scope.read(dossierDbProvider, QString("m1"))->dir(), docs.path("dossiers/2026/sans_reference"));
  // The clock is shared by the whole process, so the fixed time is removed before other tests run.
  Clock::setNow({});
}

TEST_F(TermitesProvidersTest, FailuresReachTheReader) {
  EXPECT_THROW(scope.read(dossierDbProvider, QString("ghost")), MissionNotFoundError);
  // The repository's reader gets the same error type as the dossier's: the failed lookup must come
  // through unchanged.
  EXPECT_THROW(scope.read(descriptifRepoProvider, QString("ghost")), MissionNotFoundError);
  addMission("evil", "X", QVariant(), "../../outside");
  // A recorded path that climbs out of the documents folder is refused, and no folder may have
  // been made by then.
  EXPECT_THROW(scope.read(dossierDbProvider, QString("evil")), UnsafePathError);
  EXPECT_FALSE(QFileInfo::exists(docs.outside() + "/../outside"));
}

TEST_F(TermitesProvidersTest, TheBuildingTreeIsReconciledBeforeUse) {
  addMission("m1", "R", "2024-01-01");
  auto dossier = scope.read(dossierDbProvider, QString("m1"));
  dossier->db().execute(
      "INSERT INTO pieces_mesures (id, updated_at, nom, niveau) VALUES ('p1', 't', 'Salon', 'RDC')");
  // Only a measured room was inserted. Its building, level and room in the tree appear through
  // this read, so the insert has to come first.
  auto repo = scope.read(descriptifRepoProvider, QString("m1"));
  const auto bats = repo->batiments();
  ASSERT_EQ(bats.size(), 1u);
  const auto niveaux = repo->niveaux(bats[0].value("id").toString());
  ASSERT_EQ(niveaux.size(), 1u);
  const auto pieces = repo->pieces(niveaux[0].value("id").toString());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].value("nom").toString(), QString("Salon"));
}

// The screens of a room follow only its writes: the dossier names the rooms written.
TEST_F(TermitesProvidersTest, TheDossierNamesTheRoomsWritten) {
  addMission("m1", "R", "2024-01-01");
  SqliteDb& db = scope.read(dossierDbProvider, QString("m1"))->db();
  std::vector<QHash<QString, RowEvent>> told;
  // Destroyed before told, which ends the connection while the vector that the lambda fills still
  // exists.
  QObject context;
  QObject::connect(&db, &SqliteDb::changed, &context, [&](const TableChanges& c) {
    const QHash<QString, RowEvent>* rows = c.rowsOf("pieces_mesures");
    // If the rows are not named, a "?" entry is stored, so that notification fails the comparison
    // instead of going unnoticed.
    told.push_back(rows ? *rows : QHash<QString, RowEvent>{{"?", RowEvent::Updated}});
  });
  const QString insert = "INSERT INTO pieces_mesures (id, updated_at, nom) VALUES (?, 't', ?)";
  db.execute(insert, {"p1", "Salon"});
  db.execute(insert, {"p2", "Cuisine"});
  db.execute("UPDATE pieces_mesures SET nom = 'Séjour' WHERE id = 'p1'");
  // Changes are gathered until the event loop runs, so these three statements give one
  // notification. In it p1 stays Inserted despite the update that followed its insert.
  QApplication::processEvents();
  db.execute("UPDATE pieces_mesures SET nom = 'Cellier' WHERE id = 'p2'");
  db.execute("DELETE FROM pieces_mesures WHERE id = 'p1'");
  QApplication::processEvents();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], (QHash<QString, RowEvent>{{"p1", RowEvent::Inserted}, {"p2", RowEvent::Inserted}}));
  EXPECT_EQ(told[1], (QHash<QString, RowEvent>{{"p1", RowEvent::Deleted}, {"p2", RowEvent::Updated}}));
}

TEST(NormeTermitesTest, HoldsWhatTheSurveyScreensRead) {
  ProviderScope scope;
  const Json& norme = *scope.read(normeTermitesProvider);
  ASSERT_TRUE(norme.is_object());
  ASSERT_TRUE(norme["moyens_investigation_defaut"].is_string());
  EXPECT_FALSE(norme["moyens_investigation_defaut"].get<std::string>().empty());
  for (const char* zone : {"batiment", "abords", "divers"}) {
    const Json& elements = norme["elements_annexe_b"][zone];
    ASSERT_TRUE(elements.is_array()) << zone;
    EXPECT_FALSE(elements.empty()) << zone;
    for (const Json& e : elements) EXPECT_TRUE(e.is_string()) << zone;
  }
  QStringList ids;
  for (const Json& c : norme["categories_termites"]) {
    ASSERT_TRUE(c["id"].is_string() && c["label"].is_string() && c["indices"].is_array());
    for (const Json& i : c["indices"]) EXPECT_TRUE(i.is_string());
    ids << json::qstr(c["id"].get<std::string>());
  }
  // The list is compared whole and in order: a category added, dropped or moved fails here.
  EXPECT_EQ(ids, (QStringList{"souterrain", "bois_sec", "arboricole"}));
}

}  // namespace
