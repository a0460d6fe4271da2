#pragma once

#include <QString>

#include "shared/spreadsheet_sheet.h"

// Reads Excel 97-2003 workbooks (.xls) through FreeXL: the sheets in the
// workbook's own order, cells turned into text. Failures throw
// std::runtime_error with a French message.
class XlsReader {
 public:
  // Opens the file at once; throws when it is no readable workbook.
  explicit XlsReader(const QString& path);
  ~XlsReader();
  XlsReader(const XlsReader&) = delete;
  XlsReader& operator=(const XlsReader&) = delete;

  int sheetCount() const { return sheetCount_; }
  SpreadsheetSheet sheet(int index);

 private:
  const void* handle_ = nullptr;
  int sheetCount_ = 0;
};
