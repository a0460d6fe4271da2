/*
 * Reads and writes the rows of one table with generated SQL, where names are quoted into the text
 * and values are bound as parameters. Both row finders select first, insert on a miss, then select
 * again, so the caller gets the row as the database holds it, column defaults included. The column
 * list is fetched on first use and serves the name checks made before an insert or update.
 */
#include "data/dossier/survey_table.h"

#include <stdexcept>

#include "data/db/sqlite_db.h"
#include "shared/clock.h"
#include "shared/random.h"

SurveyTable::SurveyTable(SqliteDb& db, QString table) : db_(db), table_(std::move(table)) {}

QStringList SurveyTable::columns() {
  // An empty list means "not read yet"; a column added to the table after the first read stays
  // unknown to this object.
  if (columns_.isEmpty()) columns_ = db_.columnNames(table_);
  return columns_;
}

QVariantMap SurveyTable::singleRow(const ColumnValues& initial) {
  const QString select = "SELECT * FROM " + SqliteDb::quoteIdentifier(table_) + " LIMIT 1";
  if (auto row = db_.selectOne(select)) return row->toMap();
  QStringList names{"id", "updated_at"};
  // Same order as the two names above; the placeholders are counted from this list, so one initial
  // value gives "?, ?, ?".
  QVariantList params{newUuid(), timestamps::isoUtcNow()};
  for (const auto& [column, value] : initial) {
    if (!columns().contains(column)) throw std::runtime_error(("Colonne inconnue : " + column).toStdString());
    names << SqliteDb::quoteIdentifier(column);
    params << value;
  }
  db_.execute("INSERT INTO " + SqliteDb::quoteIdentifier(table_) + " (" + names.join(", ") + ") VALUES (" +
                  QStringList(QList<QString>(params.size(), "?")).join(", ") + ")",
              params);
  auto row = db_.selectOne(select);
  if (!row) throw std::runtime_error("Ligne du diagnostic introuvable");
  return row->toMap();
}

QVariantMap SurveyTable::rowFor(const QString& column, const QVariant& value) {
  if (!columns().contains(column)) throw std::runtime_error(("Colonne inconnue : " + column).toStdString());
  const QString table = SqliteDb::quoteIdentifier(table_);
  const QString quoted = SqliteDb::quoteIdentifier(column);
  const QString select = "SELECT * FROM " + table + " WHERE " + quoted + " = ? LIMIT 1";
  if (auto row = db_.selectOne(select, {value})) return row->toMap();
  db_.execute("INSERT INTO " + table + " (id, updated_at, " + quoted + ") VALUES (?, ?, ?)",
              {newUuid(), timestamps::isoUtcNow(), value});
  auto row = db_.selectOne(select, {value});
  if (!row) throw std::runtime_error("Ligne du diagnostic introuvable");
  return row->toMap();
}

void SurveyTable::update(const QString& id, const ColumnValues& values) {
  // Nothing to write leaves updated_at as it was.
  if (values.isEmpty()) return;
  const QStringList known = columns();
  QStringList sets;
  QVariantList params;
  for (const auto& [column, value] : values) {
    // The id picks the row and updated_at is set by the statement itself, so neither may come from
    // the caller.
    if (!known.contains(column) || column == QLatin1String("id") || column == QLatin1String("updated_at"))
      throw std::runtime_error(("Colonne inconnue : " + column).toStdString());
    sets << SqliteDb::quoteIdentifier(column) + " = ?";
    params << value;
  }
  params << timestamps::isoUtcNow() << id;
  db_.execute("UPDATE " + SqliteDb::quoteIdentifier(table_) + " SET " + sets.join(", ") +
                  ", updated_at = ? WHERE id = ?",
              params);
}
