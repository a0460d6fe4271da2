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
  void changeEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  // What the box and its spacing take beside the text.
  int besideText() const;
  QRect textRect() const;

  // Layouts ask the height of each width they try, many times over while a page is laid out.
  mutable int wrappedWidth_ = -1;
  mutable int wrappedHeight_ = 0;
  mutable QString wrappedText_;
};
