// Start-up work on the main database: an up-to-date file, a new file, and an
// upgrade of a well-filled older file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "data/db/database_bootstrap.h"
#include "data/db/migration_runner.h"
#include "data/db/migrations.h"
#include "data/db/sqlite_db.h"
#include "firm_data.h"
#include "interleaved.h"

#include <sqlite3.h>

namespace {

// Times DatabaseBootstrap::open() on a database file that is current, absent or still at version
// 41. Each benchmark puts the file in its starting state outside the timed part, because open()
// changes what it finds, then times the call alone and reports it as manual time. The marker
// written here separates the two version-41 cases: with it the upgrade runs as on a later start,
// and without it the start counts as the first one.
void writeMarker(const QString& documents) {
  // QFile::open does not create folders, so the path has to exist first.
  QDir().mkpath(documents + "/backups");
  QFile marker(documents + "/backups/.flutter_first_launch_done");
  marker.open(QIODevice::WriteOnly);
  marker.write("{}");
}

void copyOver(const QString& from, const QString& to) {
  // QFile::copy refuses to replace an existing file. Without the removal, the second pass would
  // open the database the first pass had already upgraded.
  QFile::remove(to);
  QFile::copy(from, to);
}

// An existing file at the last version holding a busy firm's rows: open, check,
// repair, close. This runs at every start.
void BM_BootstrapUpToDate(benchmark::State& state) {
  QTemporaryDir dir;
  DatabaseBootstrap bootstrap(dir.path());
  // Creates the file and its schema, so the opens timed below find it already at the last version.
  bootstrap.open();
  writeMarker(dir.path());
  {
    SqliteDb db(bootstrap.dbPath());
    firm_data::fill(db);
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const double t = Interleaved::time([&] { benchmark::DoNotOptimize(bootstrap.open()); });
    ms.push_back(t);
    state.SetIterationTime(t / 1e3);
  }
  state.counters["median_ms"] = Interleaved::median(ms);
  reportLoad(state);
}
BENCHMARK(BM_BootstrapUpToDate)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The floor of a first start: the last version's schema written by raw SQLite in
// one transaction into a new file, with the same journal and flush settings.
void createWithRawSqlite(const QString& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // A single transaction means a single commit for the whole schema, which is what makes this a
  // floor.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (const char* sql : appSchemaStatements()) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  // user_version is part of the transaction and is saved by the same COMMIT. The 90 has to follow
  // kMainSchemaVersion, or the check after BM_FreshDatabase's loop rejects the run.
  sqlite3_exec(db, "PRAGMA user_version = 90; COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A first start against that floor, alternately.
void BM_FreshDatabase(benchmark::State& state) {
  QTemporaryDir dir;
  DatabaseBootstrap bootstrap(dir.path());
  const QString floorPath = dir.path() + "/raw.db";
  Interleaved timing;
  for (auto _ : state) {
    // Both files go before each pass, so both sides create theirs from nothing. Timing them back
    // to back lets a change in machine load weigh on both.
    QFile::remove(bootstrap.dbPath());
    QFile::remove(floorPath);
    const double floor = Interleaved::time([&] { createWithRawSqlite(floorPath); });
    const double subject = Interleaved::time([&] { benchmark::DoNotOptimize(bootstrap.open()); });
    timing.add(subject, floor);
    state.SetIterationTime(subject / 1e3);
  }
  timing.report(state, "raw_sqlite");
  // Looks at the raw file of the last pass: since the version is set just before COMMIT, finding
  // it there shows that the commit went through.
  SqliteDb check(floorPath);
  if (check.userVersion() != kMainSchemaVersion) state.SkipWithError("le plancher n'a pas abouti");
}
BENCHMARK(BM_FreshDatabase)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// A version-41 file with 10,000 clients and 10,000 missions.
QString filledVersion41(const QString& folder) {
  const QString path = folder + "/v41.db";
  SqliteDb db(path);
  // Stops the migrations at 41, so the inserts below must use the columns of that version.
  runAppMigrations(db, 41);
  SqliteTransaction tx(db);
  SqliteStatement client(db,
                         "INSERT INTO clients (id, updated_at, nom, prenom, siret, nommage_rapport, nommage_rapports) "
                         "VALUES (?, '2024-05-01T10:00:00.000000Z', ?, 'Jean', '12345678900011', '{ref}', '{}')");
  SqliteStatement mission(db,
                          "INSERT INTO missions (id, updated_at, client_id, reference, statut, biens, prix_ht_total) "
                          "VALUES (?, '2024-05-01T10:00:00.000000Z', ?, ?, 'Terminée', ?, 350.0)");
  for (int i = 0; i < 10000; ++i) {
    const QString id = QStringLiteral("c%1").arg(i);
    // SQLite refuses new bindings on a statement that has run and not been reset, so the reset
    // comes before the binds. Reusing two prepared statements avoids parsing the SQL 20,000 times.
    client.reset();
    client.bind(1, id).bind(2, QStringLiteral("DUPONT%1").arg(i));
    client.run();
    mission.reset();
    mission.bind(1, QStringLiteral("m%1").arg(i)).bind(2, id).bind(3, QStringLiteral("MIS-2024-%1").arg(i));
    // One arg call replaces both %1 markers, so mission 7 refers to property b7 and a photo under
    // R7.
    mission.bind(4, QStringLiteral(R"([{"bien_id":"b%1","diagnostics":["DPE","Gaz"],"prix_ht":350.0,)"
                                   R"("photo_principale":"/Users/x/Documents/dossiers/2024/R%1/photos/p.jpg"}])")
                        .arg(i));
    mission.run();
  }
  tx.commit();
  return path;
}

void BM_Migrate41To90(benchmark::State& state) {
  QTemporaryDir dir;
  const QString source = filledVersion41(dir.path());
  const QString documents = dir.path() + "/Documents";
  writeMarker(documents);
  DatabaseBootstrap bootstrap(documents);
  QDir().mkpath(documents + "/SQLite");
  for (auto _ : state) {
    // open() upgrades the copy in place, so a fresh version-41 file is laid down before the clock
    // starts.
    copyOver(source, bootstrap.dbPath());
    QElapsedTimer t;
    t.start();
    const BootstrapResult r = bootstrap.open();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    if (r.userVersion != kMainSchemaVersion) state.SkipWithError("migration incomplète");
  }
}
BENCHMARK(BM_Migrate41To90)->UseManualTime()->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The same file met for the first time: safety copy and JSON export first.
void BM_FirstStartOver41(benchmark::State& state) {
  QTemporaryDir dir;
  const QString source = filledVersion41(dir.path());
  const QString documents = dir.path() + "/Documents";
  DatabaseBootstrap bootstrap(documents);
  QDir().mkpath(documents + "/SQLite");
  for (auto _ : state) {
    // Removes the marker's folder along with anything earlier passes left in it, so each pass is a
    // first start again.
    QDir(documents + "/backups").removeRecursively();
    copyOver(source, bootstrap.dbPath());
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(bootstrap.open());
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_FirstStartOver41)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
