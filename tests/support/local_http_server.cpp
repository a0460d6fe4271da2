/*
 * Takes in raw bytes per connection, cuts them into HTTP requests and sends back what the handler
 * returns. Bytes enter through take(), called as they arrive or, when reading is paced, by tick();
 * they gather in buffers_ until tryHandle() finds a whole request. The answer then goes out at
 * once, waits in held_ for releaseHeld(), or is never sent.
 */
#include "support/local_http_server.h"

#include <algorithm>
#include <utility>

LocalHttpServer::LocalHttpServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
}

QString LocalHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void LocalHttpServer::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    // This entry puts the connection among those tick() visits, even before it has sent anything.
    taken_[socket] = 0;
    // Qt stops taking bytes from the system once this much waits: the sender feels the pace.
    if (reading_.bytesPerTick > 0 || reading_.stopAfter >= 0)
      socket->setReadBufferSize(std::max<qint64>(reading_.bytesPerTick, 16 * 1024));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      if (reading_.bytesPerTick <= 0) take(socket, socket->bytesAvailable());
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      buffers_.remove(socket);
      taken_.remove(socket);
      socket->deleteLater();
    });
  }
}

void LocalHttpServer::take(QTcpSocket* socket, qint64 most) {
  qint64& taken = taken_[socket];
  // The limit covers the connection's whole life: with stopAfter 1000 and 900 already taken, 400
  // waiting bytes are cut to 100, and later calls take none.
  if (reading_.stopAfter >= 0) most = std::min(most, reading_.stopAfter - taken);
  if (most <= 0) return;
  const QByteArray bytes = socket->read(most);
  taken += bytes.size();
  bytesRead_ += bytes.size();
  buffers_[socket] += bytes;
  // Must stay last: answering can disconnect the socket, which removes the entry that taken refers
  // to.
  tryHandle(socket);
}

void LocalHttpServer::tick() {
  // keys() is a copy, so a connection that closes during the loop can leave taken_ without
  // upsetting it.
  for (QTcpSocket* socket : taken_.keys())
    if (socket->state() == QAbstractSocket::ConnectedState) take(socket, reading_.bytesPerTick);
}

// Connections already accepted keep the read buffer size they got in onConnection().
void LocalHttpServer::setReading(const Reading& reading) {
  reading_ = reading;
  if (!ticks_) {
    ticks_ = new QTimer(this);
    connect(ticks_, &QTimer::timeout, this, &LocalHttpServer::tick);
  }
  if (reading_.bytesPerTick > 0)
    ticks_->start(reading_.tickMs);
  else
    ticks_->stop();
}

void LocalHttpServer::tryHandle(QTcpSocket* socket) {
  QByteArray& buf = buffers_[socket];
  const int headerEnd = buf.indexOf("\r\n\r\n");
  if (headerEnd < 0) return;
  const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
  Request req;
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  req.method = first.value(0);
  req.target = first.value(1);
  req.url = QUrl::fromEncoded("http://127.0.0.1" + req.target);
  for (int i = 1; i < lines.size(); ++i) {
    const int colon = lines[i].indexOf(':');
    if (colon > 0)
      req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  const int length = req.headers.value("content-length", "0").toInt();
  // An incomplete body stays buffered and the headers are parsed again at the next bytes: headers
  // ending at 100 with a length of 50 need 154 bytes.
  if (buf.size() < headerEnd + 4 + length) return;
  req.body = buf.mid(headerEnd + 4, length);
  buf.remove(0, headerEnd + 4 + length);
  // Recorded before the handler runs, so stalled and held requests are listed too.
  requests << req;

  const Response res = handler_ ? handler_(req) : Response{404, "not found", "text/plain"};
  if (res.stall) return;
  if (res.hold) {
    // The QPointer turns null if the client leaves and the socket is deleted before the release.
    held_.append({QPointer<QTcpSocket>(socket), res});
    return;
  }
  answer(socket, res);
}

void LocalHttpServer::releaseHeld() {
  const auto held = std::exchange(held_, {});
  for (const auto& [socket, res] : held)
    if (socket) answer(socket, res);
}

void LocalHttpServer::answer(QTcpSocket* socket, const Response& res) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + " X\r\n";
  out += "Content-Type: " + res.contentType + "\r\n";
  for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
  // The length is that of the whole body even when cutAfter shortens it: 1000 announced and 300
  // sent looks like a broken transfer.
  if (!res.unannounced) out += "Content-Length: " + QByteArray::number(res.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += res.cutAfter >= 0 ? res.body.left(res.cutAfter) : res.body;
  socket->write(out);
  socket->flush();
  socket->disconnectFromHost();
}
