/*
 * Answers questions about the drive connection from the access token in the secure store, through
 * chained callbacks. Two functions settle an AsyncValue held by a QPointer, which is also the
 * context of the later calls; the third hands a token to its callback.
 */
#include "services/drive_status.h"

#include <QPointer>

#include "platform/secure_store.h"
#include "services/google_drive_auth.h"

namespace {

DriveStatus statusOf(const DriveCheck& check) {
  if (check.ok) return DriveStatus::connected;
  if (!check.statusCode) return DriveStatus::offline;
  return DriveStatus::disconnected;
}

}  // namespace

void computeDriveStatus(SecureStore& store, std::shared_ptr<GoogleDriveAuth> auth, AsyncValue<DriveStatus>& out) {
  QPointer<AsyncValue<DriveStatus>> target(&out);
  store.read(kGoogleAccessTokenKey, [target, auth](std::optional<QString> token, QString error) {
    // The store's read is given no context, so the callback itself must notice that the output was
    // destroyed meanwhile.
    if (!target) return;
    if (!error.isEmpty()) return target->setError(error);
    if (!token || token->isEmpty()) return target->setValue(DriveStatus::disconnected);
    checkGoogleDriveConnection(*token, target, [target, auth](DriveCheck check) {
      // A missing status code also differs from 401, so an offline drive settles here without a
      // refresh.
      if (check.ok || check.statusCode != 401) return target->setValue(statusOf(check));
      auth->refreshAccessToken(target, [target](std::optional<QString> fresh) {
        if (!fresh || fresh->isEmpty()) return target->setValue(DriveStatus::disconnected);
        checkGoogleDriveConnection(*fresh, target, [target](DriveCheck second) {
          // A second 401 is not retried: statusOf() makes it disconnected.
          target->setValue(statusOf(second));
        });
      });
    });
  });
}

void computeDriveCheckDetail(SecureStore& store, AsyncValue<std::optional<DriveCheck>>& out) {
  QPointer<AsyncValue<std::optional<DriveCheck>>> target(&out);
  store.read(kGoogleAccessTokenKey, [target](std::optional<QString> token, QString error) {
    if (!target) return;
    if (!error.isEmpty()) return target->setError(error);
    if (!token || token->isEmpty()) return target->setValue(std::nullopt);
    checkGoogleDriveConnection(*token, target,
                               [target](DriveCheck check) { target->setValue(check); });
  });
}

void driveAccessToken(SecureStore& store, std::shared_ptr<GoogleDriveAuth> auth,
                      std::function<void(std::optional<QString>)> done) {
  // The read error is ignored, so a failed read without a token leads to a refresh. The captured
  // auth stays alive until then.
  store.read(kGoogleAccessTokenKey, [auth, done](std::optional<QString> token, QString) {
    if (token && !token->isEmpty()) return done(token);
    auth->refreshAccessToken(nullptr, done);
  });
}
