/*
 * Converts QVariant trees to Json and back, recursing through maps and lists. A round trip keeps
 * the values of the common types but not always the types: a hash comes back as a map, a string
 * list as a variant list, an int as a 64-bit integer.
 */
#include "shared/json_variant.h"

#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

Json jsonFromVariant(const QVariant& value) {
  // Tested before the type, so a null variant that still has one, such as Int, gives null and not
  // 0.
  if (!value.isValid() || value.isNull()) return nullptr;
  switch (value.typeId()) {
    case QMetaType::QVariantMap: {
      Json out = Json::object();
      const QVariantMap map = value.toMap();
      // A QVariantMap runs in key order and Json keeps insertion order, so the keys come out
      // sorted.
      for (auto it = map.cbegin(); it != map.cend(); ++it) out[json::str(it.key())] = jsonFromVariant(it.value());
      return out;
    }
    case QMetaType::QVariantHash: {
      Json out = Json::object();
      // A hash has no order of its own: keys sorted, so the same answer gives the same text.
      const QVariantHash hash = value.toHash();
      QStringList keys = hash.keys();
      keys.sort();
      for (const QString& key : keys) out[json::str(key)] = jsonFromVariant(hash.value(key));
      return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      Json out = Json::array();
      // toList also converts a QStringList, which lets both types share this case.
      for (const QVariant& item : value.toList()) out.push_back(jsonFromVariant(item));
      return out;
    }
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
      // Character types count as numbers here: a char holding 'A' gives 65.
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    default:
      // A type that QVariant cannot turn into text gives an empty string, not an error.
      return json::str(value.toString());
  }
}

QVariant variantFromJson(const Json& value) {
  if (value.is_object()) {
    QVariantMap map;
    // QVariantMap sorts its keys, so the order they had in the JSON is lost.
    for (auto it = value.begin(); it != value.end(); ++it) map.insert(json::qstr(it.key()), variantFromJson(*it));
    return map;
  }
  if (value.is_array()) {
    QVariantList list;
    for (const Json& item : value) list << variantFromJson(item);
    return list;
  }
  if (value.is_boolean()) return value.get<bool>();
  // Also true for unsigned numbers: 12 comes back as a qlonglong, while 12.0 stays a double.
  if (value.is_number_integer()) return QVariant::fromValue<qlonglong>(value.get<qlonglong>());
  if (value.is_number_float()) return value.get<double>();
  if (value.is_string()) return json::qstr(value.get<std::string>());
  // Null ends here as an invalid variant, which jsonFromVariant turns back into null.
  return {};
}
