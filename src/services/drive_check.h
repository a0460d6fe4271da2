#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class GoogleDriveAuth;

// The answer of the cloud drive to a connection check.
struct DriveCheck {
  bool ok = false;
  std::optional<int> statusCode;   // nothing when the drive gave no answer
  std::optional<QString> message;  // the drive's error message, if any
  bool operator==(const DriveCheck&) const = default;
};

using DriveCheckCallback = std::function<void(DriveCheck)>;
using DriveConnectionCheck =
    std::function<void(const QString& accessToken, const QObject* context, DriveCheckCallback done)>;
using AutoBackupToDrive =
    std::function<void(GoogleDriveAuth& auth, const QObject* context, std::function<void(bool)> done)>;

// Checks the drive with an access token.
void checkGoogleDriveConnection(const QString& accessToken, const QObject* context,
                                DriveCheckCallback done);
// Uploads a database-only backup when the last one is a day old or more and a
// token can be had; answers whether it uploaded one.
void maybeAutoBackupToDrive(GoogleDriveAuth& auth, const QObject* context,
                            std::function<void(bool uploaded)> done);

// Replace the two operations (tests); an empty function restores the built-in one.
void setDriveConnectionCheck(DriveConnectionCheck check);
void setAutoBackupToDrive(AutoBackupToDrive backup);
