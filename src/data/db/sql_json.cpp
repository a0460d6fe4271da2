/*
 * Turns stored SQL values into JSON and JSON back into bindable values, and builds a row's object
 * by sending each of its values through the first conversion. The two ways are not exact inverses:
 * a blob leaves as base64 text and comes back as text, not as a blob.
 */
#include "data/db/sql_json.h"

#include <limits>

Json sqlToJson(const QVariant& v) {
  if (v.isNull()) return nullptr;
  switch (v.typeId()) {
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QByteArray: return json::str(QString::fromLatin1(v.toByteArray().toBase64()));
    default: return json::str(v.toString());
  }
}

QVariant jsonToSql(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_boolean()) return QVariant::fromValue<qlonglong>(v.get<bool>() ? 1 : 0);
  // Past the signed 64 bits a whole number would wrap (2^64 - 1 became -1): it is kept
  // as the real number SQLite itself reads from such digits.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > uint64_t(std::numeric_limits<int64_t>::max())) return double(u);
    return QVariant::fromValue<qlonglong>(qlonglong(u));
  }
  if (v.is_number_integer()) return QVariant::fromValue<qlonglong>(v.get<int64_t>());
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return json::qstr(v.get<std::string>());
  return json::dump(v);
}

Json rowToJson(const SqlRow& row) {
  Json out = Json::object();
  // Two columns of the same name, as a join can give, end as one key holding the later column's
  // value.
  for (size_t i = 0; i < row.names.size(); ++i) out[row.names[i].toStdString()] = sqlToJson(row.values[i]);
  return out;
}
