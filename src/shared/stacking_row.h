#pragma once

#include <QBoxLayout>

// A row of items placed as a QHBoxLayout places them wherever the row is wide enough for
// each to be as wide as it asks; narrower (a narrow window), one above the other, each as
// wide as the row.
// Shown, it turns only when its width changes, never on a hover or a press, nor when a
// text of an item changes on a tap (the row stays as it is until the next resize).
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
  int itemStretch(int index) const;
  // Whether it stands one above the other at that width: held at the width it was last
  // placed at while shown, decided from the items' widths otherwise.
  bool held(int width) const;
  bool stackedAt(int width) const;
  int decidedWidth_ = -1;
};
