#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "data/db/migrations.h"
#include "data/dossier/dossier_db.h"
#include "services/backup_compare_service.h"
#include "services/backup_service.h"
#include "shared/zip_writer.h"
#include "support/backup_archive.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"
#include "support/unreadable_pictures.h"

namespace {

// A photo as a camera writes it: the restore leaves out one that does not decode.
QByteArray photo(Qt::GlobalColor color) { return jpegBytes({8, 8}, color); }

// Every row of the tables a selective restore writes, as text: "unchanged" compares these.
QStringList restoredTablesDump(SqliteDb& db) {
  QStringList out;
  for (const char* table : {"diagnostiqueur", "clients", "biens", "missions", "croquis", "croquis_annotations",
                            "releves_surfaces"}) {
    for (const SqlRow& row : db.select(QString("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table))) {
      QStringList cells;
      for (const QVariant& v : row.values) cells << (v.isNull() ? "NULL" : v.toString());
      out << QString(table) + ": " + cells.join('|');
    }
  }
  return out;
}

class BackupCompareServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live = main.open();
    live->exec(R"sql(
      INSERT INTO diagnostiqueur (id, updated_at, nom, prenom, raison_sociale) VALUES
        ('d1', '2025-01-01T08:00:00', 'Durand', 'Anne', ''),
        ('d2', '', 'Morel', 'Luc', 'Cabinet Morel');
      INSERT INTO clients (id, updated_at, nom, prenom, raison_sociale, type_client) VALUES
        ('c1', '2025-01-01T08:00:00', 'Dupont', 'Jean', '', 'Particulier'),
        ('c2', '2025-01-01T08:00:00', '', '', 'SCI Les Tilleuls', 'Professionnel');
      INSERT INTO biens (id, updated_at, client_id, adresse_numero, adresse_rue, code_postal, ville) VALUES
        ('b1', '2025-01-02T10:00:00', 'c1', '12', 'rue des Lilas', '30000', 'Nîmes'),
        ('b2', '', 'c2', '', '', '', '');
      INSERT INTO missions (id, updated_at, client_id, reference, statut, date_rdv, biens) VALUES
        ('m1', '2025-01-02T10:00:00', 'c1', 'M-001', 'Planifiée', '2025-03-01', '[{"bien_id":"b1"}]');
      INSERT INTO croquis (id, mission_id, bien_id, titre, created_at, updated_at)
        VALUES ('k1', 'm1', 'b1', 'RDC', 'x', 'x');
      INSERT INTO croquis_annotations (id, croquis_id, diag_type, type_element, donnees_json, created_at, updated_at)
        VALUES ('a1', 'k1', 'BASE', 'mur', '{}', 'x', 'x');
    )sql");
    drift = std::make_unique<DriftDb>(main.path());
  }

  QString docs() const { return main.docs.root(); }

  // An archive holding a copy of the live database as it is now, changed by edit.
  QString archiveOfLive(const std::function<void(SqliteDb&)>& edit = {}) {
    return backupArchiveOf(*live, main.docs.outside() + QString("/sauvegarde%1.zip").arg(++archives), edit);
  }

  BackupCompareService service() { return BackupCompareService(*drift, docs()); }

  MainDbFixture main;
  std::unique_ptr<SqliteDb> live;
  std::unique_ptr<DriftDb> drift;
  int archives = 0;
};

TEST_F(BackupCompareServiceTest, IdenticalDataListsNothing) {
  // The application's own archive, its password blanking included, reads as the same data.
  const QString archive = BackupService(docs()).createDbOnlyBackupZip();
  const BackupComparison c = service().compare(archive);
  EXPECT_TRUE(c.diagnostiqueurs.isEmpty());
  EXPECT_TRUE(c.clients.isEmpty());
  EXPECT_TRUE(c.biens.isEmpty());
  EXPECT_TRUE(c.missions.isEmpty());
  EXPECT_EQ(c.backupDbPath, docs() + "/SQLite/compare_tmp.db");
  EXPECT_TRUE(QFileInfo::exists(c.backupDbPath));
}

TEST_F(BackupCompareServiceTest, NewConflictingAndLocalOnlyEntities) {
  const QString archive = archiveOfLive();
  live->exec(R"sql(
    UPDATE clients SET deleted_at = '2025-02-01' WHERE id = 'c1';
    DELETE FROM diagnostiqueur WHERE id = 'd2';
    DELETE FROM biens WHERE id = 'b2';
    UPDATE biens SET updated_at = '2025-01-02 10:00:00' WHERE id = 'b1';
    UPDATE missions SET updated_at = '2025-06-01T00:00:00', reference = '' WHERE id = 'm1';
    INSERT INTO clients (id, updated_at, nom) VALUES ('c3', 'x', 'Seulement ici');
  )sql");

  const BackupComparison c = service().compare(archive);

  ASSERT_EQ(c.diagnostiqueurs.added.size(), 1u);
  EXPECT_EQ(c.diagnostiqueurs.added[0].id, "d2");
  EXPECT_EQ(c.diagnostiqueurs.added[0].label, "Cabinet Morel");
  EXPECT_EQ(c.diagnostiqueurs.added[0].detail, "Modifié le —");
  EXPECT_TRUE(c.diagnostiqueurs.conflicts.empty());

  // A row deleted here is new; a row only here is never listed.
  ASSERT_EQ(c.clients.added.size(), 1u);
  EXPECT_EQ(c.clients.added[0].label, "Jean Dupont");
  EXPECT_EQ(c.clients.added[0].detail, "Particulier · 01/01/2025 08:00:00");
  EXPECT_TRUE(c.clients.conflicts.empty());

  ASSERT_EQ(c.biens.added.size(), 1u);
  EXPECT_EQ(c.biens.added[0].label, "Logement sans adresse");
  // "T" sorts after the blank: the backup's stamp counts as the newer one.
  ASSERT_EQ(c.biens.conflicts.size(), 1u);
  EXPECT_EQ(c.biens.conflicts[0].id, "b1");
  EXPECT_TRUE(c.biens.conflicts[0].backupNewer);
  EXPECT_EQ(c.biens.conflicts[0].backup.label, "12 rue des Lilas 30000 Nîmes");

  ASSERT_EQ(c.missions.conflicts.size(), 1u);
  const Conflict& m = c.missions.conflicts[0];
  EXPECT_FALSE(m.backupNewer);
  EXPECT_EQ(m.local.label, "Mission sans référence");
  EXPECT_EQ(m.backup.label, "M-001");
  EXPECT_EQ(m.backup.detail, "Planifiée · 2025-03-01 · Modifié 02/01/2025 10:00:00");
  // Both versions of what differs, the stamp aside; the same values with other stamps differ in nothing.
  ASSERT_EQ(m.fields.size(), 1u);
  EXPECT_EQ(m.fields[0].label, "Référence");
  EXPECT_EQ(m.fields[0].local, "(vide)");
  EXPECT_EQ(m.fields[0].backup, "M-001");
  EXPECT_TRUE(c.biens.conflicts[0].fields.empty());
}

// A secret that differs is said to differ, never shown.
TEST_F(BackupCompareServiceTest, AConflictNeverShowsAPassword) {
  const QString archive = archiveOfLive([](SqliteDb& b) {
    b.exec("UPDATE diagnostiqueur SET smtp_password = 'secret-sauvegarde', nom = 'Durand-Roy', "
           "updated_at = '2025-02-01T08:00:00' WHERE id = 'd1'");
  });
  live->exec("UPDATE diagnostiqueur SET smtp_password = 'secret-ici' WHERE id = 'd1'");
  const BackupComparison c = service().compare(archive);
  ASSERT_EQ(c.diagnostiqueurs.conflicts.size(), 1u);
  QStringList shown;
  for (const FieldChange& f : c.diagnostiqueurs.conflicts[0].fields) shown << f.label + ':' + f.local + '>' + f.backup;
  EXPECT_EQ(shown, (QStringList{"Nom:Durand>Durand-Roy", "Smtp password:(masqué)>(masqué, différent)"}));
}

TEST_F(BackupCompareServiceTest, LabelsAndDates) {
  EXPECT_EQ(BackupCompareService::formatDate(""), "—");
  EXPECT_EQ(BackupCompareService::formatDate("hier"), "hier");
  EXPECT_EQ(BackupCompareService::formatDate("2025-01-02 07:05:00"), "02/01/2025 07:05:00");
  EXPECT_EQ(BackupCompareService::formatDate("2025-01-02 07:05:09"), "02/01/2025 07:05:09");
  const QString archive = archiveOfLive([](SqliteDb& b) {
    b.exec(R"sql(
      INSERT INTO clients (id, updated_at, nom, prenom, type_client) VALUES ('p1', '', '', '', 'Particulier');
      INSERT INTO clients (id, updated_at, nom, raison_sociale) VALUES ('p2', '', 'Martin', 'SARL');
      INSERT INTO clients (id, updated_at) VALUES ('p3', '');
      INSERT INTO diagnostiqueur (id, updated_at, nom, prenom) VALUES ('d3', 'x', '', ''), ('d4', 'x', 'Roy', '');
      INSERT INTO missions (id, client_id, updated_at) VALUES ('m2', 'c1', NULL);
    )sql");
  });
  const BackupComparison c = service().compare(archive);
  ASSERT_EQ(c.clients.added.size(), 3u);
  EXPECT_EQ(c.clients.added[0].label, "Client");
  EXPECT_EQ(c.clients.added[0].detail, "Particulier");
  EXPECT_EQ(c.clients.added[1].label, "Martin");
  EXPECT_EQ(c.clients.added[2].label, "Client");
  ASSERT_EQ(c.diagnostiqueurs.added.size(), 2u);
  EXPECT_EQ(c.diagnostiqueurs.added[0].label, "Diagnostiqueur");
  EXPECT_EQ(c.diagnostiqueurs.added[1].label, "Roy");
  ASSERT_EQ(c.missions.added.size(), 1u);
  EXPECT_EQ(c.missions.added[0].detail, "Brouillon");
}

TEST_F(BackupCompareServiceTest, ArchiveWithoutDatabaseIsRefused) {
  const QString zip = main.docs.outside() + "/vide.zip";
  ZipWriter writer(zip);
  writer.addBytes("dossiers/a/photo.jpg", "jpeg");
  writer.addBytes("autre.db", "x");
  writer.commit();
  try {
    service().compare(zip);
    FAIL() << "compare accepted an archive without database";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Le ZIP ne contient pas de tarvelinko.db.");
  }
}

// A database member that would inflate past what a backup holds, that lies about its
// size, or an archive with a member leaving the folder: refused, and no copy is left.
TEST_F(BackupCompareServiceTest, HostileArchivesLeaveNoCopyBehind) {
  const QString scratch = main.docs.outside();
  const QString good = archiveOfLive();
  const QByteArray goodDb = test_files::read(good + ".db");
  // A database member of 64 MiB of zeros, stored in about 64 KB.
  const QString bomb =
      zeroBombArchive(scratch + "/bombe.zip", QByteArray(), 1, 64 << 20, [](int) { return QString("tarvelinko.db"); });
  const QString liar = zeroBombArchive(scratch + "/menteur.zip", goodDb, 0, 0);
  declareMemberSize(liar, "tarvelinko.db", 1000);
  const QString escaping = scratch + "/sortie.zip";
  {
    ZipWriter zip(escaping);
    zip.addBytes("tarvelinko.db", goodDb);
    zip.addBytes("dossiers/../../x.txt", "mal");
    zip.commit();
  }
  BackupRestore::SizeLimits capped;
  capped.maxTotal = 4 << 10;

  struct Case {
    const char* what;
    QString file;
    QString message;
    BackupRestore::SizeLimits limits;
  };
  const std::vector<Case> cases = {
      {"a bomb", bomb, "Sauvegarde invalide : tarvelinko.db se décompresserait en 64 Mo", {}},
      {"a lying size", liar, "Sauvegarde invalide : tarvelinko.db est endommagé (taille déclarée dépassée)", {}},
      {"a member leaving the folder", escaping,
       "Sauvegarde refusée : l'élément dossiers/../../x.txt de l'archive sortirait du dossier", {}},
      {"a cap injected", good, "Sauvegarde refusée : l'archive (", capped},
  };
  const QString copy = BackupCompareService::tempDbPath(docs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy left by an earlier comparison goes too.
    test_files::write(copy, "ancienne copie");
    BackupCompareService compare = service();
    compare.setSizeLimits(c.limits);
    try {
      compare.compare(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(c.message)) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
  }
  EXPECT_NO_THROW(service().compare(good));
}

// A backup the full restore refuses is neither compared nor restored from, and leaves no copy.
TEST_F(BackupCompareServiceTest, ABackupTheFullRestoreRefusesIsNotCompared) {
  struct Case {
    const char* what;
    std::function<void(SqliteDb&)> edit;
    QString message;
  };
  const std::vector<Case> cases = {
      {"a trigger", [](SqliteDb& db) { db.exec("CREATE TRIGGER t AFTER INSERT ON clients BEGIN SELECT 1; END"); },
       "Sauvegarde invalide : la base de données contient un déclencheur que l'application ne crée pas (t)."},
      {"a view", [](SqliteDb& db) { db.exec("CREATE VIEW v AS SELECT * FROM clients"); },
       "Sauvegarde invalide : la base de données contient une vue que l'application ne crée pas (v)."},
      {"a later version", [](SqliteDb& db) { db.exec("PRAGMA user_version = 999"); },
       "Sauvegarde invalide : la base de données vient d'une version plus récente de l'application (schéma 999"},
      {"an invalid version", [](SqliteDb& db) { db.exec("PRAGMA user_version = -1"); },
       "Sauvegarde invalide : la base de données porte un numéro de schéma invalide (-1)."},
  };
  const QString copy = BackupCompareService::tempDbPath(docs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString archive = archiveOfLive([&c](SqliteDb& db) {
      db.exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c9', '2026-01-01T00:00:00', 'Nouveau')");
      c.edit(db);
    });
    try {
      service().compare(archive);
      ADD_FAILURE() << "compared";
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(c.message)) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(live->scalar("SELECT COUNT(*) FROM clients WHERE id = 'c9'").toInt(), 0);
  }
  // A restore done, its copy of the backup's database goes.
  const BackupComparison c = service().compare(archiveOfLive(
      [](SqliteDb& db) { db.exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c9', '2026-01-01T00:00:00', 'Nouveau')"); }));
  RestoreSelection selection;
  selection.clients.insert("c9");
  service().applyRestore(c, selection);
  EXPECT_EQ(live->scalar("SELECT nom FROM clients WHERE id = 'c9'").toString(), QString("Nouveau"));
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) EXPECT_FALSE(QFileInfo::exists(copy + suffix)) << suffix;
}

// A mission's folder is bounded by what its members write against the compressed bytes
// they consumed, as in the full restore: neither a photo that does not decode nor bytes
// after the end of a member's stream count as compressed data.
TEST_F(BackupCompareServiceTest, PaddedFoldersAreRefusedAsTheFullRestoreRefusesThem) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001' WHERE id = 'm1'");
  const QString scratch = main.docs.outside();
  const QString good = archiveOfLive();
  const QByteArray goodDb = test_files::read(good + ".db");
  const QString folder = "dossiers/2025/M-001/";
  const QString paddedPhoto = zeroBombArchive(scratch + "/photo_rembourree.zip", goodDb, 40, 1 << 20,
                                              [&](int i) { return folder + QString("zeros%1.bin").arg(i); });
  QByteArray noise(1 << 20, '\0');
  quint32 x = 88172645u;
  for (char& ch : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    ch = char(x);
  }
  addStoredMember(paddedPhoto, folder + "photos/bruit.jpg", noise);
  const QString trailing = trailingBytesArchive(scratch + "/fin.zip", goodDb, folder + "zeros.bin", 2 << 20, 64 << 10);
  BackupRestore::SizeLimits lowFloor;
  lowFloor.totalRatioFloor = 8 << 20;
  struct Case {
    const char* what;
    QString file;
    QString message;
  };
  const std::vector<Case> cases = {
      {"padding in a photo that does not decode", paddedPhoto, "Sauvegarde refusée : ses éléments se décompressent en plus de "},
      {"bytes after the end of a member's stream", trailing,
       "Sauvegarde invalide : " + folder + "zeros.bin est endommagé (des données suivent la fin de son flux compressé)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupCompareService compare = service();
    compare.setSizeLimits(lowFloor);
    const BackupComparison comparison = compare.compare(c.file);
    RestoreSelection selection;
    selection.missions.insert("m1");
    try {
      compare.applyRestore(comparison, selection);
      ADD_FAILURE() << "restored";
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(c.message)) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(docs() + "/" + folder + "zeros0.bin"));
    EXPECT_FALSE(QFileInfo::exists(docs() + "/" + folder + "zeros.bin"));
  }
}

// A photo of the archive that does not decode never replaces the one here, one this
// device lacks is not written, and both are named.
TEST_F(BackupCompareServiceTest, APhotoThatDoesNotDecodeLeavesTheOneHere) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001' WHERE id = 'm1'");
  const QString db = archiveOfLive() + ".db";
  live->exec("UPDATE missions SET updated_at = '2026-01-01T00:00:00' WHERE id = 'm1'");
  const QString folder = "dossiers/2025/M-001/photos/";
  int made = 0;
  for (const auto& [what, bytes] : unreadablePictures()) {
    SCOPED_TRACE(what);
    test_files::write(docs() + "/" + folder + "p1.jpg", photo(Qt::red));
    QFile::remove(docs() + "/" + folder + "p3.jpg");
    const QString zip = main.docs.outside() + QString("/illisible%1.zip").arg(++made);
    ZipWriter writer(zip);
    writer.addFile("tarvelinko.db", db);
    writer.addBytes(folder + "p1.jpg", bytes);
    writer.addBytes(folder + "p2.jpg", photo(Qt::blue));
    writer.addBytes(folder + "p3.jpg", bytes);
    writer.commit();
    RestoreSelection selection;
    selection.missions.insert("m1");
    const RestoreOutcome outcome = service().applyRestore(service().compare(zip), selection);
    EXPECT_EQ(outcome.skippedPhotos, QStringList({folder + "p1.jpg", folder + "p3.jpg"}));
    EXPECT_EQ(test_files::read(docs() + "/" + folder + "p1.jpg"), photo(Qt::red));
    EXPECT_EQ(test_files::read(docs() + "/" + folder + "p2.jpg"), photo(Qt::blue));
    EXPECT_FALSE(QFileInfo::exists(docs() + "/" + folder + "p3.jpg"));
  }
}

// A mission alone brings the client and the property it needs, and its sketches
// come back with their elements.
TEST_F(BackupCompareServiceTest, MissionBringsItsDependenciesAndChildren) {
  live->exec("INSERT INTO releves_surfaces (id, mission_id, bien_id) VALUES ('r1', 'm1', 'b1')");
  const QString archive = archiveOfLive();
  live->exec(R"sql(
    DELETE FROM missions; DELETE FROM clients; DELETE FROM biens;
    DELETE FROM croquis; DELETE FROM croquis_annotations; DELETE FROM releves_surfaces;
  )sql");
  const BackupComparison c = service().compare(archive);
  RestoreSelection selection;
  selection.missions = {"m1"};
  EXPECT_EQ(service().applyRestore(c.backupDbPath, selection), 3);

  EXPECT_EQ(live->scalar("SELECT reference FROM missions WHERE id = 'm1'").toString(), "M-001");
  EXPECT_EQ(live->scalar("SELECT nom FROM clients WHERE id = 'c1'").toString(), "Dupont");
  EXPECT_EQ(live->scalar("SELECT ville FROM biens WHERE id = 'b1'").toString(), "Nîmes");
  EXPECT_EQ(live->scalar("SELECT titre FROM croquis WHERE id = 'k1'").toString(), "RDC");
  EXPECT_EQ(live->scalar("SELECT type_element FROM croquis_annotations WHERE croquis_id = 'k1'").toString(), "mur");
  EXPECT_EQ(live->scalar("SELECT count(*) FROM releves_surfaces WHERE mission_id = 'm1'").toInt(), 1);
  // Nothing that the mission does not need.
  EXPECT_EQ(live->scalar("SELECT count(*) FROM clients").toInt(), 1);
  EXPECT_EQ(live->scalar("SELECT count(*) FROM biens").toInt(), 1);
}

// A restored conflict takes the backup's values and stamps, but keeps its rowid (the
// current profile is the first row by rowid) and the columns an older backup lacks.
TEST_F(BackupCompareServiceTest, ConflictOverwritesTheRowInPlace) {
  const auto edit = [](SqliteDb& b) {
    b.exec("UPDATE diagnostiqueur SET nom = 'Durand-Sauvegarde', updated_at = '2025-05-05T00:00:00' WHERE id = 'd1'");
  };
  const QString archive = archiveOfLive(edit);
  live->exec("UPDATE biens SET nom_residence = 'à garder', updated_at = 'y' WHERE id = 'b1'");
  const BackupComparison c = service().compare(archive);
  ASSERT_EQ(c.diagnostiqueurs.conflicts.size(), 1u);
  ASSERT_EQ(c.biens.conflicts.size(), 1u);
  // Restored from a database that lacks a column: the value here stays.
  const QString lacking = archiveOfLive([&edit](SqliteDb& b) {
    edit(b);
    b.exec("UPDATE biens SET nom_residence = '', updated_at = '2025-01-02T10:00:00' WHERE id = 'b1';"
           "ALTER TABLE biens DROP COLUMN nom_residence");
  }) + ".db";
  RestoreSelection selection;
  selection.diagnostiqueurs = {"d1"};
  selection.biens = {"b1"};
  EXPECT_EQ(service().applyRestore(lacking, selection), 2);

  EXPECT_EQ(drift->currentDiagnostiqueur()->id, "d1");
  EXPECT_EQ(live->scalar("SELECT nom FROM diagnostiqueur WHERE rowid = 1").toString(), "Durand-Sauvegarde");
  EXPECT_EQ(live->scalar("SELECT updated_at FROM diagnostiqueur WHERE id = 'd1'").toString(), "2025-05-05T00:00:00");
  EXPECT_EQ(live->scalar("SELECT updated_at FROM biens WHERE id = 'b1'").toString(), "2025-01-02T10:00:00");
  EXPECT_EQ(live->scalar("SELECT nom_residence FROM biens WHERE id = 'b1'").toString(), "à garder");
}

TEST_F(BackupCompareServiceTest, UnknownColumnWritesNothing) {
  const QString archive = archiveOfLive([](SqliteDb& b) {
    b.exec("ALTER TABLE missions ADD COLUMN \"colonne\"\"inconnue\" TEXT;"
           "INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d9', 'x', 'Nouveau');"
           "UPDATE missions SET updated_at = 'z';");
  });
  const QStringList before = restoredTablesDump(*live);
  const BackupComparison c = service().compare(archive);
  RestoreSelection selection;
  selection.diagnostiqueurs = {"d9"};
  selection.missions = {"m1"};
  try {
    service().applyRestore(c.backupDbPath, selection);
    FAIL() << "a column unknown here was written";
  } catch (const std::exception& e) {
    EXPECT_NE(QString(e.what()).indexOf("colonne\"inconnue"), -1) << e.what();
  }
  EXPECT_EQ(restoredTablesDump(*live), before);
}

// A backup row holding a value that does not fit its column (which the lists could not
// read: the mission would be stored and never shown) refuses the restore by name.
TEST_F(BackupCompareServiceTest, AWronglyTypedRowRefusesTheRestoreByName) {
  struct Case {
    const char* edit;
    const char* refusal;
  };
  const Case cases[] = {
      {"UPDATE missions SET duree_estimee = 1.5, updated_at = 'z'",
       "Sauvegarde invalide : dans la base de données, la ligne m1 de la table missions est illisible (Ligne illisible "
       "dans missions : la colonne duree_estimee contient un nombre décimal : 1.5). Rien n'a été restauré."},
      {"UPDATE biens SET surface_habitable = 'grand', updated_at = 'z' WHERE id = 'b1'; UPDATE missions SET updated_at = 'z'",
       "Sauvegarde invalide : dans la base de données, la ligne b1 de la table biens est illisible (Ligne illisible "
       "dans biens : la colonne surface_habitable contient un texte et non un nombre : grand). Rien n'a été restauré."},
      {"INSERT INTO releves_surfaces (id, mission_id, bien_id, longueur) VALUES ('r1', 'm1', 'b1', 'x');"
       "UPDATE missions SET updated_at = 'z'",
       "Ligne releves_surfaces « r1 » refusée : la colonne « longueur » attend un nombre (reçu : x)."},
  };
  for (const Case& c : cases) {
    const QString archive = archiveOfLive([&](SqliteDb& b) { b.exec(c.edit); });
    const QStringList before = restoredTablesDump(*live);
    RestoreSelection selection;
    selection.missions = {"m1"};
    selection.biens = {"b1"};
    try {
      // A register row the full restore could not read is refused at the comparison.
      const BackupComparison comparison = service().compare(archive);
      service().applyRestore(comparison.backupDbPath, selection);
      ADD_FAILURE() << c.edit;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
    EXPECT_EQ(restoredTablesDump(*live), before) << c.edit;
    EXPECT_EQ(drift->missions().get().size(), 1u);
  }
}

// An older backup without some child tables restores what it has.
TEST_F(BackupCompareServiceTest, MissingChildTablesAreSkipped) {
  const QString backupDb = archiveOfLive([](SqliteDb& b) {
    b.exec("DROP TABLE croquis_annotations; DROP TABLE plan_assemblies; DROP TABLE diag_gaz;"
           "UPDATE missions SET statut = 'Terminée', updated_at = 'z'");
  }) + ".db";
  RestoreSelection selection;
  selection.missions = {"m1"};
  EXPECT_EQ(service().applyRestore(backupDb, selection), 1);
  EXPECT_EQ(live->scalar("SELECT statut FROM missions WHERE id = 'm1'").toString(), "Terminée");
  EXPECT_EQ(live->scalar("SELECT count(*) FROM croquis_annotations").toInt(), 1);
}

}  // namespace

namespace {

// A mission comes back whole from a full archive: its rows and its folder, from one date.
TEST_F(BackupCompareServiceTest, AMissionComesBackWithItsFolderFromAFullArchive) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001', statut = 'Terminée' WHERE id = 'm1'");
  {
    auto dossier = DossierDb::open(docs(), "dossiers/2025/M-001");
    dossier->db().execute("INSERT INTO meta (key, value) VALUES ('releve', 'à la sauvegarde')");
  }
  test_files::write(docs() + "/dossiers/2025/M-001/photos/p1.jpg", photo(Qt::red));
  const QString archive = BackupService(docs()).createBackupZip();

  // Later, here: the survey goes on and the mission row changes.
  live->exec("UPDATE missions SET statut = 'Brouillon', updated_at = '2026-01-01T00:00:00' WHERE id = 'm1'");
  auto open = DossierDb::open(docs(), "dossiers/2025/M-001");
  open->db().execute("UPDATE meta SET value = 'aujourd''hui' WHERE key = 'releve'");
  test_files::write(docs() + "/dossiers/2025/M-001/photos/p2.jpg", photo(Qt::blue));

  const BackupComparison c = service().compare(archive);
  EXPECT_TRUE(c.hasDossiers);
  EXPECT_EQ(c.localDossiers, QSet<QString>{"m1"});
  RestoreSelection selection;
  selection.missions.insert("m1");
  const RestoreOutcome outcome = service().applyRestore(c, selection);
  EXPECT_EQ(outcome.dossiersRestored, 1);
  EXPECT_TRUE(outcome.withoutDossier.isEmpty());

  EXPECT_EQ(live->scalar("SELECT statut FROM missions WHERE id = 'm1'").toString(), QString("Terminée"));
  // The open dossier reads the restored survey; the folder is the archive's.
  EXPECT_EQ(open->db().scalar("SELECT value FROM meta WHERE key = 'releve'").toString(), QString("à la sauvegarde"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/M-001/photos/p1.jpg"), photo(Qt::red));
  EXPECT_FALSE(QFileInfo::exists(docs() + "/dossiers/2025/M-001/photos/p2.jpg"));
  EXPECT_FALSE(QFileInfo::exists(docs() + "/.restauration_comparative"));
}

// From a database-only archive the rows come back and the folders here stay as they are;
// a full archive without a mission's folder says so.
TEST_F(BackupCompareServiceTest, WhatAnArchiveWithoutTheFolderLeaves) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001' WHERE id = 'm1'");
  test_files::write(docs() + "/dossiers/2025/M-001/photos/p1.jpg", "ici");
  const QString rowsOnly = BackupService(docs()).createDbOnlyBackupZip();
  live->exec("UPDATE missions SET updated_at = '2026-01-01T00:00:00', statut = 'Brouillon' WHERE id = 'm1'");

  const BackupComparison c = service().compare(rowsOnly);
  EXPECT_FALSE(c.hasDossiers);
  RestoreSelection selection;
  selection.missions.insert("m1");
  const RestoreOutcome outcome = service().applyRestore(c, selection);
  EXPECT_EQ(outcome.dossiersRestored, 0);
  EXPECT_EQ(live->scalar("SELECT statut FROM missions WHERE id = 'm1'").toString(), QString("Planifiée"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/M-001/photos/p1.jpg"), QByteArray("ici"));

  // A full archive (another dossier in it) that lacks this mission's folder.
  test_files::write(docs() + "/dossiers/2025/AUTRE/x.txt", "x");
  QDir(docs() + "/dossiers/2025/M-001").removeRecursively();
  const QString full = BackupService(docs()).createBackupZip();
  live->exec("UPDATE missions SET updated_at = '2027-01-01T00:00:00' WHERE id = 'm1'");
  const RestoreOutcome partial = service().applyRestore(service().compare(full), selection);
  EXPECT_EQ(partial.withoutDossier, QStringList{"M-001"});
}

}  // namespace

namespace {

// An archive holding db as "tarvelinko.db" and one file of a mission's folder.
QString archiveWithFile(const QString& zip, const QString& db, const QString& member, const QByteArray& bytes) {
  ZipWriter writer(zip);
  writer.addFile("tarvelinko.db", db);
  writer.addBytes(member, bytes);
  writer.commit();
  return zip;
}

// A database of the version before missions recorded their folder, holding the client c9
// and its missions (id, reference, date_rdv), with a photo of "dossiers/2024/OLD-1".
QString olderArchive(const QString& dir, const QString& missions) {
  const QString old = dir + "/ancienne.db";
  MainDbFixture::buildAtVersion(old, kMainSchemaVersion - 1);
  {
    SqliteDb db(old);
    EXPECT_FALSE(db.columnNames("missions").contains("dossier_path"));
    db.exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c9', 'x', 'Ancien')");
    db.exec("INSERT INTO missions (id, reference, date_rdv, updated_at, client_id, biens) SELECT column1, column2, "
            "column3, 'x', 'c9', '[]' FROM (VALUES " + missions + ")");
  }
  return archiveWithFile(dir + "/ancienne.zip", old, "dossiers/2024/OLD-1/photos/p.jpg", photo(Qt::green));
}

// An archive of a version whose missions kept no folder: the mission's folder is the one
// its reference and date give, and it comes back with the rows.
TEST_F(BackupCompareServiceTest, AnOlderArchiveFindsTheFolderByReferenceAndDate) {
  const QString zip = olderArchive(main.docs.outside(), "('m9', 'OLD-1', '2024-05-02')");
  const BackupComparison c = service().compare(zip);
  RestoreSelection selection;
  selection.missions.insert("m9");
  const RestoreOutcome outcome = service().applyRestore(c, selection);
  EXPECT_EQ(outcome.total, 2);
  EXPECT_EQ(outcome.dossiersRestored, 1);
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2024/OLD-1/photos/p.jpg"), photo(Qt::green));
  EXPECT_EQ(live->scalar("SELECT dossier_path FROM missions WHERE id = 'm9'").toString(), QString("dossiers/2024/OLD-1"))
      << "recorded with the row";
}

// A backup whose mission records no folder (it was never opened there) brings that
// mission's folder back where the mission records it here, never elsewhere.
TEST_F(BackupCompareServiceTest, AMissionKeepsTheFolderItRecordsHere) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001_2' WHERE id = 'm1'");
  const QString copy = main.docs.outside() + "/copie.db";
  live->vacuumInto(copy);
  {
    SqliteDb db(copy);
    db.exec("UPDATE missions SET dossier_path = '', notes = 'sauvegarde', updated_at = '2025-06-01T00:00:00' WHERE id = 'm1'");
  }
  const QString zip =
      archiveWithFile(main.docs.outside() + "/sauvegarde.zip", copy, "dossiers/2025/M-001/photos/p.jpg", photo(Qt::yellow));
  const BackupComparison c = service().compare(zip);
  RestoreSelection selection;
  selection.missions.insert("m1");
  EXPECT_EQ(service().applyRestore(c, selection).dossiersRestored, 1);
  EXPECT_EQ(live->scalar("SELECT dossier_path FROM missions WHERE id = 'm1'").toString(), QString("dossiers/2025/M-001_2"));
  EXPECT_EQ(live->scalar("SELECT notes FROM missions WHERE id = 'm1'").toString(), QString("sauvegarde"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/M-001_2/photos/p.jpg"), photo(Qt::yellow));
  EXPECT_FALSE(QFileInfo::exists(docs() + "/dossiers/2025/M-001"));
}

// Two missions of one reference and year in such an archive kept one folder: the first
// restored comes back with it, the other gets a folder of its own, and neither is refused.
TEST_F(BackupCompareServiceTest, TwoOlderMissionsOfOneFolderNeverBothTakeIt) {
  const QString zip =
      olderArchive(main.docs.outside(), "('m8', 'OLD-1', '2024-05-02'), ('m9', 'OLD-1', '2024-11-20')");
  const BackupComparison c = service().compare(zip);
  RestoreSelection selection;
  selection.missions = {"m8", "m9"};
  const RestoreOutcome outcome = service().applyRestore(c, selection);
  EXPECT_EQ(outcome.dossiersRestored, 1);
  EXPECT_EQ(live->scalar("SELECT dossier_path FROM missions WHERE id = 'm8'").toString(), QString("dossiers/2024/OLD-1"));
  EXPECT_EQ(live->scalar("SELECT dossier_path FROM missions WHERE id = 'm9'").toString(), QString("dossiers/2024/OLD-1_2"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2024/OLD-1/photos/p.jpg"), photo(Qt::green));
}

}  // namespace

namespace {

// A folder that another mission here records is never replaced by a restored one: the
// restored mission comes back whole in a folder of its own, its paths moved there, and the
// rest of the restore goes on.
TEST_F(BackupCompareServiceTest, AnotherMissionsFolderIsNeverReplaced) {
  live->exec(R"sql(
    UPDATE missions SET dossier_path = 'dossiers/2025/M-001' WHERE id = 'm1';
    INSERT INTO documents_generes (id, updated_at, mission_id, type_document, label, file_uri, format, created_at)
      VALUES ('g1', 'x', 'm1', 'rapport', 'Rapport Gaz', 'dossiers/2025/M-001/rapports/gaz.pdf', 'pdf', 'x');
  )sql");
  {
    auto dossier = DossierDb::open(docs(), "dossiers/2025/M-001");
    dossier->db().execute("INSERT INTO meta (key, value) VALUES ('photo', 'dossiers/2025/M-001/photos/p.jpg')");
    dossier->close();
  }
  test_files::write(docs() + "/dossiers/2025/M-001/photos/p.jpg", photo(Qt::cyan));
  const QString zip = BackupService(docs()).createBackupZip();
  live->exec(R"sql(
    DELETE FROM documents_generes;
    DELETE FROM missions WHERE id = 'm1';
    DELETE FROM clients WHERE id = 'c2';
    INSERT INTO missions (id, updated_at, client_id, reference, biens, dossier_path)
      VALUES ('m7', 'x', 'c1', 'M-007', '[]', 'dossiers/2025/M-001');
  )sql");
  QDir(docs() + "/dossiers/2025/M-001").removeRecursively();
  test_files::write(docs() + "/dossiers/2025/M-001/photos/p.jpg", photo(Qt::magenta));

  const BackupComparison c = service().compare(zip);
  EXPECT_EQ(c.takenDossiers.value("m1"), QString("M-007"));
  EXPECT_FALSE(c.localDossiers.contains("m1"));
  RestoreSelection selection;
  selection.missions.insert("m1");
  selection.clients.insert("c2");
  const RestoreOutcome outcome = service().applyRestore(c, selection);
  EXPECT_EQ(outcome.relocated, QStringList{"M-001 : dossiers/2025/M-001_2"});
  EXPECT_EQ(outcome.dossiersRestored, 1);

  // The other mission and its folder are as they were.
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/M-001/photos/p.jpg"), photo(Qt::magenta));
  EXPECT_EQ(QDir(docs() + "/dossiers/2025/M-001").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"photos"});
  EXPECT_EQ(live->scalar("SELECT dossier_path FROM missions WHERE id = 'm7'").toString(), QString("dossiers/2025/M-001"));
  // The restored one is whole in its own folder, and its paths name it.
  EXPECT_EQ(live->scalar("SELECT dossier_path FROM missions WHERE id = 'm1'").toString(), QString("dossiers/2025/M-001_2"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/M-001_2/photos/p.jpg"), photo(Qt::cyan));
  EXPECT_EQ(live->scalar("SELECT file_uri FROM documents_generes WHERE id = 'g1'").toString(),
            QString("dossiers/2025/M-001_2/rapports/gaz.pdf"));
  auto restored = DossierDb::open(docs(), "dossiers/2025/M-001_2");
  EXPECT_EQ(restored->db().scalar("SELECT value FROM meta WHERE key = 'photo'").toString(),
            QString("dossiers/2025/M-001_2/photos/p.jpg"));
  // The rest of the selection came too.
  EXPECT_TRUE(live->scalar("SELECT 1 FROM clients WHERE id = 'c2'").isValid());
}

}  // namespace

namespace {

// The Word templates come back with a restored mission where this device lacks them; one
// the user has here stays as it is and is named.
TEST_F(BackupCompareServiceTest, TemplatesThisDeviceLacksComeBackAndItsOwnStay) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001' WHERE id = 'm1'");
  test_files::write(docs() + "/dossiers/2025/M-001/photos/p.jpg", photo(Qt::yellow));
  test_files::write(docs() + "/Modeles/gaz.docx", "modèle gaz sauvegardé");
  test_files::write(docs() + "/Modeles/electricite.docx", "modèle électricité sauvegardé");
  test_files::write(docs() + "/Modeles/dpe.docx", "modèle DPE");
  const QString zip = BackupService(docs()).createBackupZip();
  live->exec("DELETE FROM missions WHERE id = 'm1'");
  QDir(docs() + "/dossiers").removeRecursively();
  QFile::remove(docs() + "/Modeles/gaz.docx");
  test_files::write(docs() + "/Modeles/electricite.docx", "modèle électricité retouché ici");

  RestoreSelection selection;
  selection.missions.insert("m1");
  const RestoreOutcome outcome = service().applyRestore(service().compare(zip), selection);
  EXPECT_EQ(outcome.templatesAdded, QStringList{"gaz.docx"});
  EXPECT_EQ(outcome.templatesKept, QStringList{"electricite.docx"});
  EXPECT_EQ(test_files::read(docs() + "/Modeles/gaz.docx"), QByteArray("modèle gaz sauvegardé"));
  EXPECT_EQ(test_files::read(docs() + "/Modeles/electricite.docx"), QByteArray("modèle électricité retouché ici"));
  EXPECT_EQ(test_files::read(docs() + "/Modeles/dpe.docx"), QByteArray("modèle DPE"));
}

}  // namespace

namespace {

// A power cut just after a restore must not find a committed row naming a folder whose
// files never reached the disk: the disk is written back once the folders are in place
// and before the rows are committed. A disk that fails then puts everything back.
TEST_F(BackupCompareServiceTest, RestoredFoldersReachTheDiskBeforeTheirRowsAreCommitted) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001', statut = 'Terminée' WHERE id = 'm1'");
  DossierDb::open(docs(), "dossiers/2025/M-001")->close();
  const QString photoPath = docs() + "/dossiers/2025/M-001/photos/p1.jpg";
  test_files::write(photoPath, photo(Qt::red));
  const QString archive = BackupService(docs()).createBackupZip();
  live->exec("UPDATE missions SET statut = 'Brouillon', updated_at = '2026-01-01T00:00:00' WHERE id = 'm1'");
  test_files::write(photoPath, photo(Qt::blue));
  RestoreSelection selection;
  selection.missions.insert("m1");

  BackupCompareService failing = service();
  failing.setDiskFlush([](const QString&) { throw std::runtime_error("Écriture impossible sur le disque"); });
  EXPECT_THROW(failing.applyRestore(failing.compare(archive), selection), std::runtime_error);
  EXPECT_EQ(live->scalar("SELECT statut FROM missions WHERE id = 'm1'").toString(), QString("Brouillon"));
  EXPECT_EQ(test_files::read(photoPath), photo(Qt::blue));
  EXPECT_FALSE(QFileInfo::exists(docs() + "/.restauration_comparative"));

  BackupCompareService restoring = service();
  QStringList flushed;
  QByteArray photoAtFlush;
  QString statutAtFlush;
  restoring.setDiskFlush([&](const QString& documents) {
    flushed << documents;
    photoAtFlush = test_files::read(photoPath);
    statutAtFlush = live->scalar("SELECT statut FROM missions WHERE id = 'm1'").toString();
  });
  restoring.applyRestore(restoring.compare(archive), selection);
  EXPECT_EQ(flushed, QStringList{docs()});
  EXPECT_EQ(photoAtFlush, photo(Qt::red));
  EXPECT_EQ(statutAtFlush, QString("Brouillon"));
  EXPECT_EQ(live->scalar("SELECT statut FROM missions WHERE id = 'm1'").toString(), QString("Terminée"));
}

}  // namespace
