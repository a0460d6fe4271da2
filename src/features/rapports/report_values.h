#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

#include "shared/json.h"
#include "shared/text_format.h"

// Reading the record maps the reports are built from: a key may be absent or null,
// and a value keeps the kind its column gave it (1 is not "1").
namespace report_values {

inline bool has(const Json& map, const char* key) {
  return map.is_object() && map.contains(key) && !map.at(key).is_null();
}

// The value, null when absent.
inline Json value(const Json& map, const char* key) {
  return has(map, key) ? map.at(key) : Json(nullptr);
}

// The value as text: absent and null give the empty text.
inline QString text(const Json& map, const char* key) { return json::text(map, key); }

// "&", "<", ">" escaped; quotes stay.
inline QString escText(const QString& value) {
  // Most values (and every data URI) have nothing to escape: no copy then.
  if (!value.contains('&') && !value.contains('<') && !value.contains('>')) return value;
  QString out = value;
  out.replace('&', QLatin1String("&amp;"));
  out.replace('<', QLatin1String("&lt;"));
  out.replace('>', QLatin1String("&gt;"));
  return out;
}

inline QString esc(const Json& map, const char* key) { return escText(text(map, key)); }

// Escaped, or "—" when absent or empty.
inline QString escOrDash(const Json& map, const char* key) {
  const QString t = text(map, key);
  return t.isEmpty() ? QStringLiteral("—") : escText(t);
}

// For an attribute value between double quotes.
inline QString attr(const QString& value) {
  if (!value.contains('"')) return escText(value);
  QString out = escText(value);
  out.replace('"', QLatin1String("&quot;"));
  return out;
}

// The number a key holds; nothing when absent, null or of another kind (a number
// stored as text is no number).
inline std::optional<double> number(const Json& map, const char* key) {
  if (!has(map, key) || !map.at(key).is_number()) return std::nullopt;
  return map.at(key).get<double>();
}

// True only for the integer 1 (the flag columns); 1.0, "1" and true are not.
inline bool isOne(const Json& map, const char* key) {
  return has(map, key) && map.at(key).is_number_integer() && map.at(key).get<long long>() == 1;
}

// A number as French readers write it: "1 234,50".
inline QString french(double v, int decimals) { return text_format::french(v, decimals); }

}  // namespace report_values
