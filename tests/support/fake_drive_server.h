#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>

#include "platform/platform.h"
#include "platform/preference_store.h"
#include "services/service_urls.h"
#include "support/local_http_server.h"

// A cloud drive and its token service on 127.0.0.1, as far as the application
// speaks to them: the folder lookup and creation, multipart uploads, the
// listing, media downloads, deletions and the token endpoint. Every service
// URL preference points at it while it lives.
class FakeDriveServer {
 public:
  struct File {
    QString id, name, parent, createdTime;
    QByteArray content;
    bool folder = false;
  };
  using Response = LocalHttpServer::Response;
  using Request = LocalHttpServer::Request;

  FakeDriveServer() : server([this](const Request& r) { return handle(r); }) {
    for (const char* key : {ServiceUrls::kGoogleAuthKey, ServiceUrls::kGoogleTokenKey, ServiceUrls::kGoogleDriveKey,
                            ServiceUrls::kGoogleDriveUploadKey})
      Platform::preferences().setString(key, server.baseUrl());
  }

  // Tokens the drive accepts; anything else gets 401.
  QStringList validTokens{"jeton-valide"};
  // Answers of the token endpoint, in order (the last one repeats).
  QList<Response> tokenAnswers{{200, R"({"access_token":"jeton-neuf","expires_in":3599})"}};
  std::optional<Response> uploadAnswer;    // replaces the upload's answer
  std::optional<Response> downloadAnswer;  // replaces the media answer
  QList<File> files;
  // Resumable uploads opened, by their upload_id.
  struct Session {
    QString name, parent;
    qint64 total = 0;
    QByteArray held;
  };
  QMap<QString, Session> sessions;
  qint64 chunkBytesReceived = 0;  // bytes of every chunk sent to a session
  int chunkRequests = 0;          // requests to a session, asking or sending
  // The chunk request of this number (from 1) keeps half its bytes and is never answered,
  // as when the line drops in the middle of it.
  int dropChunk = 0;
  // The session request of this number (from 1) gets this answer instead; a chunk keeps
  // half its bytes first, as when the drive fails in the middle of it.
  QMap<int, Response> sessionAnswers;
  int nextId = 1;
  int clockSeconds = 0;  // createdTime of the next file, seconds after a fixed start
  LocalHttpServer server;

  QList<Request> requestsTo(const QString& path) const {
    QList<Request> out;
    for (const auto& r : server.requests)
      if (r.url.path() == path) out << r;
    return out;
  }
  File addFile(const QString& name, const QByteArray& content, const QString& createdTime = {}) {
    File f{QString("f%1").arg(nextId++), name, {}, createdTime.isEmpty() ? stamp() : createdTime, content};
    files << f;
    return f;
  }

 private:
  QString stamp() {
    return QDateTime::fromSecsSinceEpoch(1'790'000'000 + 60 * clockSeconds++, Qt::UTC).toString(Qt::ISODate);
  }
  static QByteArray quoteJson(const QString& s) {
    QByteArray out = "\"";
    for (QChar c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += QString(c).toUtf8();
    }
    return out + "\"";
  }
  QByteArray listJson(const QList<File>& list, bool details) const {
    QByteArray out = R"({"files":[)";
    for (int i = 0; i < list.size(); ++i) {
      const File& f = list[i];
      if (i) out += ",";
      out += R"({"id":)" + quoteJson(f.id);
      if (details)
        out += R"(,"name":)" + quoteJson(f.name) + R"(,"size":")" + QByteArray::number(f.content.size()) +
               R"(","createdTime":)" + quoteJson(f.createdTime);
      out += "}";
    }
    return out + "]}";
  }

  Response resumable(const Request& r, const QUrlQuery& q) {
    if (r.method == "POST") {
      if (uploadAnswer) return *uploadAnswer;
      const int nameAt = r.body.indexOf(R"("name":")") + 8;
      const int parentAt = r.body.indexOf(R"("parents":[")") + 12;
      Session session{QString::fromUtf8(r.body.mid(nameAt, r.body.indexOf('"', nameAt) - nameAt)),
                      QString::fromUtf8(r.body.mid(parentAt, r.body.indexOf('"', parentAt) - parentAt)),
                      r.headers.value("x-upload-content-length").toLongLong(), {}};
      const QString id = QString("s%1").arg(nextId++);
      sessions.insert(id, session);
      Response created{200, {}};
      created.headers.append({"Location", (server.baseUrl() + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + id).toUtf8()});
      return created;
    }
    const QString id = q.queryItemValue("upload_id");
    if (r.method != "PUT" || !sessions.contains(id)) return {404, R"({"error":{"code":404,"message":"Not Found"}})"};
    Session& session = sessions[id];
    ++chunkRequests;
    // "bytes <first>-<last>/<total>", or "bytes */<total>" to ask what is held.
    const QByteArray range = r.headers.value("content-range");
    if (range.startsWith("bytes */") && sessionAnswers.contains(chunkRequests)) return sessionAnswers[chunkRequests];
    if (!range.startsWith("bytes */")) {
      const qint64 first = range.mid(6, range.indexOf('-') - 6).toLongLong();
      if (first > session.held.size() || r.body.isEmpty()) return {400, R"({"error":{"message":"bad range"}})"};
      chunkBytesReceived += r.body.size();
      const QByteArray fresh = r.body.mid(int(session.held.size() - first));
      if (sessionAnswers.contains(chunkRequests)) {
        session.held += fresh.left(fresh.size() / 2);
        return sessionAnswers[chunkRequests];
      }
      if (chunkRequests == dropChunk) {
        session.held += fresh.left(fresh.size() / 2);
        Response lost;
        lost.stall = true;
        return lost;
      }
      session.held += fresh;
    }
    if (session.held.size() >= session.total) {
      File f = addFile(session.name, session.held);
      files.last().parent = session.parent;
      sessions.remove(id);
      return {200, R"({"id":")" + f.id.toUtf8() + R"("})"};
    }
    Response incomplete{308, {}};
    if (!session.held.isEmpty())
      incomplete.headers.append({"Range", "bytes=0-" + QByteArray::number(session.held.size() - 1)});
    return incomplete;
  }

  Response handle(const Request& r) {
    const QString path = r.url.path();
    if (path == "/token") {
      const Response a = tokenAnswers.size() > 1 ? tokenAnswers.takeFirst() : tokenAnswers.value(0);
      return a;
    }
    const QByteArray auth = r.headers.value("authorization");
    if (!auth.startsWith("Bearer ") || !validTokens.contains(QString::fromUtf8(auth.mid(7))))
      return {401, R"({"error":{"code":401,"message":"Invalid Credentials"}})"};
    const QUrlQuery q(r.url);
    if (path == "/drive/v3/files" && r.method == "GET") {
      const QString query = q.queryItemValue("q", QUrl::FullyDecoded);
      QList<File> out;
      if (query.startsWith("name='TARVELINKO'")) {
        for (const File& f : files)
          if (f.folder && f.name == "TARVELINKO") out << f;
        return {200, listJson(out, false)};
      }
      for (const File& f : files)
        if (!f.folder) out.prepend(f);  // newest first
      return {200, listJson(out, true)};
    }
    if (path == "/drive/v3/files" && r.method == "POST") {
      File f{QString("d%1").arg(nextId++), "TARVELINKO", {}, stamp(), {}, true};
      files << f;
      return {200, R"({"id":")" + f.id.toUtf8() + R"("})"};
    }
    if (path == "/upload/drive/v3/files" && q.queryItemValue("uploadType") == "resumable") return resumable(r, q);
    if (path == "/upload/drive/v3/files") {
      if (uploadAnswer) return *uploadAnswer;
      const QByteArray marker = "\r\nContent-Type: application/zip\r\n\r\n";
      const int start = r.body.indexOf(marker);
      const int end = r.body.lastIndexOf("\r\n--tarvelinko_backup_boundary--");
      const int nameAt = r.body.indexOf(R"("name":")") + 8;
      const QString name = QString::fromUtf8(r.body.mid(nameAt, r.body.indexOf('"', nameAt) - nameAt));
      File f = addFile(name, start < 0 || end < 0 ? QByteArray() : r.body.mid(start + marker.size(),
                                                                              end - start - marker.size()));
      return {200, R"({"id":")" + f.id.toUtf8() + R"("})"};
    }
    if (path.startsWith("/drive/v3/files/")) {
      const QString id = path.mid(QString("/drive/v3/files/").size());
      for (int i = 0; i < files.size(); ++i) {
        if (files[i].id != id) continue;
        if (r.method == "DELETE") {
          files.removeAt(i);
          return {204, {}};
        }
        if (downloadAnswer) return *downloadAnswer;
        // "Range: bytes=<first>-": the rest of the file from there.
        const QByteArray range = r.headers.value("range");
        if (range.startsWith("bytes=") && range.endsWith("-")) {
          const qint64 first = range.mid(6, range.size() - 7).toLongLong();
          const qint64 size = files[i].content.size();
          if (first >= size) return {416, R"({"error":{"code":416,"message":"Range Not Satisfiable"}})"};
          Response part{206, files[i].content.mid(first), "application/zip"};
          part.headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(first).arg(size - 1).arg(size).toLatin1()});
          return part;
        }
        return {200, files[i].content, "application/zip"};
      }
      return {404, R"({"error":{"code":404,"message":"File not found"}})"};
    }
    return {404, {}};
  }
};
