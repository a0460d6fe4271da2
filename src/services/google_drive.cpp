/*
 * Talks to the Google Drive REST API: finds or creates the application's folder, uploads archives,
 * lists, downloads and deletes files, and tests the connection. Requests are asynchronous and
 * answer through callbacks tied to a context object. DriveUpload is the stateful part: start()
 * resumes a kept session by asking what the drive holds, or finds the folder and then sends a
 * small file whole or opens a resumable session. From there onAnswer and sendChunk alternate until
 * a file id or an error ends the run. Downloads go to a ".part" file that takes its final name
 * once complete.
 */
#include "services/google_drive.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include "platform/background_pool.h"
#include "services/service_urls.h"
#include "shared/documents_paths.h"
#include "shared/http_client.h"
#include "shared/json.h"
#include "platform/error_text.h"

namespace {

constexpr int kDriveLookupMs = 30'000;
constexpr int kDriveListMs = 30'000;
constexpr int kDriveCheckMs = 10'000;
constexpr int kDriveUploadMs = 30 * 60'000;
// Waiting for a download's answer, then between two of its chunks.
constexpr int kDriveDownloadIdleMs = 10 * 60'000;
// A backup holds every photo of every mission: far above the memory cap of answers.
constexpr qint64 kDriveDownloadMaxBytes = 1LL << 40;
// A download never takes the last of its disk: this much is left to everything else.
constexpr qint64 kDriveDownloadFreeMargin = 64LL << 20;

// What a download into that folder may write.
qint64 downloadRoom(const QString& folder) {
  const QStorageInfo disk(folder);
  // A disk that cannot be examined counts as unknown, not as full, and the general maximum
  // applies.
  const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
  if (free < 0) return kDriveDownloadMaxBytes;
  // With 100 MiB free, 36 MiB may be written; with 50 MiB free the result is 0 rather than a
  // negative number, which downloadOnce would read as "no limit given".
  return std::clamp<qint64>(free - kDriveDownloadFreeMargin, 0, kDriveDownloadMaxBytes);
}

// Drive stores a folder as a file of this type, so the same text serves to search for one and to
// create one.
const char* const kDriveFolderMime = "application/vnd.google-apps.folder";

HttpClient::Headers driveBearer(const QString& token) {
  return {{"Authorization", "Bearer " + token.toUtf8()}};
}

// A drive URL with its query values percent-encoded, in the given order.
QUrl driveUrl(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query) {
  QStringList items;
  // Values are encoded in full, so "trashed=false" travels as trashed%3Dfalse and its "=" cannot
  // be taken for a separator. Keys go in as they are and must need no encoding.
  for (const auto& [k, v] : query) items << k + "=" + QString::fromLatin1(QUrl::toPercentEncoding(v));
  QUrl url(base + path);
  // Strict mode keeps the percent codes as written above instead of interpreting the text again.
  if (!items.isEmpty()) url.setQuery(items.join('&'), QUrl::StrictMode);
  return url;
}

// A trashed folder still answers to its name, so it is excluded; files put into it would stay out
// of sight. The folder name stands between single quotes and must not contain one.
QString driveFolderQuery() {
  return QStringLiteral("name='%1' and mimeType='%2' and trashed=false").arg(kDriveFolderName, kDriveFolderMime);
}

// The application folder's id: found by name, else created; empty when neither worked.
// The drive's folder of the application, made when the drive has none; an empty id with
// the cause in French when the drive cannot be reached or refuses.
void driveFolderId(const QString& token, const QObject* context, std::function<void(QString id, QString error)> done) {
  const QUrl find = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files",
                             {{"q", driveFolderQuery()}, {"fields", "files(id)"}});
  // Status 0 means that no HTTP answer came, so the network error is shown in place of a code.
  const auto failure = [](const HttpResponse& r, const QString& step) {
    if (r.status == 0) return QStringLiteral("Google Drive injoignable : %1").arg(r.error);
    return QStringLiteral("%1 (HTTP %2)").arg(step).arg(r.status);
  };
  HttpClient::shared().get(
      find, kDriveLookupMs, context,
      [token, context, done, failure](const HttpResponse& r) {
        // A folder is made only when the drive answered that there is none.
        if (!r.ok()) return done({}, failure(r, QStringLiteral("Recherche du dossier %1 sur Google Drive refusée").arg(kDriveFolderName)));
        const Json j = json::tryParse(r.body);
        if (j.is_object() && j.contains("files") && j["files"].is_array() && !j["files"].empty()) {
          // When several folders bear the name, the first in the answer is used.
          const QString id = json::getString(j["files"][0], "id");
          if (!id.isEmpty()) return done(id, {});
        }
        // With no parents given, Drive puts the new folder at the root of the user's drive.
        Json meta = Json::object();
        meta["name"] = kDriveFolderName;
        meta["mimeType"] = kDriveFolderMime;
        HttpClient::shared().post(
            QUrl(ServiceUrls::googleDrive() + "/drive/v3/files"), json::dumpStd(meta).c_str(),
            "application/json", kDriveLookupMs, context,
            [done, failure](const HttpResponse& created) {
              // A success without a readable id is a failure too: an upload needs the id to name
              // its parent.
              const QString id = created.ok() ? json::getString(json::tryParse(created.body), "id") : QString();
              if (!id.isEmpty()) return done(id, {});
              done({}, created.ok() ? QStringLiteral("Réponse de Google Drive illisible")
                                    : failure(created, QStringLiteral("Dossier %1 impossible à créer sur Google Drive")
                                                           .arg(kDriveFolderName)));
            },
            driveBearer(token));
      },
      driveBearer(token));
}

}  // namespace

namespace {

// The multipart text before the file's bytes; the closing part follows them.
QByteArray driveMultipartHead(const QString& fileName, const QString& folderId) {
  // Drive's multipart form wants the JSON metadata first and the content second. The blank line
  // ends the headers of a part, and kDriveBoundary must be the boundary the request's Content-Type
  // announces.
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

// The leading line break belongs to the boundary, not to the archive; the last "--" marks the end
// of the whole body.
QByteArray driveMultipartTail() { return QByteArray("\r\n--") + kDriveBoundary + "--"; }

// A request's body: before, then length bytes of the archive from offset, then after; or
// why the archive could not be read. Built on the background threads, in one allocation.
struct UploadBody {
  QByteArray bytes;
  QString error;
};

// Fills the body in place: before, a gap of length bytes, then after. With 200, 1000 and 50 bytes
// it reserves 1250, reads the archive into positions 200 to 1199 and appends the rest without
// growing again. It works on its arguments alone, so it can run away from the object that asked.
UploadBody readUploadBody(const QString& path, qint64 offset, qint64 length, const QByteArray& before,
                          const QByteArray& after) {
  UploadBody body;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
    body.error = QStringLiteral("Lecture impossible : ") + fileErrorText(file);
    return body;
  }
  body.bytes.reserve(before.size() + length + after.size());
  body.bytes += before;
  body.bytes.resize(before.size() + length);
  qint64 done = 0;
  // One read may return fewer bytes than asked, so it goes on until the gap is full; 0 is the end
  // of the file and -1 an error.
  while (done < length) {
    const qint64 n = file.read(body.bytes.data() + before.size() + done, length - done);
    if (n <= 0) break;
    done += n;
  }
  if (done < length) {
    // An archive cut short under the upload would reach the drive as if whole.
    body.error = file.error() != QFileDevice::NoError
                     ? QStringLiteral("Lecture impossible : ") + fileErrorText(file)
                     : QStringLiteral("Lecture impossible : %1 a changé pendant l'envoi").arg(path);
    // Drops the partial bytes, so an error never comes with a body that could be sent.
    body.bytes.clear();
    return body;
  }
  body.bytes += after;
  return body;
}

// The buffer keeps its own reference to the bytes, so the caller's array may go while the request
// still holds the device.
std::shared_ptr<QIODevice> bodyDevice(const QByteArray& bytes) {
  auto device = std::make_shared<QBuffer>();
  device->setData(bytes);
  device->open(QIODevice::ReadOnly);
  return device;
}

qint64 modifiedMs(const QFileInfo& info) { return info.lastModified().toMSecsSinceEpoch(); }

// The bearer token goes to the upload service alone, never to an address an answer or a
// record names.
bool isUploadSession(const QUrl& session) {
  const QUrl base(ServiceUrls::googleDriveUpload());
  // The path is left free, since it differs from one session to the next. Ports are compared as
  // written: an explicit :443 does not match a base without a port, for which QUrl gives -1.
  return session.isValid() && session.scheme() == base.scheme() && session.host() == base.host() &&
         session.port() == base.port();
}

void answerUpload(const HttpResponse& r, const std::function<void(std::optional<QString> id, QString error)>& done) {
  if (r.status == 0) return done(std::nullopt, r.error);
  if (r.status >= 300) return done(std::nullopt, QStringLiteral("Upload Drive échoué (HTTP %1)").arg(r.status));
  const QString id = json::getString(json::tryParse(r.body), "id");
  if (id.isEmpty()) return done(std::nullopt, QStringLiteral("Réponse de Google Drive illisible"));
  done(id, {});
}

}  // namespace

// Uses the same head and tail as DriveUpload::sendWhole, so both ways of sending a whole file
// produce the same layout.
QByteArray driveMultipartBody(const QString& fileName, const QString& folderId, const QByteArray& content) {
  return driveMultipartHead(fileName, folderId) + content + driveMultipartTail();
}

// The content is held in memory until the folder is known, then goes out in a single request,
// without the busy retries or the resuming that DriveUpload offers.
void uploadToDrive(const QString& accessToken, const QString& fileName, const QByteArray& content,
                   const QObject* context,
                   std::function<void(std::optional<QString> id, QString error)> done) {
  driveFolderId(accessToken, context, [=](const QString& folderId, const QString& error) {
    if (folderId.isEmpty()) return done(std::nullopt, error);
    const QUrl url = driveUrl(ServiceUrls::googleDriveUpload(), "/upload/drive/v3/files", {{"uploadType", "multipart"}});
    HttpClient::shared().post(
        url, driveMultipartBody(fileName, folderId, content),
        QByteArray("multipart/related; boundary=") + kDriveBoundary, kDriveUploadMs, context,
        [done](const HttpResponse& r) { answerUpload(r, done); }, driveBearer(accessToken));
  });
}

void uploadFileToDrive(const QString& accessToken, const QString& filePath, const QString& fileName,
                       const QObject* context, std::function<void(std::optional<QString> id, QString error)> done) {
  // The upload has no parent. It is freed when it finishes or fails, or together with the context,
  // which must therefore not be null.
  auto* upload = new DriveUpload(filePath, fileName);
  QObject::connect(context, &QObject::destroyed, upload, &QObject::deleteLater);
  QObject::connect(upload, &DriveUpload::finished, context, [upload, done](const QString& id) {
    // Deferred, because the signal is emitted from inside one of the upload's own methods, which
    // still has to return.
    upload->deleteLater();
    done(id, {});
  });
  QObject::connect(upload, &DriveUpload::failed, context, [upload, done](const QString& error) {
    upload->deleteLater();
    done(std::nullopt, error);
  });
  // Started after the connections: a missing file makes start() emit failed() before it returns.
  upload->start(accessToken);
}

// ---- DriveUpload ----

QString driveUploadRecordText(const DriveUploadRecord& record) {
  Json j = Json::object();
  j["archive"] = json::str(record.archive);
  j["name"] = json::str(record.name);
  j["size"] = record.size;
  j["modified"] = record.modifiedMs;
  j["session"] = json::str(record.session);
  return json::dump(j);
}

// Reads back what driveUploadRecordText writes. An empty session is accepted and means that the
// upload starts afresh; a missing archive, name, size or time makes the record unusable.
std::optional<DriveUploadRecord> driveUploadRecordFrom(const QString& text) {
  const Json j = json::tryParse(text);
  if (!j.is_object()) return std::nullopt;
  // Takes JSON integers alone: the text "12" and the number 12.0 both count as missing.
  const auto number = [&j](const char* key) -> std::optional<qint64> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
  };
  const std::optional<qint64> size = number("size"), modified = number("modified");
  DriveUploadRecord record{json::getString(j, "archive"), json::getString(j, "name"), size.value_or(-1),
                           modified.value_or(0), json::getString(j, "session")};
  if (!size || !modified || record.archive.isEmpty() || record.name.isEmpty()) return std::nullopt;
  return record;
}

// Gives an upload only when the recorded path still leads to a regular file, not a link, with the
// same size and modification time. A caller must expect null after the archive was moved,
// rewritten or deleted.
std::unique_ptr<DriveUpload> DriveUpload::fromRecord(const DriveUploadRecord& record, Limits limits) {
  const QString path = DocumentsPaths::resolveOrEmpty(record.archive);
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isFile() || info.isSymLink() || info.size() != record.size ||
      modifiedMs(info) != record.modifiedMs)
    return nullptr;
  auto upload = std::make_unique<DriveUpload>(path, record.name, std::move(limits));
  const QUrl session(record.session);
  // A session address outside the upload service is left out, but the upload itself is still made
  // and will open a new session.
  if (!record.session.isEmpty() && isUploadSession(session)) {
    upload->session_ = session;
    upload->sessionSize_ = record.size;
    upload->sessionModifiedMs_ = record.modifiedMs;
  }
  return upload;
}

DriveUploadRecord DriveUpload::record() const {
  const QFileInfo info(filePath_);
  // With a session, the size and time are those noted when it opened, not the file's present ones.
  // A later change of the file then makes fromRecord refuse the record instead of joining two
  // different archives.
  if (!session_.isEmpty())
    return {DocumentsPaths::relativeOf(filePath_), fileName_, sessionSize_, sessionModifiedMs_,
            session_.toString(QUrl::FullyEncoded)};
  return {DocumentsPaths::relativeOf(filePath_), fileName_, info.size(), modifiedMs(info), {}};
}

DriveUpload::DriveUpload(QString filePath, QString fileName, Limits limits, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), fileName_(std::move(fileName)), limits_(limits) {}

// 600000 ms reads "10 min", 90000 ms reads "90 s" because it is not a whole number of minutes, and
// 500 ms is raised to "1 s".
QString DriveUpload::idleError() const {
  const int seconds = limits_.idleMs / 1000;
  const QString span = seconds >= 60 && seconds % 60 == 0 ? QStringLiteral("%1 min").arg(seconds / 60)
                                                          : QStringLiteral("%1 s").arg(std::max(seconds, 1));
  return QStringLiteral("Envoi vers Google Drive interrompu : plus rien n'a été transmis pendant %1.").arg(span);
}

// Cleared before the signal, so a slot may call start() again. The session is kept, which lets
// that call resume where the drive stopped.
void DriveUpload::fail(const QString& error) {
  running_ = false;
  Q_EMIT failed(error);
}

void DriveUpload::start(const QString& accessToken) {
  // A call during a run is ignored, its token included.
  if (running_) return;
  running_ = true;
  // Both allowances, one reopened session and the busy retries, are counted afresh for this run.
  reopened_ = false;
  busyTries_ = 0;
  token_ = accessToken;
  const QFileInfo info(filePath_);
  if (!info.isFile()) return fail(QStringLiteral("Lecture impossible : %1 introuvable").arg(filePath_));
  total_ = info.size();
  // The drive's session holds the start of the bytes it began with, and of no others.
  if (!session_.isEmpty() && (total_ != sessionSize_ || modifiedMs(info) != sessionModifiedMs_)) session_.clear();
  // The drive is asked first, since received_ may lag behind what it stored before the
  // interruption.
  if (!session_.isEmpty()) return askReceived();
  driveFolderId(token_, this, [this](const QString& folderId, const QString& error) {
    if (folderId.isEmpty()) return fail(error);
    // A file of exactly resumableFrom bytes already takes the session route.
    if (total_ < limits_.resumableFrom) return sendWhole(folderId);
    openSession(folderId);
  });
}

// True means that the answer has been dealt with and again will run later, so the caller must stop
// there. Statuses other than 503, or a spent allowance, are left to the caller.
bool DriveUpload::retryBusy(const HttpResponse& r, std::function<void()> again) {
  if (r.status != 503 || busyTries_ >= limits_.busyRetries) return false;
  // The pause doubles with each try: from 1000 ms it goes 1000, 2000, 4000. The shift is capped at
  // 16 so that a large retry count cannot push it out of range.
  const int ms = limits_.firstBusyPauseMs << std::min(busyTries_, 16);
  ++busyTries_;
  // limits_.pause takes the timer's place when set. Both receive this object, so with the timer a
  // deleted upload is not called back.
  if (limits_.pause)
    limits_.pause(ms, this, std::move(again));
  else
    QTimer::singleShot(ms, this, std::move(again));
  return true;
}

// Reads on the background pool and calls send back on the upload's thread, or fails with the read
// error. The watcher is a child of the upload and goes with it, and the worker receives copies, so
// it never touches this object.
void DriveUpload::readThen(qint64 offset, qint64 length, const QByteArray& before, const QByteArray& after,
                           std::function<void(const QByteArray& body)> send) {
  auto* watcher = new QFutureWatcher<UploadBody>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, send = std::move(send)] {
    watcher->deleteLater();
    const UploadBody body = watcher->result();
    if (!body.error.isEmpty()) return fail(body.error);
    send(body.bytes);
  });
  watcher->setFuture(QtConcurrent::run(backgroundPool(), readUploadBody, filePath_, offset, length, before, after));
}

void DriveUpload::sendWhole(const QString& folderId) {
  const QByteArray head = driveMultipartHead(fileName_, folderId);
  // The head's size is kept for the progress figures, because the bytes sent include the multipart
  // text.
  readThen(0, total_, head, driveMultipartTail(), [this, folderId, headSize = head.size()](const QByteArray& body) {
    const QUrl url =
        driveUrl(ServiceUrls::googleDriveUpload(), "/upload/drive/v3/files", {{"uploadType", "multipart"}});
    HttpClient::shared().sendDevice(
        "POST", url, bodyDevice(body), QByteArray("multipart/related; boundary=") + kDriveBoundary, limits_.idleMs,
        this,
        [this, folderId](const HttpResponse& r) {
          // There is no session here, so a busy answer means sending the whole file again, read
          // anew from the disk. This call does the retrying, as onAnswer retries only when a
          // session exists.
          if (!retryBusy(r, [this, folderId] { sendWhole(folderId); })) onAnswer(r);
        },
        driveBearer(token_), HttpClient::kDefaultMaxBytes, HttpClient::Limit::idle,
        [this, headSize](qint64 sent, qint64) {
          // With a 300-byte head and a 1000-byte file, 200 bytes sent show as 0, 800 as 500, and
          // the closing part cannot push the figure above 1000.
          Q_EMIT progress(std::clamp(sent - headSize, qint64(0), total_), total_);
        });
  });
}

// Sends the metadata alone and announces the archive's type and size in headers. Drive answers
// with the session's address in Location, and the chunks then go to that address.
void DriveUpload::openSession(const QString& folderId) {
  Json meta = Json::object();
  meta["name"] = json::str(fileName_);
  meta["parents"] = Json::array({json::str(folderId)});
  HttpClient::Headers headers = driveBearer(token_);
  headers.append({QByteArray("X-Upload-Content-Type"), QByteArray("application/zip")});
  headers.append({QByteArray("X-Upload-Content-Length"), QByteArray::number(total_)});
  const QUrl url = driveUrl(ServiceUrls::googleDriveUpload(), "/upload/drive/v3/files", {{"uploadType", "resumable"}});
  HttpClient::shared().post(
      url, QByteArray::fromStdString(json::dumpStd(meta)), "application/json; charset=UTF-8", kDriveLookupMs, this,
      [this, folderId](const HttpResponse& r) {
        if (retryBusy(r, [this, folderId] { openSession(folderId); })) return;
        if (r.status == 0) return fail(r.timedOut ? idleError() : r.error);
        if (r.status >= 300) return fail(QStringLiteral("Upload Drive échoué (HTTP %1)").arg(r.status));
        // Resolving against the service's address lets a relative Location work as well as a full
        // one.
        const QUrl session = QUrl(ServiceUrls::googleDriveUpload()).resolved(QUrl::fromEncoded(r.header("Location")));
        if (!isUploadSession(session)) return fail(QStringLiteral("Réponse de Google Drive illisible"));
        // The size and time are stored with the address so that start() and record() can tell
        // whether the file is still the one this session began with.
        session_ = session;
        sessionSize_ = total_;
        sessionModifiedMs_ = modifiedMs(QFileInfo(filePath_));
        received_ = 0;
        // Emitted before the first chunk, when record() already includes the session, so a
        // listener can save it in time for an early interruption.
        Q_EMIT sessionOpened();
        sendChunk();
      },
      headers);
}

void DriveUpload::askReceived() {
  HttpClient::Headers headers = driveBearer(token_);
  headers.append({QByteArray("Content-Range"), "bytes */" + QByteArray::number(total_)});
  headers.append({QByteArray("Content-Length"), QByteArray("0")});
  HttpClient::shared().send("PUT", session_, {}, limits_.idleMs, this, [this](const HttpResponse& r) { onAnswer(r); },
                            headers);
}

void DriveUpload::sendChunk() {
  const qint64 from = received_;
  // The last chunk is whatever remains. Drive expects the others to be multiples of 256 KiB, which
  // chunkBytes has to respect.
  const qint64 length = std::min(limits_.chunkBytes, total_ - from);
  readThen(from, length, {}, {}, [this, from, length](const QByteArray& chunk) {
    HttpClient::Headers headers = driveBearer(token_);
    // The end is inclusive: 2500 bytes in chunks of 1000 go as 0-999, 1000-1999 and 2000-2499,
    // each followed by /2500. received_ does not move here; onAnswer sets it from what the drive
    // confirms.
    headers.append({QByteArray("Content-Range"),
                    QStringLiteral("bytes %1-%2/%3").arg(from).arg(from + length - 1).arg(total_).toLatin1()});
    HttpClient::shared().sendDevice(
        "PUT", session_, bodyDevice(chunk), "application/zip", limits_.idleMs, this,
        [this](const HttpResponse& r) { onAnswer(r); }, headers, HttpClient::kDefaultMaxBytes, HttpClient::Limit::idle,
        [this, from](qint64 sent, qint64) { Q_EMIT progress(std::min(from + sent, total_), total_); });
  });
}

// Common end of the whole-file request, the status question and the chunks. It finishes, sends the
// next chunk, reopens a lost session or fails; the tests on session_ keep the session cases away
// from a whole-file answer.
void DriveUpload::onAnswer(const HttpResponse& r) {
  // What the drive holds after a busy answer is asked before anything is sent again.
  if (!session_.isEmpty() && retryBusy(r, [this] { askReceived(); })) return;
  if (r.status == 0) return fail(r.timedOut ? idleError() : r.error);
  if (r.status == 200 || r.status == 201) {
    const QString id = json::getString(json::tryParse(r.body), "id");
    if (id.isEmpty()) return fail(QStringLiteral("Réponse de Google Drive illisible"));
    // The state is reset before the signals, so a slot may start again, and record() no longer
    // offers a session that is used up.
    running_ = false;
    session_.clear();
    Q_EMIT progress(total_, total_);
    Q_EMIT finished(id);
    return;
  }
  if (r.status == 308 && !session_.isEmpty()) {
    // "Range: bytes=0-<last>" names what the drive holds; none means nothing yet.
    const QByteArray range = r.header("Range");
    qint64 held = 0;
    if (range.startsWith("bytes=0-")) {
      bool ok = false;
      // "bytes=0-999" gives 999 after the eight leading characters, hence 1000 bytes held and the
      // next chunk starting at offset 1000.
      held = range.mid(8).toLongLong(&ok) + 1;
      if (!ok || held > total_) return fail(QStringLiteral("Réponse de Google Drive illisible"));
    }
    received_ = held;
    busyTries_ = 0;
    Q_EMIT progress(received_, total_);
    // 308 says the upload is unfinished, so one that reports the full length contradicts itself;
    // going on would ask for an empty chunk.
    if (received_ >= total_) return fail(QStringLiteral("Réponse de Google Drive illisible"));
    return sendChunk();
  }
  if ((r.status == 404 || r.status == 410) && !session_.isEmpty() && !reopened_) {
    // The drive forgot the session (a week old, or cancelled): the file goes again whole.
    reopened_ = true;
    session_.clear();
    received_ = 0;
    // The folder is looked up here because a run resumed from a kept session never needed its id.
    // With reopened_ set, a second lost session in the same run ends in the failure below.
    return driveFolderId(token_, this, [this](const QString& folderId, const QString& error) {
      if (folderId.isEmpty()) return fail(error);
      openSession(folderId);
    });
  }
  fail(QStringLiteral("Upload Drive échoué (HTTP %1)").arg(r.status));
}

// Needs both the extension and one of the words, in any case: "Sauvegarde_mars.ZIP" passes,
// "photos.zip" and "backup.txt" do not.
bool isDriveBackupName(const QString& name) {
  const QString lower = name.toLower();
  if (!lower.endsWith(".zip") && !lower.endsWith(".db")) return false;
  for (const char* word : {"tarvelinko", "backup", "complet", "sauvegarde"})
    if (lower.contains(QLatin1String(word))) return true;
  return false;
}

void listDriveBackups(const QString& accessToken, const QObject* context,
                      std::function<void(QList<DriveFile>)> done) {
  // Filters the full listing on this side, which keeps its order, newest first.
  listDriveFiles(accessToken, context, [done](QList<DriveFile> files) {
    QList<DriveFile> backups;
    for (const DriveFile& f : files)
      if (isDriveBackupName(f.name)) backups << f;
    done(backups);
  });
}

void listDriveFiles(const QString& accessToken, const QObject* context, std::function<void(QList<DriveFile>)> done) {
  // Asks for a single page of up to 1000 files from the whole drive, not just the application's
  // folder. Newest first means that the oldest files are the ones left out beyond that number.
  const QUrl url = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files",
                            {{"q", "trashed=false"},
                             {"fields", "files(id,name,size,createdTime)"},
                             {"orderBy", "createdTime desc"},
                             {"pageSize", "1000"}});
  HttpClient::shared().get(
      url, kDriveListMs, context,
      [done](const HttpResponse& r) {
        QList<DriveFile> files;
        // A refusal or a lost connection gives the same empty list as an empty drive; done is
        // called either way.
        const Json j = r.status == 200 ? json::tryParse(r.body) : Json();
        if (j.is_object() && j.contains("files") && j["files"].is_array()) {
          for (const Json& f : j["files"]) {
            // Drive sends the size as a decimal string, and it is kept as text.
            DriveFile file{json::getString(f, "id"), json::getString(f, "name"), json::getString(f, "size"),
                           json::getString(f, "createdTime")};
            files << file;
          }
        }
        done(files);
      },
      driveBearer(accessToken));
}

namespace {

void downloadOnce(const QString& accessToken, const QString& fileId, const QString& destination,
                  const QObject* context, std::function<void(bool ok, QString error)> done,
                  std::function<void(qint64 received, qint64 total)> onProgress, qint64 maxBytes, bool resume,
                  bool fromStart) {
  const QString folder = QFileInfo(destination).absolutePath();
  QDir().mkpath(folder);
  // Placed beside the destination, so the final rename stays on one disk.
  const QString part = destination + ".part";
  if (fromStart) QFile::remove(part);
  // alt=media asks for the file's content; without it Drive answers with its metadata.
  const QUrl url = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files/" + QUrl::toPercentEncoding(fileId),
                            {{"alt", "media"}, {"supportsAllDrives", "true"}});
  // A negative maxBytes means that the disk decides; 0 is taken as a real limit.
  const qint64 bound = maxBytes >= 0 ? maxBytes : downloadRoom(folder);
  HttpClient::shared().resumeDownload(
      url, part, bound, kDriveDownloadIdleMs, context,
      [=](const HttpResponse& r) {
        if (r.tooLarge) {
          // Kept, it would hold the disk full.
          QFile::remove(part);
          return done(false, QStringLiteral("Téléchargement arrêté : le fichier dépasse la place libre sur le disque "
                                            "(%1 Mo).")
                                 .arg(bound / (1024 * 1024)));
        }
        // Without resume the next call starts over anyway, so the partial file has no further use.
        if (r.status == 0 && !resume) {
          QFile::remove(part);
          return done(false, r.error);
        }
        // The partial file stays on disk; a later call with resume set continues from it, as the
        // message tells the user.
        if (r.status == 0) {
          const QString cause = r.timedOut ? QStringLiteral("plus rien n'est arrivé pendant %1 min")
                                                 .arg(kDriveDownloadIdleMs / 60'000)
                                           : r.error;
          return done(false, QStringLiteral("Téléchargement de la sauvegarde interrompu après %1 Mo (%2). Relancez "
                                            "« Restaurer » sur cette sauvegarde : le téléchargement reprendra où il "
                                            "s'est arrêté.")
                                 .arg(QFileInfo(part).size() / (1024 * 1024))
                                 .arg(cause));
        }
        // What is kept is longer than the file: it cannot be the start of it.
        if (r.status == 416 && !fromStart)
          return downloadOnce(accessToken, fileId, destination, context, done, onProgress, maxBytes, resume, true);
        // 206 is the answer to a resumed download. The retry above runs with fromStart set, so a
        // second 416 ends here instead of looping. The error text is empty for these refusals:
        // callers must test ok, not the text.
        if (r.status != 200 && r.status != 206) {
          QFile::remove(part);
          return done(false, {});
        }
        // QFile::rename does not replace an existing file. The old one is removed only now, so a
        // download that fails earlier leaves it in place.
        QFile::remove(destination);
        if (!QFile::rename(part, destination)) {
          QFile::remove(part);
          return done(false, QStringLiteral("Écriture impossible : %1").arg(destination));
        }
        done(true, {});
      },
      driveBearer(accessToken), onProgress, HttpClient::Limit::idle);
}

}  // namespace

void downloadDriveFileTo(const QString& accessToken, const QString& fileId, const QString& destination,
                         const QObject* context, std::function<void(bool ok, QString error)> done,
                         std::function<void(qint64 received, qint64 total)> onProgress, qint64 maxBytes,
                         bool resume) {
  // Not resuming is the same as starting from nothing, which removes a ".part" file left by an
  // earlier call.
  downloadOnce(accessToken, fileId, destination, context, std::move(done), std::move(onProgress), maxBytes, resume,
               !resume);
}

void deleteDriveFile(const QString& accessToken, const QString& fileId, const QObject* context,
                     std::function<void(bool ok)> done) {
  // This Drive call deletes for good; the file does not pass through the trash.
  const QUrl url(ServiceUrls::googleDrive() + "/drive/v3/files/" + QUrl::toPercentEncoding(fileId));
  HttpClient::shared().send(
      "DELETE", url, {}, kDriveLookupMs, context, [done](const HttpResponse& r) { done(r.ok()); },
      driveBearer(accessToken));
}

namespace {

// One replacement check for the whole process, empty until setDriveConnectionCheck sets it; an
// empty one means the real request.
DriveConnectionCheck& driveCheckOverride() {
  static DriveConnectionCheck impl;
  return impl;
}

}  // namespace

void checkGoogleDriveConnection(const QString& accessToken, const QObject* context, DriveCheckCallback done) {
  if (driveCheckOverride()) return driveCheckOverride()(accessToken, context, std::move(done));
  // Looks for the application's folder but does not create it: a 200 with no match still counts as
  // connected, and one result is enough.
  const QUrl url = driveUrl(ServiceUrls::googleDrive(), "/drive/v3/files", {{"q", driveFolderQuery()}, {"pageSize", "1"}});
  HttpClient::shared().get(
      url, kDriveCheckMs, context,
      [done](const HttpResponse& r) {
        // No status at all tells the caller that the drive could not be reached. A refusal carries
        // its code, and Drive's own message when there is one: a 403 with error.message "x" gives
        // false, 403 and "x".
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
