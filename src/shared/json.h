#pragma once

#include <QString>
#include <QByteArray>

#include <nlohmann/json.hpp>

// Every JSON the application stores, imports or exports keeps its key order
// and the difference between 120 and 120.0: both are part of stored formats.
using Json = nlohmann::ordered_json;

namespace json {

inline std::string str(const QString& s) { return s.toStdString(); }
inline QString qstr(const std::string& s) { return QString::fromStdString(s); }

// Parses text; throws Json::parse_error on bad input.
inline Json parse(const QString& text) { return Json::parse(text.toStdString()); }
inline Json parse(const QByteArray& bytes) {
  return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}
// Parses text; a discarded value (is_discarded()) on bad input.
inline Json tryParse(const QString& text) {
  return Json::parse(text.toStdString(), nullptr, false);
}

// Compact text; invalid UTF-8 in strings is replaced rather than thrown.
inline QString dump(const Json& j, int indent = -1) {
  return QString::fromStdString(j.dump(indent, ' ', false, Json::error_handler_t::replace));
}

// A string member, or the fallback when absent or not a string.
inline QString getString(const Json& obj, const char* key, const QString& fallback = {}) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return fallback;
  return qstr(it->get<std::string>());
}

inline Json fromQString(const QString& s) { return Json(s.toStdString()); }

}  // namespace json
