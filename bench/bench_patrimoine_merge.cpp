// Merging a register snapshot of 10,000 clients and 10,000 properties into a register
// that holds the same rows, half of them newer in the snapshot; against the sqlite3 shell
// writing those 20,000 rows in one transaction.
#include <benchmark/benchmark.h>

#include "qt_benchmark_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "data/db/drift_db.h"
#include "features/sync/patrimoine_sync_service.h"
#include "support/main_db_fixture.h"

namespace {

// Compares merging a snapshot into a register with the sqlite3 shell writing the same rows. A
// shared fixture fills one register, exports it as a snapshot, makes half of the rows newer and
// turns that result into the shell's script, so both sides work from the same data. Each iteration
// starts from a new copy of the register, made while the clock is paused, since a merged copy
// would no longer hold older rows.
constexpr int kRows = 10000;
// Both stamps have the same width and zone, so comparing them as text gives their order in time.
const QString kOld = "2026-01-01T08:00:00.000000Z";
const QString kNew = "2026-02-01T08:00:00.000000Z";

// A register of kRows clients, each owning one property with a lot number.
void fill(SqliteDb& db) {
  SqliteTransaction tx(db);
  for (int i = 0; i < kRows; ++i) {
    const QString n = QString::number(i);
    db.execute("INSERT INTO clients (id, updated_at, nom, prenom, type_client, code_postal, adresse_facturation_rue, "
               "telephones, emails) VALUES (?, ?, ?, 'Jean', 'Particulier', '34200', ?, '[]', '[]')",
               {"c" + n, kOld, "Client " + n, n + " quai de la Résistance"});
    db.execute("INSERT INTO biens (id, updated_at, client_id, numero_lot, adresse_numero, adresse_rue, code_postal, "
               "ville, type_bien) VALUES (?, ?, ?, ?, ?, 'rue de la République', '34200', 'Sète', 'Appartement')",
               {"b" + n, kOld, "c" + n, "L" + n, n});
  }
  tx.commit();
}

// The register's own snapshot with every other row made newer.
QString newerHalf(const QString& snapshotText) {
  Json snapshot = Json::parse(snapshotText.toStdString());
  // Touches the even positions, 0 to 9998, which makes 5,000 rows newer in each table. The others
  // keep a stamp equal to the stored one, and the merge is expected to ignore them.
  for (const char* table : {"clients", "biens"})
    for (size_t i = 0; i < snapshot[table].size(); i += 2) snapshot[table][i]["updated_at"] = kNew.toStdString();
  return QString::fromStdString(snapshot.dump());
}

// Turns a JSON value into an SQL literal. Quotes inside a text are doubled, so L'Isle becomes
// 'L''Isle'; arrays and objects are stored as their JSON text.
QString sqlText(const Json& value) {
  if (value.is_null()) return "NULL";
  if (value.is_number()) return QString::fromStdString(value.dump());
  QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
  return "'" + text.replace("'", "''") + "'";
}

// The same 20,000 rows as INSERT OR REPLACE statements in one transaction.
QByteArray shellScript(const QString& snapshotText) {
  const Json snapshot = Json::parse(snapshotText.toStdString());
  QByteArray script = "BEGIN;\n";
  for (const char* table : {"clients", "biens"})
    for (const Json& row : snapshot[table]) {
      QStringList columns, values;
      // Names and values are gathered in the same pass, so their positions match in the statement.
      for (auto it = row.begin(); it != row.end(); ++it) {
        columns << "\"" + QString::fromStdString(it.key()) + "\"";
        values << sqlText(it.value());
      }
      // The three texts go in through one arg call, so a %1 inside a value stays as it is; chained
      // calls would replace it.
      script += QString("INSERT OR REPLACE INTO %1 (%2) VALUES (%3);\n")
                    .arg(table, columns.join(','), values.join(','))
                    .toUtf8();
    }
  return script + "COMMIT;\n";
}

// The order of construction matters: the register is filled, the snapshot is taken from it, and
// the script is derived from the snapshot. The register itself is then just a source for copies.
struct Fixture {
  MainDbFixture main;
  QString snapshot;
  QByteArray script;
  Fixture() {
    DriftDb db(main.path());
    fill(db.db());
    snapshot = newerHalf(PatrimoineSyncService(std::make_shared<DriftDb>(main.path())).buildSnapshotJson());
    script = shellScript(snapshot);
  }
  // A fresh copy of the filled register.
  QString copy(const QTemporaryDir& dir) const {
    const QString path = dir.filePath("tarvelinko.db");
    QFile::remove(path);
    QFile::copy(main.path(), path);
    return path;
  }
};

Fixture& fixture() {
  // Built on the first call and shared by both benchmarks, so the filling and exporting happen
  // once per process.
  static Fixture f;
  return f;
}

void BM_MergeSnapshot(benchmark::State& state) {
  Fixture& f = fixture();
  QTemporaryDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_shared<DriftDb>(f.copy(dir));
    state.ResumeTiming();
    const MergeResult r = PatrimoineSyncService(db).mergeSnapshotJson(f.snapshot);
    // Expects 5,000 clients updated, 5,000 ignored and 5,000 properties updated.
    if (r.clientsUpdated != kRows / 2 || r.clientsIgnored != kRows / 2 || r.biensUpdated != kRows / 2)
      state.SkipWithError("unexpected counts");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kRows);
}
BENCHMARK(BM_MergeSnapshot)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The yardstick: the sqlite3 shell writing the snapshot's rows (process start included).
void BM_Sqlite3ShellWritesTheRows(benchmark::State& state) {
  Fixture& f = fixture();
  QTemporaryDir dir;
  const QString scriptPath = dir.filePath("rows.sql");
  QFile script(scriptPath);
  script.open(QIODevice::WriteOnly);
  script.write(f.script);
  // Closing flushes the script to disk before the shell opens it as its standard input.
  script.close();
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = f.copy(dir);
    state.ResumeTiming();
    QProcess shell;
    shell.setStandardInputFile(scriptPath);
    shell.start("sqlite3", {path});
    // -1 lifts QProcess's default limit of 30 seconds, so a slow run is waited for to its end.
    shell.waitForFinished(-1);
    if (shell.exitCode() != 0) state.SkipWithError("sqlite3 failed");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kRows);
}
// The shell works in another process, whose CPU time this one would not count, so real time is the
// measure that fits.
BENCHMARK(BM_Sqlite3ShellWritesTheRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

QT_BENCHMARK_MAIN()
