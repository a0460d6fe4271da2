#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The cells of one worksheet as texts, from the sheet's first row: rows[0] is
// row 1 of the sheet, rows[i][j] the cell of row i + 1 and column j + 1. Rows
// that hold nothing between filled ones are present and empty; a row may be
// shorter than others. Numbers are written in their shortest form ("90", "125.5").
struct SpreadsheetSheet {
  QString name;
  QList<QStringList> rows;

  // The text of a cell; the empty text outside the filled area.
  QString cell(qsizetype row, qsizetype column) const {
    if (row < 0 || row >= rows.size() || column < 0) return {};
    return rows[row].value(column);
  }
};
