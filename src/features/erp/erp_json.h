#pragma once

#include <QRegularExpression>
#include <QString>

#include <initializer_list>
#include <optional>

#include "shared/json.h"

// Small readers over the decoded answers of the public risk services: every
// level may be missing, and a missing level reads as nothing.
namespace erp {

// The value at a path of keys; null when a level is missing or is not an object.
inline Json at(const Json& value, std::initializer_list<const char*> path) {
  const Json* current = &value;
  for (const char* key : path) {
    if (!current->is_object()) return nullptr;
    auto it = current->find(key);
    if (it == current->end()) return nullptr;
    current = &*it;
  }
  return *current;
}

// Text of a value: null gives "", a text as it is, 12 -> "12", 2.5 -> "2.5".
inline QString textOf(const Json& value) { return value.is_null() ? QString() : json::textForm(value); }

// The value's text form read as an integer ("3" and 3 give 3; 3.5, "" and "abc" nothing).
inline std::optional<int> intOf(const Json& value) {
  if (value.is_null() || value.is_object() || value.is_array() || value.is_boolean()) return std::nullopt;
  bool ok = false;
  const int n = textOf(value).trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

inline bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

inline int listSize(const Json& value) { return value.is_array() ? int(value.size()) : 0; }

// A pattern found anywhere in the text, letter case ignored (accented capitals too).
inline bool matches(const QString& text, const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::UseUnicodePropertiesOption)
      .match(text)
      .hasMatch();
}

}  // namespace erp
