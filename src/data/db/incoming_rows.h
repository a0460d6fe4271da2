#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <stdexcept>
#include <vector>

#include "shared/json.h"

class DriftDb;
class SqliteDb;
struct SqlRow;

// A row from outside that does not fit the table here. The French message names the
// table and the row's id, and says which column is wrong.
class IncomingRowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes rows that come from outside (a peer's transfer, a register snapshot, a backup)
// into one table here. Every key must be one of the table's columns and every value must
// fit its column's declared type, so that nothing stored here reads back as garbage and
// hides its row from the lists. A row already here gets only the columns the incoming row
// carries; the others keep their values.
class IncomingTable {
 public:
  // Reads the table's columns; throws IncomingRowError when the table does not exist.
  IncomingTable(SqliteDb& db, QString table);

  const QString& name() const { return table_; }
  bool hasColumn(const QString& column) const { return columns_.contains(column); }

  // Throws IncomingRowError: a key that is no column here, a value of the wrong type
  // (a list or an object anywhere, a text that is no number in a numeric column, a
  // decimal in a whole-number column), a NULL where the column requires a value.
  void check(const Json& row) const;
  void check(const SqlRow& row) const;

  // Checks the row (it must carry an id), then adds it or writes its columns over the
  // row with the same id.
  void upsert(const Json& row);
  void upsert(const SqlRow& row);

 private:
  enum class Kind { Integer, Real, Text, Any };
  struct Column {
    Kind kind = Kind::Any;
    bool notNull = false;
  };
  using Values = std::vector<std::pair<QString, QVariant>>;
  Values checked(const Json& row) const;
  Values checked(const SqlRow& row) const;
  // The value as it is stored, once checked.
  QVariant checkValue(const QString& id, const QString& column, const QVariant& value) const;
  void write(const Values& values);
  [[noreturn]] void refuse(const QString& id, const QString& cause) const;

  SqliteDb& db_;
  QString table_;
  QHash<QString, Column> columns_;
};

// The id of a row as its refusal names it.
QString incomingRowId(const Json& row);

// For the tables read as typed records (clients, biens, missions, diagnostiqueur):
// throws IncomingRowError when the row with that id, as stored now, no longer reads
// as a record. Other tables pass.
void checkIncomingRowReadsBack(DriftDb& db, const QString& table, const QString& id);
