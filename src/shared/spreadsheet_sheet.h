#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The cells of one worksheet as texts, from the sheet's first row: cell(0, 0)
// is A1. Only filled cells are held, so a lone cell far down and right costs
// no more than one at A1. Numbers are written in their shortest form ("90", "125.5").
class SpreadsheetSheet {
 public:
  QString name;

  // A sheet holding these rows as they stand (rows[0] is row 1); for tests and small tables.
  static SpreadsheetSheet fromRows(const QList<QStringList>& rows, const QString& name = {});

  // Keeps a text; an empty one leaves the cell empty.
  void set(int row, int column, const QString& text);

  // The text of a cell; the empty text outside the filled area.
  QString cell(qsizetype row, qsizetype column) const;
  // One past the last row that holds a text (rows between filled ones count).
  qsizetype rowCount() const { return rowCount_; }
  // The rows that hold at least one text, in order.
  QList<int> filledRows() const { return cells_.keys(); }
  // The texts of a row up to its last filled cell, empty texts between.
  QStringList row(qsizetype row) const;

 private:
  QMap<int, QMap<int, QString>> cells_;
  qsizetype rowCount_ = 0;
};
