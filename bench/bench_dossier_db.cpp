// Opening a mission's dossier: an existing one (every mission screen pays it once per run)
// and a new one, against raw sqlite3 running the same schema statements.
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"

namespace {

void BM_OpenExistingDossier(benchmark::State& state) {
  QTemporaryDir docs;
  DossierDb::open(docs.path(), "dossiers/2024/EXISTANT")->close();
  for (auto _ : state) {
    auto dossier = DossierDb::open(docs.path(), "dossiers/2024/EXISTANT");
    benchmark::DoNotOptimize(dossier->db().handle());
    dossier->close();
  }
}
BENCHMARK(BM_OpenExistingDossier)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_CreateDossier(benchmark::State& state) {
  QTemporaryDir docs;
  int n = 0;
  for (auto _ : state) {
    auto dossier = DossierDb::open(docs.path(), "dossiers/2024/NEUF_" + QString::number(n++));
    dossier->close();
  }
}
BENCHMARK(BM_CreateDossier)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void rawExec(sqlite3* db, const QString& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string message = err ? err : "?";
    sqlite3_free(err);
    if (message.find("duplicate column") == std::string::npos) throw std::runtime_error(message);
  }
}

// The same statements and transactions through the bare C API.
void BM_CreateDossierRawSqlite(benchmark::State& state) {
  QTemporaryDir docs;
  int n = 0;
  for (auto _ : state) {
    const QString dir = docs.path() + "/dossiers/2024/BRUT_" + QString::number(n++);
    QDir().mkpath(dir);
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir + "/dossier.db").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    rawExec(db, "PRAGMA user_version");
    for (const DossierStep& step : DossierMigrations::steps()) {
      rawExec(db, "BEGIN IMMEDIATE");
      for (const QString& sql : step.statements) rawExec(db, sql);
      for (const ColumnAddition& add : step.additions) rawExec(db, add.sql());
      rawExec(db, QStringLiteral("PRAGMA user_version = %1").arg(step.version));
      rawExec(db, "COMMIT");
    }
    sqlite3_close(db);
  }
}
BENCHMARK(BM_CreateDossierRawSqlite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One autosave of a survey field: a one-column update committed on its own, as a
// keystroke in a survey screen does on the window's thread. The folder is on the
// disk that TMPDIR names: the figure is the disk's flush, so run it on a real disk.
// Argument 0: the dossier as it opens; 1: a rollback journal (SQLite's default mode);
// 2: the log with NORMAL flushing (a commit is flushed at the next checkpoint only).
void BM_DossierFieldCommit(benchmark::State& state) {
  QTemporaryDir docs;
  auto dossier = DossierDb::open(docs.path(), "dossiers/2024/SAISIE");
  SqliteDb& db = dossier->db();
  if (state.range(0) == 1) db.exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL");
  if (state.range(0) == 2) db.exec("PRAGMA synchronous = NORMAL");
  db.execute("INSERT INTO diag_hap (id, updated_at) VALUES ('hap', '2024-01-01T00:00:00Z')");
  int n = 0;
  for (auto _ : state) {
    db.execute("UPDATE diag_hap SET notes_generales = ? WHERE id = 'hap'", {QString::number(n++)});
    db.forgetChanges();
  }
  dossier->close();
}
BENCHMARK(BM_DossierFieldCommit)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
