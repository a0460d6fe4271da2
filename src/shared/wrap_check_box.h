#pragma once

#include <QCheckBox>

// A check box whose text wraps onto more lines when its row is narrower than the text,
// as a word-wrapped label does, instead of being cut at the window's edge.
class WrapCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit WrapCheckBox(const QString& text, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  // What the box and its spacing take beside the text.
  int besideText() const;
  QRect textRect() const;
};
