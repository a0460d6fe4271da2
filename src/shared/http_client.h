#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

// The answer to one request. status is 0 when no HTTP answer came (time-out,
// network failure); error then holds a French message.
struct HttpResponse {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  bool timedOut = false;
  QString error;
  bool ok() const { return status >= 200 && status < 300; }
  QByteArray header(const QByteArray& name) const;
};

// Every outside request goes through here: one time limit per call, no automatic retry,
// no redirect to another scheme. Callbacks are tied to a context object and are
// dropped when it is destroyed.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;
  using Callback = std::function<void(const HttpResponse&)>;

  explicit HttpClient(QObject* parent = nullptr);
  static HttpClient& shared();

  void get(const QUrl& url, int timeoutMs, const QObject* context, Callback done,
           const Headers& headers = {});
  void post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, int timeoutMs,
            const QObject* context, Callback done, const Headers& headers = {});
  void send(const QByteArray& verb, const QUrl& url, const QByteArray& body, int timeoutMs,
            const QObject* context, Callback done, const Headers& headers = {});

 private:
  QNetworkAccessManager nam_;
};
