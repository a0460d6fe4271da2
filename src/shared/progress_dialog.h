#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// Shown while long work runs: a spinner beside a French text. Neither Escape nor the
// window frame closes it; finish() does, on success as on failure, and deletes it.
// The text may change as the work goes from step to step.
class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(QWidget* parent, const QString& text, const QString& objectName);
  void setText(const QString& text);
  QString text() const;
  void finish();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* text_;
  bool finished_ = false;
};
