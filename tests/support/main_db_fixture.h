#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "data/db/database_bootstrap.h"
#include "support/temp_documents.h"

class SqliteDb;

// An updated_at or deleted_at for rows a test writes by hand.
inline const QString kStamp = "2026-03-05T09:15:30.123456Z";

// A fresh main database at the last schema version inside its own temporary
// Documents folder, with the schema the bootstrap gives a new file (the golden
// schema test holds both to the same picture).
//
//   MainDbFixture main;
//   auto db = main.open();          // a connection on Documents/SQLite/tarvelinko.db
//   db->execute("INSERT INTO clients ...", {...});
//
// The steps run once into a template kept in the temporary folder (keyed by the
// content of the steps); each fixture gets a copy of it.
class MainDbFixture {
 public:
  MainDbFixture();

  // Absolute path of the database file.
  QString path() const { return result.dbPath; }
  // A new connection on the file (read-write, never creating).
  std::unique_ptr<SqliteDb> open() const;

  // Writes at path a database file at a chosen schema version, made by the real
  // steps and hooks, as an older program would have left it (no repair, no backups).
  static void buildAtVersion(const QString& path, int version);

  // A connection for a scratch file that a test throws away: no disk flush per commit.
  static std::unique_ptr<SqliteDb> openScratch(const QString& path);

  TempDocuments docs;
  BootstrapResult result;
};

// A scratch main database file at an earlier schema version, in a folder of its
// own, with a connection on it (see MainDbFixture::openScratch).
class OldMainDb {
 public:
  explicit OldMainDb(int version);
  QString path() const { return dir_.path() + "/old.db"; }
  SqliteDb& db() { return *db_; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<SqliteDb> db_;
};
