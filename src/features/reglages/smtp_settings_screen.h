#pragma once

#include <QString>

#include <memory>

#include "shared/page_scaffold.h"

class DriftDb;
class PasswordField;
class QLineEdit;
class SegmentedSelector;
class SwitchTile;
struct SmtpPasswordWrites;

// "Email SMTP": the current profile's own SMTP server. Every change is written at once;
// the password goes to the keyring, never to the profile row.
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

 private:
  void load();
  void buildForm(const QString& password);
  void save();
  std::shared_ptr<DriftDb> db_;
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
  std::shared_ptr<SmtpPasswordWrites> passwordWrites_;
};
