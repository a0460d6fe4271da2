#pragma once

#include <QBoxLayout>

// A row of items placed as a QHBoxLayout places them wherever the row is as wide as
// they ask; narrower (a narrow window), one above the other, each as wide as the row.
// It turns only when its width changes, never on a hover or a press.
class StackingRow : public QBoxLayout {
 public:
  explicit StackingRow(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
  void setGeometry(const QRect& rect) override;

 private:
  // The width the items ask side by side, margins included.
  int sideBySideWidth() const;
};
