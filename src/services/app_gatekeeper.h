#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

enum class AppStatus { Ok, Update, Blocked, Message };

// What the status document says, for the platform the application runs on.
struct AppGateConfig {
  AppStatus status = AppStatus::Ok;
  std::optional<QString> minVersion;
  std::optional<QString> latestVersion;
  std::optional<QString> url;
  std::optional<QString> title;
  std::optional<QString> message;
  std::optional<QString> actionLabel;
  std::optional<QString> actionUrl;

  // Replaces message and title; the action label and the status only when given.
  AppGateConfig copyWith(std::optional<QString> message, std::optional<QString> title,
                         std::optional<QString> actionLabel = std::nullopt,
                         std::optional<AppStatus> status = std::nullopt) const;
  bool operator==(const AppGateConfig&) const = default;
};

struct GateResult {
  bool allowed = true;
  std::optional<AppGateConfig> config;
  bool updateAvailable = false;
  static GateResult allowedResult() { return {}; }
};

// How the check reaches the vendor's service.
struct AppGateOptions {
  QUrl baseUrl;      // must pass VendorService::isAcceptableBase
  QString version;   // the installed version
  QString platform;  // "linux" or "macos"
  QString marker;    // the token a trusted document carries
  int timeoutMs = 8000;

  // From the preferences and the package information.
  static AppGateOptions fromSettings();
};

// The platform name the status document uses for this build.
QString currentGatePlatform();

// True when current is below other, comparing the first three dot-separated
// numbers (a part that is not an integer counts as 0, a missing one as 0).
bool isVersionBelow(const QString& current, const QString& other);

// Reads a status document for a platform and an installed version. Anything
// unreadable or untrusted gives the allowed result.
GateResult interpretAppStatus(const QByteArray& body, const QString& version, const QString& platform,
                              const QString& marker);

// Fetches the status document and hands its reading to done (never an error:
// any failure or the time limit gives the allowed result). done is dropped when
// context is destroyed first.
void checkAppGate(const AppGateOptions& options, const QObject* context,
                  std::function<void(const GateResult&)> done);

// A URL from the document that may be opened: http or https only.
bool isOpenableGateUrl(const std::optional<QString>& url);
