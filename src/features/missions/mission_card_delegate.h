#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

class QAbstractItemView;
struct MissionCardContent;

// Draws one mission card of the missions list and tells which part was clicked.
class MissionCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MissionCardDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Where the "Clore" button of a card drawn in rect sits (empty when it has none).
  QRect cloreRect(const QRect& rect, const MissionCardContent& card) const;

 Q_SIGNALS:
  void openClicked(const QString& missionId);
  void cloreClicked(const QString& missionId);

 private:
  struct Layout;
  Layout layoutFor(const QRect& rect, const MissionCardContent& card) const;
  int chipWidth(const QString& chip) const;
  QAbstractItemView* view_;
  mutable QFont chipFont_;
  mutable QHash<QString, int> chipWidths_;
};
