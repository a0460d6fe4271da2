#pragma once

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "shared/spreadsheet_sheet.h"

// Reads Office Open XML workbooks (.xlsx): the sheets in the workbook's own
// order, cells turned into text. Formulas give their last computed value.
// Failures throw std::runtime_error with a French message.
class XlsxReader {
 public:
  // A price workbook inflates to a few hundred kilobytes of XML: beyond this
  // much the file is refused, before it costs time or memory.
  static constexpr int64_t kMaxInflatedBytes = 8LL * 1024 * 1024;

  explicit XlsxReader(QByteArray bytes, int64_t maxInflatedBytes = kMaxInflatedBytes);
  ~XlsxReader();

  // Sheet names in workbook order.
  QStringList sheetNames() const;
  // The sheet at that position in workbook order.
  SpreadsheetSheet sheet(int index);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
