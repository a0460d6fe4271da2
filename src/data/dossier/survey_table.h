#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class SqliteDb;

// Columns to write and their values, in the order they are written.
using ColumnValues = QList<QPair<QString, QVariant>>;

// A table of the dossier whose rows a survey writes column by column. The column
// names of an update are checked against the table before any SQL is built, so a
// caller's key can never change what the statement does.
class SurveyTable {
 public:
  // table comes from the survey's own fixed name, never from input.
  SurveyTable(SqliteDb& db, QString table);

  const QString& name() const { return table_; }
  // The survey's single row; inserted with a new id, the current time and the initial
  // values (checked columns) when the table is empty.
  QVariantMap singleRow(const ColumnValues& initial = {});
  // The row whose column (a fixed name of the survey, such as type_mission) holds value;
  // inserted with a new id, the current time and that value when there is none.
  QVariantMap rowFor(const QString& column, const QVariant& value);
  // "UPDATE <table> SET a = ?, b = ?, updated_at = ? WHERE id = ?" with the values in
  // order, the current time, then the id. Throws on an unknown column.
  void update(const QString& id, const ColumnValues& values);
  QStringList columns();

 private:
  SqliteDb& db_;
  QString table_;
  QStringList columns_;  // read once
};
