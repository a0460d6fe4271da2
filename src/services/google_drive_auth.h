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
  // Why the last sign-in gave nothing (French), empty after a success.
  virtual QString lastError() const { return {}; }
};

inline constexpr const char* kGoogleAccessTokenKey = "google_access_token";
inline constexpr const char* kGoogleRefreshTokenKey = "google_refresh_token";
// The installed-application client identifier is a preference: a build for
// another registration only changes the setting.
inline constexpr const char* kGoogleClientIdKey = "google_oauth_client_id";
inline constexpr const char* kGoogleClientIdDefault =
    "903715268431-q7wx2kd9n4rc8vt3hm6yz5la1pesgjbf.apps.googleusercontent.com";
inline constexpr const char* kGoogleDriveScopes =
    "https://www.googleapis.com/auth/drive.file https://www.googleapis.com/auth/drive.appdata";

// The account over Qt NetworkAuth (see oauth_login.h): the authorisation-code flow with PKCE in the
// system browser, answered on a loopback port of 127.0.0.1; tokens go to the
// platform's secure store only. Holds no client secret.
class OAuthGoogleDriveAuth : public GoogleDriveAuth {
 public:
  OAuthGoogleDriveAuth();
  ~OAuthGoogleDriveAuth() override;
  void login(const QObject* context, TokenCallback done) override;
  void logout(const QObject* context, std::function<void()> done) override;
  void refreshAccessToken(const QObject* context, TokenCallback done) override;
  QString lastError() const override { return lastError_; }

  // How long a sign-in may wait for the browser and the token answer.
  void setLoginTimeoutMs(int ms) { loginTimeoutMs_ = ms; }
  static QString clientId();

 private:
  struct Session;
  void finishLogin(Session* s, const QString& error, std::optional<QString> token);
  std::unique_ptr<Session> session_;
  QString lastError_;
  int loginTimeoutMs_ = 5 * 60'000;
};

// The account object of this build, over the platform's OAuth client and secure store.
std::shared_ptr<GoogleDriveAuth> makeGoogleDriveAuth();
