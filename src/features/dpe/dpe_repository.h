#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

#include "shared/json.h"

class DossierDb;
class SqliteDb;

// A DPE table or column name that the dossier does not have.
class DpeSchemaError : public std::invalid_argument {
 public:
  explicit DpeSchemaError(const QString& message) : std::invalid_argument(message.toStdString()) {}
};

// The DPE of one mission's dossier: its single general row (diag_dpe) and its component rows,
// read and written as plain column maps (JSON objects in column order). Caches nothing.
class DpeRepository {
 public:
  // The eleven component tables, in reset order.
  static const QStringList& componentTables();

  explicit DpeRepository(std::shared_ptr<DossierDb> dossier);

  // The general row, created on first read.
  Json diag();
  // Live rows of a table, oldest write first.
  std::vector<Json> list(const QString& table);
  // How many live rows a table holds.
  int count(const QString& table);
  // Returns the new row's id; the map's id and updated_at are the repository's own.
  QString insert(const QString& table, const Json& columns);
  void update(const QString& table, const QString& id, const Json& columns);
  // Soft delete.
  void remove(const QString& table, const QString& id);
  // The soft-deleted rows of a table, most recently deleted first.
  std::vector<Json> deleted(const QString& table);
  // Brings a soft-deleted row back, in its former place.
  void restore(const QString& table, const QString& id);
  void updateDiag(const Json& columns);
  // Empties every component table and the general row's results, in one transaction.
  void resetAll();
  // The calculation engine's input document.
  Json buildEngineParams();
  // Stores an engine result into the general row's ten result columns.
  void saveEngineResult(const Json& result);
  // The dossier's database, for writes that span several calls in one transaction.
  SqliteDb& db();

 private:
  void checkTable(const QString& table);
  // Quoted names of the map's columns; throws on a column the table does not have.
  QStringList quotedColumns(const QString& table, const Json& columns, const QStringList& skipped);
  void updateRow(const QString& table, const QString& id, const Json& columns);

  std::shared_ptr<DossierDb> dossier_;
};
