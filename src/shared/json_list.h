#pragma once

#include <QList>
#include <QString>

#include <exception>

#include "shared/json.h"

// A list stored as JSON text in one column, read element by element with
// T::fromJson. Any failure (not JSON, not a list, one bad element) gives the
// empty list for the whole text: old or hand-edited rows never stop a screen.
template <class T>
QList<T> parseJsonList(const QString& text) {
  const Json parsed = json::tryParse(text);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  QList<T> out;
  try {
    for (const Json& element : parsed) out << T::fromJson(element);
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// Compact JSON text of the list, in list order.
template <class T>
QString encodeJsonList(const QList<T>& items) {
  Json arr = Json::array();
  for (const T& item : items) arr.push_back(item.toJson());
  return json::dump(arr);
}
