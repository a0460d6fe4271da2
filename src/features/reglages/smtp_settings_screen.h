#pragma once

#include <QString>

#include <memory>

#include "shared/page_scaffold.h"

class DriftDb;
class EditSession;
class PasswordField;
class QLabel;
class QLineEdit;
class SegmentedSelector;
class SwitchTile;

// "Email SMTP": the current profile's own SMTP server. The fields are stored through the
// page's edit session a moment after the last change and on every way out; the password
// goes to the keyring, never to the profile row, through a session of its own that waits
// for the keyring's answer.
class SmtpSettingsScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Email SMTP";
  explicit SmtpSettingsScreen(std::shared_ptr<DriftDb> db, QWidget* parent = nullptr);
  ~SmtpSettingsScreen() override;

  bool isLoading() const { return host_ == nullptr; }
  SwitchTile* enabledTile() const { return enabled_; }
  QLineEdit* hostField() const { return host_; }
  QLineEdit* portField() const { return port_; }
  SegmentedSelector* securitySelector() const { return security_; }
  QLineEdit* emailField() const { return email_; }
  PasswordField* passwordField() const { return password_; }
  QLineEdit* fromNameField() const { return fromName_; }
  // "Mot de passe non enregistré : <cause>" while the keyring has refused it.
  QLabel* passwordState() const { return passwordState_; }
  // The profile fields' session and the password's (tests drive their delay).
  EditSession* fieldsSession() const { return fields_; }
  EditSession* passwordSession() const { return secret_; }

 private:
  void load();
  void buildForm(const QString& password);
  void storeRow();
  // A field's edit, under its column.
  void edited(const QString& column);
  std::shared_ptr<DriftDb> db_;
  EditSession* fields_;
  EditSession* secret_;
  QString profileId_;
  QString host0_, port0_ = "587", secure0_ = "tls", email0_, fromName0_;
  bool enabled0_ = false;
  SwitchTile* enabled_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  SegmentedSelector* security_ = nullptr;
  QLineEdit* email_ = nullptr;
  PasswordField* password_ = nullptr;
  QLineEdit* fromName_ = nullptr;
  QLabel* passwordState_ = nullptr;
};
