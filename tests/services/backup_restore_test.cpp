#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <new>

#include "data/db/migrations.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "platform/image_limits.h"
#include "services/backup_restore.h"
#include "services/backup_service.h"
#include "shared/clock.h"
#include "shared/data_hold.h"
#include "shared/zip_writer.h"
#include "support/backup_archive.h"
#include "support/main_db_fixture.h"
#include "support/open_files.h"
#include "support/test_files.h"
#include "support/unreadable_pictures.h"
#include "support/zip_contents.h"

namespace {

// A main database of this version at scratch, its one diagnostician named nom.
QByteArray sqliteFile(const QString& scratch, const QString& nom) {
  MainDbFixture::buildAtVersion(scratch, kMainSchemaVersion);
  {
    SqliteDb db(scratch);
    db.execute("INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d1', 'x', ?)", {nom});
  }
  return test_files::read(scratch);
}

// A mission database of this version at path, holding a table t of its own with one row x.
void dossierFile(const QString& path, const QString& x) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  SqliteDb db(path);
  DossierMigrations::migrate(db);
  db.exec("CREATE TABLE t(x)");
  db.execute("INSERT INTO t VALUES (?)", {x});
}

struct Recorded {
  std::vector<std::pair<QString, double>> steps;
  BackupService::Progress callback() {
    return [this](const QString& label, double fraction) { steps.emplace_back(label, fraction); };
  }
  // The labels in order, one for each run of the same label.
  QStringList labels() const {
    QStringList out;
    for (const auto& s : steps)
      if (out.isEmpty() || out.last() != s.first) out << s.first;
    return out;
  }
  // The phases in order, their counts left out.
  QStringList phases() const {
    static const QRegularExpression count(" \\(\\d+/\\d+\\)$");
    QStringList out;
    for (const auto& s : steps) {
      const QString phase = QString(s.first).remove(count);
      if (out.isEmpty() || out.last() != phase) out << phase;
    }
    return out;
  }
  // The labels of one phase that count their files.
  QStringList counted(const QString& phase) const {
    QStringList out;
    for (const auto& s : steps)
      if (s.first.startsWith(phase + " (") && !out.contains(s.first)) out << s.first;
    return out;
  }
  // One bar for the whole restore: it never goes back (a busy step shows no value).
  bool onlyForward() const {
    double shown = 0;
    for (const auto& [label, fraction] : steps) {
      if (fraction == BackupRestore::kBusy) continue;
      if (fraction < shown) return false;
      shown = fraction;
    }
    return true;
  }
};

class BackupRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = main.open();
    db->execute("INSERT INTO diagnostiqueur (id, updated_at, nom, smtp_password) VALUES ('d1', 'x', 'Durand', ?)",
                {QString("Mot-de-passe-tres-secret")});
  }
  QString docs() const { return main.docs.root(); }
  QString nom() const { return main.open()->scalar("SELECT nom FROM diagnostiqueur").toString(); }

  MainDbFixture main;
};

TEST_F(BackupRestoreTest, RoundTripPutsEverythingBack) {
  const QByteArray photo = jpegBytes({40, 30});
  test_files::write(docs() + "/dossiers/2025/A/photos/p1.jpg", photo);
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v1");
  dossierFile(docs() + "/dossiers/2025/A/dossier.db", "avant");
  const QString archive = BackupService(docs()).createBackupZip();

  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v2");
  SqliteDb(docs() + "/dossiers/2025/A/dossier.db").exec("UPDATE t SET x = 'après'");
  test_files::write(docs() + "/dossiers/2025/B/nouveau.txt", "reste");

  Recorded progress;
  BackupService(docs()).fullRestore(archive, progress.callback());

  EXPECT_EQ(nom(), QString("Durand"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/rapport.pdf"), QByteArray("%PDF v1"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/photos/p1.jpg"), photo);
  EXPECT_EQ(SqliteDb(docs() + "/dossiers/2025/A/dossier.db").scalar("SELECT x FROM t").toString(), QString("avant"));
  // Files the archive does not hold stay; no staging folder is left once the files
  // replaced are removed, beside what comes next.
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/B/nouveau.txt"), QByteArray("reste"));
  QThreadPool::globalInstance()->waitForDone();
  for (const auto& [path, bytes] : test_files::snapshot(docs())) EXPECT_FALSE(path.startsWith(".restauration")) << path.toStdString();

  EXPECT_EQ(progress.phases(),
            QStringList({"Lecture de la sauvegarde…", "Démarrage de la restauration…",
                         "Vérification de la sauvegarde : lecture de l'archive…",
                         "Vérification de la sauvegarde : place disponible…",
                         "Vérification de la sauvegarde : base de données…", "Vérification de la sauvegarde…",
                         "Restauration des données : préparation…", "Copie de sécurité des données actuelles…",
                         "Restauration des données…", "Restauration des données : écriture sur le disque…",
                         "Finalisation…"}));
  // The safety archive's first fifth follows the databases copied (the main one, then the
  // one here, the last).
  std::vector<double> safety;
  for (const auto& [label, fraction] : progress.steps)
    if (label == "Copie de sécurité des données actuelles…") safety.push_back(fraction);
  ASSERT_GE(safety.size(), 3u);
  EXPECT_DOUBLE_EQ(safety[1], 0.6 + 0.3 * 0.1);
  EXPECT_DOUBLE_EQ(safety[2], 0.6 + 0.3 * 0.2);
  EXPECT_EQ(progress.counted("Vérification de la sauvegarde…"),
            QStringList({"Vérification de la sauvegarde… (1/4)", "Vérification de la sauvegarde… (2/4)",
                         "Vérification de la sauvegarde… (3/4)", "Vérification de la sauvegarde… (4/4)"}));
  // Every move is followed to its last; the files replaced are not waited for.
  const QStringList moves = progress.counted("Restauration des données…");
  ASSERT_FALSE(moves.isEmpty());
  EXPECT_TRUE(moves.last().endsWith("(9/9)")) << moves.last().toStdString();
  EXPECT_TRUE(progress.counted("Finalisation…").isEmpty());
  EXPECT_TRUE(progress.onlyForward());
  EXPECT_DOUBLE_EQ(progress.steps.back().second, 1.0);
}

// What reports append travels with the archive: a new machine prints with the profile's
// certificates and insurance and with the user's Word templates; an archive without
// them (an earlier version's) leaves those here as they are.
TEST_F(BackupRestoreTest, ProfilePdfsAndWordTemplatesComeBackWithAFullArchive) {
  test_files::write(docs() + "/diagnostiqueur_pdfs/cert_gaz_1.pdf", "%PDF certificat");
  test_files::write(docs() + "/diagnostiqueur_pdfs/assurance_2.pdf", "%PDF assurance");
  test_files::write(docs() + "/Modeles/gaz.docx", "modele gaz");
  test_files::write(docs() + "/Modeles/perso/notes.txt", "n");
  const QString archive = BackupService(docs()).createBackupZip();
  EXPECT_EQ(zipNames(readZip(archive)),
            QStringList({"tarvelinko.db", "diagnostiqueur_pdfs/assurance_2.pdf", "diagnostiqueur_pdfs/cert_gaz_1.pdf",
                         "Modeles/gaz.docx", "Modeles/perso/notes.txt"}));

  QDir(docs() + "/diagnostiqueur_pdfs").removeRecursively();
  test_files::write(docs() + "/Modeles/gaz.docx", "modele change");
  BackupService(docs()).fullRestore(archive, {});
  EXPECT_EQ(test_files::read(docs() + "/diagnostiqueur_pdfs/cert_gaz_1.pdf"), QByteArray("%PDF certificat"));
  EXPECT_EQ(test_files::read(docs() + "/diagnostiqueur_pdfs/assurance_2.pdf"), QByteArray("%PDF assurance"));
  EXPECT_EQ(test_files::read(docs() + "/Modeles/gaz.docx"), QByteArray("modele gaz"));
  EXPECT_EQ(test_files::read(docs() + "/Modeles/perso/notes.txt"), QByteArray("n"));

  // An archive of the database and dossiers only.
  const QString older = main.docs.outside() + "/ancienne.zip";
  {
    auto db = main.open();
    backupArchiveOf(*db, older);
  }
  test_files::write(docs() + "/Modeles/gaz.docx", "modele local");
  BackupService(docs()).fullRestore(older, {});
  EXPECT_EQ(test_files::read(docs() + "/Modeles/gaz.docx"), QByteArray("modele local"));
  EXPECT_EQ(test_files::read(docs() + "/diagnostiqueur_pdfs/cert_gaz_1.pdf"), QByteArray("%PDF certificat"));
}

TEST_F(BackupRestoreTest, OpenDossiersAreClosedForTheRestoreAndShowTheRestoredData) {
  auto dossier = DossierDb::open(docs(), "dossiers/2025/A");
  dossier->db().execute("INSERT INTO meta (key, value) VALUES ('k', 'avant')");
  const QString archive = BackupService(docs()).createBackupZip();
  // Typed after the backup: in the open dossier's log only.
  dossier->db().execute("UPDATE meta SET value = 'après' WHERE key = 'k'");
  ASSERT_GT(QFileInfo(dossier->file() + "-wal").size(), 0);

  const QString safety = BackupService(docs()).fullRestore(archive, {}).safetyArchive;

  ASSERT_TRUE(dossier->isOpen());
  EXPECT_EQ(dossier->db().scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("avant"));
  // No connection is left on the file set aside, removed with the staging folder.
  const QString live = QFileInfo(dossier->file()).canonicalFilePath();
  for (const QString& open : openFilesNamed("dossier.db"))
    EXPECT_TRUE(open == live || open == live + "-wal" || open == live + "-shm") << open.toStdString();
  // What was replaced, the write in the log included, is kept in the safety archive.
  ASSERT_FALSE(safety.isEmpty());
  for (const ZipMember& m : readZip(docs() + "/" + safety))
    if (m.name == "dossiers/2025/A/dossier.db") {
      const QString copy = main.docs.outside() + "/avant.db";
      test_files::write(copy, m.bytes);
      EXPECT_EQ(SqliteDb(copy).scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("après"));
    }
  EXPECT_EQ(zipNames(readZip(docs() + "/" + safety)).count("dossiers/2025/A/dossier.db"), 1);
  // The next write goes to the restored file.
  dossier->db().execute("UPDATE meta SET value = 'ensuite' WHERE key = 'k'");
  dossier.reset();
  EXPECT_EQ(SqliteDb(docs() + "/dossiers/2025/A/dossier.db").scalar("SELECT value FROM meta WHERE key = 'k'").toString(),
            QString("ensuite"));
}

// A member that would land outside the folder (absolute, climbing with "..") or a link
// refuses the whole archive, named in the message; nothing is written.
TEST_F(BackupRestoreTest, MembersLeavingTheFolderRefuseTheWholeArchive) {
  const QString scratch = main.docs.outside();
  const QByteArray goodDb = sqliteFile(scratch + "/g.db", "Archive");
  int made = 0;
  auto withMember = [&](const QString& name) {
    const QString path = scratch + QString("/h%1.zip").arg(++made);
    ZipWriter zip(path);
    zip.addBytes("tarvelinko.db", goodDb);
    zip.addBytes("dossiers/ok.txt", "bon");
    zip.addBytes(name, "mal");
    zip.commit();
    return path;
  };
  std::vector<std::pair<QString, QString>> cases;
  for (const char* name : {"/etc/x", "../x", "dossiers/../../evil.txt", "C:/x", "dossiers/..\\..\\x", "\\\\srv\\x"})
    cases.emplace_back(withMember(name), QString("l'élément %1 de l'archive sortirait du dossier de l'application").arg(name));
  {  // a symbolic link member pointing out of Documents
    const QString archive = withMember("dossiers/autre.txt");
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), 0, &error);
    ASSERT_NE(z, nullptr);
    const char target[] = "/etc/passwd";
    zip_source_t* src = zip_source_buffer(z, target, sizeof target - 1, 0);
    const zip_int64_t i = zip_file_add(z, "dossiers/lien", src, 0);
    ASSERT_GE(i, 0);
    ASSERT_EQ(zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (0120777u << 16)), 0);
    ASSERT_EQ(zip_close(z), 0);
    cases.emplace_back(archive, "l'archive contient un lien symbolique (dossiers/lien)");
  }
  const auto before = test_files::snapshot(main.docs.outside());
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(message.toStdString());
    for (const bool install : {false, true}) {
      try {
        if (install)
          BackupService(docs()).fullRestore(file, {});
        else
          BackupService(docs()).checkBackup(file, {});
        ADD_FAILURE() << "accepted";
      } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Sauvegarde refusée : " + message)) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith("Rien n'a été restauré.")) << e.what();
      }
    }
    EXPECT_EQ(test_files::snapshot(main.docs.outside()), before);
    EXPECT_EQ(nom(), QString("Durand"));
  }
}

// Names that stay inside the folder but are no document of ours are left out quietly.
TEST_F(BackupRestoreTest, OddButHarmlessMembersAreSkipped) {
  const QString archive = main.docs.outside() + "/etrange.zip";
  {
    ZipWriter zip(archive);
    for (const char* name : {"dossiers/a..b/photo.txt", "dossiers\\x", "notes.txt"}) zip.addBytes(name, "mal");
    zip.addBytes("old/tarvelinko.db", sqliteFile(main.docs.outside() + "/a.db", "Archive"));
    zip.addBytes("second/tarvelinko.db", sqliteFile(main.docs.outside() + "/b.db", "Seconde"));
    zip.addBytes("dossiers/ok.txt", "bon");
    zip.commit();
  }
  BackupService(docs()).fullRestore(archive, {});

  EXPECT_EQ(nom(), QString("Archive"));
  auto after = test_files::snapshot(docs());
  EXPECT_EQ(after.count("dossiers/ok.txt"), 1u);
  for (const auto& [path, bytes] : after) EXPECT_NE(bytes, QByteArray("mal")) << path.toStdString();
  EXPECT_FALSE(QFileInfo::exists(docs() + "/notes.txt"));
  EXPECT_FALSE(QFileInfo::exists(docs() + "/second/tarvelinko.db"));
}

// Archives that would inflate to more than a backup holds, built small: refused from
// their declared sizes before anything is written, or stopped while inflating when a
// member lies about its size.
TEST_F(BackupRestoreTest, ArchivesInflatingPastWhatABackupHoldsAreRefused) {
  const QString scratch = main.docs.outside();
  const QByteArray goodDb = sqliteFile(scratch + "/g.db", "Archive");
  test_files::write(docs() + "/dossiers/A/x.jpg", jpegBytes({8, 8}));

  // 192 members of 16 MiB of zeros (3 GiB) in about 3 MB, and 3,000 of 1 MiB.
  const QString wide = zeroBombArchive(scratch + "/large.zip", goodDb, 192, 16 << 20);
  const QString many = zeroBombArchive(scratch + "/nombreux.zip", goodDb, 3000, 1 << 20);
  ASSERT_LT(QFileInfo(wide).size(), 5 << 20);
  ASSERT_LT(QFileInfo(many).size(), 5 << 20);
  // One member declaring 1,000 bytes that inflates to 2 MiB.
  const QString liar = zeroBombArchive(scratch + "/menteur.zip", goodDb, 1, 2 << 20,
                                      [](int) { return QString("dossiers/A/menteur0.bin"); });
  declareMemberSize(liar, "dossiers/A/menteur0.bin", 1000);

  struct Case {
    const char* what;
    QString file;
    QString message;
    BackupRestore::SizeLimits limits;
  };
  BackupRestore::SizeLimits capped;
  capped.maxTotal = 64 << 10;
  const QString plain = scratch + "/simple.zip";
  {
    ZipWriter zip(plain);
    zip.addBytes("tarvelinko.db", goodDb);
    zip.addBytes("dossiers/A/x.jpg", jpegBytes({16, 16}));
    zip.commit();
  }
  // 40 MiB of zeros in about 50 KB, beside 1 MiB of random bytes in a member the restore
  // leaves out: only what is written counts.
  const QString padded = zeroBombArchive(scratch + "/rembourre.zip", goodDb, 40, 1 << 20);
  {
    QByteArray noise(1 << 20, '\0');
    quint32 x = 2463534242u;
    for (char& c : noise) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = char(x);
    }
    addStoredMember(padded, "remplissage.bin", noise);
  }
  ASSERT_GT(QFileInfo(padded).size(), 1 << 20);
  // The same padding inside a photo the restore leaves out, since it does not decode.
  const QString paddedPhoto = zeroBombArchive(scratch + "/photo_rembourree.zip", goodDb, 40, 1 << 20);
  addStoredMember(paddedPhoto, "dossiers/A/photos/bruit.jpg", test_files::read(padded).right(1 << 20));
  // Random bytes after the end of a member's stream, within the size it declares stored.
  const QString trailing = trailingBytesArchive(scratch + "/fin.zip", goodDb, "dossiers/A/zeros.bin", 2 << 20, 64 << 10);
  const QString dense = trailingBytesArchive(scratch + "/dense.zip", goodDb, "dossiers/A/zeros.bin", 8 << 20, 256 << 10);
  BackupRestore::SizeLimits lowFloor;
  lowFloor.totalRatioFloor = 8 << 20;
  BackupRestore::SizeLimits lowMemberFloor;
  lowMemberFloor.ratioFloor = 1 << 20;
  const QString kept = "Sauvegarde refusée : ses éléments se décompressent en plus de ";
  const std::vector<Case> cases = {
      {"a skipped member padding the archive", padded, "Sauvegarde refusée : l'archive (", lowFloor},
      {"padding in a photo left out", paddedPhoto, kept, lowFloor},
      {"bytes after the end of a member's stream", trailing,
       "Sauvegarde invalide : dossiers/A/zeros.bin est endommagé (des données suivent la fin de son flux compressé).", {}},
      {"a member denser than the bytes it consumed", dense,
       "Sauvegarde invalide : dossiers/A/zeros.bin est endommagé (il se décompresse bien au-delà", lowMemberFloor},
      {"many large members", wide, "Sauvegarde refusée : l'archive (", {}},
      {"very many members", many, "Sauvegarde refusée : l'archive (", {}},
      {"a member lying about its size", liar,
       "Sauvegarde invalide : dossiers/A/menteur0.bin est endommagé (taille déclarée dépassée)", {}},
      {"a cap injected below a plain archive", plain, "Sauvegarde refusée : l'archive (", capped},
  };
  const auto before = test_files::snapshot(docs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupRestore restore(docs());
    restore.setSizeLimits(c.limits);
    try {
      restore.stage(c.file, {});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      const QString message = QString::fromUtf8(e.what());
      EXPECT_TRUE(message.startsWith(c.message)) << e.what();
      if (c.message.startsWith("Sauvegarde refusée : l'archive (") || c.message == kept)
        EXPECT_TRUE(message.endsWith("plus qu'une sauvegarde de Tarvelinko ne peut en contenir. Rien n'a été restauré."))
            << e.what();
    }
  }
  // Through the service too, with its own limits.
  EXPECT_THROW(BackupService(docs()).fullRestore(wide, {}), std::runtime_error);
  EXPECT_EQ(test_files::snapshot(docs()), before);
}

// While the data is held, the restore's second reader of the archive writes as the
// restore does: checking a dossier at a version not met before replays its steps in a
// scratch database, whose commits the hold refuses to any other thread.
TEST_F(BackupRestoreTest, UnderTheHoldTheRestoresHelperThreadCountsAsTheRestore) {
  const QString archive = main.docs.outside() + "/versions.zip";
  {
    ZipWriter zip(archive);
    zip.addBytes("tarvelinko.db", sqliteFile(main.docs.outside() + "/g.db", "Archive"));
    for (int version = 1; version < DossierMigrations::kVersion; ++version) {
      const QString path = main.docs.outside() + QString("/v%1/dossier.db").arg(version);
      QDir().mkpath(QFileInfo(path).absolutePath());
      {
        SqliteDb db(path);
        DossierMigrations::migrate(db, version);
      }
      zip.addBytes(QString("dossiers/V%1/dossier.db").arg(version), test_files::read(path));
    }
    zip.commit();
  }
  DataHold::hold();
  struct Release {
    ~Release() { DataHold::release(); }
  } release;
  EXPECT_NO_THROW(BackupService(docs()).fullRestore(archive, {}));
  EXPECT_EQ(nom(), QString("Archive"));
}

TEST_F(BackupRestoreTest, RefusedBackupsChangeNothing) {
  test_files::write(docs() + "/dossiers/A/x.jpg", "photo actuelle");
  const QString scratch = main.docs.outside();
  const QByteArray goodDb = sqliteFile(scratch + "/g.db", "Archive");
  auto zipOf = [&](const QString& name, const std::vector<std::pair<QString, QByteArray>>& members) {
    const QString path = scratch + "/" + name;
    ZipWriter zip(path);
    for (const auto& [member, bytes] : members) zip.addBytes(member, bytes, ZipWriter::Compression::Store);
    zip.commit();
    return path;
  };
  const QString badCrc = zipOf("crc.zip", {{"tarvelinko.db", goodDb}, {"dossiers/A/x.jpg", "ZZZZZZZZZZZZZZZZ"}});
  {
    QByteArray bytes = test_files::read(badCrc);
    bytes[bytes.indexOf("ZZZZZZZZZZZZZZZZ") + 3] = 'Y';
    test_files::write(badCrc, bytes);
  }
  test_files::write(scratch + "/un.db", "S");
  test_files::write(scratch + "/texte.db", "une sauvegarde ? non, du texte");
  // The photo's folder is taken by a file here: the archive's database is put in
  // place first, then the photo fails, and the database must come back.
  test_files::write(docs() + "/dossiers/B", "un fichier, pas un dossier");

  const std::vector<std::pair<QString, QString>> cases = {
      {zipOf("sans.zip", {{"dossiers/A/x.jpg", "autre"}}), "Sauvegarde invalide : tarvelinko.db introuvable."},
      {zipOf("faux.zip", {{"tarvelinko.db", "pas une base du tout, vraiment"}}), "n'est pas une base SQLite"},
      {badCrc, "endommagé"},
      {scratch + "/un.db", "ce fichier n'est ni une archive ZIP ni une base SQLite."},
      {scratch + "/texte.db", "ce fichier n'est ni une archive ZIP ni une base SQLite."},
      {zipOf("tard.zip",
             {{"tarvelinko.db", goodDb}, {"dossiers/A/x.jpg", jpegBytes({9, 9})}, {"dossiers/B/y.jpg", jpegBytes({7, 7})}}),
       "Création du dossier impossible"},
  };
  const auto before = test_files::snapshot(docs());
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file.toStdString());
    try {
      BackupService(docs()).fullRestore(file, {});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(message)) << e.what();
    }
    EXPECT_EQ(test_files::snapshot(docs()), before);
  }
}

TEST_F(BackupRestoreTest, BareDatabaseReplacesTheCurrentOne) {
  const QString file = main.docs.outside() + "/ancienne.db";
  test_files::write(file, sqliteFile(main.docs.outside() + "/s.db", "Ancien"));
  test_files::write(main.path() + "-journal", "");
  Recorded progress;
  BackupService(docs()).fullRestore(file, progress.callback());
  EXPECT_EQ(nom(), QString("Ancien"));
  EXPECT_FALSE(QFileInfo::exists(main.path() + "-journal"));
  EXPECT_EQ(progress.phases(), QStringList({"Lecture de la sauvegarde…", "Vérification de la sauvegarde…",
                                            "Vérification de la sauvegarde : base de données…",
                                            "Restauration des données : préparation…",
                                            "Copie de sécurité des données actuelles…", "Restauration des données…",
                                            "Restauration des données : écriture sur le disque…", "Finalisation…"}));
}

// A file of an older version has the tables of its version only, and is taken as such
// (the next start brings it up to date); one missing a table of its version is not.
TEST_F(BackupRestoreTest, AnOlderMainDatabaseIsCheckedAgainstItsOwnVersion) {
  const QString scratch = main.docs.outside();
  for (const int version : {1, 40, 70}) {
    SCOPED_TRACE(version);
    const QString file = scratch + QString("/v%1.db").arg(version);
    MainDbFixture::buildAtVersion(file, version);
    EXPECT_NO_THROW(BackupRestore(docs()).stage(file, {}));
    QString table;
    {
      SqliteDb db(file);
      table = db.scalar("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                        "ORDER BY name DESC LIMIT 1").toString();
      db.exec("DROP TABLE " + table);
    }
    try {
      BackupRestore(docs()).stage(file, {});
      ADD_FAILURE() << "accepted without " << table.toStdString();
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith("(table " + table + " absente).")) << e.what();
    }
  }
}

// A row of an older file that would not read as a record once the next start has brought
// the file up to date is refused as at this version, the row named; the file is untouched.
TEST_F(BackupRestoreTest, RowsOfTheWrongTypeAreRefusedAtEveryVersion) {
  const QString scratch = main.docs.outside();
  for (const int version : {4, 40, 70, kMainSchemaVersion - 1}) {
    SCOPED_TRACE(version);
    const QString file = scratch + QString("/v%1.db").arg(version);
    MainDbFixture::buildAtVersion(file, version);
    {
      SqliteDb db(file);
      db.exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'Martin')");
      db.exec("INSERT INTO missions (id, updated_at, client_id, reference, tva) VALUES ('m-ok', 'x', 'c1', 'R0', 20)");
    }
    EXPECT_NO_THROW(BackupRestore(docs()).stage(file, {}));
    {
      SqliteDb db(file);
      db.exec("INSERT INTO missions (id, updated_at, client_id, reference, tva) VALUES ('m-texte', 'x', 'c1', 'R1', 'vingt')");
    }
    const QByteArray before = test_files::read(file);
    try {
      BackupRestore(docs()).stage(file, {});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()),
                "Sauvegarde invalide : dans la base de données, la ligne m-texte de la table missions est illisible "
                "(Ligne illisible dans missions : la colonne tva contient un texte et non un nombre : vingt). Rien "
                "n'a été restauré.");
    }
    EXPECT_EQ(test_files::read(file), before);
    SqliteDb db(file, SqliteDb::OpenMode::ReadOnly);
    EXPECT_EQ(db.userVersion(), version);
  }
}

// What is not a backup of this application, or would not fit, is refused before
// anything changes, with a message that says why.
TEST_F(BackupRestoreTest, ForeignOrOversizedDatabasesAreRefused) {
  test_files::write(docs() + "/dossiers/A/x.jpg", "photo actuelle");
  const QString scratch = main.docs.outside();
  auto live = main.open();
  int made = 0;
  // An archive of the main database as it is here, changed by edit.
  auto mainArchive = [&](const std::function<void(SqliteDb&)>& edit,
                         const std::vector<std::pair<QString, QByteArray>>& extra = {}) {
    const QString path = backupArchiveOf(*live, scratch + QString("/m%1.zip").arg(++made), edit);
    if (!extra.empty()) {
      const QString db = path + ".db";
      ZipWriter zip(path);
      zip.addFile("tarvelinko.db", db);
      for (const auto& [name, bytes] : extra) zip.addBytes(name, bytes);
      zip.commit();
    }
    return path;
  };
  // A bare database file made by build.
  auto bareDb = [&](const std::function<void(SqliteDb&)>& build) {
    const QString path = scratch + QString("/b%1.db").arg(++made);
    SqliteDb db(path);
    build(db);
    return path;
  };
  auto dossierDb = [&](const std::function<void(SqliteDb&)>& edit) {
    const QString path = bareDb([&](SqliteDb& db) {
      DossierMigrations::migrate(db);
      if (edit) edit(db);
    });
    return test_files::read(path);
  };
  const QString damaged = bareDb([](SqliteDb& db) {
    db.exec("CREATE TABLE t(x TEXT)");
    for (int i = 0; i < 200; ++i) db.execute("INSERT INTO t VALUES (?)", {QString(500, QChar('a' + i % 26))});
  });
  {
    QByteArray bytes = test_files::read(damaged);
    for (int i = 4096 + 8; i < 4096 + 200; ++i) bytes[i] = char(0xFF);
    test_files::write(damaged, bytes);
  }

  struct Case {
    const char* what;
    QString file;
    QString message;
  };
  const std::vector<Case> cases = {
      {"a mission's own database", bareDb([](SqliteDb& db) { DossierMigrations::migrate(db); }),
       "n'est pas une base de Tarvelinko (table "},
      {"an empty database", bareDb([](SqliteDb& db) { db.exec("PRAGMA user_version = 0; CREATE TABLE a(x); DROP TABLE a"); }),
       "n'est pas une base de Tarvelinko (table biens absente)"},
      {"a later schema", mainArchive([](SqliteDb& db) { db.exec("PRAGMA user_version = 999"); }),
       QString("vient d'une version plus récente de l'application (schéma 999, celle-ci lit jusqu'au schéma %1)")
           .arg(kMainSchemaVersion)},
      {"a trigger of its own",
       mainArchive([](SqliteDb& db) {
         db.exec("CREATE TRIGGER purge AFTER UPDATE ON diagnostiqueur BEGIN DELETE FROM clients; END");
       }),
       "contient un déclencheur que l'application ne crée pas (purge)"},
      {"a view", mainArchive([](SqliteDb& db) { db.exec("CREATE VIEW v AS SELECT * FROM clients"); }),
       "contient une vue que l'application ne crée pas (v)"},
      {"a main column missing", mainArchive([](SqliteDb& db) { db.exec("ALTER TABLE missions RENAME COLUMN reference TO ref"); }),
       "n'est pas une base de Tarvelinko (colonne missions.reference absente)"},
      {"a later main table missing", mainArchive([](SqliteDb& db) { db.exec("DROP TABLE documents_generes"); }),
       "n'est pas une base de Tarvelinko (table documents_generes absente)"},
      {"a mission row of the wrong type", mainArchive([](SqliteDb& db) {
         db.exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'Martin')");
         db.exec("INSERT INTO missions (id, updated_at, client_id, reference, tva) VALUES ('m-texte', 'x', 'c1', 'R1', 'vingt')");
       }),
       "dans la base de données, la ligne m-texte de la table missions est illisible (Ligne illisible dans missions : "
       "la colonne tva contient un texte et non un nombre : vingt). Rien n'a été restauré."},
      {"a damaged page", damaged, "la base de données est endommagée"},
      {"a dossier at a later schema",
       mainArchive({}, {{"dossiers/A/dossier.db", dossierDb([](SqliteDb& db) { db.setUserVersion(999); })}}),
       "dossiers/A/dossier.db vient d'une version plus récente"},
      {"a dossier with a trigger",
       mainArchive({}, {{"dossiers/A/dossier.db", dossierDb([](SqliteDb& db) {
                           db.exec("CREATE TRIGGER t AFTER INSERT ON pieces BEGIN DELETE FROM batiments; END");
                         })}}),
       "dossiers/A/dossier.db contient un déclencheur"},
      {"a dossier missing a table",
       mainArchive({}, {{"dossiers/A/dossier.db", dossierDb([](SqliteDb& db) { db.exec("DROP TABLE pieces"); })}}),
       "dossiers/A/dossier.db n'est pas une base de Tarvelinko (table pieces absente)"},
      {"a dossier missing a later table",
       mainArchive({}, {{"dossiers/A/dossier.db", dossierDb([](SqliteDb& db) { db.exec("DROP TABLE pieces_mesures"); })}}),
       "dossiers/A/dossier.db n'est pas une base de Tarvelinko (table pieces_mesures absente)"},
      {"a dossier missing a column", mainArchive({}, {{"dossiers/A/dossier.db", dossierDb([](SqliteDb& db) {
                                                         db.exec("ALTER TABLE pieces RENAME COLUMN nom TO libelle");
                                                       })}}),
       "dossiers/A/dossier.db n'est pas une base de Tarvelinko (colonne pieces.nom absente)"},
      {"an empty SQLite file as a dossier",
       mainArchive({}, {{"dossiers/A/dossier.db", test_files::read(bareDb([](SqliteDb& db) {
                           db.exec("CREATE TABLE a(x); DROP TABLE a");
                         }))}}),
       "dossiers/A/dossier.db est une base vide, sans les tables de Tarvelinko."},
      {"a zero-byte dossier", mainArchive({}, {{"dossiers/A/dossier.db", QByteArray()}}),
       "dossiers/A/dossier.db n'est pas une base SQLite."},
      {"a dossier with a view", mainArchive({}, {{"dossiers/A/dossier.db", dossierDb([](SqliteDb& db) {
                                                     db.exec("CREATE VIEW v AS SELECT * FROM pieces");
                                                   })}}),
       "dossiers/A/dossier.db contient une vue que l'application ne crée pas (v)"},
      {"a journal member", mainArchive({}, {{"dossiers/A/dossier.db-journal", "journal"}}),
       "dossiers/A/dossier.db-journal est un journal de base de données"},
      {"a write-ahead log member", mainArchive({}, {{"dossiers/A/dossier.db-wal", "wal"}}),
       "dossiers/A/dossier.db-wal est un journal de base de données"},
      {"a member that inflates absurdly", mainArchive({}, {{"dossiers/A/gros.jpg", QByteArray(48 << 20, '\0')}}),
       "dossiers/A/gros.jpg se décompresserait en 48 Mo"},
  };
  const auto before = test_files::snapshot(docs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      BackupService(docs()).fullRestore(c.file, {});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.message)) << e.what();
    }
    EXPECT_EQ(test_files::snapshot(docs()), before);
  }

  // More than the disk holds: refused the same way.
  BackupRestore restore(docs());
  restore.setAvailableBytes(1 << 20);
  try {
    restore.stage(mainArchive({}), {});
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Espace disque insuffisant : la restauration demande ")) << e.what();
  }
}

// A photo of the backup that does not decode (cut short, or no picture at all) is left
// out and named; the copy here keeps its place, the rest is restored.
TEST_F(BackupRestoreTest, PhotosThatDoNotDecodeAreLeftOutAndNamed) {
  const QByteArray here = jpegBytes({20, 20}, Qt::green);
  test_files::write(docs() + "/dossiers/A/photos/coupee.jpg", here);
  const QByteArray good = jpegBytes({32, 24}, Qt::blue);
  const QByteArray whole = jpegBytes({640, 480}, Qt::darkCyan);
  const QByteArray cut = whole.left(whole.size() * 6 / 10);
  const QString archive = main.docs.outside() + "/photos.zip";
  {
    ZipWriter zip(archive);
    zip.addBytes("tarvelinko.db", sqliteFile(main.docs.outside() + "/g.db", "Archive"));
    zip.addBytes("dossiers/A/photos/bonne.jpg", good);
    zip.addBytes("dossiers/A/photos/coupee.jpg", cut);
    zip.addBytes("dossiers/A/photos/nouvelle.JPEG", cut);
    zip.addBytes("dossiers/A/photos/texte.png", "pas une image");
    zip.addBytes("dossiers/A/rapport.pdf", "%PDF");
    zip.commit();
  }
  const BackupService::Restored restored = BackupService(docs()).fullRestore(archive, {});

  EXPECT_EQ(restored.skippedPhotos, QStringList({"dossiers/A/photos/coupee.jpg", "dossiers/A/photos/nouvelle.JPEG",
                                                 "dossiers/A/photos/texte.png"}));
  EXPECT_EQ(nom(), QString("Archive"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/A/photos/coupee.jpg"), here);
  EXPECT_EQ(test_files::read(docs() + "/dossiers/A/photos/bonne.jpg"), good);
  EXPECT_EQ(test_files::read(docs() + "/dossiers/A/rapport.pdf"), QByteArray("%PDF"));
  EXPECT_FALSE(QFileInfo::exists(docs() + "/dossiers/A/photos/nouvelle.JPEG"));
  EXPECT_FALSE(QFileInfo::exists(docs() + "/dossiers/A/photos/texte.png"));
}

// The photos of a backup are checked from their headers and markers, none decoded: a year
// of photos is restored at the pace of its archive.
TEST_F(BackupRestoreTest, WholePhotosComeBackWithoutBeingDecoded) {
  const QString archive = main.docs.outside() + "/photos.zip";
  std::vector<QByteArray> photos;
  {
    ZipWriter zip(archive);
    zip.addBytes("tarvelinko.db", sqliteFile(main.docs.outside() + "/g.db", "Archive"));
    for (const Qt::GlobalColor colour : {Qt::blue, Qt::green, Qt::darkCyan}) {
      photos.push_back(jpegBytes({320, 240}, colour));
      zip.addBytes(QString("dossiers/A/photos/%1.jpg").arg(photos.size()), photos.back());
    }
    zip.commit();
  }
  const int decodedBefore = image_limits::decodes();
  const BackupService::Restored restored = BackupService(docs()).fullRestore(archive, {});

  EXPECT_EQ(image_limits::decodes(), decodedBefore);
  EXPECT_TRUE(restored.skippedPhotos.isEmpty());
  for (size_t i = 0; i < photos.size(); ++i)
    EXPECT_EQ(test_files::read(docs() + QString("/dossiers/A/photos/%1.jpg").arg(i + 1)), photos[i]);
}

// What a restore replaces goes into an archive of the backups folder, which the
// same restore brings back.
TEST_F(BackupRestoreTest, ReplacedDataIsKeptAsARestorableArchive) {
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v1");
  dossierFile(docs() + "/dossiers/2025/A/dossier.db", "avant");
  const QString archive = BackupService(docs()).createBackupZip();
  const QString moved = main.docs.outside() + "/sauvegarde.zip";
  ASSERT_TRUE(QFile::rename(archive, moved));

  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v2");
  SqliteDb(docs() + "/dossiers/2025/A/dossier.db").exec("UPDATE t SET x = 'après'");

  BackupRestore restore(docs());
  restore.stage(moved, {});
  restore.install({});
  EXPECT_EQ(nom(), QString("Durand"));
  ASSERT_TRUE(restore.safetyArchive().startsWith("backups/tarvelinko_avant_restauration_"));
  ASSERT_TRUE(QFileInfo::exists(docs() + "/" + restore.safetyArchive()));

  BackupService(docs()).fullRestore(docs() + "/" + restore.safetyArchive(), {});
  EXPECT_EQ(nom(), QString("Martin"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/rapport.pdf"), QByteArray("%PDF v2"));
  EXPECT_EQ(SqliteDb(docs() + "/dossiers/2025/A/dossier.db").scalar("SELECT x FROM t").toString(), QString("après"));
}

// Here, as the user left them: a photo, a report and a mission database in each of two
// missions, then a backup of them is made (moved out of the backups folder), and every
// one of those files changes.
QString backupThenChangeEverything(MainDbFixture& main) {
  const QString docs = main.docs.root();
  for (const char* mission : {"A", "B"}) {
    const QString dir = docs + "/dossiers/2025/" + mission;
    test_files::write(dir + "/photos/p1.jpg", jpegBytes({40, 30}));
    test_files::write(dir + "/rapport.pdf", "%PDF v1");
    dossierFile(dir + "/dossier.db", "avant");
  }
  const QString moved = main.docs.outside() + "/sauvegarde.zip";
  EXPECT_TRUE(QFile::rename(BackupService(docs).createBackupZip(), moved));
  for (const char* mission : {"A", "B"}) {
    const QString dir = docs + "/dossiers/2025/" + mission;
    test_files::write(dir + "/photos/p1.jpg", jpegBytes({41, 30}, Qt::blue));
    test_files::write(dir + "/rapport.pdf", "%PDF v2, plus longue");
    SqliteDb(dir + "/dossier.db").exec("UPDATE t SET x = 'après'");
  }
  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  return moved;
}

std::map<QString, QByteArray> dataHere(const QString& docs) {
  std::map<QString, QByteArray> all = test_files::snapshot(docs);
  std::erase_if(all, [](const auto& entry) { return entry.first.startsWith("backups/"); });
  return all;
}

// Every file a restore replaces comes out of its safety archive byte for byte, the
// databases that had nothing beside them included.
TEST_F(BackupRestoreTest, TheSafetyArchiveHoldsEveryReplacedFileByteForByte) {
  const QString archive = backupThenChangeEverything(main);
  const std::map<QString, QByteArray> before = dataHere(docs());

  BackupRestore restore(docs());
  restore.stage(archive, {});
  restore.install({});
  ASSERT_EQ(nom(), QString("Durand"));
  std::map<QString, QByteArray> kept;
  for (const ZipMember& m : readZip(docs() + "/" + restore.safetyArchive())) kept[m.name] = m.bytes;
  QStringList names;
  for (const auto& [name, bytes] : before) {
    const QString member = name == "SQLite/tarvelinko.db" ? QStringLiteral("tarvelinko.db") : name;
    names << member;
    EXPECT_TRUE(kept.count(member) && kept.at(member) == bytes) << member.toStdString();
  }
  QStringList keptNames;
  for (const auto& entry : kept) keptNames << entry.first;
  names.sort();
  EXPECT_EQ(keptNames, names);
}

// A restore that fails at any of its moves puts every file back as it was, and keeps
// no safety archive of a restore that did not happen.
TEST_F(BackupRestoreTest, ARestoreFailingAtAnyMoveLeavesEveryFileAsItWas) {
  const QString archive = backupThenChangeEverything(main);
  const std::map<QString, QByteArray> before = dataHere(docs());
  int failAt = 1;
  for (;; ++failAt) {
    BackupRestore restore(docs());
    int renames = 0;
    restore.setAfterEachRename([&] {
      if (++renames == failAt) throw std::runtime_error("coupure");
    });
    restore.stage(archive, {});
    try {
      restore.install({});
      break;  // past the last move
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "coupure");
    }
    EXPECT_EQ(dataHere(docs()), before) << "failed at move " << failAt;
    EXPECT_TRUE(QDir(docs() + "/backups").entryList({"tarvelinko_avant_restauration_*"}).isEmpty()) << failAt;
    EXPECT_TRUE(QDir(docs()).entryList({".restauration-*"}, QDir::Dirs | QDir::Hidden).isEmpty()) << failAt;
  }
  EXPECT_GT(failAt, 8);
  EXPECT_EQ(nom(), QString("Durand"));
}

// A power cut just after a restore must find the restored files whole: the disk is
// written back after the last move and before the mark that makes the restore final. A
// disk that fails then undoes the restore.
TEST_F(BackupRestoreTest, RestoredFilesReachTheDiskBeforeTheRestoreIsMarkedComplete) {
  const QString archive = backupThenChangeEverything(main);
  const QString photo = QStringLiteral("dossiers/2025/A/photos/p1.jpg");
  QByteArray backedUp;
  for (const ZipMember& m : readZip(archive))
    if (m.name == photo) backedUp = m.bytes;
  ASSERT_FALSE(backedUp.isEmpty());
  auto marked = [this] {
    for (const QString& staging : QDir(docs()).entryList({".restauration-*"}, QDir::Dirs | QDir::Hidden))
      if (QFileInfo::exists(docs() + "/" + staging + "/termine")) return true;
    return false;
  };

  BackupRestore restore(docs());
  int renames = 0;
  restore.setAfterEachRename([&] { ++renames; });
  QStringList flushed;
  int renamesAtFlush = -1;
  bool markedAtFlush = true;
  QByteArray photoAtFlush;
  restore.setDiskFlush([&](const QString& documents) {
    flushed << documents;
    renamesAtFlush = renames;
    markedAtFlush = marked();
    photoAtFlush = test_files::read(docs() + "/" + photo);
  });
  restore.stage(archive, {});
  restore.install({});
  EXPECT_EQ(flushed, QStringList{docs()});
  EXPECT_EQ(renamesAtFlush, renames);
  EXPECT_FALSE(markedAtFlush);
  EXPECT_EQ(photoAtFlush, backedUp);
  EXPECT_EQ(nom(), QString("Durand"));
  QThreadPool::globalInstance()->waitForDone();  // the replaced files, removed beside

  test_files::write(docs() + "/" + photo, jpegBytes({42, 30}, Qt::red));
  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  const std::map<QString, QByteArray> before = dataHere(docs());
  BackupRestore failing(docs());
  failing.setDiskFlush([](const QString&) { throw std::runtime_error("Écriture impossible sur le disque"); });
  failing.stage(archive, {});
  EXPECT_THROW(failing.install({}), std::runtime_error);
  EXPECT_EQ(dataHere(docs()), before);
  EXPECT_EQ(QDir(docs() + "/backups").entryList({"tarvelinko_avant_restauration_*"}).size(), 1);
  EXPECT_TRUE(QDir(docs()).entryList({".restauration-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

// A file already here as the backup holds it is neither written again nor copied into
// the safety archive; should it change between the check and the restore, nothing is
// replaced and the user is told to start again.
TEST_F(BackupRestoreTest, FilesAlreadyAsTheBackupHoldsThemStayInPlace) {
  const QByteArray photo = jpegBytes({40, 30});
  test_files::write(docs() + "/dossiers/2025/A/photos/p1.jpg", photo);
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v1");
  const QString archive = BackupService(docs()).createBackupZip();
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v2");
  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");

  {
    BackupRestore restore(docs());
    restore.stage(archive, {});
    restore.install({});
    EXPECT_EQ(nom(), QString("Durand"));
    EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/photos/p1.jpg"), photo);
    EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/rapport.pdf"), QByteArray("%PDF v1"));
    const QStringList kept = zipNames(readZip(docs() + "/" + restore.safetyArchive()));
    EXPECT_TRUE(kept.contains("dossiers/2025/A/rapport.pdf")) << kept.join(", ").toStdString();
    EXPECT_FALSE(kept.contains("dossiers/2025/A/photos/p1.jpg")) << kept.join(", ").toStdString();
  }
  QThreadPool::globalInstance()->waitForDone();  // the replaced files, removed beside

  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  BackupRestore restore(docs());
  restore.stage(archive, {});
  test_files::write(docs() + "/dossiers/2025/A/photos/p1.jpg", "modifiée entre-temps");
  const std::map<QString, QByteArray> before = test_files::snapshot(docs());
  try {
    restore.install({});
    ADD_FAILURE() << "installed";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Restauration annulée : dossiers/2025/A/photos/p1.jpg a changé depuis la vérification de "
                           "la sauvegarde. Rien n'a été remplacé ; relancez la restauration.");
  }
  EXPECT_EQ(nom(), QString("Martin"));
  EXPECT_EQ(test_files::snapshot(docs()), before);
}

// The free space asked counts what the restore writes: the files here as the backup
// holds them are neither staged nor copied aside, so a restore over the same data asks
// room for the databases alone.
TEST_F(BackupRestoreTest, TheFreeSpaceAskedCountsOnlyWhatTheRestoreWrites) {
  QByteArray noise(8 << 20, Qt::Uninitialized);
  QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  for (const char* name : {"p1", "p2", "p3"})
    test_files::write(docs() + "/dossiers/2025/A/photos/" + name + ".jpg", jpegBytes({40, 30}) + noise);
  const QString archive = BackupService(docs()).createBackupZip();
  const qint64 db = QFileInfo(docs() + "/SQLite/tarvelinko.db").size();
  const qint64 room = 2 * db + (64LL << 20) + (4LL << 20);
  {
    BackupRestore restore(docs());
    restore.setAvailableBytes(room);
    restore.stage(archive, {});
    restore.install({});
  }
  QThreadPool::globalInstance()->waitForDone();

  // A photo here that is not the backup's: it is written and its copy kept, past that room.
  test_files::write(docs() + "/dossiers/2025/A/photos/p2.jpg", noise.left(4 << 20));
  BackupRestore restore(docs());
  restore.setAvailableBytes(room);
  try {
    restore.stage(archive, {});
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Espace disque insuffisant : la restauration demande ")) << e.what();
  }
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/photos/p2.jpg"), noise.left(4 << 20));
}

// The backup screen checks, closes the database, then puts in place the very tree it
// checked: the archive is read, and each photo decoded, once.
TEST_F(BackupRestoreTest, TheCheckedTreeIsPutInPlaceWithoutReadingTheArchiveAgain) {
  const QByteArray photo = jpegBytes({40, 30});
  test_files::write(docs() + "/dossiers/2025/A/photos/p1.jpg", photo);
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v1");
  const QString archive = BackupService(docs()).createBackupZip();
  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  test_files::write(docs() + "/dossiers/2025/A/rapport.pdf", "%PDF v2");

  Recorded checking;
  std::shared_ptr<BackupRestore> staged = BackupService(docs()).stageBackup(archive, checking.callback());
  ASSERT_TRUE(staged);
  EXPECT_EQ(nom(), QString("Martin"));  // checking changes nothing
  EXPECT_EQ(checking.labels().last(), "Vérification terminée");
  ASSERT_TRUE(QFile::remove(archive));  // nothing reads it from here on

  Recorded installing;
  const BackupService::Restored restored = BackupService(docs()).installStaged(std::move(staged), installing.callback());
  EXPECT_EQ(nom(), QString("Durand"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/rapport.pdf"), QByteArray("%PDF v1"));
  EXPECT_EQ(test_files::read(docs() + "/dossiers/2025/A/photos/p1.jpg"), photo);
  EXPECT_FALSE(restored.safetyArchive.isEmpty());
  // One bar: the restore goes on from where the check stopped.
  const auto counted = std::find_if(installing.steps.cbegin(), installing.steps.cend(),
                                    [](const auto& step) { return step.second != BackupRestore::kBusy; });
  ASSERT_NE(counted, installing.steps.cend());
  EXPECT_GE(counted->second, checking.steps.back().second);
  EXPECT_TRUE(installing.onlyForward());
  EXPECT_EQ(installing.phases(),
            QStringList({"Restauration des données : préparation…", "Copie de sécurité des données actuelles…",
                         "Restauration des données…", "Restauration des données : écriture sur le disque…",
                         "Finalisation…"}));
  QThreadPool::globalInstance()->waitForDone();
  for (const auto& [path, bytes] : test_files::snapshot(docs())) EXPECT_FALSE(path.startsWith(".restauration")) << path.toStdString();
}

// Before its first file is counted, the check opens the archive (its directory and the
// consistency of every member), weighs the free space, extracts and checks the database:
// at a year's size, seconds in which the bar would stand on "starting". Each step is named
// as it begins and shown busy, and the count then goes on from where the start left the bar.
TEST_F(BackupRestoreTest, EachStepBeforeTheFirstFileCountedIsNamedAndShownBusy) {
  // Photos weigh many times the database: counted against them alone, the database's
  // step would put the bar back below where the start left it.
  QByteArray noise(32 << 20, Qt::Uninitialized);
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  const QByteArray photo = jpegBytes({40, 30}) + noise;
  test_files::write(docs() + "/dossiers/2025/A/photos/p1.jpg", photo);
  const QString archive = BackupService(docs()).createBackupZip();

  Recorded progress;
  BackupService(docs()).checkBackup(archive, progress.callback());
  for (const auto& [label, fraction] : progress.steps)
    if (label.endsWith("(1/2)")) EXPECT_GE(fraction, 0.02);
  ASSERT_GE(progress.steps.size(), 6u);
  using Step = std::pair<QString, double>;
  const std::vector<Step> start(progress.steps.begin(), progress.steps.begin() + 5);
  EXPECT_EQ(start, (std::vector<Step>{{"Lecture de la sauvegarde…", 0},
                                      {"Démarrage de la restauration…", 0.02},
                                      {"Vérification de la sauvegarde : lecture de l'archive…", BackupRestore::kBusy},
                                      {"Vérification de la sauvegarde : place disponible…", BackupRestore::kBusy},
                                      {"Vérification de la sauvegarde : base de données…", BackupRestore::kBusy}}));
  EXPECT_EQ(progress.steps[5].first, "Vérification de la sauvegarde… (1/2)");
  EXPECT_GE(progress.steps[5].second, 0.02);
  EXPECT_TRUE(progress.onlyForward());
}

TEST_F(BackupRestoreTest, CheckingAloneChangesNothing) {
  const QString archive = BackupService(docs()).createBackupZip();
  main.open()->execute("UPDATE diagnostiqueur SET nom = 'Martin'");
  BackupService(docs()).checkBackup(archive, {});
  EXPECT_EQ(nom(), QString("Martin"));
  test_files::write(main.docs.outside() + "/texte.db", "texte");
  EXPECT_THROW(BackupService(docs()).checkBackup(main.docs.outside() + "/texte.db", {}), std::runtime_error);
}

// The worker's protocol, with fake bodies.
TEST(BackupWorkerTest, MessagesSettleOnce) {
  using Post = BackupService::Post;
  auto run = [](std::function<void(const Post&)> body, Recorded& progress) -> QString {
    try {
      BackupService::runWorker(body, progress.callback());
      return "ok";
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
  };
  struct Case {
    const char* what;
    std::function<void(const Post&)> body;
    QString outcome;
    QStringList labels;
  };
  const std::vector<Case> cases = {
      {"progress then done, late messages ignored",
       [](const Post& post) {
         post(QVariantList{"a", 0.1});
         post(QVariantList{"b", 1});
         post("done");
         post(QVariantList{"error", "trop tard"});
         post(QVariantList{"c", 0.5});
       },
       "ok", {"a", "b"}},
      {"error", [](const Post& post) { post(QVariantList{"error", "Disque plein"}); }, "Disque plein", {}},
      {"silent end", [](const Post& post) { post(QVariantList{"a", 0.5}); }, "Restauration interrompue (mémoire insuffisante ?).",
       {"a"}},
      {"out of memory", [](const Post&) { throw std::bad_alloc(); }, "Restauration interrompue (mémoire insuffisante ?).", {}},
      {"escaped exception", [](const Post&) { throw std::runtime_error("Panne"); }, "Panne", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorded progress;
    EXPECT_EQ(run(c.body, progress), c.outcome);
    EXPECT_EQ(progress.labels(), c.labels);
  }

  // A progress display that throws does not stop the restore.
  EXPECT_NO_THROW(BackupService::runWorker(
      [](const Post& post) {
        post(QVariantList{"a", 0.5});
        post("done");
      },
      [](const QString&, double) { throw std::runtime_error("affichage"); }));
}

}  // namespace

namespace {

// On a new computer nothing is kept aside: between the check's last count and the first
// move, the list of moves is written to the disk, and after the last move everything
// restored is written back to it, seconds at a year's size. Both are named and shown busy
// while they run, not left on the last figure counted.
TEST_F(BackupRestoreTest, TheInstallStepsThatCountNothingAreNamedAndShownBusy) {
  const QString archive = backupThenChangeEverything(main);
  const QString fresh = main.docs.outside() + "/nouvel_ordinateur";
  BackupRestore restore(fresh);
  Recorded checking, installing;
  std::pair<QString, double> shownAtFlush;
  restore.setDiskFlush([&](const QString&) { shownAtFlush = installing.steps.back(); });
  restore.stage(archive, checking.callback());
  restore.install(installing.callback());
  ASSERT_FALSE(installing.steps.empty());
  EXPECT_EQ(installing.steps.front(),
            std::make_pair(QStringLiteral("Restauration des données : préparation…"), BackupRestore::kBusy));
  EXPECT_EQ(installing.phases(), QStringList({"Restauration des données : préparation…", "Restauration des données…",
                                              "Restauration des données : écriture sur le disque…", "Finalisation…"}));
  EXPECT_EQ(shownAtFlush,
            std::make_pair(QStringLiteral("Restauration des données : écriture sur le disque…"), BackupRestore::kBusy));
  EXPECT_EQ(SqliteDb(fresh + "/SQLite/tarvelinko.db").scalar("SELECT nom FROM diagnostiqueur").toString(), QString("Durand"));
}

}  // namespace
