/*
 * Runs real backups of a temporary documents folder holding an open SQLite database, then reads
 * the archive back and checks its member names, its bytes and the rows in the archived databases.
 * The fixture fixes the clock, so an archive's name can be known in advance, and adds one row with
 * a password that must not reach an archive. Databases taken from an archive are first written
 * outside the documents root, so they can't enter a later backup. Other cases cover progress,
 * stopping, failure and lack of disk space, and look at what stays in the backups folder.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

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

// The match is exact, path included, and null means no such member. The result points into the
// given vector, so it must not outlive it.
const ZipMember* find(const std::vector<ZipMember>& members, const QString& name) {
  for (const auto& m : members)
    if (m.name == name) return &m;
  return nullptr;
}

class BackupServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 250 ms do not show in the archive name, which stops at seconds: 09-41-05.
    Clock::setFixed(QDateTime(QDate(2025, 3, 7), QTime(9, 41, 5, 250)));
    db = main.open();
    db->execute("INSERT INTO diagnostiqueur (id, updated_at, nom, smtp_password) VALUES ('d1', 'x', 'Durand', ?)",
                {QString("Mot-de-passe-tres-secret")});
  }
  // The fixed time is static state, so it would otherwise carry over into later tests of the same
  // process.
  void TearDown() override { Clock::setNow({}); }

  MainDbFixture main;
  // Declared after main, so it is destroyed first and the connection closes before the fixture
  // goes.
  std::unique_ptr<SqliteDb> db;  // the application's own connection stays open
};

TEST_F(BackupServiceTest, FullArchiveHoldsTheDatabaseAndEveryDossierFile) {
  const QString docs = main.docs.root();
  test_files::write(docs + "/dossiers/2025/REF-001/photos/p1.jpg", QByteArray(5000, 'j'));
  // Qt leaves dot files out of a listing unless asked for them, so this one shows that the walk
  // includes them.
  test_files::write(docs + "/dossiers/2025/REF-001/.hidden", "h");
  test_files::write(docs + "/dossiers/2025/REF-001/rapport é.pdf", "%PDF-1.4");
  {
    // This connection must stay open during the backup: closing the last one would move the WAL's
    // content into dossier.db, and the test would no longer show that the WAL is read.
    SqliteDb dossier(docs + "/dossiers/2025/REF-001/dossier.db");
    dossier.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES ('dans le wal');");
    ASSERT_TRUE(QFileInfo::exists(docs + "/dossiers/2025/REF-001/dossier.db-wal"));

    const QString path = BackupService(docs).createBackupZip();
    EXPECT_EQ(path, docs + "/backups/tarvelinko_backup_2025-03-07T09-41-05.zip");
    const auto members = readZip(path);
    // The comparison depends on order, with the main database first. The -wal file just seen on
    // disk must not be a member.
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
    // Searches the raw bytes because SQLite can leave old text in unused parts of a page after an
    // update, where a query would not show it.
    EXPECT_FALSE(find(members, "tarvelinko.db")->bytes.contains("Mot-de-passe-tres-secret"));
  }
  // The live database keeps its password; no scratch copy is left behind.
  EXPECT_EQ(db->scalar("SELECT smtp_password FROM diagnostiqueur").toString(), QString("Mot-de-passe-tres-secret"));
  // Hidden files and folders are listed too, so a scratch copy with a dot name would also be
  // caught.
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
  // Following this folder link would bring in secret.txt by a second route.
  ASSERT_TRUE(QFile::link(main.docs.outside(), docs + "/dossiers/A/dossier-lien"));
  // An ordinary file beside the others shows that the folder was walked, not skipped whole.
  test_files::write(docs + "/dossiers/A/ok.txt", "ok");

  EXPECT_EQ(zipNames(readZip(BackupService(docs).createBackupZip())),
            QStringList({"tarvelinko.db", "dossiers/A/ok.txt"}));
}

TEST_F(BackupServiceTest, DatabaseOnlyArchiveAndMissingDossiers) {
  const QString docs = main.docs.root();
  // No dossiers folder: the full archive holds the database alone.
  EXPECT_EQ(zipNames(readZip(BackupService(docs).createBackupZip())), QStringList({"tarvelinko.db"}));

  // Dossiers now exist, so a single member proves that this kind of archive leaves them out.
  test_files::write(docs + "/dossiers/A/ok.txt", "ok");
  test_files::write(docs + "/backups/.backup_db_auto_tmp.db", "reste d'un essai interrompu");
  const QString path = BackupService(docs).createDbOnlyBackupZip();
  EXPECT_EQ(QFileInfo(path).fileName(), QString("tarvelinko_backup_auto_2025-03-07T09-41-05.zip"));
  const auto members = readZip(path);
  // Stops the test here on a mismatch, since members[0] is used next.
  ASSERT_EQ(zipNames(members), QStringList({"tarvelinko.db"}));
  auto copy = openMember(members[0], main.docs.outside() + "/m.db");
  EXPECT_EQ(copy->scalar("PRAGMA quick_check").toString(), QString("ok"));
  EXPECT_FALSE(QFileInfo::exists(docs + "/backups/.backup_db_auto_tmp.db"));

  // Same second, same name: the later archive replaces the earlier.
  db->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  EXPECT_EQ(BackupService(docs).createDbOnlyBackupZip(), path);
  // A second scratch name, because m.db is still open through copy.
  auto again = openMember(readZip(path)[0], main.docs.outside() + "/m2.db");
  EXPECT_EQ(again->scalar("SELECT nom FROM diagnostiqueur").toString(), QString("Martin"));
}

TEST_F(BackupServiceTest, ACopyThatFailsLeavesNoArchive) {
  const QString docs = main.docs.root();
  // Releases the connection before the file under it is overwritten with text.
  db.reset();
  test_files::write(main.path(), "ceci n'est pas une base");
  EXPECT_THROW(BackupService(docs).createBackupZip(), std::exception);
  EXPECT_TRUE(QDir(docs + "/backups").entryList({"*.zip"}, QDir::Files).isEmpty());
}

// A backup follows its progress and stops when asked, leaving no file behind; what a
// cut one left (libzip's temporary file) goes with the next one.
TEST_F(BackupServiceTest, ProgressCancelAndLeftovers) {
  const QString docs = main.docs.root();
  for (int i = 0; i < 12; ++i) {
    QByteArray photo(200'000, Qt::Uninitialized);
    // The largest product, 199,999 * 7919, is about 1.58 billion and fits in an int. For photo 0,
    // byte 1 is 7919 >> 3 = 989, cut to 221 in eight bits; photo 1 has 225 there.
    for (int b = 0; b < photo.size(); ++b) photo[b] = char((b * 7919 + i * 31) >> 3);
    test_files::write(docs + QString("/dossiers/2025/A/photos/p%1.jpg").arg(i), photo);
  }
  const QString backups = docs + "/backups";
  test_files::write(backups + "/tarvelinko_backup_2025-03-06T08-00-00.zip.Ab12Cd", QByteArray(4096, 'z'));
  test_files::write(backups + "/tarvelinko_backup_auto_2025-03-06T08-00-00.zip.x9Y8z7", "z");
  test_files::write(backups + "/tarvelinko_backup_2025-03-01T08-00-00.zip", "une sauvegarde");
  // Same kind of ending as the leftovers but another prefix, so it must survive.
  test_files::write(backups + "/notes.zip.AbCdEf", "pas à nous");

  std::vector<double> seen;
  const QString path = BackupService(docs).createBackupZip([&](double fraction) {
    seen.push_back(fraction);
    return true;
  });
  ASSERT_GE(seen.size(), 3u);
  EXPECT_DOUBLE_EQ(seen.front(), 0.0);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  // Equal neighbours pass; only a step backwards fails.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden),
            QStringList({"notes.zip.AbCdEf", "tarvelinko_backup_2025-03-01T08-00-00.zip",
                         QFileInfo(path).fileName()}));
  // Removed so that the listings below hold just the two files that were there before.
  ASSERT_TRUE(QFile::remove(path));

  // Stopped while the copies are made, then while the archive is written.
  for (const double at : {0.05, 0.5}) {
    SCOPED_TRACE(at);
    try {
      // Returning false asks for the stop. With 0.05 the first report, 0.0, goes on, and the first
      // one at or above 0.05 stops the backup.
      BackupService(docs).createBackupZip([at](double fraction) { return fraction < at; });
      ADD_FAILURE() << "not stopped";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Sauvegarde annulée.");
    }
    EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden),
              QStringList({"notes.zip.AbCdEf", "tarvelinko_backup_2025-03-01T08-00-00.zip"}));
    EXPECT_TRUE(QDir(backups).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  }
}

}  // namespace

namespace {

// A disk too small for the archive refuses it before anything is written, naming what
// it needs: the files' size (the databases twice, copy and entry) and a margin.
TEST_F(BackupServiceTest, AFullArchiveThatWouldNotFitIsRefusedFirst) {
  const QString docs = main.docs.root();
  test_files::write(docs + "/dossiers/2025/A/photos/p1.jpg", QByteArray(30 << 20, 'j'));
  test_files::write(docs + "/dossiers/2025/A/photos/p2.jpg", QByteArray(20 << 20, 'k'));
  const qint64 dbBytes = QFileInfo(docs + "/SQLite/tarvelinko.db").size();
  // 50 MiB of photos and a 64 MiB margin already make 114 MiB, above the 100 MiB offered below
  // whatever the database's size.
  const qint64 needed = (50LL << 20) + 2 * dbBytes + (64LL << 20);
  const QString expected = QString("Espace disque insuffisant : la sauvegarde demande %1 Mo, 100 Mo sont libres. "
                                   "Libérez de la place puis recommencez.")
                               .arg((needed + (1 << 20) - 1) >> 20);
  BackupService service(docs);
  service.setAvailableBytes(100LL << 20);
  try {
    service.createBackupZip();
    ADD_FAILURE() << "made";
  } catch (const std::exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), expected);
  }
  EXPECT_TRUE(QDir(docs + "/backups").entryList(QDir::Files | QDir::Hidden).isEmpty());

  // Exactly the needed amount is enough, and the same service object works again after a refusal.
  service.setAvailableBytes(needed);
  EXPECT_TRUE(QFileInfo::exists(service.createBackupZip()));
}

}  // namespace
