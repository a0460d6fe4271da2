#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class InlineMic;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// A labelled text field with a dictation button at its right end. One line gives a
// line edit, more give a multi-line editor of about that height. onChanged receives
// every change made by typing or by dictation, not the initial text.
class MicTextField : public QWidget {
  Q_OBJECT
 public:
  MicTextField(const QString& label, const QString& hint = {}, int lines = 1, const QString& initialText = {},
               std::function<void(const QString&)> onChanged = {}, QWidget* parent = nullptr);

  QString text() const;
  // Shows a stored text without reporting it as a change; left alone while the user
  // types here.
  void showStored(const QString& text);
  QString label() const;
  QLabel* labelWidget() const { return label_; }
  InlineMic* mic() const { return mic_; }
  // Exactly one of the two is set.
  QLineEdit* lineEdit() const { return line_; }
  QPlainTextEdit* textEdit() const { return multi_; }
  // How many times the multi-line editor drew its text itself, not from its picture, for tests.
  int textDraws() const;

 protected:
  bool event(QEvent* event) override;

 private:
  QLabel* label_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  int lines_ = 1;
  InlineMic* mic_ = nullptr;
  std::function<void(const QString&)> onChanged_;
};
