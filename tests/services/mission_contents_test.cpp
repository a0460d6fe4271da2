#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "data/dossier/dossier_db.h"
#include "services/mission_contents.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"

namespace {

TEST(MissionContentsTest, AFullArchiveCarriesTheFoldersReportsRead) {
  struct Case {
    const char* path;
    bool carried;
  } cases[] = {
      {"dossiers/2026/R/photos/p.jpg", true}, {"diagnostiqueur_pdfs/cert_1.pdf", true},
      {"Modeles/gaz.docx", true},             {"Modeles/sous/dossier/x.docx", true},
      {"SQLite/tarvelinko.db", false},        {"backups/tarvelinko_backup_x.zip", false},
      {"exports/index.json", false},          {"Modeles", false},
      {"diagnostiqueur_pdfs/../x.pdf", false}, {"/diagnostiqueur_pdfs/x.pdf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MissionContents::isDocumentFile(c.path), c.carried) << c.path;
}

// Every main row of a mission, parents first; a removed sketch stays out unless a
// restore asks for rows as they were.
TEST(MissionContentsTest, TheMainRowsOfAMission) {
  MainDbFixture main;
  auto db = main.open();
  db->exec(R"sql(
    INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d0', 'x', 'Ancien');
    UPDATE diagnostiqueur SET deleted_at = 'x' WHERE id = 'd0';
    INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d1', 'x', 'Durand');
    INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'Martin'), ('c2', 'x', 'Autre');
    INSERT INTO biens (id, updated_at, client_id) VALUES ('b1', 'x', 'c1'), ('b2', 'x', 'c1'), ('b3', 'x', 'c2');
    INSERT INTO missions (id, updated_at, client_id, reference, biens) VALUES
      ('m1', 'x', 'c1', 'R-1', '[{"bien_id":"b2"},{"bien_id":"b1"},{"bien_id":"b2"}]'),
      ('m2', 'x', 'c2', 'R-2', '[{"bien_id":"b3"}]');
    INSERT INTO croquis (id, mission_id, bien_id, titre, created_at, updated_at) VALUES
      ('k1', 'm1', 'b1', 'RDC', 'x', 'x'), ('k2', 'm2', 'b3', 'Autre', 'x', 'x');
    INSERT INTO croquis (id, mission_id, bien_id, titre, created_at, updated_at, deleted_at) VALUES
      ('k3', 'm1', 'b1', 'Effacé', 'x', 'x', 'x');
    INSERT INTO croquis_annotations (id, croquis_id, diag_type, type_element, donnees_json, created_at, updated_at)
      VALUES ('a1', 'k1', 'BASE', 'mur', '{}', 'x', 'x'), ('a2', 'k2', 'BASE', 'mur', '{}', 'x', 'x');
    INSERT INTO plan_assemblies (id, updated_at, mission_id, bien_id) VALUES ('p1', 'x', 'm1', 'b1');
    INSERT INTO metre_niveaux (id, updated_at, bien_id, nom) VALUES ('n1', 'x', 'b2', 'RDC'), ('n3', 'x', 'b3', 'RDC');
    INSERT INTO metre_pieces (id, updated_at, niveau_id, nom) VALUES ('mp1', 'x', 'n1', 'Séjour');
    INSERT INTO metre_doors (id, updated_at, niveau_id, piece_a_id, piece_a_wall_idx) VALUES ('md1', 'x', 'n1', 'mp1', 0);
    INSERT INTO documents_generes (id, updated_at, mission_id, type_document, label, file_uri, created_at)
      VALUES ('g1', 'x', 'm1', 'rapport_pdf', 'Rapport Gaz', '/x/gaz.pdf', 'x');
  )sql");
  const auto ids = [](const MissionContents::MainRows& rows, const QString& table) {
    QStringList out;
    for (const SqlRow& r : rows.of(table)) out << r.value("id").toString();
    return out;
  };
  const MissionContents::MainRows rows = MissionContents::mainRows(*db, "m1");
  EXPECT_EQ(ids(rows, "missions"), QStringList{"m1"});
  EXPECT_EQ(ids(rows, "clients"), QStringList{"c1"});
  EXPECT_EQ(ids(rows, "biens"), (QStringList{"b2", "b1"}));
  EXPECT_EQ(ids(rows, "diagnostiqueur"), QStringList{"d1"});
  EXPECT_EQ(ids(rows, "croquis"), QStringList{"k1"});
  EXPECT_EQ(ids(rows, "croquis_annotations"), QStringList{"a1"});
  EXPECT_EQ(ids(rows, "plan_assemblies"), QStringList{"p1"});
  EXPECT_EQ(ids(rows, "metre_niveaux"), QStringList{"n1"});
  EXPECT_EQ(ids(rows, "metre_pieces"), QStringList{"mp1"});
  EXPECT_EQ(ids(rows, "metre_doors"), QStringList{"md1"});
  EXPECT_EQ(ids(rows, "documents_generes"), QStringList{"g1"});
  EXPECT_EQ(ids(MissionContents::mainRows(*db, "m1", true), "croquis"), (QStringList{"k1", "k3"}));
  EXPECT_EQ(MissionContents::bienIds(R"([{"bien_id":"b2"},{"bien_id":"b1"},{"bien_id":"b2"},{"x":1},3])"),
            (QStringList{"b2", "b1"}));
}

// A table added to the dossier later is part of the mission without a list to update.
TEST(MissionContentsTest, TheDossierTablesComeFromItsOwnSchema) {
  MainDbFixture main;
  auto dossier = DossierDb::open(main.docs.root(), "dossiers/2026/R-1");
  const QStringList before = MissionContents::dossierTables(dossier->db());
  for (const char* table : {"batiments", "niveaux", "pieces", "termites_parties_non_visitees",
                            "termites_elements_non_examines", "dpe_climatisations", "dpe_ponts_thermiques"})
    EXPECT_TRUE(before.contains(table)) << table;
  dossier->db().exec("CREATE TABLE releves_futurs (id TEXT PRIMARY KEY)");
  EXPECT_EQ(MissionContents::dossierTables(dossier->db()), before + QStringList{"releves_futurs"});

  test_files::write(dossier->dir() + "/photos/p.jpg", "p");
  test_files::write(dossier->dir() + "/rapports/Rapport.pdf", "r");
  EXPECT_EQ(MissionContents::dossierFiles(dossier->dir()), (QStringList{"photos/p.jpg", "rapports/Rapport.pdf"}));
}

TEST(MissionContentsTest, TheProfilePdfsAReportAppends) {
  const Json profile = Json::parse(R"({
    "certifications_json": "[{\"pdf_uri\": \"/home/autre/Documents/diagnostiqueur_pdfs/cert_gaz_1.pdf\"}, {\"type\": \"DPE\"}, 3, {\"pdf_uri\": \"diagnostiqueur_pdfs/cert_dpe_2.pdf\"}, {\"pdf_uri\": \"/etc/passwd\"}]",
    "assurance_json": "{\"pdf_uri\": \"diagnostiqueur_pdfs/assurance_3.pdf\"}"})");
  EXPECT_EQ(MissionContents::profilePdfs(profile),
            (QStringList{"diagnostiqueur_pdfs/cert_gaz_1.pdf", "diagnostiqueur_pdfs/cert_dpe_2.pdf",
                         "diagnostiqueur_pdfs/assurance_3.pdf"}));
}

}  // namespace

namespace {

// A report record's file as another device sends it: kept relative to the mission's
// folder, or refused when it names anything outside it.
TEST(MissionContentsTest, AReceivedReportRecordNamesOnlyAFileOfTheMissionsFolder) {
  const QString sender = "dossiers/2026/R";
  struct Case {
    const char* stored;
    std::optional<QString> taken;
  } cases[] = {
      {"", QString()},
      {"rapports/Rapport_Gaz.pdf", QString("rapports/Rapport_Gaz.pdf")},
      {"dossiers/2026/R/rapports/Rapport_Gaz.pdf", QString("rapports/Rapport_Gaz.pdf")},
      {"/home/autre/Documents/dossiers/2026/R/rapports/Rapport_Gaz.pdf", QString("rapports/Rapport_Gaz.pdf")},
      {"/etc/passwd", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"../../SQLite/tarvelinko.db", std::nullopt},
      {"rapports/../../x.pdf", std::nullopt},
      {"/home/autre/Documents/dossiers/2026/R/../S/x.pdf", std::nullopt},
      {"/home/autre/Documents/dossiers/2026/S/x.pdf", std::nullopt},
      {"dossier.db", std::nullopt},
      {"dossiers/2026/R/dossier.db-journal", std::nullopt},
      {"rapports\\x.pdf", std::nullopt},
      {"C:/x.pdf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MissionContents::receivedReportFile(c.stored, sender), c.taken) << c.stored;
  EXPECT_EQ(MissionContents::receivedReportFile("/x/dossiers/2026/R/r.pdf", ""), std::nullopt) << "no folder sent";
  EXPECT_EQ(MissionContents::reportFile("/D", "dossiers/2026/T", "rapports/r.pdf"), "/D/dossiers/2026/T/rapports/r.pdf");
  EXPECT_EQ(MissionContents::reportFile("/D", "dossiers/2026/T", "dossiers/2026/T/r.pdf"), "/D/dossiers/2026/T/r.pdf");
  EXPECT_EQ(MissionContents::reportFile("/D", "dossiers/2026/T", "/D/autre/r.pdf"), "/D/autre/r.pdf") << "made here";
  EXPECT_EQ(MissionContents::reportFile("/D", "dossiers/2026/T", "../r.pdf"), "");
  EXPECT_EQ(MissionContents::reportFile("/D", "", "rapports/r.pdf"), "") << "a mission without folder";
}

// A folder set aside holds something only when a file or a row of it is missing from the
// newer folder, or is older there.
TEST(MissionContentsTest, AFolderSetAsideHoldsWhatTheNewerOneLacks) {
  struct Case {
    const char* what;
    std::function<void(const QString& older, const QString& newer)> change;
    bool nothingBeyond;
  };
  const auto sql = [](const QString& dir, const QString& text, const QVariantList& params = {}) {
    auto dossier = DossierDb::open(QFileInfo(dir).absolutePath(), QFileInfo(dir).fileName());
    dossier->db().execute(text, params);
    dossier->close();
  };
  const std::vector<Case> cases = {
      {"the same", [](const QString&, const QString&) {}, true},
      {"a file only here",
       [](const QString& older, const QString&) { test_files::write(older + "/photos/ici.jpg", "ici"); }, false},
      {"a file only there",
       [](const QString&, const QString& newer) { test_files::write(newer + "/photos/la.jpg", "la"); }, true},
      {"a file changed there",
       [](const QString&, const QString& newer) { test_files::write(newer + "/photos/p.jpg", "autre"); }, false},
      {"a row changed later there",
       [&](const QString&, const QString& newer) {
         sql(newer, "UPDATE pieces_mesures SET nom = 'Séjour', updated_at = '2026-03-02' WHERE id = 'p1'");
       },
       true},
      {"a row changed later here",
       [&](const QString& older, const QString&) {
         sql(older, "UPDATE pieces_mesures SET nom = 'Séjour', updated_at = '2026-03-02' WHERE id = 'p1'");
       },
       false},
      {"a row only here",
       [&](const QString& older, const QString&) {
         sql(older, "INSERT INTO pieces_mesures (id, updated_at, nom) VALUES ('p2', '2026-01-01', 'Cave')");
       },
       false},
      {"a value only here",
       [&](const QString& older, const QString&) { sql(older, "INSERT INTO meta (key, value) VALUES ('ici', '1')"); },
       false},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    const QString older = tmp.path() + "/R_avant", newer = tmp.path() + "/R";
    for (const QString& dir : {older, newer}) {
      sql(dir, "INSERT INTO pieces_mesures (id, updated_at, nom) VALUES ('p1', '2026-03-01', 'Salon')");
      test_files::write(dir + "/photos/p.jpg", "photo");
    }
    c.change(older, newer);
    EXPECT_EQ(MissionContents::holdsNothingBeyond(older, newer), c.nothingBeyond) << c.what;
  }
  QTemporaryDir tmp;
  test_files::write(tmp.path() + "/R_avant/dossier.db", "pas une base");
  EXPECT_FALSE(MissionContents::holdsNothingBeyond(tmp.path() + "/R_avant", tmp.path() + "/R")) << "unreadable";
}

}  // namespace
