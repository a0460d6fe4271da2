#include "shared/spreadsheet_sheet.h"

#include <algorithm>

SpreadsheetSheet SpreadsheetSheet::fromRows(const QList<QStringList>& rows, const QString& name) {
  SpreadsheetSheet sheet;
  sheet.name = name;
  for (qsizetype r = 0; r < rows.size(); ++r)
    for (qsizetype c = 0; c < rows[r].size(); ++c) sheet.set(int(r), int(c), rows[r][c]);
  sheet.rowCount_ = rows.size();
  return sheet;
}

void SpreadsheetSheet::set(int row, int column, const QString& text) {
  if (row < 0 || column < 0 || text.isEmpty()) return;
  cells_[row][column] = text;
  rowCount_ = std::max<qsizetype>(rowCount_, qsizetype(row) + 1);
}

QString SpreadsheetSheet::cell(qsizetype row, qsizetype column) const {
  const auto r = cells_.constFind(int(row));
  if (row < 0 || column < 0 || r == cells_.cend()) return {};
  return r->value(int(column));
}

QStringList SpreadsheetSheet::row(qsizetype row) const {
  const auto r = cells_.constFind(int(row));
  if (row < 0 || r == cells_.cend() || r->isEmpty()) return {};
  QStringList out(r->lastKey() + 1);
  for (auto c = r->cbegin(); c != r->cend(); ++c) out[c.key()] = c.value();
  return out;
}
