#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "services/drive_check.h"

struct HttpResponse;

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
// The same upload with the archive read from its file as it is sent (a DriveUpload
// tried once): a backup may be gigabytes, never held in memory.
void uploadFileToDrive(const QString& accessToken, const QString& filePath, const QString& fileName,
                       const QObject* context, std::function<void(std::optional<QString> id, QString error)> done);
void uploadToDrive(const QString& accessToken, const QString& fileName, const QByteArray& content,
                   const QObject* context,
                   std::function<void(std::optional<QString> id, QString error)> done);

// An archive on its way to the application folder, read from its file a request's worth at
// a time on the background threads (a slow disk holds the upload, never the window).
// A small one goes in one request; above limits.resumableFrom it goes by the drive's
// resumable upload, chunk by chunk, so that a year of photos reaches the drive on any
// line: each request is limited on inactivity (limits.idleMs without a byte moving),
// never on its whole length, and a failed send keeps its session: start() again asks
// the drive how much it holds and sends the rest. Signals come on the thread that made it.
struct DriveUploadLimits {
  qint64 resumableFrom = 5LL << 20;
  qint64 chunkBytes = 8LL << 20;  // a multiple of 256 Kio, as the drive asks
  int idleMs = 120'000;
  // A drive that answers 503 (busy) is asked again after a pause that doubles each time,
  // at most busyRetries times in a row before the upload fails.
  int busyRetries = 5;
  int firstBusyPauseMs = 2000;
  // Runs then after ms; tests hand their own so that nothing waits in real time.
  std::function<void(int ms, QObject* context, std::function<void()> then)> pause;
};

// What lets an upload go on in a later run of the program: the archive it sends (relative
// to Documents), checked by its size and modification time, and the drive's session once
// opened. The session's address is a credential of its own: kept in the keyring only.
struct DriveUploadRecord {
  QString archive;
  QString name;
  qint64 size = 0;
  qint64 modifiedMs = 0;
  QString session;
  bool operator==(const DriveUploadRecord&) const = default;
};
inline constexpr const char* kDrivePendingUploadKey = "google_drive_pending_upload";
QString driveUploadRecordText(const DriveUploadRecord& record);
std::optional<DriveUploadRecord> driveUploadRecordFrom(const QString& text);

class DriveUpload : public QObject {
  Q_OBJECT
 public:
  using Limits = DriveUploadLimits;
  DriveUpload(QString filePath, QString fileName, Limits limits = {}, QObject* parent = nullptr);
  // The upload a record names, its session kept when the archive is still the one it
  // began with; nothing when the archive is gone or has changed.
  static std::unique_ptr<DriveUpload> fromRecord(const DriveUploadRecord& record, Limits limits = {});
  // What to keep for a later run; sessionOpened() says when it gains a session.
  DriveUploadRecord record() const;

  // Starts, or after failed() resumes where the drive stopped, with this token.
  void start(const QString& accessToken);
  bool running() const { return running_; }
  QString filePath() const { return filePath_; }
  qint64 total() const { return total_; }

 Q_SIGNALS:
  void progress(qint64 sent, qint64 total);
  void sessionOpened();
  void finished(const QString& fileId);
  void failed(const QString& error);

 private:
  // Reads before + that part of the archive + after on the background threads, then sends
  // it from memory; a part that cannot be read fails the upload.
  void readThen(qint64 offset, qint64 length, const QByteArray& before, const QByteArray& after,
                std::function<void(const QByteArray& body)> send);
  void sendWhole(const QString& folderId);
  void openSession(const QString& folderId);
  void askReceived();
  void sendChunk();
  void onAnswer(const HttpResponse& r);
  // A 503 asks again after a pause, then; false once the tries are spent.
  bool retryBusy(const HttpResponse& r, std::function<void()> again);
  void fail(const QString& error);
  QString idleError() const;

  QString filePath_;
  QString fileName_;
  Limits limits_;
  QString token_;
  qint64 total_ = 0;
  QUrl session_;        // the drive's address of this upload, once opened
  qint64 sessionSize_ = 0;         // the archive as the session began with it
  qint64 sessionModifiedMs_ = 0;
  int busyTries_ = 0;  // 503 answers in a row
  qint64 received_ = 0; // bytes the drive said it holds
  bool running_ = false;
  bool reopened_ = false;  // an expired session is opened again once per start()
};

// Every file the drive shows this application, newest first; empty on any failure.
void listDriveFiles(const QString& accessToken, const QObject* context, std::function<void(QList<DriveFile>)> done);
// The backups among them (isDriveBackupName).
void listDriveBackups(const QString& accessToken, const QObject* context,
                      std::function<void(QList<DriveFile>)> done);
// Whether a name reads as a backup: ".zip" or ".db", naming tarvelinko, backup, complet or sauvegarde.
bool isDriveBackupName(const QString& name);

// Streams a file to `destination`: it is written as "<destination>.part" and takes
// its name only once complete. ok false when the drive refused (no file left); error
// set when the transfer itself failed (no file left either). With resume, what arrived
// before a cut stays in the part file, and the next call for the same destination asks
// the drive for the rest only: a destination named after one drive file. A file larger
// than maxBytes (by default what the destination's disk has free, less a margin) is
// stopped there, or refused from its announced size, with a French message, and its
// part file removed.
void downloadDriveFileTo(const QString& accessToken, const QString& fileId, const QString& destination,
                         const QObject* context, std::function<void(bool ok, QString error)> done,
                         std::function<void(qint64 received, qint64 total)> onProgress = {},
                         qint64 maxBytes = -1, bool resume = false);

// Moves a file to nowhere (DELETE); ok when the drive accepted.
void deleteDriveFile(const QString& accessToken, const QString& fileId, const QObject* context,
                     std::function<void(bool ok)> done);
