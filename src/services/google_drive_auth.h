#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The cloud-drive account (OAuth 2.0): interactive sign-in, sign-out and the
// refresh of the access token. The tokens live in the secure store under
// "google_access_token" and "google_refresh_token". Callbacks are dropped when
// their context object is destroyed.
class GoogleDriveAuth {
 public:
  using TokenCallback = std::function<void(std::optional<QString> token)>;
  virtual ~GoogleDriveAuth() = default;

  // The new access token after a successful sign-in; nothing when it failed.
  virtual void login(const QObject* context, TokenCallback done) = 0;
  virtual void logout(const QObject* context, std::function<void()> done) = 0;
  // A new access token from the stored refresh token; nothing when none can be had.
  virtual void refreshAccessToken(const QObject* context, TokenCallback done) = 0;
};

// The account object of this build, over the platform's OAuth client and secure store.
std::shared_ptr<GoogleDriveAuth> makeGoogleDriveAuth();
