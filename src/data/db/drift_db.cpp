#include "data/db/drift_db.h"

#include <QFileInfo>

#include <sqlite3.h>

#include "shared/data_hold.h"
#include "shared/state_error.h"

template class TypedTable<ClientsTable>;
template class TypedTable<BiensTable>;
template class TypedTable<MissionsTable>;
template class TypedTable<DiagnostiqueursTable>;

namespace {
const char* const kNotPrepared =
    "La base principale doit être créée par DatabaseBootstrap avant d'être ouverte par la couche "
    "typée.";
}

DriftDb::DriftDb(QString path)
    : path_(std::move(path)),
      clients_([this]() -> SqliteDb& { return db(); }),
      biens_([this]() -> SqliteDb& { return db(); }),
      missions_([this]() -> SqliteDb& { return db(); }),
      diagnostiqueurs_([this]() -> SqliteDb& { return db(); }) {}

DriftDb::DriftDb(QString path, std::unique_ptr<SqliteDb> connection) : DriftDb(std::move(path)) {
  take(std::move(connection));
}

DriftDb::~DriftDb() { close(); }

SqliteDb& DriftDb::db() {
  if (db_ && db_->isOpen()) return *db_;
  // Never create the file: a missing one was not made by the start-up.
  if (!QFileInfo::exists(path_)) throw StateError(QString::fromUtf8(kNotPrepared));
  if (db_) {
    // The same object opened again: every live list made on it goes on following it,
    // and hears that every table may hold other rows now.
    db_->reopen();
    try {
      return prepare();
    } catch (...) {
      db_->close();
      throw;
    }
  }
  return take(std::make_unique<SqliteDb>(path_, SqliteDb::OpenMode::ReadWrite, nullptr,
                                         SqliteDb::Threads::OneThreadAtATime));
}

SqliteDb& DriftDb::take(std::unique_ptr<SqliteDb> db) {
  // What the connection's earlier owner wrote is in the file already: the
  // queries made from now on read it, none needs to hear of it.
  db->forgetChanges();
  db_ = std::move(db);
  try {
    return prepare();
  } catch (...) {
    db_.reset();
    throw;
  }
}

SqliteDb& DriftDb::prepare() {
  SqliteDb* db = db_.get();
  if (db->userVersion() == 0) throw StateError(QString::fromUtf8(kNotPrepared));
  // While the application runs, a commit appends to the write-ahead log and
  // flushes it once, instead of writing a rollback journal and the file with two
  // flushes: an autosave no longer stalls the window. Every commit still reaches
  // the disk before it returns (FULL), so nothing typed is lost on a power cut.
  // Another connection (a backup's VACUUM INTO) reads alongside without blocking.
  // Best effort: a file another connection holds stays in its own mode. Opened
  // while a restore moves the files, it leaves no log beside the file in place.
  if (!DataHold::held()) {
    try {
      db->setJournalMode("WAL");
    } catch (const SqliteError&) {
    }
  }
  db->exec("PRAGMA synchronous = FULL");
  clients_.attach(*db_);
  biens_.attach(*db_);
  missions_.attach(*db_);
  diagnostiqueurs_.attach(*db_);
  return *db_;
}

void DriftDb::moveToThread(QThread* thread) {
  if (db_) db_->moveToThread(thread);
}

void DriftDb::close() {
  if (db_ && db_->isOpen()) {
    // At rest the file is one file again, in the mode the start-up creates, so
    // a copy of it alone holds everything (the log is written back first).
    // Another connection still open keeps the log; its last close writes it back.
    try {
      db_->setJournalMode("DELETE");
    } catch (const SqliteError&) {
    }
    db_->close();
  }
  // The object stays, closed, for db() to open again: live lists hold on to it.
  clients_.detach();
  biens_.detach();
  missions_.detach();
  diagnostiqueurs_.detach();
}

std::unique_ptr<LiveQuery<std::vector<SqlRow>>> DriftDb::watchSql(const QString& sql,
                                                                  const QVariantList& params,
                                                                  const QStringList& readsTables) {
  return watch<std::vector<SqlRow>>(readsTables,
                                    [this, sql, params] { return db().select(sql, params); });
}

Query DriftDb::currentDiagnostiqueurQuery() {
  return {.where = "deleted_at IS NULL", .orderBy = "rowid", .limit = 1};
}

std::optional<Diagnostiqueur> DriftDb::currentDiagnostiqueur() {
  return diagnostiqueurs_.getSingleOrNull(currentDiagnostiqueurQuery());
}

std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> DriftDb::watchCurrentDiagnostiqueur() {
  return diagnostiqueurs_.watchSingleOrNull(currentDiagnostiqueurQuery());
}
