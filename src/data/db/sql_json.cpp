#include "data/db/sql_json.h"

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
  if (v.is_number_integer()) return QVariant::fromValue<qlonglong>(v.get<int64_t>());
  if (v.is_number_unsigned()) return QVariant::fromValue<qlonglong>(qlonglong(v.get<uint64_t>()));
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return json::qstr(v.get<std::string>());
  return json::dump(v);
}

Json rowToJson(const SqlRow& row) {
  Json out = Json::object();
  for (size_t i = 0; i < row.names.size(); ++i) out[row.names[i].toStdString()] = sqlToJson(row.values[i]);
  return out;
}
