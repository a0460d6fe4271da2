#pragma once

#include <QDialog>
#include <QString>

// Shown while long work runs: a spinner beside a French text. Neither Escape nor the
// window frame closes it; finish() does, on success as on failure, and deletes it.
class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(QWidget* parent, const QString& text, const QString& objectName);
  void finish();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool finished_ = false;
};
