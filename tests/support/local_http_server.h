#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 with a free port, to stand in for an
// outside service. Runs on the test's event loop.
class LocalHttpServer : public QObject {
  Q_OBJECT
 public:
  struct Request {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QUrl url;           // parsed target
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
  };
  struct Response {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool stall = false;  // never answer (time-out tests)
    int cutAfter = -1;   // announce the whole body, send only this many bytes, then close
    bool unannounced = false;  // no Content-Length: the body ends when the connection closes
    bool hold = false;  // answered only by releaseHeld() (requests in flight together)
  };
  using Handler = std::function<Response(const Request&)>;
  // How the server takes in what it is sent, on every connection: all as it comes by
  // default; else bytesPerTick every tickMs (a slow line), and nothing past stopAfter
  // bytes of a connection (a peer that stops reading).
  struct Reading {
    qint64 bytesPerTick = 0;
    int tickMs = 20;
    qint64 stopAfter = -1;
  };

  explicit LocalHttpServer(Handler handler = {}, QObject* parent = nullptr);
  void setHandler(Handler handler) { handler_ = std::move(handler); }
  quint16 port() const { return server_.serverPort(); }
  // "http://127.0.0.1:<port>"
  QString baseUrl() const;
  QList<Request> requests;
  // Sends every held answer, in the order the requests came.
  void releaseHeld();
  int heldCount() const { return int(held_.size()); }
  void setReading(const Reading& reading);
  qint64 bytesRead() const { return bytesRead_; }

 private:
  void onConnection();
  void tryHandle(QTcpSocket* socket);
  void take(QTcpSocket* socket, qint64 most);
  void tick();
  void answer(QTcpSocket* socket, const Response& res);
  QTcpServer server_;
  Handler handler_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  QMap<QTcpSocket*, qint64> taken_;
  Reading reading_;
  QTimer* ticks_ = nullptr;
  qint64 bytesRead_ = 0;
  QList<QPair<QPointer<QTcpSocket>, Response>> held_;
};
