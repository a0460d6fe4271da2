#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "shared/json.h"

class DossierDb;
class SqliteDb;
struct TableChanges;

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
  // On a connection of the caller's own to a dossier's file (a worker's), kept open by it.
  explicit DpeRepository(SqliteDb& db);

  // The general row, created on first read: on a dossier shown by the window, created beside
  // it, the row as its creation leaves it given meanwhile.
  Json diag();
  // Live rows of a table, oldest write first.
  std::vector<Json> list(const QString& table);
  // How many live rows a table holds.
  int count(const QString& table);
  // Live rows of a table with their rowids, oldest write first; only the rows of those
  // rowids when given (a rowid whose row is gone or soft-deleted has none).
  std::vector<std::pair<qint64, Json>> rowsWithRowids(const QString& table, const QList<qint64>* among = nullptr);
  // Follows the writes of a table in rows read by rowsWithRowids(): the rows the writes name
  // are read again (each passed to convert) and put at the place a whole read gives them;
  // false, rows left as they were, when the writes do not name them all.
  bool followRows(const QString& table, const TableChanges& changes, std::vector<std::pair<qint64, Json>>& rows,
                  const std::function<void(Json&)>& convert = {});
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
  // The general row's id, the row created first when there is none.
  QString diagId();
  // Creates the general row through a worker's connection; the dossier's hears it once written.
  void createDiagBeside();
  // The general row as the creation writes it, from the table's default values.
  Json newDiag();

  std::shared_ptr<DossierDb> dossier_;
  SqliteDb* db_;
  // The general row this repository creates when there is none: one id and time, wherever it is
  // created first, so the window's write and the worker's make one row.
  QString newDiagId_, newDiagAt_;
  std::shared_ptr<bool> creatingDiag_ = std::make_shared<bool>(false);  // until the worker is done
};

// The calculation's input document as DpeRepository::buildEngineParams() makes it, kept so that
// a write is followed by reading only the rows it names.
class DpeEngineInput {
 public:
  // Reads it all.
  void read(DpeRepository& repository);
  // Follows the writes: the general row read again when written, the component rows by the
  // rowids the writes name; false when they do not name them all (or nothing was read yet).
  bool follow(DpeRepository& repository, const TableChanges& changes);
  const Json& doc() const { return doc_; }
  // The general row as stored (all its columns).
  const Json& storedDiag() const { return diag_; }

 private:
  Json doc_;
  Json diag_;
  // Table → its live rows as the document holds them, with their rowids, in the document's order.
  std::map<QString, std::vector<std::pair<qint64, Json>>> rows_;
};
