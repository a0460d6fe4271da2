// A full restore cut by kill -9 at any point: the next start finds either the data
// from before, whole, or the restored data, whole; never a mix, never a staging
// folder left behind, never a mission database spoiled by a journal beside it.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <unistd.h>

#include "data/db/database_bootstrap.h"
#include "data/db/restore_journal.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_migrations.h"
#include "services/backup_restore.h"
#include "services/backup_service.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"
#include "support/unreadable_pictures.h"

namespace {

using Snapshot = std::map<QString, QByteArray>;

// Every file but the backups folder, whose safety archive is checked on its own.
Snapshot dataFiles(const QString& docs) {
  Snapshot all = test_files::snapshot(docs);
  std::erase_if(all, [](const auto& entry) { return entry.first.startsWith("backups/"); });
  return all;
}

void copyTree(const QString& from, const QString& to) {
  QDir(to).removeRecursively();
  QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString target = to + "/" + QDir(from).relativeFilePath(path);
    QDir().mkpath(QFileInfo(target).absolutePath());
    ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
  }
}

// A mission database with a hot rollback journal beside it, as a cut during a
// write leaves them: the file holds half a transaction that the journal undoes.
void hotJournalPair(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  {
    SqliteDb db(path);
    db.exec("CREATE TABLE t(x TEXT)");
    for (int i = 0; i < 300; ++i) db.execute("INSERT INTO t VALUES (?)", {QString(200, QChar('a' + i % 26))});
  }
  SqliteDb db(path);
  db.exec("PRAGMA cache_size = 2");
  db.exec("BEGIN");
  db.exec("UPDATE t SET x = 'moitié'");
  const QByteArray file = test_files::read(path);
  const QByteArray journal = test_files::read(path + "-journal");
  db.exec("ROLLBACK");
  db.close();
  ASSERT_FALSE(journal.isEmpty());
  test_files::write(path, file);
  test_files::write(path + "-journal", journal);
}

QString childExecutable() { return QCoreApplication::applicationFilePath(); }

struct ChildRun {
  bool killed = false;
  QByteArray output;
};

// Runs the restore in a child; killAt > 0 kills it after that rename, delayUs >= 0
// kills it that long after it starts restoring.
ChildRun runChild(const QString& docs, const QString& archive, int killAt, qint64 delayUs) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TARVELINKO_RESTORE_DOCS", docs);
  env.insert("TARVELINKO_RESTORE_ARCHIVE", archive);
  env.insert("TARVELINKO_RESTORE_KILL_AT", QString::number(killAt));
  child.setProcessEnvironment(env);
  child.start(childExecutable(), {"--gtest_filter=RestoreKillChild.RestoreThenMaybeDie", "--gtest_brief=1"});
  EXPECT_TRUE(child.waitForStarted(30000));
  if (delayUs >= 0) {
    while (!child.readAllStandardOutput().contains("pret") && child.state() == QProcess::Running)
      child.waitForReadyRead(100);
    QThread::usleep(static_cast<unsigned long>(delayUs));
    if (child.state() == QProcess::Running) ::kill(pid_t(child.processId()), SIGKILL);
  }
  EXPECT_TRUE(child.waitForFinished(120000));
  ChildRun run;
  run.killed = child.exitStatus() == QProcess::CrashExit;
  run.output = child.readAll();
  return run;
}

}  // namespace

// The child's side: a restore that kills itself after the rename it is told.
TEST(RestoreKillChild, RestoreThenMaybeDie) {
  const QString docs = qEnvironmentVariable("TARVELINKO_RESTORE_DOCS");
  if (docs.isEmpty()) GTEST_SKIP() << "run by RestoreKillTest";
  const int killAt = qEnvironmentVariableIntValue("TARVELINKO_RESTORE_KILL_AT");
  std::printf("pret\n");
  std::fflush(stdout);
  int renames = 0;
  BackupRestore restore(docs);
  restore.setAfterEachRename([&] {
    if (++renames == killAt) ::kill(::getpid(), SIGKILL);
  });
  restore.stage(qEnvironmentVariable("TARVELINKO_RESTORE_ARCHIVE"), {});
  restore.install({});
  std::printf("renames=%d\n", renames);
  std::fflush(stdout);
}

TEST(RestoreKillTest, EveryCutEndsBeforeOrAfterNeverBetween) {
  QTemporaryDir scratch;
  const QString before = scratch.path() + "/avant";
  const QString after = scratch.path() + "/apres";
  const QString docs = scratch.path() + "/Documents";
  {
    MainDbFixture main;
    main.open()->exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'Avant')");
    copyTree(main.docs.root(), before);
    main.open()->exec("UPDATE clients SET nom = 'Après'");
    copyTree(main.docs.root(), after);
  }
  // Here: two mission databases, one of them beside a hot journal, and their photos.
  hotJournalPair(before + "/dossiers/2025/A/dossier.db");
  QDir().mkpath(before + "/dossiers/2025/B");
  SqliteDb(before + "/dossiers/2025/B/dossier.db").exec("CREATE TABLE t(x); INSERT INTO t VALUES ('avant B')");
  for (int i = 0; i < 24; ++i)
    test_files::write(before + QString("/dossiers/2025/%1/photos/p%2.jpg").arg(i % 2 ? "A" : "B").arg(i),
                      QByteArray(2000 + i, char('a' + i % 26)));
  // The backup: the same names with other content, and one mission more.
  QDir().mkpath(after + "/dossiers/2025/A");
  QDir().mkpath(after + "/dossiers/2025/B");
  for (const char* mission : {"A", "B"}) {
    SqliteDb db(after + QString("/dossiers/2025/%1/dossier.db").arg(mission));
    DossierMigrations::migrate(db);
    db.exec("CREATE TABLE t(x)");
    db.execute("INSERT INTO t VALUES (?)", {QString("restauré %1").arg(mission)});
  }
  // Real pictures: the restore decodes every photo.
  for (int i = 0; i < 24; ++i)
    test_files::write(after + QString("/dossiers/2025/%1/photos/p%2.jpg").arg(i % 2 ? "A" : "B").arg(i),
                      jpegBytes({8 + i, 8}, i % 2 ? Qt::blue : Qt::green));
  test_files::write(after + "/dossiers/2026/C/photos/nouvelle.jpg", jpegBytes({12, 9}));
  const QString archive = scratch.path() + "/sauvegarde.zip";
  ASSERT_TRUE(QFile::rename(BackupService(after).createBackupZip(), archive));

  // The restore uncut: what "after" looks like, and how many renames it makes.
  copyTree(before, docs);
  const Snapshot original = dataFiles(docs);
  QElapsedTimer timer;
  timer.start();
  const ChildRun whole = runChild(docs, archive, 0, -1);
  const qint64 wholeUs = timer.nsecsElapsed() / 1000;
  ASSERT_FALSE(whole.killed) << whole.output.toStdString();
  const qsizetype at = whole.output.indexOf("renames=");
  ASSERT_GE(at, 0) << whole.output.toStdString();
  const int renames = whole.output.mid(at + 8).trimmed().split('\n').first().toInt();
  ASSERT_GE(renames, 50);
  const Snapshot restored = dataFiles(docs);
  ASSERT_NE(restored, original);
  for (const char* mission : {"A", "B"}) {
    SqliteDb db(docs + QString("/dossiers/2025/%1/dossier.db").arg(mission));
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), QString("ok"));
    EXPECT_EQ(db.scalar("SELECT x FROM t").toString(), QString("restauré %1").arg(mission));
  }
  EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers/2025/A/dossier.db-journal"));

  // Cut after every rename, then at random moments of the whole run.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<qint64> moment(0, wholeUs);
  int landed = 0;
  int halfStates = 0;
  const int runs = renames + 20;
  for (int run = 1; run <= runs; ++run) {
    copyTree(before, docs);
    const ChildRun cut = run <= renames ? runChild(docs, archive, run, -1) : runChild(docs, archive, 0, moment(random));
    if (cut.killed) ++landed;
    // The next start.
    RestoreJournal::recover(docs);
    const Snapshot now = dataFiles(docs);
    const bool isBefore = now == original;
    const bool isAfter = now == restored;
    if (!isBefore && !isAfter) {
      ++halfStates;
      ADD_FAILURE() << "half state after cut " << run;
    }
    for (const QString& name : QDir(docs).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
      EXPECT_FALSE(name.startsWith(".restauration-")) << "cut " << run;
    // The data replaced is kept whenever the restore went through.
    const QStringList kept = QDir(docs + "/backups").entryList({"tarvelinko_avant_restauration_*.zip"});
    EXPECT_EQ(kept.size(), isAfter ? 1 : 0) << "cut " << run;
  }
  EXPECT_EQ(halfStates, 0);
  EXPECT_GE(landed, 50);
}

// The start finishes a restore before it opens the database.
TEST(RestoreKillTest, TheStartRecoversBeforeOpening) {
  MainDbFixture main;
  const QString docs = main.docs.root();
  main.open()->exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'Avant')");
  // A restore cut right after the main database was set aside.
  const QString staging = docs + "/" + RestoreJournal::stagingPrefix() + "essai";
  test_files::write(staging + "/tarvelinko.db", "pas encore en place");
  RestoreJournal journal(docs, staging);
  journal.plan({{"SQLite/tarvelinko.db", "tarvelinko.db", "remplaces/1"}}, {}, {});
  ASSERT_TRUE(QDir().mkpath(staging + "/remplaces"));
  ASSERT_TRUE(QFile::rename(main.path(), staging + "/remplaces/1"));

  DatabaseBootstrap(docs).open();
  EXPECT_FALSE(QFileInfo::exists(staging));
  EXPECT_EQ(main.open()->scalar("SELECT nom FROM clients").toString(), QString("Avant"));
}
