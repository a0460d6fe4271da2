/*
 * Holds the strict scalar readers behind the row codec, one set for SQLite values and one for JSON
 * values. Each either fills its output or throws, and the templates for nullable fields deal with
 * null before calling them. The two sets fail differently: SQLite values raise SqliteError, JSON
 * values std::invalid_argument.
 */
#include "data/db/tables/row_codec.h"

#include <sqlite3.h>

namespace row_codec {

// The SQLITE_MISMATCH code matters: TypedTable catches that one to leave out a single row, and
// rethrows other SQLite errors.
void unreadable(const char* table, const QString& column, const QString& why) {
  throw SqliteError(SQLITE_MISMATCH, QStringLiteral("Ligne illisible dans %1 : la colonne %2 %3")
                                         .arg(QString::fromLatin1(table), column, why)
                                         .toStdString());
}

// NULL is the one thing refused; the storage type of the value is not looked at.
void readValue(QString& out, SqliteStatement& st, int i, const char* table, const QString& column) {
  if (st.isNull(i)) unreadable(table, column, "est vide (NULL)");
  out = st.getText(i);
}

void readValue(int64_t& out, SqliteStatement& st, int i, const char* table, const QString& column) {
  switch (st.columnType(i)) {
    case SQLITE_INTEGER: out = st.getInt(i); return;
    case SQLITE_FLOAT: {
      // A whole number stored as a real reads as that integer; anything else is refused.
      const double d = st.getDouble(i);
      // 3.0 passes and becomes 3, while 3.5 differs from its truncation and is refused. The finite
      // test stops NaN and infinities, and the 9.0e18 bound stays below the int64_t maximum of
      // about 9.22e18, so the cast is defined.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
        out = int64_t(d);
        return;
      }
      unreadable(table, column, "contient un nombre décimal : " + text_format::decimal1(d));
    }
    // No break is needed: unreadable() throws, so control cannot fall into the next case.
    case SQLITE_NULL: unreadable(table, column, "est vide (NULL)");
    default: unreadable(table, column, "contient un texte et non un nombre : " + st.getText(i));
  }
}

// Integers are accepted too, so a stored 20 reads as 20.0.
void readValue(double& out, SqliteStatement& st, int i, const char* table, const QString& column) {
  switch (st.columnType(i)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: out = st.getDouble(i); return;
    case SQLITE_NULL: unreadable(table, column, "est vide (NULL)");
    default: unreadable(table, column, "contient un texte et non un nombre : " + st.getText(i));
  }
}

namespace {
[[noreturn]] void badJson(const QString& field, const char* expected) {
  throw std::invalid_argument(
      QStringLiteral("Champ %1 : %2 attendu").arg(field, QString::fromLatin1(expected)).toStdString());
}
}  // namespace

void fromJsonValue(QString& out, const Json& j, const QString& field) {
  if (!j.is_string()) badJson(field, "texte");
  out = json::qstr(j.get<std::string>());
}

// Takes 5 and also 5.0, which is read as 5; 5.5, a string or null ends in badJson().
void fromJsonValue(int64_t& out, const Json& j, const QString& field) {
  if (j.is_number_integer()) {
    out = j.get<int64_t>();
  } else if (j.is_number_float() && j.get<double>() == std::trunc(j.get<double>())) {
    out = int64_t(j.get<double>());
  } else {
    badJson(field, "nombre entier");
  }
}

void fromJsonValue(double& out, const Json& j, const QString& field) {
  if (!j.is_number()) badJson(field, "nombre");
  out = j.get<double>();
}

}  // namespace row_codec
