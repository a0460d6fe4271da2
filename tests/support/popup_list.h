#pragma once

#include <QAbstractItemView>
#include <QStringList>
#include <QTest>

// The rows of a pop-up list, as shown.
inline QStringList popupRows(const QAbstractItemView* popup) {
  QStringList rows;
  for (int r = 0; r < popup->model()->rowCount(); ++r) rows << popup->model()->index(r, 0).data().toString();
  return rows;
}

// A click on a row of a pop-up list, as the user makes it.
inline void clickPopupRow(QAbstractItemView* popup, int row) {
  const QRect rect = popup->visualRect(popup->model()->index(row, 0));
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, rect.center());
}
