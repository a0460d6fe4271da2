#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows, wrapping to the next row when the width runs out
// (chips, badges).
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent, int margin = 0, int hSpacing = 6, int vSpacing = 6);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  // As wide as the widest item's widest word (a wrapping item wraps its text).
  QSize minimumSize() const override;
  // As wide as the widest item on one line.
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int place(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
};
