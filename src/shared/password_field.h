#pragma once

#include <QLineEdit>

class QAction;

// A hidden text field with an eye button at its end that shows or hides what it holds.
class PasswordField : public QLineEdit {
  Q_OBJECT
 public:
  explicit PasswordField(QWidget* parent = nullptr);
  QAction* revealAction() const { return reveal_; }
  bool isRevealed() const { return echoMode() == QLineEdit::Normal; }
  void setRevealed(bool on);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshIcon();
  QAction* reveal_;
};
