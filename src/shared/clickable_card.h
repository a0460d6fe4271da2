#pragma once

#include <QFrame>
#include <QTimer>

// A card that reacts like a list item: clicked() on a click, longPressed() when the
// button is held for half a second or on a right click.
class ClickableCard : public QFrame {
  Q_OBJECT
 public:
  explicit ClickableCard(QWidget* parent = nullptr);

 Q_SIGNALS:
  void clicked();
  void longPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTimer hold_;
  bool held_ = false;
};
