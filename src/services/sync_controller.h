#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// notSent: this device's changes could not be sent (a snapshot not made, an upload
// refused); the message says why, and the state stays until a push succeeds.
enum class SyncState { disabled, idle, checking, available, conflict, syncing, error, notSent };
enum class SyncDestination { drive, icloud };

// Keeps the user's devices in step through snapshots in the user's cloud. A
// change notifier: changed() after every change of state, message or enabled.
class SyncController : public QObject {
  Q_OBJECT
 public:
  // Gives the cloud-drive access token, or nothing.
  using TokenSource = std::function<void(std::function<void(std::optional<QString>)> done)>;
  using FileCallback = std::function<void(std::optional<QString> file)>;
  using QObject::QObject;

  virtual bool enabled() const = 0;
  virtual SyncState state() const = 0;
  virtual QString message() const = 0;
  virtual SyncDestination destination() const = 0;
  // The last moment this device was in step; nothing before the first.
  virtual std::optional<QDateTime> lastSync() const = 0;

  // Loads the settings; called once after creation.
  virtual void init() = 0;
  // When enabled: checks the remote copy and publishes the local one when nothing newer waits.
  virtual void autoSync() = 0;
  // Downloads the newer copy to merge; nothing when there is none or it failed.
  virtual void prepareMerge(const QObject* context, FileCallback done) = 0;
  // After the merge screen restored what the user chose: records the time, state idle
  // ("À jour"), publishes.
  virtual void onMergeDone() = 0;
  // The merge screen left without restoring: nothing is recorded nor sent, and the state
  // is again what it was before prepareMerge (the two sides still differ).
  virtual void onMergeLeft() = 0;
  // Switches synchronisation on (then synchronises at once) or off.
  virtual void setEnabled(bool on) = 0;
  virtual void setDestination(SyncDestination destination) = 0;

 Q_SIGNALS:
  void changed();
};

// The controller of this build, taking its access tokens from `tokens`.
std::shared_ptr<SyncController> makeSyncController(SyncController::TokenSource tokens);
