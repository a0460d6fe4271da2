#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "services/sync_controller.h"

// A snapshot as a cloud lists it: its name, its date (nothing when missing or
// unreadable) and where the cloud finds it (a drive file id, a relative path).
struct SyncSnapshot {
  QString name;
  std::optional<QDateTime> date;
  QString locator;
};

// Where the snapshots go. Errors are French texts; an empty text is success.
class SyncCloud {
 public:
  virtual ~SyncCloud() = default;
  virtual void list(const QObject* context, std::function<void(QList<SyncSnapshot>)> done) = 0;
  // Gives the new snapshot's locator.
  virtual void upload(const QString& file, const QString& name, const QObject* context,
                      std::function<void(QString locator, QString error)> done) = 0;
  // The caller judges the destination file; error only when the transfer failed.
  virtual void download(const SyncSnapshot& snapshot, const QString& destination, const QObject* context,
                        std::function<void(QString error)> done) = 0;
  virtual void remove(const SyncSnapshot& snapshot, const QObject* context, std::function<void()> done) = 0;
};

// The cloud drive with the controller's token source.
class DriveSyncCloud : public SyncCloud {
 public:
  explicit DriveSyncCloud(SyncController::TokenSource tokens) : tokens_(std::move(tokens)) {}
  void list(const QObject* context, std::function<void(QList<SyncSnapshot>)> done) override;
  void upload(const QString& file, const QString& name, const QObject* context,
              std::function<void(QString locator, QString error)> done) override;
  void download(const SyncSnapshot& snapshot, const QString& destination, const QObject* context,
                std::function<void(QString error)> done) override;
  void remove(const SyncSnapshot& snapshot, const QObject* context, std::function<void()> done) override;

 private:
  SyncController::TokenSource tokens_;
};

// iCloud is not offered on this computer: nothing listed, every transfer refused.
class ICloudSyncCloud : public SyncCloud {
 public:
  void list(const QObject* context, std::function<void(QList<SyncSnapshot>)> done) override;
  void upload(const QString& file, const QString& name, const QObject* context,
              std::function<void(QString locator, QString error)> done) override;
  void download(const SyncSnapshot& snapshot, const QString& destination, const QObject* context,
                std::function<void(QString error)> done) override;
  void remove(const SyncSnapshot& snapshot, const QObject* context, std::function<void()> done) override;
};

// Each device publishes a database-only snapshot "sync_<device id>.zip"; a newer
// snapshot of another device is downloaded for the selective restore. Preferences:
// "sync_enabled", "sync_destination", "sync_device_id", "sync_last_ts", and
// "sync_not_sent" (why this device's changes are not on the cloud yet).
// Its operations never overlap: while a check, a push or a merge runs, or while a
// full restore holds the data, a new one returns at once.
class CloudSyncController : public SyncController {
  Q_OBJECT
 public:
  struct Deps {
    std::function<std::shared_ptr<SyncCloud>(SyncDestination)> cloud;
    // Last change of the main database file; nothing when it is missing.
    std::function<std::optional<QDateTime>()> localChangedAt;
    // Writes a database-only backup archive, off the window's thread, and hands over its
    // path, or nothing when it could not be made; nothing reaches done once context is gone.
    std::function<void(const QObject* context, std::function<void(std::optional<QString> archive)> done)>
        makeSnapshot;
    QString tempDir;
  };
  // The application's own: the drive (with `tokens`) or iCloud, the main database
  // file under Documents, the backup service, the system's temporary folder.
  static Deps defaultDeps(TokenSource tokens);

  explicit CloudSyncController(Deps deps, QObject* parent = nullptr);

  bool enabled() const override { return enabled_; }
  SyncState state() const override { return state_; }
  QString message() const override { return message_; }
  SyncDestination destination() const override { return destination_; }
  std::optional<QDateTime> lastSync() const override { return lastSync_; }
  QString deviceId() const { return deviceId_; }
  bool busy() const { return busy_; }

  void init() override;
  void autoSync() override;
  void checkRemote();
  void pushSnapshot();
  void prepareMerge(const QObject* context, FileCallback done) override;
  void onMergeDone() override;
  void onMergeLeft() override;
  void setEnabled(bool on) override;
  void setDestination(SyncDestination destination) override;

  QString snapshotName() const { return "sync_" + deviceId_ + ".zip"; }

 private:
  // pushNext: nothing newer leaves the state at checking, for the push that follows.
  void runCheck(std::function<void()> then, bool pushNext = false);
  // Sends this device's snapshot when it changed since the last synchronisation, or
  // whatever the dates when force is set.
  void runPush(std::function<void()> then, bool force = false);
  void pruneOwn(const QString& keep, std::function<void()> then);
  std::optional<SyncSnapshot> newestForeign(const QList<SyncSnapshot>& list) const;
  QDateTime lastSyncOrEpoch() const;
  void saveLastSync();
  void set(SyncState state, const QString& message);
  bool mayStart() const;

  Deps deps_;
  bool enabled_ = false;
  SyncDestination destination_ = SyncDestination::drive;
  QString deviceId_;
  std::optional<QDateTime> lastSync_;
  SyncState state_ = SyncState::disabled;
  QString message_;
  bool busy_ = false;
  // This device was changed since its last synchronisation when the merge began: what it
  // kept of its own goes to the other devices once the merge is done.
  bool ownChangesAtMerge_ = false;
  // The state and message before the merge began, shown again when it is left.
  SyncState stateBeforeMerge_ = SyncState::idle;
  QString messageBeforeMerge_;
  // Why this device's changes are not on the cloud: the last snapshot to send could not be
  // made or sent; empty once one was sent or nothing is left to send.
  QString notSent_;
  void setNotSent(const QString& cause);
  // The state of a check that found nothing newer: "À jour" only when nothing is left unsent.
  void setInStep();
};
