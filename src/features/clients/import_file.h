#pragma once

#include <QString>

#include <cstdint>

#include "shared/json.h"

// Reading a file the user picked for an import: size checked before reading,
// then decoded as JSON. Throws ImportFormatError with a French message for a
// file that is too big, empty or not JSON; a file that cannot be opened throws
// std::runtime_error with the cause.
class ImportFile {
 public:
  static constexpr int64_t kMaxBytes = 50LL * 1024 * 1024;

  static Json read(const QString& path);
  // The bytes of the file, after the same size check.
  static QByteArray readBytes(const QString& path);
  // The same checks on text already in memory.
  static Json decode(const QByteArray& bytes);
};
