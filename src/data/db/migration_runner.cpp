/*
 * Brings an SQLite database up to date step by step, or creates it directly at the last version
 * when it holds nothing yet. Within a step the hook comes first, then the statements, then the new
 * user_version just before the commit, so that number can never be ahead of the schema.
 */
#include "data/db/migration_runner.h"

#include <sqlite3.h>

#include "data/db/migration_hooks.h"
#include "data/db/sqlite_db.h"

bool isToleratedMigrationError(const QString& message, const QString& sql) {
  const QString m = message.toLower();
  if (m.contains("duplicate column")) return true;
  if (m.contains("already exists")) return true;
  // The same message from another statement means the schema is not what it expects, so only a
  // text with DROP COLUMN gets away with it.
  return m.contains("no such column") && sql.toUpper().contains("DROP COLUMN");
}

void tolerantExec(SqliteDb& db, const QString& sql) {
  try {
    db.exec(sql);
  } catch (const SqliteError& e) {
    if (!isToleratedMigrationError(e.text(), sql)) throw;
  }
}

namespace {

// SQLite ends a transaction by itself on some errors (a full disk, an I/O error):
// an error ignored here, or swallowed by a hook, may have undone the step so far.
// Then the step must not be recorded as done.
void ensureStillInTransaction(SqliteDb& db) {
  if (!db.inTransaction())
    throw SqliteError(SQLITE_ERROR, "transaction interrompue pendant la migration");
}

void runStep(SqliteDb& db, const MigrationStep& step, const MigrationHook& hook) {
  SqliteTransaction tx(db, /*immediate=*/true);
  if (step.hook) hook(db, step.version);
  for (int i = 0; i < int(step.statements.size()); ++i) {
    const QString sql = QString::fromUtf8(step.statements[i]);
    try {
      if (step.isLenient(i))
        db.exec(sql);
      else
        tolerantExec(db, sql);
    } catch (const SqliteError&) {
      // Ignoring is possible only while the transaction is open: once SQLite has ended it, the
      // following statements would each commit on their own.
      if (!step.isLenient(i) || !db.inTransaction()) throw;
    }
  }
  ensureStillInTransaction(db);
  db.setUserVersion(step.version);
  tx.commit();
}

bool holdsNoSchema(SqliteDb& db) { return db.scalar("SELECT count(*) FROM sqlite_master").toInt() == 0; }

void createAtLastVersion(SqliteDb& db) {
  SqliteTransaction tx(db, /*immediate=*/true);
  for (const char* sql : appSchemaStatements()) db.exec(QString::fromUtf8(sql));
  db.setUserVersion(kMainSchemaVersion);
  tx.commit();
}

}  // namespace

void runMigrations(SqliteDb& db, const std::vector<MigrationStep>& steps,
                   const MigrationHook& hook, int upTo) {
  const int start = db.userVersion();
  for (const MigrationStep& step : steps) {
    // From user_version 40 with upTo 60, steps 41 to 60 run, both included.
    if (step.version <= start || step.version > upTo) continue;
    runStep(db, step, hook);
  }
}

void runAppMigrations(SqliteDb& db, int upTo) {
  // The ready-made schema describes the last version only, so a lower upTo goes through the steps.
  if (upTo >= kMainSchemaVersion && db.userVersion() == 0 && holdsNoSchema(db)) return createAtLastVersion(db);
  runMigrations(db, appMigrations(), runMigrationHook, upTo);
}
