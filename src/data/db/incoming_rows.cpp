/*
 * Checks rows that come from elsewhere against the declared columns of one table, then stores
 * them. The constructor reads the table's columns once, and later checks use that copy, not the
 * live schema. JSON rows and SQL rows go through their own `checked`, which passes each value to
 * `checkValue` and gathers the values to store; `write` then updates or inserts them. A refusal is
 * thrown before anything is written, so a refused row changes nothing. `checkIncomingRowReadsBack`
 * is a second test, for after the write: it loads the stored row as a typed record.
 */
#include "data/db/incoming_rows.h"

#include <QStringList>

#include <cmath>
#include <limits>

#include <sqlite3.h>

#include "data/db/drift_db.h"
#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"

namespace {

// A value as a refusal quotes it: short, on one line.
QString quoted(const QString& text) {
  // Line breaks and runs of spaces become single spaces first, so the length is measured on what
  // is shown: 41 characters become 39 plus the ellipsis, 40 in all.
  QString out = text.simplified();
  if (out.size() > 40) out = out.left(39) + QStringLiteral("…");
  return out;
}

QString shown(const QVariant& value) {
  if (value.typeId() == QMetaType::QByteArray) return QStringLiteral("des données binaires");
  return quoted(value.toString());
}

bool isWhole(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::Bool: return true;
    default: return false;
  }
}

// A number SQLite stores as a number once it reaches a numeric column.
bool numberOf(const QVariant& value, double& out) {
  if (isWhole(value)) {
    out = value.toDouble();
    return true;
  }
  bool ok = false;
  if (value.typeId() == QMetaType::Double) {
    out = value.toDouble();
    ok = true;
  } else if (value.typeId() == QMetaType::QString) {
    // Outer spaces are dropped, so " 12.5 " reads as 12.5. Text such as "nan" or "inf" can convert
    // without error, which is why the result must also be finite.
    out = value.toString().trimmed().toDouble(&ok);
  }
  return ok && std::isfinite(out);
}

// An unsigned JSON number SQLite cannot hold as a whole number: it would wrap.
bool beyondWhole(const QVariant& value) {
  return value.typeId() == QMetaType::ULongLong &&
         value.toULongLong() > quint64(std::numeric_limits<qint64>::max());
}

}  // namespace

IncomingTable::IncomingTable(SqliteDb& db, QString table) : db_(db), table_(std::move(table)) {
  for (const SqlRow& row : db_.select(QStringLiteral("SELECT name, type, \"notnull\" FROM pragma_table_info(?)"), {table_})) {
    // The affinity rules of SQLite, in their order.
    const QString type = row.values[1].toString().toUpper();
    Column column;
    // The order matters when a type matches twice: "CHARINT" holds both CHAR and INT, and is
    // Integer. A type that matches none, such as BLOB or NUMERIC, stays Any.
    if (type.contains(QLatin1String("INT")))
      column.kind = Kind::Integer;
    else if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
             type.contains(QLatin1String("TEXT")))
      column.kind = Kind::Text;
    else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
             type.contains(QLatin1String("DOUB")))
      column.kind = Kind::Real;
    column.notNull = row.values[2].toInt() != 0;
    columns_.insert(row.values[0].toString(), column);
  }
  if (columns_.isEmpty())
    throw IncomingRowError(QStringLiteral("la table « %1 » n'existe pas dans la base actuelle.").arg(table_).toStdString());
}

QString incomingRowId(const Json& row) {
  // With no usable id the result is empty, and `refuse` then writes "sans identifiant" in its
  // place.
  if (!row.is_object() || !row.contains("id") || row.at("id").is_null()) return {};
  return json::textForm(row.at("id"));
}

void IncomingTable::refuse(const QString& id, const QString& cause) const {
  const QString who = id.isEmpty() ? QStringLiteral("sans identifiant") : QStringLiteral("« %1 »").arg(quoted(id));
  // The three texts are put in by a single `arg` call, so a "%1" inside an id or a cause is not
  // taken for a placeholder.
  throw IncomingRowError(QStringLiteral("Ligne %1 %2 refusée : %3.").arg(table_, who, cause).toStdString());
}

QVariant IncomingTable::checkValue(const QString& id, const QString& name, const QVariant& value) const {
  const auto found = columns_.constFind(name);
  // `refuse` always throws, so `found` points to a real column from here on.
  if (found == columns_.cend()) refuse(id, QStringLiteral("colonne inconnue « %1 »").arg(quoted(name)));
  const Column& column = found.value();
  if (value.isNull()) {
    if (column.notNull) refuse(id, QStringLiteral("la colonne « %1 » ne peut pas être vide").arg(name));
    return value;
  }
  // An Integer column gets no return here and goes on to the switch: 9223372036854775808 becomes
  // about 9.22e18 there, over the 9.0e18 bound, and is refused.
  if (beyondWhole(value)) {
    // Kept as SQLite reads its digits, never wrapped.
    if (column.kind == Kind::Text) return value.toString();
    if (column.kind != Kind::Integer) return value.toDouble();
  }
  // A number written as text is stored as the number it reads as.
  double number = 0;
  switch (column.kind) {
    case Kind::Integer:
      if (isWhole(value) && !beyondWhole(value)) return QVariant::fromValue<qlonglong>(value.toLongLong());
      // 12.0 and "12" are both stored as 12, while 12.5 is refused. The bound stays under the
      // largest qlonglong, about 9.22e18, because casting a double beyond the range is undefined.
      if (numberOf(value, number) && number == std::trunc(number) && std::fabs(number) < 9.0e18)
        return QVariant::fromValue<qlonglong>(qlonglong(number));
      refuse(id, QStringLiteral("la colonne « %1 » attend un nombre entier (reçu : %2)").arg(name, shown(value)));
    case Kind::Real:
      // Values too large for a qlonglong have already left as doubles above, so this conversion
      // cannot wrap.
      if (isWhole(value)) return QVariant::fromValue<qlonglong>(value.toLongLong());
      if (numberOf(value, number)) return number;
      refuse(id, QStringLiteral("la colonne « %1 » attend un nombre (reçu : %2)").arg(name, shown(value)));
    case Kind::Text:
      // Numbers pass unchanged, since a text column turns them into text itself. The flag is
      // excluded by name because `numberOf` would accept it as 1 or 0; binary data is refused too.
      if (value.typeId() == QMetaType::QString || (value.typeId() != QMetaType::Bool && numberOf(value, number)))
        return value;
      refuse(id, QStringLiteral("la colonne « %1 » attend un texte (reçu : %2)").arg(name, shown(value)));
    case Kind::Any: break;
  }
  return value;
}

IncomingTable::Values IncomingTable::checked(const Json& row) const {
  const QString id = incomingRowId(row);
  // A row that is not an object has an empty id by now, so its refusal still has something to say.
  if (!row.is_object()) refuse(id, QStringLiteral("un objet est attendu"));
  Values values;
  values.reserve(row.size());
  for (auto it = row.begin(); it != row.end(); ++it) {
    const QString name = json::qstr(it.key());
    const Json& value = it.value();
    if (value.is_object() || value.is_array()) {
      // The name is tested before the shape, so a list under an unknown key is reported as an
      // unknown column.
      if (!columns_.contains(name)) refuse(id, QStringLiteral("colonne inconnue « %1 »").arg(quoted(name)));
      refuse(id, QStringLiteral("la colonne « %1 » attend une seule valeur (reçu : %2)").arg(name, quoted(json::dump(value))));
    }
    // A flag stays a flag for the check (it is no text) and is stored as 1 or 0; an
    // unsigned number keeps all its digits for the check.
    const QVariant variant = value.is_boolean()          ? QVariant(value.get<bool>())
                             : value.is_number_unsigned() ? QVariant::fromValue<qulonglong>(value.get<uint64_t>())
                                                          : jsonToSql(value);
    const QVariant stored = checkValue(id, name, variant);
    // Only Text and Integer columns settle a flag in `checkValue`, by refusal or as a number, as
    // Real does; a column of kind Any hands it back as a flag, and it is converted here.
    values.emplace_back(name, stored.typeId() == QMetaType::Bool ? jsonToSql(value) : stored);
  }
  return values;
}

IncomingTable::Values IncomingTable::checked(const SqlRow& row) const {
  const QString id = row.value(QStringLiteral("id")).toString();
  Values values;
  values.reserve(row.names.size());
  for (size_t i = 0; i < row.names.size(); ++i) values.emplace_back(row.names[i], checkValue(id, row.names[i], row.values[i]));
  return values;
}

void IncomingTable::check(const Json& row) const { checked(row); }

void IncomingTable::check(const SqlRow& row) const { checked(row); }

void IncomingTable::upsert(const Json& row) { write(checked(row)); }

void IncomingTable::upsert(const SqlRow& row) { write(checked(row)); }

void IncomingTable::write(const Values& values) {
  QVariant id;
  for (const auto& [name, value] : values)
    if (name == QLatin1String("id")) id = value;
  // A number counts as an id, even 0, whose text is "0"; null and the empty text do not.
  if (id.isNull() || id.toString().isEmpty()) refuse({}, QStringLiteral("la colonne « id » manque"));
  QStringList names, marks, sets;
  QVariantList params;
  // The lists grow together, so each "?" meets its value by position. For id 7 and one other
  // column holding "A", the update binds 7, "A", then 7 again for its WHERE.
  for (const auto& [name, value] : values) {
    const QString column = SqliteDb::quoteIdentifier(name);
    names << column;
    marks << QStringLiteral("?");
    sets << column + QStringLiteral(" = ?");
    params << value;
  }
  const QString table = SqliteDb::quoteIdentifier(table_);
  // A row here is updated in place (it keeps its rowid and the columns the incoming row
  // does not carry); an upsert would first check the incoming row alone against the
  // table's NOT NULL columns.
  if (db_.scalar(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(table), {id}).isValid()) {
    params << id;
    db_.execute(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, sets.join(',')), params);
  } else {
    // Columns the row lacks take their defaults. `checkValue` sees only the columns that are
    // carried, so a missing NOT NULL column without a default fails here, in SQLite.
    db_.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), marks.join(',')), params);
  }
}

void checkIncomingRowReadsBack(DriftDb& db, const QString& table, const QString& id) {
  try {
    if (table == QLatin1String("clients"))
      db.clients().byId(id);
    else if (table == QLatin1String("biens"))
      db.biens().byId(id);
    else if (table == QLatin1String("missions"))
      db.missions().byId(id);
    else if (table == QLatin1String("diagnostiqueur"))
      db.diagnostiqueurs().byId(id);
  } catch (const SqliteError& e) {
    // Only a type mismatch is blamed on the row; other database errors go on to the caller
    // unchanged.
    if (e.primaryCode() != SQLITE_MISMATCH) throw;
    throw IncomingRowError(QStringLiteral("Ligne %1 « %2 » refusée : %3").arg(table, quoted(id), e.text()).toStdString());
  }
}
