// The requests of HttpClient over Qt Network, in the library that holds the
// application's Qt Network code: loaded at the first request, not at every start.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "shared/file_sink.h"
#include "shared/http_client.h"
#include "shared/save_timer.h"
#include "platform/error_text.h"
#include "shared/network_error_text.h"

namespace {

constexpr qint64 kSinkReadBufferBytes = 1024 * 1024;
// Bytes handed to the file and not yet written beyond which the network is read no more
// until they are.
constexpr qint64 kSinkQueuedBytes = 4 * 1024 * 1024;

class QtHttpTransport : public HttpTransport {
 public:
  explicit QtHttpTransport(QObject* parent) : HttpTransport(parent) {
    nam_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  }

  void start(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs, const QObject* context,
             HttpClient::Callback done, const HttpClient::Headers& headers, qint64 maxBytes,
             FileSink* sink, HttpClient::Progress onProgress,
             std::shared_ptr<QIODevice> bodyDevice, HttpClient::Limit limit,
             std::unique_ptr<SaveTimer> limitTimer) override {
    QNetworkRequest req(url);
    for (const auto& [k, v] : headers) req.setRawHeader(k, v);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = nullptr;
    if (bodyDevice) {
      // Read as it is sent: a device of known size is never copied whole.
      req.setHeader(QNetworkRequest::ContentLengthHeader, bodyDevice->size());
      reply = nam_.sendCustomRequest(req, verb, bodyDevice.get());
      // The device lives as long as the reply that reads it.
      connect(reply, &QObject::destroyed, [bodyDevice] { bodyDevice->close(); });
    } else {
      reply = body.isEmpty() && verb == "GET" ? nam_.get(req) : nam_.sendCustomRequest(req, verb, body);
    }
    // An answer written to a file is read from the network no faster than it is written:
    // Qt stops reading once this much waits, whatever the answer's size.
    if (sink) reply->setReadBufferSize(kSinkReadBufferBytes);
    std::shared_ptr<SaveTimer> timer(std::move(limitTimer));
    auto timedOut = std::make_shared<bool>(false);
    auto failure = std::make_shared<QString>();  // why the transfer was stopped here
    auto capped = std::make_shared<bool>(false);
    timer->onTimeout = [reply, timedOut] {
      *timedOut = true;
      reply->abort();
    };
    // The limit ends with its reply.
    connect(reply, &QObject::destroyed, [timer] {
      timer->stop();
      timer->onTimeout = {};
    });
    timer->start(timeoutMs);
    // On a transfer limited on inactivity, every byte that moves starts the limit again.
    const auto moved = [timer, timeoutMs, limit] {
      if (limit == HttpClient::Limit::idle) timer->start(timeoutMs);
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, moved);
    connect(reply, &QNetworkReply::uploadProgress, reply, moved);

    // The cap holds for what is announced and for what arrives.
    const auto tooLarge = [reply, failure, capped, maxBytes](qint64 bytes) {
      if (bytes <= maxBytes || !failure->isEmpty()) return false;
      *capped = true;
      *failure = QStringLiteral("Réponse trop volumineuse (plus de %1 Mo)")
                     .arg(QString::number(double(maxBytes) / (1024 * 1024), 'g', 3));
      reply->abort();
      return true;
    };
    // A download that goes on counts the bytes already in its file, unless the answer is whole.
    const bool resuming = sink && sink->appending();
    auto offset = std::make_shared<qint64>(resuming ? sink->openedSize() : 0);
    const auto statusOf = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    // Kept from the answer's head: the progress of the last bytes written is told after the reply is gone.
    struct Head {
      int status = 0;
      qint64 length = -1;
    };
    auto head = std::make_shared<Head>();
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, sink, offset, statusOf, failure, resuming, head] {
      head->status = statusOf();
      const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
      head->length = announced.isValid() ? announced.toLongLong() : -1;
      if (sink && statusOf() == 200 && *offset > 0) {
        sink->truncate();
        *offset = 0;
      }
      // The part sent must start where the file stops.
      if (resuming && statusOf() == 206 && failure->isEmpty() &&
          !reply->rawHeader("Content-Range").startsWith("bytes " + QByteArray::number(*offset) + "-")) {
        *failure = QStringLiteral("Réponse du serveur illisible : la suite du fichier ne commence pas où il s'arrête.");
        reply->abort();
        return;
      }
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid()) tooLarge(length.toLongLong());
    });
    auto received = std::make_shared<qint64>(0);
    QPointer<const QObject> progressGuard(context);
    const bool progressHasContext = context != nullptr;
    // Told as the bytes reach the file.
    const auto report = [offset, onProgress, progressGuard, progressHasContext, head](qint64 fileSize) {
      if (!onProgress || (progressHasContext && !progressGuard)) return;
      if (head->status / 100 != 2) return;
      onProgress(fileSize, head->length >= 0 ? *offset + head->length : 0);
    };
    if (sink) connect(sink, &FileSink::written, this, report);
    if (bodyDevice && onProgress) {
      connect(reply, &QNetworkReply::uploadProgress, reply,
              [onProgress, progressGuard, progressHasContext](qint64 sent, qint64 total) {
                if (sent > 0 && (!progressHasContext || progressGuard)) onProgress(sent, total);
              });
    }
    const auto take = [reply, sink, received, failure, tooLarge, statusOf] {
      if (!sink || !failure->isEmpty()) {
        if (!sink) tooLarge(reply->bytesAvailable());
        return;
      }
      // An error's page is not the file.
      if (statusOf() / 100 != 2) {
        if (!tooLarge(reply->bytesAvailable())) reply->skip(reply->bytesAvailable());
        return;
      }
      // Taken again once the file has caught up; meanwhile Qt stops reading the network.
      if (sink->queued() >= kSinkQueuedBytes) return;
      const QByteArray chunk = reply->readAll();
      *received += chunk.size();
      if (tooLarge(*received)) return;
      sink->write(chunk);
    };
    connect(reply, &QNetworkReply::readyRead, reply, take);
    if (sink) {
      connect(sink, &FileSink::written, reply, take);
      connect(sink, &FileSink::failed, reply, [reply, failure](const QString& error) {
        if (!failure->isEmpty()) return;
        *failure = error;
        reply->abort();
      });
    }

    QPointer<const QObject> guard(context);
    const bool hasContext = context != nullptr;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, timedOut, failure, capped, sink, guard, hasContext, done, received, resuming] {
      reply->deleteLater();
      auto r = std::make_shared<HttpResponse>();
      r->timedOut = *timedOut;
      r->tooLarge = *capped;
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // A transfer cut by the network (connection closed before the announced length,
      // ...) is a failure even when a status line came first.
      const bool networkFailure =
          reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied;
      if (!r->timedOut && failure->isEmpty() && status.isValid() && !networkFailure) {
        r->status = status.toInt();
        if (sink && r->status / 100 == 2) {
          const QByteArray rest = reply->readAll();
          *received += rest.size();
          sink->write(rest);
        } else if (!sink) {
          r->body = reply->readAll();
        }
        r->headers = reply->rawHeaderPairs();
      }
      const QString networkError = networkErrorText(reply->error(), reply->errorString());
      const auto answer = [r, failure, guard, hasContext, done, networkError] {
        if (r->timedOut)
          r->error = QStringLiteral("Délai dépassé");
        else if (!failure->isEmpty())
          r->error = *failure;
        else if (r->status == 0)
          r->error = QStringLiteral("Erreur réseau : %1").arg(networkError);
        if (hasContext && !guard) return;
        done(*r);
      };
      if (!sink) return answer();
      // The answer is given once the file holds every byte, or once its failure is known.
      connect(sink, &FileSink::closed, this, [sink, r, failure, answer](const QString& error) {
        sink->deleteLater();
        if (!error.isEmpty() && r->ok()) {
          r->status = 0;
          if (failure->isEmpty()) *failure = error;
        }
        answer();
      }, Qt::SingleShotConnection);
      sink->close(!r->ok() && !resuming, !resuming);
    });
  }

 private:
  QNetworkAccessManager nam_;
};

}  // namespace

extern "C" Q_DECL_EXPORT HttpTransport* tarvelinko_http_transport_new(HttpClient* client) {
  return new QtHttpTransport(client);
}
