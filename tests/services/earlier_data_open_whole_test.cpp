/*
 * Checks that a mission saved under older schemas still opens its own gas survey with the current
 * code. Each case builds a main database and a dossier database at chosen versions, then either
 * leaves them in place or brings them in from an archive by one of the two restores. All three
 * ways end in the same checks: the folder found for the mission, the rows in its dossier, the
 * generated report, and no second folder beside the first.
 */
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "data/db/database_bootstrap.h"
#include "data/db/drift_db.h"
#include "data/db/migrations.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "features/gaz/gaz_repository.h"
#include "features/rapports/report_generation.h"
#include "services/backup_compare_service.h"
#include "services/backup_restore.h"
#include "services/mission_dossier_folder.h"
#include "shared/zip_writer.h"
#include "support/main_db_fixture.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"

namespace {

// Data an earlier version left: a main database whose mission records no folder, and that
// mission's gas survey in the folder its reference and date give.
constexpr const char* kFolder = "dossiers/2019/2019-0007";

// InPlace puts the old files where the program looks for them, FullRestore stages and installs the
// whole archive, and ComparativeRestore brings one selected mission into a database that is
// already live.
enum class Way { InPlace, FullRestore, ComparativeRestore };

// These words end up in test names, where GoogleTest accepts only letters, digits and underscores.
QString wayName(Way way) {
  switch (way) {
    case Way::InPlace:
      return "surPlace";
    case Way::FullRestore:
      return "restaurationComplete";
    case Way::ComparativeRestore:
      return "restaurationComparative";
  }
  return {};
}

// The inserts run on every main schema tested, so they may name only columns that exist from
// version 4 onwards. The handle closes on return, before the file is archived or opened elsewhere.
void writeEarlierMain(const QString& path, int version) {
  MainDbFixture::buildAtVersion(path, version);
  SqliteDb db(path);
  // The date 2019-03-12 and the reference 2019-0007 lead to dossiers/2019/2019-0007, the value of
  // kFolder. No dossier_path is given, so the folder has to be worked out from these two.
  db.exec(R"sql(
    INSERT INTO clients (id, updated_at, nom) VALUES ('c1', '2019-03-01T08:00:00Z', 'Martin');
    INSERT INTO missions (id, updated_at, client_id, reference, date_rdv, biens)
      VALUES ('m1', '2019-03-01T08:00:00Z', 'c1', '2019-0007', '2019-03-12', '[]');
  )sql");
}

void writeEarlierDossier(const QString& file, int version) {
  // SQLite creates a missing file but not its missing parent folders.
  QDir().mkpath(QFileInfo(file).absolutePath());
  SqliteDb db(file);
  // Migration stops at the requested version, so the rows below are stored in the old layout. They
  // too may use only columns present in each dossier schema tested.
  DossierMigrations::migrate(db, version);
  db.exec(R"sql(
    INSERT INTO diag_gaz (id, updated_at, numero_compteur, notes_generales)
      VALUES ('g1', '2019-03-12T10:00:00Z', 'CPT-2019-77', 'Visite de 2019');
    INSERT INTO gaz_appareils (id, updated_at, type_appareil, marque, modele)
      VALUES ('a1', '2019-03-12T10:00:00Z', 'Chaudière', 'Saunier Duval', 'ThemaPlus');
  )sql");
}

class EarlierDataOpensWholeTest : public ::testing::TestWithParam<std::tuple<int, int, Way>> {
 protected:
  int mainVersion() const { return std::get<0>(GetParam()); }
  int dossierVersion() const { return std::get<1>(GetParam()); }
  Way way() const { return std::get<2>(GetParam()); }
  QString dbPath() const { return DatabaseBootstrap(docs.root()).dbPath(); }

  // The earlier data as a full archive of its version.
  QString archive() {
    // The sources are built outside the documents root, so that whatever is later found inside it
    // can only have come from the restore.
    const QString db = docs.outside() + "/ancienne.db";
    const QString dossier = docs.outside() + "/ancien/dossier.db";
    writeEarlierMain(db, mainVersion());
    writeEarlierDossier(dossier, dossierVersion());
    const QString zip = docs.outside() + "/sauvegarde.zip";
    ZipWriter writer(zip);
    writer.addFile("tarvelinko.db", db);
    // The entry name repeats the dossier's path relative to the root, which is how the restores
    // know where it belongs.
    writer.addFile(QString(kFolder) + "/dossier.db", dossier);
    writer.commit();
    return zip;
  }

  TempDocuments docs;
};

TEST_P(EarlierDataOpensWholeTest, TheMissionOpensItsOwnSurvey) {
  switch (way()) {
    case Way::InPlace:
      // The database's folder may not exist yet, since nothing has opened this root before.
      QDir().mkpath(QFileInfo(dbPath()).absolutePath());
      writeEarlierMain(dbPath(), mainVersion());
      writeEarlierDossier(docs.path(kFolder) + "/dossier.db", dossierVersion());
      break;
    case Way::FullRestore: {
      const QString zip = archive();
      BackupRestore restore(docs.root());
      restore.setDiskFlush([](const QString&) {});  // a test's files need no flush to the disk
      restore.stage(zip, {});
      restore.install({});
      // This looks before the bootstrap opens the database below, so the path must have been
      // recorded by the restore itself and not by a later upgrade. Opening read-only keeps the
      // check from altering the file.
      SqliteDb main(dbPath(), SqliteDb::OpenMode::ReadOnly);
      EXPECT_EQ(main.scalar("SELECT dossier_path FROM missions WHERE id = 'm1'").toString(), QString(kFolder))
          << "recorded with the rows";
      break;
    }
    case Way::ComparativeRestore: {
      const QString zip = archive();
      // The live database must exist at today's schema before the comparison. It holds no mission,
      // so m1 can come only from the archive.
      DatabaseBootstrap(docs.root()).open();
      DriftDb live(dbPath());
      BackupCompareService service(live, docs.root());
      service.setDiskFlush([](const QString&) {});
      const BackupComparison comparison = service.compare(zip);
      RestoreSelection selection;
      selection.missions.insert("m1");
      // One mission was selected, so exactly one dossier is expected to be copied.
      EXPECT_EQ(service.applyRestore(comparison, selection).dossiersRestored, 1);
      EXPECT_EQ(live.db().scalar("SELECT dossier_path FROM missions WHERE id = 'm1'").toString(), QString(kFolder))
          << "recorded with the rows";
      break;
    }
  }
  // For data left in place this is the first opening, where the old main schema is brought up to
  // date. After a restore it must leave the recorded folder as it is.
  DatabaseBootstrap(docs.root()).open();

  SqliteDb main(dbPath());
  EXPECT_EQ(MissionDossierFolder::resolve(main, "m1"), QString(kFolder));
  // Opening goes through the resolved folder and not kFolder, so a wrong resolution would show up
  // as an empty survey.
  const auto dossier = DossierDb::open(docs.root(), MissionDossierFolder::resolve(main, "m1"));
  GazRepository gaz(dossier);
  EXPECT_EQ(gaz.diag().value("numero_compteur").toString(), QString("CPT-2019-77"));
  ASSERT_EQ(gaz.appareils().size(), 1);
  EXPECT_EQ(gaz.appareils().front().value("marque").toString(), QString("Saunier Duval"));

  const auto report =
      buildReportSource("gaz", {}, ReportInputs{"m1", ReportDossier::records(), &dossier->db(), nullptr, docs.root()});
  ASSERT_TRUE(report.has_value());
  // The meter number comes from diag_gaz and the brand from gaz_appareils, so both tables must
  // reach the report.
  EXPECT_TRUE(report->html.contains("CPT-2019-77"));
  EXPECT_TRUE(report->html.contains("Saunier Duval"));
  // Had the folder been derived differently somewhere, a second one would be listed here beside
  // 2019-0007.
  EXPECT_EQ(QDir(docs.path("dossiers/2019")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"2019-0007"})
      << "no other folder is made";
}

// Main schemas from the first that holds missions (4), each version whose data hook
// rewrites rows (30 to 62), 88 (which records its own version), 89 and today's, against
// dossiers at schemas 13, 19 and today's, each in place and through both restores.
INSTANTIATE_TEST_SUITE_P(
    EverySchema, EarlierDataOpensWholeTest,
    ::testing::Combine(::testing::Values(4, 30, 41, 51, 59, 60, 62, 88, 89, kMainSchemaVersion),
                       ::testing::Values(13, 19, DossierMigrations::kVersion),
                       ::testing::Values(Way::InPlace, Way::FullRestore, Way::ComparativeRestore)),
    [](const ::testing::TestParamInfo<std::tuple<int, int, Way>>& info) {
      // Gives each case a distinct name, for example principal4_dossier13_surPlace.
      return QString("principal%1_dossier%2_%3")
          .arg(std::get<0>(info.param))
          .arg(std::get<1>(info.param))
          .arg(wayName(std::get<2>(info.param)))
          .toStdString();
    });

}  // namespace
