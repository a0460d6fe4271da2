#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "services/drive_check.h"

// The cloud drive's REST interface (Google Drive v3), reached at the base URLs
// of ServiceUrls. Every request carries "Authorization: Bearer <token>".
// Callbacks run on the caller's thread and are dropped when their context dies.

// A drive file as listed.
struct DriveFile {
  QString id;
  QString name;
  QString size;         // bytes, as text
  QString createdTime;  // ISO 8601
  bool operator==(const DriveFile&) const = default;
};

inline constexpr const char* kDriveFolderName = "TARVELINKO";
inline constexpr const char* kDriveBoundary = "tarvelinko_backup_boundary";

// The multipart body of an upload: metadata (name, parent folder) then the file.
QByteArray driveMultipartBody(const QString& fileName, const QString& folderId, const QByteArray& content);

// Uploads into the application folder (found by name, else created). Gives the new
// file's id, or an error text ("Upload Drive échoué (HTTP 403)").
// The same upload with the archive read from its file as it is sent: a backup may be
// hundreds of megabytes, never held in memory.
void uploadFileToDrive(const QString& accessToken, const QString& filePath, const QString& fileName,
                       const QObject* context, std::function<void(std::optional<QString> id, QString error)> done);
void uploadToDrive(const QString& accessToken, const QString& fileName, const QByteArray& content,
                   const QObject* context,
                   std::function<void(std::optional<QString> id, QString error)> done);

// Every file the drive shows this application, newest first; empty on any failure.
void listDriveFiles(const QString& accessToken, const QObject* context, std::function<void(QList<DriveFile>)> done);
// The backups among them (isDriveBackupName).
void listDriveBackups(const QString& accessToken, const QObject* context,
                      std::function<void(QList<DriveFile>)> done);
// Whether a name reads as a backup: ".zip" or ".db", naming tarvelinko, backup, complet or sauvegarde.
bool isDriveBackupName(const QString& name);

// Streams a file to `destination`: it is written as "<destination>.part" and takes
// its name only once complete. ok false when the drive refused (no file left);
// error set when the transfer itself failed (no file left either).
void downloadDriveFileTo(const QString& accessToken, const QString& fileId, const QString& destination,
                         const QObject* context, std::function<void(bool ok, QString error)> done,
                         std::function<void(qint64 received, qint64 total)> onProgress = {});

// Moves a file to nowhere (DELETE); ok when the drive accepted.
void deleteDriveFile(const QString& accessToken, const QString& fileId, const QObject* context,
                     std::function<void(bool ok)> done);
