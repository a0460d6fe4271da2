#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

// Asks for the recipient, subject and message of a document sent by e-mail.
class ReportEmailDialog : public QDialog {
  Q_OBJECT
 public:
  ReportEmailDialog(const QString& label, const QString& recipient, const QString& subject, const QString& body,
                    QWidget* parent = nullptr);

  QString recipient() const;
  QString subject() const;
  QString body() const;

 private:
  QLineEdit* recipient_;
  QLineEdit* subject_;
  QPlainTextEdit* body_;
};
