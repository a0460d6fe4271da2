#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

#include "shared/json.h"

class QTcpSocket;

// The small HTTP/1.1 server of the local transfer: one request per connection, a
// JSON answer, bodies announced by Content-Length and refused (413) past the limit of
// their path before they are read. A request may be answered later (the connection
// stays open meanwhile); an answer to a connection that has gone is dropped.
class TransferHttpServer : public QObject {
  Q_OBJECT
 public:
  struct Request {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QByteArray body;
  };
  using Reply = std::function<void(int status, const Json& body)>;
  using Handler = std::function<void(const Request& request, Reply reply)>;
  // The largest body accepted on a path, in bytes.
  using BodyLimit = std::function<qint64(const QString& path)>;

  static constexpr qint64 kMaxHeaderBytes = 16 * 1024;

  TransferHttpServer(Handler handler, BodyLimit limit, QObject* parent = nullptr);
  ~TransferHttpServer() override;

  bool listen(const QHostAddress& address, quint16 port);
  bool isListening() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  QString errorString() const { return server_.errorString(); }
  // Stops listening and drops every open connection (answers already written are sent first).
  void close();
  int openConnections() const { return int(connections_.size()); }

 private:
  void onConnection();
  void onReadable(QTcpSocket* socket);
  void drop(QTcpSocket* socket);

  QTcpServer server_;
  Handler handler_;
  BodyLimit limit_;
  struct Connection {
    QByteArray buffer;
    bool read = false;      // the request is whole (or refused): later bytes are ignored
    bool answered = false;
  };
  void finish(QTcpSocket* socket, int status, const Json& body);
  QHash<QTcpSocket*, Connection> connections_;
};
