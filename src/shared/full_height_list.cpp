/*
 * Sets up a list view without frame or scroll bars whose fixed height is the row count times the
 * line height. The height is set once at creation, then again whenever the model inserts or
 * removes rows or resets.
 */
#include "shared/full_height_list.h"

#include <QListView>
#include <QStyledItemDelegate>

QListView* makeFullHeightList(QAbstractItemModel* model, QStyledItemDelegate* delegate,
                              const std::function<int(const QFont&)>& lineHeight, QWidget* parent) {
  auto* list = new QListView(parent);
  list->setModel(model);
  // setItemDelegate() takes no ownership; the parent does.
  delegate->setParent(list);
  list->setItemDelegate(delegate);
  list->setUniformItemSizes(true);
  list->setFrameShape(QFrame::NoFrame);
  list->setProperty("fullHeight", true);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Five rows of 24 px give 120; an empty model gives 0.
  const auto fit = [list, model, lineHeight] { list->setFixedHeight(model->rowCount() * lineHeight(list->font())); };
  fit();
  QObject::connect(model, &QAbstractItemModel::rowsInserted, list, fit);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, fit);
  QObject::connect(model, &QAbstractItemModel::modelReset, list, fit);
  return list;
}
