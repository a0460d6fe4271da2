#pragma once

#include <QStyledItemDelegate>

class ListTileModel;
class QListView;

// Paints the rows of a ListTileModel as list items, with a thin line between rows.
class ListTileDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 72;
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A borderless list of tiles over the model, scrolled by pixel, without selection.
QListView* makeTileList(ListTileModel* model, QWidget* parent = nullptr);
