#pragma once

#include <QString>

#include <cstdint>

#include "shared/spreadsheet_sheet.h"

// Reads Excel 97-2003 workbooks (.xls). The file is read by our small program
// "tarvelinko-xls-reader" in a process of its own, with a time limit: the
// parsing library crashes on crafted files, and such a file must not take the
// application down. Failures throw std::runtime_error with a French message.
class XlsReader {
 public:
  static constexpr int kDefaultTimeLimitMs = 20000;
  // Beyond this much output the sheet is refused (a crafted file can repeat
  // one long text in every cell).
  static constexpr int64_t kMaxOutputBytes = 64LL * 1024 * 1024;

  // The sheet at that position in the workbook's own order.
  static SpreadsheetSheet readSheet(const QString& path, int index = 0);

  // The reader program: beside the application, else where the build put it.
  static QString program();
  // Tests point at another program or shorten the limit; empty / 0 restore the defaults.
  static void setProgramOverride(const QString& path);
  static void setTimeLimitMs(int ms);
};
