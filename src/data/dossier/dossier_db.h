#pragma once

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

#include "data/db/sqlite_db.h"

// The open "dossier.db" of one mission and the mission's folder.
class DossierDb {
 public:
  static constexpr const char* kFileName = "dossier.db";

  // Creates <documentsDir>/<relativePath> when missing, opens (or creates) its dossier.db
  // and brings it to the current schema. The relative path must stay inside documentsDir.
  static std::shared_ptr<DossierDb> open(const QString& documentsDir, const QString& relativePath);

  SqliteDb& db() { return *db_; }
  // Absolute path of the mission's folder.
  const QString& dir() const { return dir_; }
  void close() { db_->close(); }

 private:
  DossierDb(std::unique_ptr<SqliteDb> db, QString dir) : db_(std::move(db)), dir_(std::move(dir)) {}
  std::unique_ptr<SqliteDb> db_;
  QString dir_;
};

