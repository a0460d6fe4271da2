#pragma once

#include <QString>

#include <functional>

class SecureStore;
class SqliteDb;

// The SMTP password of a profile lives in the keyring under "smtp_password_<profile id>",
// never in the diagnostiqueur row: its column stays empty.
class SmtpPasswordVault {
 public:
  explicit SmtpPasswordVault(SecureStore& store);

  static QString keyFor(const QString& profileId);

  // Moves every password still found in the column into the keyring; the column is
  // emptied only once the keyring holds the value (and only if the column still holds
  // that same value). done receives how many were moved and the first error text
  // (empty when none); a password that could not be moved stays where it was.
  void moveColumnPasswords(SqliteDb& db, std::function<void(int moved, QString error)> done = {});

  void read(const QString& profileId, std::function<void(QString password, QString error)> done);
  void write(const QString& profileId, const QString& password, std::function<void(QString error)> done);

 private:
  SecureStore* store_;
};
