#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "shared/json.h"

// One object of an import file, read value by value the same way for
// properties and clients.
class ImportRow {
 public:
  explicit ImportRow(const Json& object) : object_(object) {}

  // The value's text (12 -> "12", true -> "true"), empty when absent or null, trimmed.
  QString text(const char* key) const;
  // text(key), or the fallback when that is empty.
  QString textOr(const char* key, const QString& fallback) const;
  // text(key), or none when that is empty.
  std::optional<QString> optionalText(const char* key) const;
  // A whole number written in decimal digits, none otherwise.
  std::optional<int64_t> wholeNumber(const char* key) const;
  // A real written with "." or ",", none otherwise.
  std::optional<double> real(const char* key) const;

 private:
  const Json& object_;
};
