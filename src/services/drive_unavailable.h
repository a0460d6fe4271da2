#pragma once

#include "services/google_drive_auth.h"
#include "services/sync_controller.h"

// What the application has while it has no cloud-drive client: sign-in and
// token refresh give nothing, so the drive reads as disconnected and
// synchronisation stays off.
class UnavailableGoogleDriveAuth : public GoogleDriveAuth {
 public:
  void login(const QObject* context, TokenCallback done) override;
  void logout(const QObject* context, std::function<void()> done) override;
  void refreshAccessToken(const QObject* context, TokenCallback done) override;
};

class UnavailableSyncController : public SyncController {
  Q_OBJECT
 public:
  using SyncController::SyncController;
  bool enabled() const override { return false; }
  SyncState state() const override { return state_; }
  QString message() const override { return message_; }
  void init() override;
  void autoSync() override {}
  void prepareMerge(const QObject* context, FileCallback done) override;
  void onMergeDone() override;

 private:
  SyncState state_ = SyncState::disabled;
  QString message_;
};
