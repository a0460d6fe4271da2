#pragma once

#include <QString>
#include <QByteArray>

#include <nlohmann/json.hpp>

#include "shared/text_format.h"

// Every JSON the application stores, imports or exports keeps its key order
// and the difference between 120 and 120.0: both are part of stored formats.
using Json = nlohmann::ordered_json;

namespace json {

inline std::string str(const QString& s) { return s.toStdString(); }
inline QString qstr(const std::string& s) { return QString::fromStdString(s); }

// Deeper than any document of ours or of the services we read. Copying,
// comparing or writing a value recurses once per level, so a hostile
// "[[[[..." of a few kilobytes would overflow the stack: it is refused whole.
inline constexpr int kMaxDepth = 256;

// The offset of the first byte that opens a level beyond kMaxDepth, or -1.
inline qsizetype tooDeepAt(const char* text, qsizetype size) {
  int depth = 0;
  bool inString = false;
  for (qsizetype i = 0; i < size; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return -1;
}

// Parses text; throws Json::parse_error on bad input or too deep nesting.
inline Json parse(const char* text, qsizetype size) {
  const qsizetype at = tooDeepAt(text, size);
  if (at >= 0)
    throw Json::parse_error::create(101, size_t(at) + 1,
                                    "more than " + std::to_string(kMaxDepth) + " nested levels", nullptr);
  return Json::parse(text, text + size);
}
inline Json parse(const QByteArray& bytes) { return parse(bytes.constData(), bytes.size()); }
inline Json parse(const QString& text) { return parse(text.toUtf8()); }

// Parses text; a discarded value (is_discarded()) on bad input or too deep nesting.
inline Json tryParse(const char* text, qsizetype size) {
  if (tooDeepAt(text, size) >= 0) return Json(Json::value_t::discarded);
  return Json::parse(text, text + size, nullptr, false);
}
inline Json tryParse(const QByteArray& bytes) { return tryParse(bytes.constData(), bytes.size()); }
inline Json tryParse(const QString& text) { return tryParse(text.toUtf8()); }

// Compact text (or indented by that many spaces); invalid UTF-8 in strings is
// replaced rather than thrown. Reals are written as the number texts are
// (120.0, 0.00001, 1e-7), not in nlohmann's own forms (1e-05).
std::string dumpStd(const Json& j, int indent = -1);
inline QString dump(const Json& j, int indent = -1) { return QString::fromStdString(dumpStd(j, indent)); }

// A string member, or the fallback when absent or not a string.
inline QString getString(const Json& obj, const char* key, const QString& fallback = {}) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return fallback;
  return qstr(it->get<std::string>());
}

// The text a value reads as: a string as is, 12 -> "12", 2.5 -> "2.5", 12.0 -> "12.0",
// true -> "true", null -> "null"; lists and objects as compact JSON.
inline QString textForm(const Json& value) {
  if (value.is_string()) return qstr(value.get<std::string>());
  if (value.is_number_float()) return text_format::decimal1(value.get<double>());
  return dump(value);
}

// The text of a member: empty when absent, null or obj is no object; otherwise textForm.
inline QString text(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  return textForm(*it);
}

inline Json fromQString(const QString& s) { return Json(s.toStdString()); }

}  // namespace json
