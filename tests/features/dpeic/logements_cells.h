#pragma once

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include "features/dpeic/dpeic_logements_table.h"

// The building screen's table of dwellings as a user reaches it: a tap on a cell opens its
// field there.
inline DpeicLogementsTable* logementsTable(const QWidget* screen) {
  return screen->findChild<DpeicLogementsTable*>("logementsTable");
}

inline QModelIndex logementCell(const QWidget* screen, const QString& id, int column) {
  DpeicLogementsTable* table = logementsTable(screen);
  if (!table) return {};
  return table->model()->index(table->logements()->rowOf(id), column);
}

// What the cell shows (a role of it).
inline QVariant shownIn(const QWidget* screen, const QString& id, int column, int role = Qt::DisplayRole) {
  return logementCell(screen, id, column).data(role);
}

inline void tapCell(const QWidget* screen, const QString& id, int column) {
  DpeicLogementsTable* table = logementsTable(screen);
  const QModelIndex index = logementCell(screen, id, column);
  if (!table || !index.isValid()) return;
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(index).center());
}

// The line edit a tap on the cell opens, null when none opens.
inline QLineEdit* openCell(const QWidget* screen, const QString& id, int column) {
  tapCell(screen, id, column);
  DpeicLogementsTable* table = logementsTable(screen);
  QWidget* editor = table ? table->indexWidget(logementCell(screen, id, column)) : nullptr;
  if (!editor) return nullptr;
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit;
  return editor->findChild<QLineEdit*>();
}

// Every cell of the table as shown, a line a dwelling ("!" after a lot shared with another).
inline QStringList tableTexts(const QWidget* screen) {
  QStringList lines;
  DpeicLogementsTable* table = logementsTable(screen);
  if (!table) return lines;
  const QAbstractItemModel* model = table->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) {
      const QModelIndex index = model->index(r, c);
      cells << index.data().toString() + (index.data(DpeicLogementsModel::ConflitRole).toBool() ? "!" : "");
    }
    lines << cells.join(" | ");
  }
  return lines;
}
