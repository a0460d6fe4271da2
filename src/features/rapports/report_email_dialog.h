#pragma once

#include <QDialog>
#include <QString>

class EditSession;
class QLineEdit;
class QPlainTextEdit;

// Asks for the recipient, subject and message of a document sent by e-mail. "Envoyer"
// without a recipient says so and stays; what was typed is asked about before any other
// way out drops it ("Annuler" drops it, as it says).
class ReportEmailDialog : public QDialog {
  Q_OBJECT
 public:
  ReportEmailDialog(const QString& label, const QString& recipient, const QString& subject, const QString& body,
                    QWidget* parent = nullptr);

  QString recipient() const;
  QString subject() const;
  QString body() const;
  void reject() override;

 private:
  EditSession* edits_;
  QLineEdit* recipient_;
  QLineEdit* subject_;
  QPlainTextEdit* body_;
};
