#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "services/backup_service.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"
#include "support/zip_contents.h"

namespace {

// Opens a database member for real, from a copy on disk.
std::unique_ptr<SqliteDb> openMember(const ZipMember& member, const QString& scratch) {
  test_files::write(scratch, member.bytes);
  return std::make_unique<SqliteDb>(scratch, SqliteDb::OpenMode::ReadOnly);
}

const ZipMember* find(const std::vector<ZipMember>& members, const QString& name) {
  for (const auto& m : members)
    if (m.name == name) return &m;
  return nullptr;
}

class BackupServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setFixed(QDateTime(QDate(2025, 3, 7), QTime(9, 41, 5, 250)));
    db = main.open();
    db->execute("INSERT INTO diagnostiqueur (id, updated_at, nom, smtp_password) VALUES ('d1', 'x', 'Durand', ?)",
                {QString("Mot-de-passe-tres-secret")});
  }
  void TearDown() override { Clock::setNow({}); }

  MainDbFixture main;
  std::unique_ptr<SqliteDb> db;  // the application's own connection stays open
};

TEST_F(BackupServiceTest, FullArchiveHoldsTheDatabaseAndEveryDossierFile) {
  const QString docs = main.docs.root();
  test_files::write(docs + "/dossiers/2025/REF-001/photos/p1.jpg", QByteArray(5000, 'j'));
  test_files::write(docs + "/dossiers/2025/REF-001/.hidden", "h");
  test_files::write(docs + "/dossiers/2025/REF-001/rapport é.pdf", "%PDF-1.4");
  {
    SqliteDb dossier(docs + "/dossiers/2025/REF-001/dossier.db");
    dossier.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES ('dans le wal');");
    ASSERT_TRUE(QFileInfo::exists(docs + "/dossiers/2025/REF-001/dossier.db-wal"));

    const QString path = BackupService(docs).createBackupZip();
    EXPECT_EQ(path, docs + "/backups/tarvelinko_backup_2025-03-07T09-41-05.zip");
    const auto members = readZip(path);
    EXPECT_EQ(zipNames(members),
              QStringList({"tarvelinko.db", "dossiers/2025/REF-001/.hidden", "dossiers/2025/REF-001/dossier.db",
                           "dossiers/2025/REF-001/photos/p1.jpg", "dossiers/2025/REF-001/rapport é.pdf"}));
    EXPECT_EQ(find(members, "dossiers/2025/REF-001/photos/p1.jpg")->bytes, QByteArray(5000, 'j'));

    // The open dossier's last write, still in its WAL, is in the archived copy.
    auto copy = openMember(*find(members, "dossiers/2025/REF-001/dossier.db"), main.docs.outside() + "/d.db");
    EXPECT_EQ(copy->scalar("SELECT x FROM t").toString(), QString("dans le wal"));

    auto mainCopy = openMember(*find(members, "tarvelinko.db"), main.docs.outside() + "/m.db");
    EXPECT_EQ(mainCopy->scalar("SELECT nom FROM diagnostiqueur").toString(), QString("Durand"));
    EXPECT_EQ(mainCopy->scalar("SELECT smtp_password FROM diagnostiqueur").toString(), QString(""));
    EXPECT_FALSE(find(members, "tarvelinko.db")->bytes.contains("Mot-de-passe-tres-secret"));
  }
  // The live database keeps its password; no scratch copy is left behind.
  EXPECT_EQ(db->scalar("SELECT smtp_password FROM diagnostiqueur").toString(), QString("Mot-de-passe-tres-secret"));
  EXPECT_EQ(QDir(docs + "/backups").entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList({"tarvelinko_backup_2025-03-07T09-41-05.zip"}));
}

TEST_F(BackupServiceTest, JournalsAndLinksStayOut) {
  const QString docs = main.docs.root();
  test_files::write(docs + "/dossiers/A/dossier.db-journal", "j");
  test_files::write(docs + "/dossiers/A/x.db-shm", "s");
  test_files::write(docs + "/dossiers/A/x.db-wal", "w");
  test_files::write(main.docs.outside() + "/secret.txt", "hors de Documents");
  ASSERT_TRUE(QFile::link(main.docs.outside() + "/secret.txt", docs + "/dossiers/A/lien.txt"));
  ASSERT_TRUE(QFile::link(main.docs.outside(), docs + "/dossiers/A/dossier-lien"));
  test_files::write(docs + "/dossiers/A/ok.txt", "ok");

  EXPECT_EQ(zipNames(readZip(BackupService(docs).createBackupZip())),
            QStringList({"tarvelinko.db", "dossiers/A/ok.txt"}));
}

TEST_F(BackupServiceTest, DatabaseOnlyArchiveAndMissingDossiers) {
  const QString docs = main.docs.root();
  // No dossiers folder: the full archive holds the database alone.
  EXPECT_EQ(zipNames(readZip(BackupService(docs).createBackupZip())), QStringList({"tarvelinko.db"}));

  test_files::write(docs + "/dossiers/A/ok.txt", "ok");
  test_files::write(docs + "/backups/.backup_db_auto_tmp.db", "reste d'un essai interrompu");
  const QString path = BackupService(docs).createDbOnlyBackupZip();
  EXPECT_EQ(QFileInfo(path).fileName(), QString("tarvelinko_backup_auto_2025-03-07T09-41-05.zip"));
  const auto members = readZip(path);
  ASSERT_EQ(zipNames(members), QStringList({"tarvelinko.db"}));
  auto copy = openMember(members[0], main.docs.outside() + "/m.db");
  EXPECT_EQ(copy->scalar("PRAGMA quick_check").toString(), QString("ok"));
  EXPECT_FALSE(QFileInfo::exists(docs + "/backups/.backup_db_auto_tmp.db"));

  // Same second, same name: the later archive replaces the earlier.
  db->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  EXPECT_EQ(BackupService(docs).createDbOnlyBackupZip(), path);
  auto again = openMember(readZip(path)[0], main.docs.outside() + "/m2.db");
  EXPECT_EQ(again->scalar("SELECT nom FROM diagnostiqueur").toString(), QString("Martin"));
}

TEST_F(BackupServiceTest, ACopyThatFailsLeavesNoArchive) {
  const QString docs = main.docs.root();
  db.reset();
  test_files::write(main.path(), "ceci n'est pas une base");
  EXPECT_THROW(BackupService(docs).createBackupZip(), std::exception);
  EXPECT_TRUE(QDir(docs + "/backups").entryList({"*.zip"}, QDir::Files).isEmpty());
}

}  // namespace
