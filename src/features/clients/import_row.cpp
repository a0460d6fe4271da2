/*
 * Reads the fields of one imported JSON object leniently: each reader goes through text(), which
 * trims, so a missing, null or blank field counts as absent.
 */
#include "features/clients/import_row.h"

#include <QRegularExpression>

#include "shared/text_format.h"

QString ImportRow::text(const char* key) const {
  const auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return {};
  return json::textForm(*it).trimmed();
}

QString ImportRow::textOr(const char* key, const QString& fallback) const {
  const QString t = text(key);
  return t.isEmpty() ? fallback : t;
}

std::optional<QString> ImportRow::optionalText(const char* key) const {
  const QString t = text(key);
  if (t.isEmpty()) return std::nullopt;
  return t;
}

std::optional<int64_t> ImportRow::wholeNumber(const char* key) const {
  // Only an optional sign and ASCII digits pass: "12" and "-3" do, while "12.0", "3 bis" and an
  // empty text give no value.
  static const QRegularExpression digits("^[+-]?[0-9]+$");
  const QString t = text(key);
  if (!digits.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok);
  // Digits alone can still overflow: 9223372036854775808 is one past the 64-bit range and gives no
  // value.
  if (!ok) return std::nullopt;
  return int64_t(v);
}

std::optional<double> ImportRow::real(const char* key) const { return text_format::parseDecimal(text(key)); }
