#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class HttpTransport;
class FileSink;
class QIODevice;
class SaveTimer;

// The answer to one request. status is 0 when no HTTP answer came (time-out,
// network failure); error then holds a French message.
struct HttpResponse {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  bool timedOut = false;
  // The answer passed the size cap and was cut off (status is then 0).
  bool tooLarge = false;
  QString error;
  bool ok() const { return status >= 200 && status < 300; }
  QByteArray header(const QByteArray& name) const;
  // The body as an error message may quote it: its first maxChars characters, or a
  // sentence in its place when it is a web page (its markup means nothing to the user).
  QString quotableBody(int maxChars) const;
};

// Every outside request goes through here: one time limit per call, no automatic retry,
// no redirect to another scheme, and a cap on the size of every answer (a bigger one
// is cut off as soon as it passes the cap and fails). Callbacks are tied to a context
// object and are dropped when it is destroyed.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;
  using Callback = std::function<void(const HttpResponse&)>;
  // Bytes written so far and the announced length (0 when the answer gives none).
  using Progress = std::function<void(qint64 received, qint64 total)>;

  // How a time limit counts: from the start to the whole answer, or as the longest
  // stretch without a byte sent or received (a transfer whose length grows with the
  // user's data, which a slow line makes long but not stuck).
  enum class Limit { whole, idle };

  // Far above any answer of the services read into memory.
  static constexpr qint64 kDefaultMaxBytes = 16LL * 1024 * 1024;

  explicit HttpClient(QObject* parent = nullptr);
  static HttpClient& shared();

  // An address a service may live at: https only; plain http is accepted for this
  // machine's loopback address alone, and no user name or password in it.
  static bool isAcceptableBase(const QUrl& url);

  void get(const QUrl& url, int timeoutMs, const QObject* context, Callback done,
           const Headers& headers = {}, qint64 maxBytes = kDefaultMaxBytes);
  void post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, int timeoutMs,
            const QObject* context, Callback done, const Headers& headers = {},
            qint64 maxBytes = kDefaultMaxBytes);
  void send(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs,
            const QObject* context, Callback done, const Headers& headers = {},
            qint64 maxBytes = kDefaultMaxBytes);
  // A request whose body is read from body (open, of a known size) as it is sent,
  // never held whole in memory. onSent follows the bytes sent.
  void sendDevice(const QByteArray& verb, const QUrl& url, std::shared_ptr<QIODevice> body,
                  const QByteArray& contentType, int timeoutMs, const QObject* context, Callback done,
                  const Headers& headers = {}, qint64 maxBytes = kDefaultMaxBytes, Limit limit = Limit::whole,
                  Progress onSent = {});
  // A GET whose answer is written to filePath as it arrives instead of being kept in
  // memory (body stays empty). The file holds the whole answer only when the
  // response is ok(); otherwise it is removed. onProgress follows every chunk written.
  void download(const QUrl& url, const QString& filePath, qint64 maxBytes, int timeoutMs,
                const QObject* context, Callback done, const Headers& headers = {},
                Progress onProgress = {}, Limit limit = Limit::whole);
  // The same GET going on from the bytes already in filePath ("Range: bytes=<size>-"):
  // a partial answer (206) is appended, a whole one (200) replaces them. Nothing is
  // removed: what arrived before a cut stays for the next call, and the caller decides
  // what an error leaves. onProgress counts the file's bytes and, when the answer gives
  // a length, the whole file's.
  void resumeDownload(const QUrl& url, const QString& filePath, qint64 maxBytes, int timeoutMs,
                      const QObject* context, Callback done, const Headers& headers = {},
                      Progress onProgress = {}, Limit limit = Limit::idle);

  // The library that sends the requests (Qt Network), loaded at the first one rather than
  // at every start. A test names one that is missing.
  void setTransportLibrary(const QByteArray& library) { transportLibrary_ = library; }
  // What measures each request's time limit: precise timers, or in tests a clock they move.
  using Delays = std::function<std::unique_ptr<SaveTimer>()>;
  void setDelays(Delays delays) { delays_ = std::move(delays); }

 private:
  void start(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs,
             const QObject* context, Callback done, const Headers& headers, qint64 maxBytes,
             const QString& filePath, Progress onProgress = {}, std::shared_ptr<QIODevice> bodyDevice = {},
             Limit limit = Limit::whole, bool resume = false);
  void startRequest(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs,
                    const QObject* context, Callback done, const Headers& headers, qint64 maxBytes, FileSink* sink,
                    Progress onProgress, std::shared_ptr<QIODevice> bodyDevice, Limit limit);
  void failLater(const QObject* context, const Callback& done, const QString& error);
  QByteArray transportLibrary_ = "tarvelinko_network";
  Delays delays_;
  HttpTransport* transport_ = nullptr;
};

// What sends one request of an HttpClient, made by the library it loads: the same time
// limit, cap and context rules. sink, when given, is open and receives the answer of a 2xx
// status (nothing else), written beside the window; the transport closes it, then deletes it,
// before the answer is given. A sink open for appending holds the start of a download that
// goes on: a whole (200) answer replaces its bytes, and it stays in place whatever the outcome;
// bodyDevice, when given, is sent in place of body, onProgress then following what is sent.
// limitTimer runs the time limit.
class HttpTransport : public QObject {
 public:
  using QObject::QObject;
  virtual void start(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs,
                     const QObject* context, HttpClient::Callback done, const HttpClient::Headers& headers,
                     qint64 maxBytes, FileSink* sink, HttpClient::Progress onProgress,
                     std::shared_ptr<QIODevice> bodyDevice, HttpClient::Limit limit,
                     std::unique_ptr<SaveTimer> limitTimer) = 0;
};
