#pragma once

#include <QPushButton>

// A push button whose text goes onto more lines when its row is narrower than the text on
// one line (a narrow window), instead of being cut inside it; wide enough, a push button as
// any other.
class WrapPushButton : public QPushButton {
  Q_OBJECT
 public:
  explicit WrapPushButton(const QString& text, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text as shown at that width: its words on as many lines as they need.
  QString shownAt(int width) const;
  // The size the button asks to show that text, as QPushButton::sizeHint measures its own.
  QSize sizeFor(const QString& shown) const;
};
