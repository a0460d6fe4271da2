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
  // Far above any real price list or estate file: beyond this much inflated
  // content the file is refused.
  static constexpr int64_t kMaxInflatedBytes = 64LL * 1024 * 1024;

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
