#pragma once

#include <QString>

#include <cstdint>

#include "shared/spreadsheet_sheet.h"

// Opens a workbook the user picked, .xlsx or .xls (told apart by content, not
// by name). Failures throw std::runtime_error with a French message.
class SpreadsheetReader {
 public:
  static constexpr int64_t kMaxFileBytes = 50LL * 1024 * 1024;

  // The first sheet in the workbook's own order.
  static SpreadsheetSheet firstSheet(const QString& path);
};
