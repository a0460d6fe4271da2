/*
 * Funnels every kind of HTTP request into start(), which hands it to a transport loaded from a
 * library on first use. A download first has its file opened by a FileSink, and the request leaves
 * only when that reports success; other requests go straight on. Failures met before the transport
 * takes over reach the callback through the event loop, and not at all once the caller's context
 * object is gone. The check of acceptable base addresses stands apart and uses no state.
 */
#include "shared/http_client.h"

#include <QPointer>
#include <QTimer>

#include <arpa/inet.h>

#include <algorithm>
#include <exception>

#include "platform/on_demand_library.h"
#include "platform/error_text.h"
#include "shared/file_sink.h"
#include "shared/save_timer.h"

extern "C" {
using HttpTransportNew = HttpTransport*(HttpClient* client);
}

QByteArray HttpResponse::header(const QByteArray& name) const {
  // The first match wins, whatever its case. A missing header and an empty one both give an empty
  // array.
  for (const auto& [k, v] : headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

QString HttpResponse::quotableBody(int maxChars) const {
  // The first 512 bytes are enough to recognise HTML when the content type does not tell.
  // Lowercasing lets one comparison cover every spelling of the tags.
  const QByteArray start = body.left(512).trimmed().toLower();
  if (header("Content-Type").toLower().contains("html") || start.startsWith('<') || start.contains("<html") ||
      start.contains("<!doctype"))
    return QStringLiteral("le service a renvoyé une page d'erreur, réessayez plus tard.");
  // Cut after decoding, so a character of several bytes is not split: 3 characters of "été!" give
  // "été", although those take 5 bytes.
  return QString::fromUtf8(body).left(maxChars);
}

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}

HttpClient& HttpClient::shared() {
  // Made on the first call and never deleted, so the reference stays valid even while static
  // objects are destroyed at exit.
  static HttpClient* client = new HttpClient();
  return *client;
}

void HttpClient::get(const QUrl& url, int timeoutMs, const QObject* context, Callback done,
                     const Headers& headers, qint64 maxBytes) {
  start("GET", url, {}, timeoutMs, context, std::move(done), headers, maxBytes, {});
}

void HttpClient::post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                      int timeoutMs, const QObject* context, Callback done, const Headers& headers,
                      qint64 maxBytes) {
  Headers h = headers;
  h.append({"Content-Type", contentType});
  start("POST", url, body, timeoutMs, context, std::move(done), h, maxBytes, {});
}

void HttpClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                      int timeoutMs, const QObject* context, Callback done, const Headers& headers,
                      qint64 maxBytes) {
  start(verb, url, body, timeoutMs, context, std::move(done), headers, maxBytes, {});
}

void HttpClient::sendDevice(const QByteArray& verb, const QUrl& url, std::shared_ptr<QIODevice> body,
                            const QByteArray& contentType, int timeoutMs, const QObject* context, Callback done,
                            const Headers& headers, qint64 maxBytes, Limit limit, Progress onSent) {
  Headers h = headers;
  h.append({"Content-Type", contentType});
  // The in-memory body and the file path stay empty: the device supplies the data, and the
  // response is not written to a file.
  start(verb, url, {}, timeoutMs, context, std::move(done), h, maxBytes, {}, std::move(onSent), std::move(body),
        limit);
}

void HttpClient::download(const QUrl& url, const QString& filePath, qint64 maxBytes, int timeoutMs,
                          const QObject* context, Callback done, const Headers& headers,
                          Progress onProgress, Limit limit) {
  start("GET", url, {}, timeoutMs, context, std::move(done), headers, maxBytes, filePath,
        std::move(onProgress), {}, limit);
}

void HttpClient::resumeDownload(const QUrl& url, const QString& filePath, qint64 maxBytes, int timeoutMs,
                                const QObject* context, Callback done, const Headers& headers, Progress onProgress,
                                Limit limit) {
  start("GET", url, {}, timeoutMs, context, std::move(done), headers, maxBytes, filePath, std::move(onProgress), {},
        limit, true);
}

// Reports an error from the event loop, so the callback never runs before the method that was
// called has returned.
void HttpClient::failLater(const QObject* context, const Callback& done, const QString& error) {
  HttpResponse r;
  r.error = error;
  QPointer<const QObject> guard(context);
  // A guard is null both for a destroyed context and for one never given; this flag tells them
  // apart, so a call without context still gets its answer.
  const bool hasContext = context != nullptr;
  QTimer::singleShot(0, this, [guard, hasContext, done, r] {
    if (!hasContext || guard) done(r);
  });
}

namespace {

// A sink no request will write: closed beside the window, then deleted.
void dropSink(FileSink* sink, bool remove) {
  // Connected before close() is called, so the signal cannot be missed however soon it comes.
  QObject::connect(sink, &FileSink::closed, sink, &QObject::deleteLater);
  sink->close(remove, false);
}

}  // namespace

void HttpClient::start(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs,
                       const QObject* context, Callback done, const Headers& headers, qint64 maxBytes,
                       const QString& filePath, Progress onProgress, std::shared_ptr<QIODevice> bodyDevice,
                       Limit limit, bool resume) {
  // No path means no file to wait for, and the request starts within this call.
  if (filePath.isEmpty())
    return startRequest(verb, url, body, timeoutMs, context, std::move(done), headers, maxBytes, nullptr,
                        std::move(onProgress), std::move(bodyDevice), limit);
  // The file is opened beside the window; the request goes once it is.
  auto* sink = new FileSink(filePath, resume);
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  connect(
      sink, &FileSink::opened, this,
      [=, this, done = std::move(done), onProgress = std::move(onProgress)](qint64 size, const QString& error) {
        // The context may have been destroyed while the file was opening: then nothing is sent and
        // the callback is not run. The raw context pointer is used only after this check.
        if (hasContext && !guard) return dropSink(sink, false);
        if (!error.isEmpty()) {
          dropSink(sink, false);
          return failLater(context, done, error);
        }
        Headers sent = headers;
        // With 1000 bytes on disk the header is "bytes=1000-", asking for everything from offset
        // 1000 on. An empty file sends no range and so asks for the whole.
        if (resume && size > 0) sent.append({"Range", "bytes=" + QByteArray::number(size) + "-"});
        startRequest(verb, url, body, timeoutMs, context, done, sent, maxBytes, sink, onProgress, bodyDevice, limit);
      },
      Qt::SingleShotConnection);
}

void HttpClient::startRequest(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs,
                              const QObject* context, Callback done, const Headers& headers, qint64 maxBytes,
                              FileSink* sink, Progress onProgress, std::shared_ptr<QIODevice> bodyDevice,
                              Limit limit) {
  // One transport serves all later requests. If loading throws, the pointer stays unset and the
  // next request tries again.
  if (!transport_) {
    try {
      transport_ = onDemandFunction<HttpTransportNew>(transportLibrary_.constData(), "tarvelinko_http_transport_new")(this);
    } catch (const std::exception& error) {
      // A file begun for this request is removed, while one being resumed keeps the part it
      // already has.
      if (sink) dropSink(sink, !sink->appending());
      return failLater(context, done, QStringLiteral("Erreur réseau : ") + userErrorText(error));
    }
  }
  // A coarse timer may fire up to 5 % early: a time limit is a promise both ways.
  std::unique_ptr<SaveTimer> limitTimer = delays_ ? delays_() : std::make_unique<QtSaveTimer>(Qt::PreciseTimer);
  // The timer and this reference to the body device are handed over with the request; the sink
  // goes as a plain pointer and is not touched here again.
  transport_->start(verb, url, body, timeoutMs, context, std::move(done), headers, maxBytes, sink,
                    std::move(onProgress), std::move(bodyDevice), limit, std::move(limitTimer));
}

// Accepts https to any host, but plain http only to this machine. An address carrying a user name
// or password is refused under either scheme.
bool HttpClient::isAcceptableBase(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  if (url.scheme() == "https") return true;
  if (url.scheme() != "http") return false;
  if (url.host() == "localhost") return true;
  // QUrl has already written an address host in its canonical form.
  const QByteArray host = url.host().toLatin1();
  unsigned char v4[4];
  // The entire IPv4 block whose first byte is 127 is loopback, not just its best-known address.
  if (inet_pton(AF_INET, host.constData(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  // inet_pton() only parses and looks no name up, so a host name other than "localhost" ends here,
  // even one that resolves to this machine.
  if (inet_pton(AF_INET6, host.constData(), v6) != 1) return false;
  static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMappedV4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Either the IPv6 loopback itself, or an IPv4 address mapped into IPv6: twelve fixed bytes, then
  // the four of the IPv4 address, so byte 12 is the one that must be 127.
  return std::equal(v6, v6 + 16, kLoopback6) || (std::equal(v6, v6 + 12, kMappedV4) && v6[12] == 127);
}
