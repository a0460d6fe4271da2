#pragma once

#include <functional>

class QAbstractItemModel;
class QFont;
class QListView;
class QStyledItemDelegate;
class QWidget;

// A borderless view of every row of its model at once, as tall as they are (the rows have
// one height, lineHeight of the view's font): the page around it scrolls, and only the rows
// in sight are painted. The view owns the delegate.
QListView* makeFullHeightList(QAbstractItemModel* model, QStyledItemDelegate* delegate,
                              const std::function<int(const QFont&)>& lineHeight, QWidget* parent = nullptr);
