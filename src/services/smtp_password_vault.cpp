/*
 * Keeps SMTP passwords in the secure store under a key built from the profile id, and moves there
 * those still in the database. Results come back through callbacks. The move starts one store
 * write per row, and the writes share a Progress object that reports once, after the last answer.
 */
#include "services/smtp_password_vault.h"

#include <QPointer>

#include <memory>

#include "data/db/sqlite_db.h"
#include "platform/secure_store.h"
#include "platform/error_text.h"

// The store is not owned and must outlive the vault.
SmtpPasswordVault::SmtpPasswordVault(SecureStore& store) : store_(&store) {}

QString SmtpPasswordVault::keyFor(const QString& profileId) {
  return QStringLiteral("smtp_password_") + profileId;
}

void SmtpPasswordVault::moveColumnPasswords(SqliteDb& db, std::function<void(int, QString)> done) {
  struct Progress {
    int pending = 0;
    int moved = 0;
    QString error;
    std::function<void(int, QString)> done;
    void finishOne() {
      // With three rows and one refused write, done is called once, at the third answer, with 2
      // and the error.
      if (--pending == 0 && done) done(moved, error);
    }
  };
  const auto rows = db.select(
      "SELECT id, smtp_password FROM diagnostiqueur WHERE smtp_password IS NOT NULL AND smtp_password <> ''");
  if (rows.empty()) {
    // Without rows no write would ever answer, so done is called here.
    if (done) done(0, {});
    return;
  }
  auto progress = std::make_shared<Progress>();
  // Set in full before the first write: if a write answered at once, a count built row by row
  // would reach zero too early.
  progress->pending = static_cast<int>(rows.size());
  progress->done = std::move(done);
  QPointer<SqliteDb> guard(&db);
  for (const SqlRow& row : rows) {
    const QString id = row.value("id").toString();
    const QString password = row.value("smtp_password").toString();
    store_->write(keyFor(id), password, [guard, id, password, progress](QString error) {
      if (!error.isEmpty()) {
        if (progress->error.isEmpty()) progress->error = error;
      } else if (guard) {
        try {
          guard->execute("UPDATE diagnostiqueur SET smtp_password = '' WHERE id = ? AND smtp_password = ?",
                         {id, password});
          ++progress->moved;
        } catch (const SqliteError& e) {
          // Caught here so that finishOne still runs; otherwise the count would never reach zero.
          if (progress->error.isEmpty()) progress->error = userErrorText(e);
        }
      }
      progress->finishOne();
    });
  }
}

void SmtpPasswordVault::read(const QString& profileId, std::function<void(QString, QString)> done) {
  store_->read(keyFor(profileId), [done](std::optional<QString> value, QString error) {
    // A missing entry is given as an empty password, so error alone tells a failure. Unlike in
    // moveColumnPasswords, done must be callable.
    done(value.value_or(QString()), error);
  });
}

void SmtpPasswordVault::write(const QString& profileId, const QString& password,
                              std::function<void(QString)> done) {
  if (password.isEmpty()) {
    store_->remove(keyFor(profileId), std::move(done));
    return;
  }
  store_->write(keyFor(profileId), password, std::move(done));
}
