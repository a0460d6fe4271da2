#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

class QAbstractItemView;
struct MissionCardShape;

// Draws one mission card of the missions list and tells which part was clicked.
class MissionCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Room under the last card, so that it scrolls clear of the floating buttons.
  static constexpr int kBottomRoom = 190;
  explicit MissionCardDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // How many cards were painted so far, for tests.
  int cardsPainted() const { return cardsPainted_; }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Where the "Clore" button of a card drawn in rect sits (empty when it has none).
  QRect cloreRect(const QRect& rect, const MissionCardShape& card) const;
  // The height of a card `width` wide, without the room left under the last one.
  int cardHeight(const MissionCardShape& card, int width) const;

 Q_SIGNALS:
  void openClicked(const QString& missionId);
  void cloreClicked(const QString& missionId);

 private:
  struct Layout;
  Layout layoutFor(const QRect& rect, const MissionCardShape& card) const;
  // Sizes taken from the view's font, worked out again only when that font changes.
  struct Metrics {
    QFont font;
    int cloreWidth = 0;
    QFont chipFont;
    QHash<QString, int> chipWidths;  // a handful of labels recur on thousands of cards
  };
  const Metrics& metrics() const;
  int chipWidth(const QString& chip) const;
  QAbstractItemView* view_;
  mutable Metrics metrics_;
  mutable int cardsPainted_ = 0;
};
