#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "data/db/app_database.h"
#include "data/db/database_bootstrap.h"
#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "shared/clock.h"
#include "shared/json.h"
#include "support/main_db_fixture.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QStringList backupsOf(const TempDocuments& docs) {
  return QDir(docs.path("backups")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class DatabaseBootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 120))); }
  void TearDown() override { Clock::setNow({}); }

  TempDocuments docs;
  DatabaseBootstrap bootstrap{docs.root()};
};

TEST_F(DatabaseBootstrapTest, PathsLieUnderDocuments) {
  EXPECT_EQ(bootstrap.dbPath(), docs.path("SQLite/tarvelinko.db"));
  EXPECT_EQ(bootstrap.markerPath(), docs.path("backups/.flutter_first_launch_done"));
}

TEST_F(DatabaseBootstrapTest, FirstStartCreatesTheFileAndNoBackup) {
  const BootstrapResult r = bootstrap.open();
  EXPECT_EQ(r.dbPath, docs.path("SQLite/tarvelinko.db"));
  EXPECT_EQ(r.userVersion, 90);
  EXPECT_FALSE(r.existedBefore);
  EXPECT_TRUE(QFile::exists(r.dbPath));
  EXPECT_TRUE(backupsOf(docs).isEmpty());
}

TEST_F(DatabaseBootstrapTest, InheritedFileGetsOneSafetyCopyExportAndMarker) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 41);
  {
    SqliteDb db(bootstrap.dbPath());
    db.exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 't', 'Dupont')");
  }
  const BootstrapResult r = bootstrap.open();
  EXPECT_TRUE(r.existedBefore);
  EXPECT_EQ(r.userVersion, 90);

  const QString stamp = "2025-03-14T09-26-53";
  EXPECT_EQ(backupsOf(docs), (QStringList{".flutter_first_launch_done", "pre_flutter_export_v41_" + stamp + ".json",
                                          "pre_flutter_v41_" + stamp + ".db"}));
  const QString snapshot = docs.path("backups/pre_flutter_v41_" + stamp + ".db");
  const QString exported = docs.path("backups/pre_flutter_export_v41_" + stamp + ".json");
  EXPECT_EQ(QString::fromUtf8(readAll(bootstrap.markerPath())),
            QString("{\"date\":\"%1\",\"snapshot\":\"%2\",\"json_export\":\"%3\"}").arg(stamp, snapshot, exported));

  // The copy is the file as it was, before any step ran.
  SqliteDb copy(snapshot, SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(copy.userVersion(), 41);
  EXPECT_EQ(copy.scalar("SELECT nom FROM clients").toString(), "Dupont");
  EXPECT_FALSE(copy.columnNames("clients").contains("tarifs_client"));

  const Json j = json::parse(readAll(exported));
  EXPECT_EQ(j["user_version"], 41);
  EXPECT_EQ(j["tables"]["clients"][0]["nom"], "Dupont");
  EXPECT_EQ(j["tables"]["clients"][0].begin().key(), "id");

  // A second start takes no new copy.
  Clock::setFixed(QDateTime(QDate(2025, 3, 15), QTime(8, 0)));
  EXPECT_TRUE(bootstrap.open().existedBefore);
  EXPECT_EQ(backupsOf(docs).size(), 3);
}

TEST_F(DatabaseBootstrapTest, UpgradedFileIsLeftAsOneFileInItsJournalMode) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 62);
  bootstrap.open();
  EXPECT_FALSE(QFile::exists(bootstrap.dbPath() + "-wal"));
  SqliteDb db(bootstrap.dbPath());
  EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "delete");
  EXPECT_EQ(db.userVersion(), 90);
}

TEST_F(DatabaseBootstrapTest, FailedUpgradeKeepsTheStepsDoneInTheFileItself) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 61);
  {
    SqliteDb db(bootstrap.dbPath());
    db.exec("DROP TABLE diag_gaz");  // step 63 needs it
  }
  EXPECT_THROW(bootstrap.open(), SqliteError);
  EXPECT_FALSE(QFile::exists(bootstrap.dbPath() + "-wal"));
  SqliteDb db(bootstrap.dbPath(), SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(db.userVersion(), 62);
  EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "delete");
}

TEST_F(DatabaseBootstrapTest, FileWithMarkerIsMigratedWithoutCopy) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 62);
  QDir().mkpath(docs.path("backups"));
  QFile marker(bootstrap.markerPath());
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.write("{}");
  marker.close();
  const BootstrapResult r = bootstrap.open();
  EXPECT_TRUE(r.existedBefore);
  EXPECT_EQ(r.userVersion, 90);
  EXPECT_EQ(backupsOf(docs), QStringList{".flutter_first_launch_done"});
  EXPECT_EQ(readAll(bootstrap.markerPath()), QByteArray("{}"));
}

TEST_F(DatabaseBootstrapTest, EmptyFileCountsAsExisting) {
  QDir().mkpath(docs.path("SQLite"));
  QFile empty(bootstrap.dbPath());
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  const BootstrapResult r = bootstrap.open();
  EXPECT_TRUE(r.existedBefore);
  EXPECT_EQ(r.userVersion, 90);
  const QString stamp = "2025-03-14T09-26-53";
  EXPECT_TRUE(QFile::exists(docs.path("backups/pre_flutter_v0_" + stamp + ".db")));
  EXPECT_EQ(readAll(docs.path("backups/pre_flutter_export_v0_" + stamp + ".json")),
            QByteArray(R"({"user_version":0,"tables":{}})"));
}

TEST_F(DatabaseBootstrapTest, FailedSafetyPassLeavesNoMarkerAndRunsNoStep) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 41);
  QFile blocker(docs.path("backups"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(bootstrap.open(), BootstrapFileError);
  QFile::remove(docs.path("backups"));
  SqliteDb db(bootstrap.dbPath());
  EXPECT_EQ(db.userVersion(), 41);
  db.close();
  // The next start does the whole pass.
  EXPECT_EQ(bootstrap.open().userVersion, 90);
  EXPECT_EQ(backupsOf(docs).size(), 3);
}

// Runs a start in a child process that is killed as soon as one of its writes
// would make a file larger than `bytes`: the state a kill or a power cut leaves.
[[noreturn]] void startWithFileSizeLimit(DatabaseBootstrap& bootstrap, rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  bootstrap.open();
  std::_Exit(0);
}

void startCutAtFileSize(DatabaseBootstrap& bootstrap, rlim_t bytes) {
  EXPECT_EXIT(startWithFileSizeLimit(bootstrap, bytes), ::testing::KilledBySignal(SIGXFSZ), "");
}

void expectWholeSingleFile(const DatabaseBootstrap& bootstrap) {
  EXPECT_FALSE(QFile::exists(bootstrap.dbPath() + "-wal"));
  EXPECT_FALSE(QFile::exists(bootstrap.journalNotePath()));
  SqliteDb db(bootstrap.dbPath(), SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "delete");
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
  EXPECT_EQ(db.userVersion(), 90);
}

// A first start cut inside its one transaction (a hot rollback journal left), or
// an upgrade cut while the steps run in the log mode: the next start finishes
// them and gives the file back its own mode, in one file.
TEST_F(DatabaseBootstrapTest, CutStartOrUpgradeLeavesTheFileInItsOwnMode) {
  for (const int version : {0, 41}) {
    QTemporaryDir here;
    DatabaseBootstrap cut(here.path() + "/Documents");
    if (version > 0) {
      QDir().mkpath(cut.backupsDir());
      QDir().mkpath(QFileInfo(cut.dbPath()).absolutePath());
      MainDbFixture::buildAtVersion(cut.dbPath(), version);
      QFile marker(cut.markerPath());
      ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    startCutAtFileSize(cut, 96 * 1024);
    const QString leftOver = version == 0 ? "-journal" : "-wal";
    ASSERT_TRUE(QFile::exists(cut.dbPath() + leftOver)) << version;  // cut inside the steps
    EXPECT_EQ(cut.open().userVersion, 90);
    expectWholeSingleFile(cut);
  }
}

// A safety pass cut while writing the copy or the export leaves no file under a
// copy's name and no marker; the next start clears the half pair and writes one.
TEST_F(DatabaseBootstrapTest, CutSafetyPassIsDoneAgainOnce) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 41);
  {
    SqliteDb db(bootstrap.dbPath());
    SqliteTransaction tx(db);
    for (int i = 0; i < 3000; ++i)
      db.execute("INSERT INTO clients (id, updated_at, nom, prenom) VALUES (?, 't', 'Dupont', ?)",
                 {QString("c%1").arg(i), QString(40, QChar('a' + i % 26))});
    tx.commit();
  }
  const qint64 size = QFileInfo(bootstrap.dbPath()).size();
  // Within the copy, then within the export (the copy done).
  for (const rlim_t limit : {rlim_t(size / 2), rlim_t(size + 4096)}) {
    startCutAtFileSize(bootstrap, limit);
    EXPECT_FALSE(QFile::exists(bootstrap.markerPath())) << limit;
    for (const QString& f : backupsOf(docs)) EXPECT_TRUE(f.contains(".part")) << f.toStdString();
    SqliteDb db(bootstrap.dbPath(), SqliteDb::OpenMode::ReadOnly);
    EXPECT_EQ(db.userVersion(), 41);
  }
  ASSERT_FALSE(backupsOf(docs).isEmpty());

  EXPECT_EQ(bootstrap.open().userVersion, 90);
  const QString stamp = "2025-03-14T09-26-53";
  EXPECT_EQ(backupsOf(docs), (QStringList{".flutter_first_launch_done", "pre_flutter_export_v41_" + stamp + ".json",
                                          "pre_flutter_v41_" + stamp + ".db"}));
  SqliteDb copy(docs.path("backups/pre_flutter_v41_" + stamp + ".db"), SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM clients").toInt(), 3000);
  EXPECT_EQ(json::parse(readAll(docs.path("backups/pre_flutter_export_v41_" + stamp + ".json")))["tables"]["clients"]
                .size(),
            3000u);
}

// The copy and the export are taken before the password moves to the keyring: it is
// blanked in both, its old bytes gone from the copy's file.
TEST_F(DatabaseBootstrapTest, SafetyCopyAndExportHoldNoPassword) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 45);
  {
    SqliteDb db(bootstrap.dbPath());
    db.exec("INSERT INTO diagnostiqueur (id, updated_at, nom, smtp_host, smtp_password) "
            "VALUES ('d1', 't', 'Martin', 'smtp.exemple.fr', 'Mot-De-Passe-42')");
  }
  bootstrap.open();
  const QString stamp = "2025-03-14T09-26-53";
  const QString snapshot = docs.path("backups/pre_flutter_v45_" + stamp + ".db");
  const QByteArray exported = readAll(docs.path("backups/pre_flutter_export_v45_" + stamp + ".json"));
  EXPECT_FALSE(readAll(snapshot).contains("Mot-De-Passe-42"));
  EXPECT_FALSE(exported.contains("Mot-De-Passe-42"));
  const Json profile = json::parse(exported)["tables"]["diagnostiqueur"][0];
  EXPECT_EQ(profile["smtp_password"], "");
  EXPECT_EQ(profile["smtp_host"], "smtp.exemple.fr");
  SqliteDb copy(snapshot, SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(copy.scalar("SELECT smtp_host || '|' || smtp_password FROM diagnostiqueur").toString(),
            "smtp.exemple.fr|");
  EXPECT_EQ(copy.scalar("PRAGMA journal_mode").toString(), "delete");
}

TEST_F(DatabaseBootstrapTest, TimeStampHasNoColonNorFraction) {
  MainDbFixture::buildAtVersion(bootstrap.dbPath(), 89);
  Clock::setNow({});
  bootstrap.open();
  static const QRegularExpression name(R"(^pre_flutter_v89_\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.db$)");
  bool found = false;
  for (const QString& f : backupsOf(docs)) found = found || name.match(f).hasMatch();
  EXPECT_TRUE(found) << backupsOf(docs).join(' ').toStdString();
}

TEST(DatabaseExport, WritesEveryTableInNameOrderRowByRow) {
  TempDocuments docs;
  const QString path = docs.path("t.db");
  SqliteDb db(path);
  db.exec(
      "CREATE TABLE zeta (id INTEGER PRIMARY KEY AUTOINCREMENT, b TEXT, a REAL, data BLOB, n);"
      "INSERT INTO zeta (b, a, data, n) VALUES ('é\"x', 2.5, X'00FF10', NULL), ('', 1.0, X'', 7);"
      "CREATE TABLE alpha (x);"
      "CREATE TABLE [we`ird\"name] (v);"
      "INSERT INTO [we`ird\"name] VALUES (9e999), (-9e999), (CAST(X'41FF42' AS TEXT));");
  const QString out = docs.path("export.json");
  DatabaseBootstrap::exportAllTables(db, out, 12);
  EXPECT_EQ(readAll(out),
            QByteArray("{\"user_version\":12,\"tables\":{"
                       "\"alpha\":[],"
                       "\"we`ird\\\"name\":[{\"v\":null},{\"v\":null},{\"v\":\"A\xEF\xBF\xBD" "B\"}],"
                       "\"zeta\":[{\"id\":1,\"b\":\"\xC3\xA9\\\"x\",\"a\":2.5,\"data\":\"AP8Q\",\"n\":null},"
                       "{\"id\":2,\"b\":\"\",\"a\":1.0,\"data\":\"\",\"n\":7}]}}"));
}

TEST(DatabaseExport, Base64KeepsItsPadding) {
  TempDocuments docs;
  SqliteDb db(docs.path("t.db"));
  db.exec("CREATE TABLE b (v BLOB); INSERT INTO b VALUES (X'01'), (X'0102');");
  DatabaseBootstrap::exportAllTables(db, docs.path("e.json"), 0);
  const Json j = json::parse(readAll(docs.path("e.json")));
  EXPECT_EQ(j["tables"]["b"][0]["v"], "AQ==");
  EXPECT_EQ(j["tables"]["b"][1]["v"], "AQI=");
}

class AppDatabaseTest : public ::testing::Test {
 protected:
  void TearDown() override { AppDatabase::reset(); }
  TempDocuments docs;
};

TEST_F(AppDatabaseTest, NothingBeforeInit) {
  AppDatabase::reset();
  EXPECT_FALSE(AppDatabase::bootstrap().has_value());
  EXPECT_FALSE(AppDatabase::bootstrapError());
  try {
    AppDatabase::requireBootstrap();
    FAIL();
  } catch (const AppDatabaseNotReady& e) {
    EXPECT_STREQ(e.what(), "AppDatabase.init() doit être appelé avant (main)");
  }
}

TEST_F(AppDatabaseTest, KeepsTheResultOfTheStart) {
  MainDbFixture::buildAtVersion(docs.path("SQLite/tarvelinko.db"), 89);
  AppDatabase::init();
  ASSERT_TRUE(AppDatabase::bootstrap().has_value());
  EXPECT_FALSE(AppDatabase::bootstrapError());
  EXPECT_EQ(AppDatabase::requireBootstrap().dbPath, docs.path("SQLite/tarvelinko.db"));
  EXPECT_EQ(AppDatabase::bootstrap()->userVersion, 90);
  EXPECT_TRUE(AppDatabase::bootstrap()->existedBefore);
}

TEST_F(AppDatabaseTest, KeepsTheErrorAndNeverRaises) {
  QFile blocker(docs.path("SQLite"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_NO_THROW(AppDatabase::init());
  EXPECT_FALSE(AppDatabase::bootstrap().has_value());
  EXPECT_TRUE(AppDatabase::bootstrapError());
  EXPECT_FALSE(AppDatabase::bootstrapErrorText().isEmpty());
  EXPECT_THROW(AppDatabase::requireBootstrap(), AppDatabaseNotReady);
}

TEST_F(AppDatabaseTest, MigrationErrorIsKept) {
  const QString path = docs.path("SQLite/tarvelinko.db");
  MainDbFixture::buildAtVersion(path, 62);
  {
    SqliteDb db(path);
    db.exec("DROP TABLE diag_gaz");  // step 63 needs it
  }
  QDir().mkpath(docs.path("backups"));
  QFile(docs.path("backups/.flutter_first_launch_done")).open(QIODevice::WriteOnly);
  AppDatabase::init();
  EXPECT_FALSE(AppDatabase::bootstrap().has_value());
  // The user reads what failed and what to do; SQLite's own words go to the log.
  EXPECT_TRUE(AppDatabase::bootstrapErrorText().contains("Restaurez une sauvegarde"))
      << AppDatabase::bootstrapErrorText().toStdString();
  EXPECT_FALSE(AppDatabase::bootstrapErrorText().contains("no such table"));
  SqliteDb db(path);
  EXPECT_EQ(db.userVersion(), 62);
}

// Begun on a thread of its own, the bootstrap ends as one run at once: the same
// result or the same error, and a connection handed over only after a success.
TEST_F(AppDatabaseTest, ABegunBootstrapEndsAsOneRunAtOnce) {
  const QString path = docs.path("SQLite/tarvelinko.db");
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases{
      {"new file", [] {}},
      {"older version", [&] { MainDbFixture::buildAtVersion(path, 89); }},
      {"a file where the folder should be",
       [&] {
         QFile blocker(docs.path("SQLite"));
         ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
       }},
      {"not a database",
       [&] {
         QDir().mkpath(docs.path("SQLite"));
         QFile garbage(path);
         ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
         garbage.write(QByteArray(8192, 'x'));
       }},
      {"failing step",
       [&] {
         MainDbFixture::buildAtVersion(path, 62);
         SqliteDb(path).exec("DROP TABLE diag_gaz");
         QDir().mkpath(docs.path("backups"));
         QFile(docs.path("backups/.flutter_first_launch_done")).open(QIODevice::WriteOnly);
       }},
  };
  auto fresh = [&](const Case& c) {
    AppDatabase::reset();
    QDir(docs.root()).removeRecursively();
    QDir().mkpath(docs.root());
    c.arrange();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c);
    AppDatabase::init();
    const std::optional<BootstrapResult> result = AppDatabase::bootstrap();
    const QString error = AppDatabase::bootstrapErrorText();

    fresh(c);
    AppDatabase::begin();
    AppDatabase::init();
    ASSERT_EQ(AppDatabase::bootstrap().has_value(), result.has_value());
    if (result) {
      EXPECT_EQ(AppDatabase::bootstrap()->dbPath, result->dbPath);
      EXPECT_EQ(AppDatabase::bootstrap()->userVersion, result->userVersion);
      EXPECT_EQ(AppDatabase::bootstrap()->existedBefore, result->existedBefore);
    }
    EXPECT_EQ(AppDatabase::bootstrapErrorText(), error);
    EXPECT_EQ(bool(AppDatabase::bootstrapError()), !error.isEmpty());
    const std::shared_ptr<DriftDb> drift = AppDatabase::takeDriftDb();
    EXPECT_EQ(drift != nullptr, result.has_value());
    if (drift) EXPECT_EQ(drift->path(), result->dbPath);
  }
}

// The connection comes to the thread that began the start, with what was read
// ahead on the other one; what the bootstrap wrote (here the repair of a price
// stored as text) is not reported again, and every write from then on is.
TEST_F(AppDatabaseTest, TheBegunConnectionComesBackToTheThreadThatBeganIt) {
  const QString path = docs.path("SQLite/tarvelinko.db");
  MainDbFixture::buildAtVersion(path, 89);
  SqliteDb(path).exec(
      "INSERT INTO clients (id, updated_at) VALUES ('c', 't');"
      "INSERT INTO missions (id, client_id, prix_ht_total) VALUES ('m', 'c', '12,5')");
  std::thread::id aheadOn;
  std::optional<double> priceAhead;
  AppDatabase::begin({}, [&](const std::shared_ptr<DriftDb>& db) {
    aheadOn = std::this_thread::get_id();
    priceAhead = db->missions().getSingle({.where = "id = 'm'"}).prixHtTotal;
  });
  AppDatabase::init();
  ASSERT_TRUE(AppDatabase::bootstrap().has_value()) << AppDatabase::bootstrapErrorText().toStdString();
  const std::shared_ptr<DriftDb> db = AppDatabase::takeDriftDb();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(AppDatabase::takeDriftDb(), nullptr);  // once
  EXPECT_NE(aheadOn, std::this_thread::get_id());
  EXPECT_EQ(priceAhead, 12.5);
  EXPECT_EQ(db->db().thread(), QThread::currentThread());
  EXPECT_EQ(db->db().scalar("PRAGMA journal_mode").toString(), "wal");

  auto missions = db->missions().watch();
  auto count = db->watch<qint64>({"missions"}, [&] { return db->db().scalar("SELECT count(*) FROM missions").toLongLong(); });
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(count->runCount(), 1);

  db->missions().update({.prixHtTotal = std::optional<double>(20.0)}, {.where = "id = 'm'"});
  db->missions().insert({.id = "m2", .updatedAt = QString("t"), .clientId = "c"});
  EXPECT_EVENTUALLY_EQ(count->value(), 2);
  EXPECT_EQ(missions->value().size(), 2u);
  EXPECT_EQ(db->missions().getSingle({.where = "id = 'm'"}).prixHtTotal, 20.0);

  // At rest, the file is one file again.
  db->close();
  EXPECT_FALSE(QFile::exists(path + "-wal"));
}

// A start that may not open (another copy runs) opens nothing, not even the file.
TEST_F(AppDatabaseTest, ABegunStartThatMayNotOpenOpensNothing) {
  bool ahead = false;
  AppDatabase::begin([] { return false; }, [&](const std::shared_ptr<DriftDb>&) { ahead = true; });
  EXPECT_EQ(AppDatabase::takeDriftDb(), nullptr);
  EXPECT_FALSE(ahead);
  EXPECT_FALSE(AppDatabase::bootstrap().has_value());
  EXPECT_FALSE(QFile::exists(docs.path("SQLite/tarvelinko.db")));
}

}  // namespace
