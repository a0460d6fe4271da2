/*
 * Provides the drive sign-in, synchronisation and drive operations where Google Drive is not
 * available: no token, no file to merge, a failed check, no backup. These answers are queued on
 * the event loop, so they arrive after the call has returned. The check and the backup can be
 * replaced at run time by functions kept in two static slots.
 */
#include "services/drive_unavailable.h"

#include <QMetaObject>
#include <QCoreApplication>

#include "services/drive_check.h"

namespace {

const char* const kUnavailable = "Google Drive n'est pas disponible dans cette version.";

// Answers on the next event-loop turn, as a real client would; dropped when the context is gone.
template <class F>
void later(const QObject* context, F f) {
  // Without a context the application object receives the call, so it must exist by then.
  QObject* target = context ? const_cast<QObject*>(context) : QCoreApplication::instance();
  QMetaObject::invokeMethod(target, std::move(f), Qt::QueuedConnection);
}

// A local static is built on first use, so the slot is ready however early a setter runs.
DriveConnectionCheck& checkImpl() {
  static DriveConnectionCheck impl;
  return impl;
}
AutoBackupToDrive& backupImpl() {
  static AutoBackupToDrive impl;
  return impl;
}

}  // namespace

void UnavailableGoogleDriveAuth::login(const QObject* context, TokenCallback done) {
  later(context, [done] { done(std::nullopt); });
}

void UnavailableGoogleDriveAuth::logout(const QObject* context, std::function<void()> done) {
  later(context, [done] { done(); });
}

void UnavailableGoogleDriveAuth::refreshAccessToken(const QObject* context, TokenCallback done) {
  // Nothing comes back, which computeDriveStatus() turns into disconnected.
  later(context, [done] { done(std::nullopt); });
}

void UnavailableSyncController::init() {
  state_ = SyncState::disabled;
  Q_EMIT changed();
}

void UnavailableSyncController::prepareMerge(const QObject* context, FileCallback done) {
  later(context, [done] { done(std::nullopt); });
}

void UnavailableSyncController::onMergeDone() {
  // Only the message changes; the state stays as it was.
  message_ = QStringLiteral("À jour");
  Q_EMIT changed();
}

void checkGoogleDriveConnection(const QString& accessToken, const QObject* context,
                                DriveCheckCallback done) {
  // An empty function tests false, so the built-in answer below applies. It carries no status
  // code, which statusOf() reads as offline.
  if (checkImpl()) return checkImpl()(accessToken, context, std::move(done));
  later(context, [done] { done(DriveCheck{false, std::nullopt, QString::fromUtf8(kUnavailable)}); });
}

void maybeAutoBackupToDrive(GoogleDriveAuth& auth, const QObject* context,
                            std::function<void(bool)> done) {
  if (backupImpl()) return backupImpl()(auth, context, std::move(done));
  later(context, [done] { done(false); });
}

void setDriveConnectionCheck(DriveConnectionCheck check) { checkImpl() = std::move(check); }
void setAutoBackupToDrive(AutoBackupToDrive backup) { backupImpl() = std::move(backup); }

std::shared_ptr<GoogleDriveAuth> makeGoogleDriveAuth() {
  return std::make_shared<UnavailableGoogleDriveAuth>();
}

// The token source is not used.
std::shared_ptr<SyncController> makeSyncController(SyncController::TokenSource) {
  return std::make_shared<UnavailableSyncController>();
}
