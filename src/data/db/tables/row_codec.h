/*
 * Converts whole rows by walking Table::columns() and visiting each column's binding, whose member
 * pointers give access to the field in the row or the write record. The static type of that field
 * selects the matching overload among the single-value helpers, so the row templates name no type
 * themselves. Reading from SQL or JSON can throw on a value that does not fit. The column order is
 * shared by selectColumns() and read(), which therefore have to be used together.
 */
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <variant>

#include "data/db/sqlite_db.h"
#include "shared/json.h"
#include "shared/text_format.h"

// The conversions every typed row shares, driven by its table's column list:
// SQL row -> row, row -> JSON / text / hash / write record, write record -> columns.
namespace row_codec {

// ---- single values

inline QVariant toVariant(const QString& v) { return v; }
// int64_t is long on some platforms and qlonglong is long long; naming the type avoids an
// ambiguous QVariant constructor.
inline QVariant toVariant(int64_t v) { return QVariant::fromValue<qlonglong>(v); }
inline QVariant toVariant(double v) { return v; }
// The scalar overloads must stay above this template. For int64_t and double there is no
// argument-dependent lookup, so the inner call finds just what is declared before this point. The
// same holds for the other std::optional helpers below.
template <class T>
QVariant toVariant(const std::optional<T>& v) {
  return v ? toVariant(*v) : QVariant();
}

inline Json toJsonValue(const QString& v) { return json::str(v); }
inline Json toJsonValue(int64_t v) { return v; }
inline Json toJsonValue(double v) { return v; }
template <class T>
Json toJsonValue(const std::optional<T>& v) {
  return v ? toJsonValue(*v) : Json(nullptr);
}

inline QString toText(const QString& v) { return v; }
inline QString toText(int64_t v) { return QString::number(v); }
inline QString toText(double v) { return text_format::decimal1(v); }
template <class T>
QString toText(const std::optional<T>& v) {
  // Meant for reading by people: an empty optional and the string "null" give the same text.
  return v ? toText(*v) : QStringLiteral("null");
}

inline size_t hashOf(const QString& v, size_t seed) { return qHash(v, seed); }
inline size_t hashOf(int64_t v, size_t seed) { return qHash(qint64(v), seed); }
inline size_t hashOf(double v, size_t seed) { return qHash(v, seed); }
template <class T>
size_t hashOf(const std::optional<T>& v, size_t seed) {
  // Shifting the seed keeps a present value apart from an empty one: with seed 10, empty returns
  // 10, while a value is hashed with 11.
  return v ? hashOf(*v, seed + 1) : seed;
}

// A stored value that does not fit its field ("cannot be read into its row").
[[noreturn]] void unreadable(const char* table, const QString& column, const QString& why);

void readValue(QString& out, SqliteStatement& st, int i, const char* table, const QString& column);
void readValue(int64_t& out, SqliteStatement& st, int i, const char* table, const QString& column);
void readValue(double& out, SqliteStatement& st, int i, const char* table, const QString& column);
template <class T>
void readValue(std::optional<T>& out, SqliteStatement& st, int i, const char* table,
               const QString& column) {
  if (st.isNull(i)) {
    out.reset();
    return;
  }
  // Read into a temporary first, so that out keeps its former value if the read throws.
  T v{};
  readValue(v, st, i, table, column);
  out = std::move(v);
}

// Missing or null members are refused for non-nullable fields.
void fromJsonValue(QString& out, const Json& j, const QString& field);
void fromJsonValue(int64_t& out, const Json& j, const QString& field);
void fromJsonValue(double& out, const Json& j, const QString& field);
template <class T>
void fromJsonValue(std::optional<T>& out, const Json& j, const QString& field) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  T v{};
  fromJsonValue(v, j, field);
  out = std::move(v);
}

// ---- whole rows

// "SELECT rowid, id, server_id, ... FROM <table>": the rowid, then the fields in order.
template <class Table>
QString selectColumns() {
  // rowid takes position 0, so the fields start at 1, which is the `first` that TypedTable passes
  // to read().
  QStringList names{QStringLiteral("rowid")};
  for (const auto& c : Table::columns()) names << c.name;
  return "SELECT " + names.join(", ") + " FROM " + QString::fromLatin1(Table::name);
}

// Reads the fields from column `first` of a statement made from selectColumns<Table>().
template <class Table>
typename Table::Row read(SqliteStatement& st, int first) {
  typename Table::Row row;
  int i = first;
  for (const auto& c : Table::columns()) {
    // The generic lambda is compiled once per binding type, and the type of row.*(b.row) picks the
    // readValue overload, including the one that lets NULL through for std::optional fields.
    std::visit([&](const auto& b) { readValue(row.*(b.row), st, i, Table::name, c.name); },
               c.binding);
    ++i;
  }
  return row;
}

template <class Table>
Json toJson(const typename Table::Row& row) {
  Json j = Json::object();
  for (const auto& c : Table::columns())
    std::visit([&](const auto& b) { j[c.field.toStdString()] = toJsonValue(row.*(b.row)); },
               c.binding);
  return j;
}

template <class Table>
typename Table::Row fromJson(const Json& j) {
  if (!j.is_object()) throw std::invalid_argument("objet JSON attendu");
  typename Table::Row row;
  for (const auto& c : Table::columns()) {
    const std::string key = c.field.toStdString();
    // A missing member is treated as null: a nullable field becomes empty and any other field
    // throws. Members that match no column are ignored.
    const Json value = j.contains(key) ? j.at(key) : Json(nullptr);
    std::visit([&](const auto& b) { fromJsonValue(row.*(b.row), value, c.field); }, c.binding);
  }
  return row;
}

// Client(id: ..., serverId: null, ...)
template <class Table>
QString toText(const typename Table::Row& row) {
  QStringList parts;
  for (const auto& c : Table::columns())
    std::visit([&](const auto& b) { parts << c.field + ": " + toText(row.*(b.row)); }, c.binding);
  return QString::fromLatin1(Table::rowName) + "(" + parts.join(", ") + ")";
}

template <class Table>
size_t hash(const typename Table::Row& row, size_t seed) {
  // Each result seeds the next field, so position counts as well as value. From seed 0 the first
  // field is hashed with 7; if that gives h, the second gets h * 31 + 7. Overflow simply wraps,
  // size_t being unsigned.
  for (const auto& c : Table::columns())
    std::visit([&](const auto& b) { seed = hashOf(row.*(b.row), seed * 31 + 7); }, c.binding);
  return seed;
}

// Every field present.
template <class Table>
typename Table::Companion toCompanion(const typename Table::Row& row) {
  // Assigning an empty optional still makes the record's field present, with NULL as its value. An
  // update from such a record therefore overwrites every column, not just those that changed.
  typename Table::Companion comp;
  for (const auto& c : Table::columns())
    std::visit([&](const auto& b) { comp.*(b.companion) = row.*(b.row); }, c.binding);
  return comp;
}

// The SQL column names and values of the present fields, in field order.
template <class Table>
QList<QPair<QString, QVariant>> toColumns(const typename Table::Companion& comp) {
  QList<QPair<QString, QVariant>> out;
  for (const auto& c : Table::columns())
    std::visit(
        [&](const auto& b) {
          const auto& v = comp.*(b.companion);
          // present() has to come first, because get() dereferences the inner optional unchecked.
          // A present but empty nullable field is kept, as a null QVariant.
          if (v.present()) out.append({c.name, toVariant(v.get())});
        },
        c.binding);
  return out;
}

}  // namespace row_codec
