#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QMetaObject>
#include <QStringList>

#include <optional>

#include "services/drive_check.h"
#include "services/google_drive_auth.h"
#include "services/sync_controller.h"

// Stand-ins for the cloud-drive services. They answer on the next event-loop
// turn, as the real ones do.
namespace fake_drive {
inline void later(const QObject* context, std::function<void()> f) {
  QObject* target = context ? const_cast<QObject*>(context) : QCoreApplication::instance();
  QMetaObject::invokeMethod(target, std::move(f), Qt::QueuedConnection);
}
}  // namespace fake_drive

// Sign-in and refresh give what the test sets; calls are counted.
class FakeGoogleDriveAuth : public GoogleDriveAuth {
 public:
  std::optional<QString> loginToken;
  std::optional<QString> refreshedToken;
  int logins = 0, logouts = 0, refreshes = 0;

  void login(const QObject* context, TokenCallback done) override {
    ++logins;
    fake_drive::later(context, [this, done] { done(loginToken); });
  }
  void logout(const QObject* context, std::function<void()> done) override {
    ++logouts;
    fake_drive::later(context, done);
  }
  void refreshAccessToken(const QObject* context, TokenCallback done) override {
    ++refreshes;
    fake_drive::later(context, [this, done] { done(refreshedToken); });
  }
};

// Answers checkGoogleDriveConnection from a table of tokens while it lives; an
// unknown token gets no answer (no status).
class FakeDriveCheck {
 public:
  FakeDriveCheck() {
    setDriveConnectionCheck([this](const QString& token, const QObject* context, DriveCheckCallback done) {
      checkedTokens << token;
      const DriveCheck answer = answers.value(token, DriveCheck{});
      fake_drive::later(context, [done, answer] { done(answer); });
    });
  }
  ~FakeDriveCheck() { setDriveConnectionCheck({}); }
  QMap<QString, DriveCheck> answers;
  QStringList checkedTokens;
};

// Answers maybeAutoBackupToDrive with `uploads` while it lives.
class FakeAutoBackup {
 public:
  FakeAutoBackup() {
    setAutoBackupToDrive([this](GoogleDriveAuth&, const QObject* context, std::function<void(bool)> done) {
      ++calls;
      fake_drive::later(context, [this, done] { done(uploads); });
    });
  }
  ~FakeAutoBackup() { setAutoBackupToDrive({}); }
  bool uploads = false;
  int calls = 0;
};

// A synchronisation controller driven by the test; records what it was asked.
class FakeSyncController : public SyncController {
  Q_OBJECT
 public:
  explicit FakeSyncController(TokenSource tokens = {}, QObject* parent = nullptr)
      : SyncController(parent), tokens(std::move(tokens)) {}

  bool enabled() const override { return enabled_; }
  SyncState state() const override { return state_; }
  QString message() const override { return message_; }
  SyncDestination destination() const override { return destination_; }
  std::optional<QDateTime> lastSync() const override { return lastSync_; }
  void setEnabled(bool on) override {
    enabledCalls << on;
    set(on ? SyncState::idle : SyncState::disabled, {}, on);
  }
  void setDestination(SyncDestination destination) override {
    destination_ = destination;
    Q_EMIT changed();
  }
  void init() override { ++inits; }
  void autoSync() override { ++autoSyncs; }
  void prepareMerge(const QObject* context, FileCallback done) override {
    ++prepares;
    fake_drive::later(context, [this, done] { done(mergeFile); });
  }
  void onMergeDone() override {
    ++mergesDone;
    set(SyncState::idle, QStringLiteral("À jour"));
  }
  void onMergeLeft() override { ++mergesLeft; }

  void set(SyncState state, const QString& message = {}, bool enabled = true) {
    state_ = state;
    message_ = message;
    enabled_ = enabled;
    Q_EMIT changed();
  }

  TokenSource tokens;
  std::optional<QString> mergeFile;
  std::optional<QDateTime> lastSync_;
  QList<bool> enabledCalls;
  int inits = 0, autoSyncs = 0, prepares = 0, mergesDone = 0, mergesLeft = 0;

 private:
  bool enabled_ = false;
  SyncState state_ = SyncState::disabled;
  SyncDestination destination_ = SyncDestination::drive;
  QString message_;
};
