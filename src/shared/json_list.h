#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

#include "shared/json.h"

// A list stored as JSON text in one column, read element by element with
// T::fromJson; nothing when the text does not read (not JSON, not a list, one bad
// element), so that a caller can keep that text before replacing it.
template <class T>
std::optional<QList<T>> tryParseJsonList(const QString& text) {
  const Json parsed = json::tryParse(text);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  QList<T> out;
  try {
    for (const Json& element : parsed) out << T::fromJson(element);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

// The same, giving the empty list for a text that does not read: old or hand-edited
// rows never stop a screen.
template <class T>
QList<T> parseJsonList(const QString& text) {
  return tryParseJsonList<T>(text).value_or(QList<T>{});
}

// Compact JSON text of the list, in list order.
template <class T>
QString encodeJsonList(const QList<T>& items) {
  Json arr = Json::array();
  for (const T& item : items) arr.push_back(item.toJson());
  return json::dump(arr);
}

// A list of texts stored as JSON (room ids, photo paths); a number or other scalar
// element reads as its text form. Nothing when the text is not a JSON list.
inline std::optional<QStringList> tryParseTextList(const QString& text) {
  const Json parsed = json::tryParse(text);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  QStringList out;
  for (const Json& element : parsed) out << json::textForm(element);
  return out;
}

inline QStringList parseTextList(const QString& text) { return tryParseTextList(text).value_or(QStringList{}); }

inline QString encodeTextList(const QStringList& texts) {
  Json arr = Json::array();
  for (const QString& t : texts) arr.push_back(json::str(t));
  return json::dump(arr);
}
