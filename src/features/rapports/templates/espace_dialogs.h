#pragma once

#include <QDialog>
#include <QString>

class EditSession;
class QLineEdit;
class QPushButton;

// A template space account dialog: what is typed is asked about before Escape or the page
// going away drops it, "Annuler" drops it, and the confirming button hands it to the server,
// the dialog staying open with it until the server has accepted it.
class EspaceDialog : public QDialog {
  Q_OBJECT
 public:
  QPushButton* confirmButton() const { return confirm_; }
  void reject() override;
  // The server's answer: accepted, the dialog closes; refused, it stays as typed.
  void answered(bool accepted);

 Q_SIGNALS:
  void submitted();

 protected:
  explicit EspaceDialog(QWidget* parent) : QDialog(parent) {}
  void frame(const QString& title, QWidget* fields, const QString& confirmLabel);

 private:
  EditSession* edits_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

// Asks for the template space account's e-mail and password.
class EspaceLoginDialog : public EspaceDialog {
  Q_OBJECT
 public:
  EspaceLoginDialog(const QString& email, QWidget* parent = nullptr);
  QLineEdit* emailField() const { return email_; }
  QLineEdit* passwordField() const { return password_; }

 private:
  QLineEdit* email_;
  QLineEdit* password_;
};

// Asks for what a new template space account needs.
class EspaceRegisterDialog : public EspaceDialog {
  Q_OBJECT
 public:
  explicit EspaceRegisterDialog(QWidget* parent = nullptr);
  QLineEdit* prenomField() const { return prenom_; }
  QLineEdit* nomField() const { return nom_; }
  QLineEdit* emailField() const { return email_; }
  QLineEdit* mobileField() const { return mobile_; }
  QLineEdit* passwordField() const { return password_; }

 private:
  QLineEdit* prenom_;
  QLineEdit* nom_;
  QLineEdit* email_;
  QLineEdit* mobile_;
  QLineEdit* password_;
};
