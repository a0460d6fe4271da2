#pragma once

#include <QDialog>
#include <QString>

class EditSession;
class QLineEdit;
class QPushButton;

// Asks for the template space account's e-mail and password.
class EspaceLoginDialog : public QDialog {
  Q_OBJECT
 public:
  EspaceLoginDialog(const QString& email, QWidget* parent = nullptr);
  QLineEdit* emailField() const { return email_; }
  QLineEdit* passwordField() const { return password_; }
  QPushButton* confirmButton() const { return confirm_; }
  void reject() override;

 private:
  EditSession* edits_;
  QLineEdit* email_;
  QLineEdit* password_;
  QPushButton* confirm_;
};

// Asks for what a new template space account needs.
class EspaceRegisterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit EspaceRegisterDialog(QWidget* parent = nullptr);
  QLineEdit* prenomField() const { return prenom_; }
  QLineEdit* nomField() const { return nom_; }
  QLineEdit* emailField() const { return email_; }
  QLineEdit* mobileField() const { return mobile_; }
  QLineEdit* passwordField() const { return password_; }
  QPushButton* confirmButton() const { return confirm_; }
  void reject() override;

 private:
  EditSession* edits_;
  QLineEdit* prenom_;
  QLineEdit* nom_;
  QLineEdit* email_;
  QLineEdit* mobile_;
  QLineEdit* password_;
  QPushButton* confirm_;
};
