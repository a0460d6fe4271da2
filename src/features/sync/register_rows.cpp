#include "features/sync/register_rows.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <stdexcept>

#include "data/db/sqlite_db.h"
#include "shared/clock.h"
#include "shared/json_variant.h"

namespace {

QVariant bindableValue(const Json& value) {
  if (value.is_object() || value.is_array()) return QString::fromStdString(value.dump());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return variantFromJson(value);
}

}  // namespace

QString rowText(const Json& row, const char* key) {
  if (!row.is_object() || !row.contains(key)) return {};
  const Json& v = row.at(key);
  if (v.is_null()) return {};
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

void checkRowColumns(const Json& row, const QString& table, const QSet<QString>& columns) {
  for (auto it = row.begin(); it != row.end(); ++it)
    if (!columns.contains(QString::fromStdString(it.key())))
      throw std::runtime_error(QStringLiteral("colonne inconnue « %1 » dans la table %2.")
                                   .arg(QString::fromStdString(it.key()), table)
                                   .toStdString());
}

void checkRowsColumns(const Json& rows, const QString& table, const QSet<QString>& columns) {
  for (const Json& row : rows) checkRowColumns(row, table, columns);
}

bool incomingIsNewer(const QString& incoming, const QString& local) {
  if (incoming.isEmpty()) return false;
  if (local.isEmpty()) return true;
  const QDateTime inAt = timestamps::parseIso(incoming);
  if (!inAt.isValid()) return false;
  const QDateTime hereAt = timestamps::parseIso(local);
  if (!hereAt.isValid()) return true;
  return inAt > hereAt;
}

void writeRegisterRow(SqliteDb& db, const QString& table, const Json& row) {
  QStringList columns;
  QStringList marks;
  QVariantList values;
  for (auto it = row.begin(); it != row.end(); ++it) {
    columns << SqliteDb::quoteIdentifier(QString::fromStdString(it.key()));
    marks << QStringLiteral("?");
    values << bindableValue(it.value());
  }
  db.execute(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                 .arg(SqliteDb::quoteIdentifier(table), columns.join(','), marks.join(',')),
             values);
}
