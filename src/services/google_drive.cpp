#include "services/google_drive.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "services/service_urls.h"
#include "shared/http_client.h"
#include "shared/json.h"
#include "platform/error_text.h"

namespace {

constexpr int kDriveLookupMs = 30'000;
constexpr int kDriveListMs = 30'000;
constexpr int kDriveCheckMs = 10'000;
constexpr int kDriveUploadMs = 30 * 60'000;
constexpr int kDriveDownloadMs = 60 * 60'000;
// A backup holds every photo of every mission: far above the memory cap of answers.
constexpr qint64 kDriveDownloadMaxBytes = 1LL << 40;

const char* const kDriveFolderMime = "application/vnd.google-apps.folder";

HttpClient::Headers driveBearer(const QString& token) {
  return {{"Authorization", "Bearer " + token.toUtf8()}};
}

// A drive URL with its query values percent-encoded, in the given order.
QUrl driveUrl(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query) {
  QStringList items;
  for (const auto& [k, v] : query) items << k + "=" + QString::fromLatin1(QUrl::toPercentEncoding(v));
  QUrl url(base + path);
  if (!items.isEmpty()) url.setQuery(items.join('&'), QUrl::StrictMode);
  return url;
}

QString driveFolderQuery() {
  return QStringLiteral("name='%1' and mimeType='%2' and trashed=false").arg(kDriveFolderName, kDriveFolderMime);
}

// The application folder's id: found by name, else created; empty when neither worked.
void driveFolderId(const QString& token, const QObject* context, std::function<void(QString)> done) {
  const QUrl find = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files",
                             {{"q", driveFolderQuery()}, {"fields", "files(id)"}});
  HttpClient::shared().get(
      find, kDriveLookupMs, context,
      [token, context, done](const HttpResponse& r) {
        if (r.status == 200) {
          const Json j = json::tryParse(r.body);
          if (j.is_object() && j.contains("files") && j["files"].is_array() && !j["files"].empty()) {
            const QString id = json::getString(j["files"][0], "id");
            if (!id.isEmpty()) return done(id);
          }
        }
        Json meta = Json::object();
        meta["name"] = kDriveFolderName;
        meta["mimeType"] = kDriveFolderMime;
        HttpClient::shared().post(
            QUrl(ServiceUrls::googleDrive() + "/drive/v3/files"), json::dumpStd(meta).c_str(),
            "application/json", kDriveLookupMs, context,
            [done](const HttpResponse& created) {
              done(created.ok() ? json::getString(json::tryParse(created.body), "id") : QString());
            },
            driveBearer(token));
      },
      driveBearer(token));
}

}  // namespace

namespace {

// The multipart text before the file's bytes; the closing part follows them.
QByteArray driveMultipartHead(const QString& fileName, const QString& folderId) {
  Json meta = Json::object();
  meta["name"] = json::str(fileName);
  meta["parents"] = Json::array({json::str(folderId)});
  QByteArray head;
  head += "--";
  head += kDriveBoundary;
  head += "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
  head += QByteArray::fromStdString(json::dumpStd(meta));
  head += "\r\n--";
  head += kDriveBoundary;
  head += "\r\nContent-Type: application/zip\r\n\r\n";
  return head;
}

QByteArray driveMultipartTail() { return QByteArray("\r\n--") + kDriveBoundary + "--"; }

// The multipart body of an upload with the file read in place: head, file, tail, each
// read only when the network asks for it.
class MultipartFileBody : public QIODevice {
 public:
  MultipartFileBody(QByteArray head, const QString& filePath, QByteArray tail)
      : head_(std::move(head)), file_(filePath), tail_(std::move(tail)) {}
  bool openAll() {
    if (!file_.open(QIODevice::ReadOnly)) return false;
    fileSize_ = file_.size();
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  QString fileError() const { return fileErrorText(file_); }
  bool isSequential() const override { return false; }
  qint64 size() const override { return head_.size() + fileSize_ + tail_.size(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 at = pos();
    qint64 done = 0;
    while (done < maxSize && at < size()) {
      qint64 n = 0;
      if (at < head_.size()) {
        n = std::min(maxSize - done, head_.size() - at);
        std::memcpy(data + done, head_.constData() + at, size_t(n));
      } else if (at < head_.size() + fileSize_) {
        if (!file_.seek(at - head_.size())) return done > 0 ? done : -1;
        n = file_.read(data + done, std::min(maxSize - done, head_.size() + fileSize_ - at));
        if (n <= 0) return done > 0 ? done : -1;
      } else {
        const qint64 offset = at - head_.size() - fileSize_;
        n = std::min(maxSize - done, tail_.size() - offset);
        std::memcpy(data + done, tail_.constData() + offset, size_t(n));
      }
      done += n;
      at += n;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray head_;
  QFile file_;
  qint64 fileSize_ = 0;
  QByteArray tail_;
};

void answerUpload(const HttpResponse& r, const std::function<void(std::optional<QString> id, QString error)>& done) {
  if (r.status == 0) return done(std::nullopt, r.error);
  if (r.status >= 300) return done(std::nullopt, QStringLiteral("Upload Drive échoué (HTTP %1)").arg(r.status));
  const QString id = json::getString(json::tryParse(r.body), "id");
  if (id.isEmpty()) return done(std::nullopt, QStringLiteral("Réponse de Google Drive illisible"));
  done(id, {});
}

}  // namespace

QByteArray driveMultipartBody(const QString& fileName, const QString& folderId, const QByteArray& content) {
  return driveMultipartHead(fileName, folderId) + content + driveMultipartTail();
}

void uploadToDrive(const QString& accessToken, const QString& fileName, const QByteArray& content,
                   const QObject* context,
                   std::function<void(std::optional<QString> id, QString error)> done) {
  driveFolderId(accessToken, context, [=](const QString& folderId) {
    if (folderId.isEmpty())
      return done(std::nullopt, QStringLiteral("Dossier %1 introuvable sur Google Drive").arg(kDriveFolderName));
    const QUrl url = driveUrl(ServiceUrls::googleDriveUpload(), "/upload/drive/v3/files", {{"uploadType", "multipart"}});
    HttpClient::shared().post(
        url, driveMultipartBody(fileName, folderId, content),
        QByteArray("multipart/related; boundary=") + kDriveBoundary, kDriveUploadMs, context,
        [done](const HttpResponse& r) { answerUpload(r, done); }, driveBearer(accessToken));
  });
}

void uploadFileToDrive(const QString& accessToken, const QString& filePath, const QString& fileName,
                       const QObject* context, std::function<void(std::optional<QString> id, QString error)> done) {
  driveFolderId(accessToken, context, [=](const QString& folderId) {
    if (folderId.isEmpty())
      return done(std::nullopt, QStringLiteral("Dossier %1 introuvable sur Google Drive").arg(kDriveFolderName));
    auto body = std::make_shared<MultipartFileBody>(driveMultipartHead(fileName, folderId), filePath,
                                                    driveMultipartTail());
    if (!body->openAll()) return done(std::nullopt, QStringLiteral("Lecture impossible : ") + body->fileError());
    const QUrl url = driveUrl(ServiceUrls::googleDriveUpload(), "/upload/drive/v3/files", {{"uploadType", "multipart"}});
    HttpClient::shared().sendDevice(
        "POST", url, body, QByteArray("multipart/related; boundary=") + kDriveBoundary, kDriveUploadMs, context,
        [done](const HttpResponse& r) { answerUpload(r, done); }, driveBearer(accessToken));
  });
}

bool isDriveBackupName(const QString& name) {
  const QString lower = name.toLower();
  if (!lower.endsWith(".zip") && !lower.endsWith(".db")) return false;
  for (const char* word : {"tarvelinko", "backup", "complet", "sauvegarde"})
    if (lower.contains(QLatin1String(word))) return true;
  return false;
}

void listDriveBackups(const QString& accessToken, const QObject* context,
                      std::function<void(QList<DriveFile>)> done) {
  listDriveFiles(accessToken, context, [done](QList<DriveFile> files) {
    QList<DriveFile> backups;
    for (const DriveFile& f : files)
      if (isDriveBackupName(f.name)) backups << f;
    done(backups);
  });
}

void listDriveFiles(const QString& accessToken, const QObject* context, std::function<void(QList<DriveFile>)> done) {
  const QUrl url = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files",
                            {{"q", "trashed=false"},
                             {"fields", "files(id,name,size,createdTime)"},
                             {"orderBy", "createdTime desc"},
                             {"pageSize", "1000"}});
  HttpClient::shared().get(
      url, kDriveListMs, context,
      [done](const HttpResponse& r) {
        QList<DriveFile> files;
        const Json j = r.status == 200 ? json::tryParse(r.body) : Json();
        if (j.is_object() && j.contains("files") && j["files"].is_array()) {
          for (const Json& f : j["files"]) {
            DriveFile file{json::getString(f, "id"), json::getString(f, "name"), json::getString(f, "size"),
                           json::getString(f, "createdTime")};
            files << file;
          }
        }
        done(files);
      },
      driveBearer(accessToken));
}

void downloadDriveFileTo(const QString& accessToken, const QString& fileId, const QString& destination,
                         const QObject* context, std::function<void(bool ok, QString error)> done,
                         std::function<void(qint64 received, qint64 total)> onProgress) {
  QDir().mkpath(QFileInfo(destination).absolutePath());
  const QString part = destination + ".part";
  const QUrl url = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files/" + QUrl::toPercentEncoding(fileId),
                            {{"alt", "media"}, {"supportsAllDrives", "true"}});
  HttpClient::shared().download(
      url, part, kDriveDownloadMaxBytes, kDriveDownloadMs, context,
      [done, part, destination](const HttpResponse& r) {
        if (r.status == 0) return done(false, r.error);
        if (r.status != 200) {
          QFile::remove(part);
          return done(false, {});
        }
        QFile::remove(destination);
        if (!QFile::rename(part, destination)) {
          QFile::remove(part);
          return done(false, QStringLiteral("Écriture impossible : %1").arg(destination));
        }
        done(true, {});
      },
      driveBearer(accessToken), std::move(onProgress));
}

void deleteDriveFile(const QString& accessToken, const QString& fileId, const QObject* context,
                     std::function<void(bool ok)> done) {
  const QUrl url(ServiceUrls::googleDrive() + "/drive/v3/files/" + QUrl::toPercentEncoding(fileId));
  HttpClient::shared().send(
      "DELETE", url, {}, kDriveLookupMs, context, [done](const HttpResponse& r) { done(r.ok()); },
      driveBearer(accessToken));
}

namespace {

DriveConnectionCheck& driveCheckOverride() {
  static DriveConnectionCheck impl;
  return impl;
}

}  // namespace

void checkGoogleDriveConnection(const QString& accessToken, const QObject* context, DriveCheckCallback done) {
  if (driveCheckOverride()) return driveCheckOverride()(accessToken, context, std::move(done));
  const QUrl url = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files", {{"q", driveFolderQuery()}, {"pageSize", "1"}});
  HttpClient::shared().get(
      url, kDriveCheckMs, context,
      [done](const HttpResponse& r) {
        if (r.status == 0) return done(DriveCheck{false, std::nullopt, std::nullopt});
        if (r.status == 200) return done(DriveCheck{true, 200, std::nullopt});
        std::optional<QString> message;
        const Json j = json::tryParse(r.body);
        if (j.is_object() && j.contains("error") && j["error"].is_object()) {
          const QString text = json::getString(j["error"], "message");
          if (!text.isEmpty()) message = text;
        }
        done(DriveCheck{false, r.status, message});
      },
      driveBearer(accessToken));
}

void setDriveConnectionCheck(DriveConnectionCheck check) { driveCheckOverride() = std::move(check); }
