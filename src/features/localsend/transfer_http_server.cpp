/*
 * Answers HTTP requests over TCP, with the state of each connection in a hash keyed by its socket.
 * onReadable gathers bytes until head and body are there, then hands the request to the handler,
 * whose reply comes back through finish; refusals go to finish directly. Closing the socket leads
 * to drop, which removes the entry. A socket without an entry counts as gone, so finish, drop and
 * onReadable look it up first.
 */
#include "features/localsend/transfer_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace {

QByteArray reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return status >= 500 ? "Internal Server Error" : "Status";
  }
}

Json errorBody(const char* code) { return Json{{"error", code}}; }

}  // namespace

TransferHttpServer::TransferHttpServer(Handler handler, BodyLimit limit, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limit_(std::move(limit)) {
  connect(&server_, &QTcpServer::newConnection, this, &TransferHttpServer::onConnection);
}

TransferHttpServer::~TransferHttpServer() { close(); }

bool TransferHttpServer::listen(const QHostAddress& address, quint16 port) { return server_.listen(address, port); }

void TransferHttpServer::close() {
  server_.close();
  // A copy of the keys, because drop removes entries from the hash during the loop.
  const auto open = connections_.keys();
  for (QTcpSocket* socket : open) {
    // abort() in drop discards the write buffer, so pending output is pushed out first.
    socket->flush();
    drop(socket);
  }
}

void TransferHttpServer::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    connections_.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
  }
}

void TransferHttpServer::drop(QTcpSocket* socket) {
  // Removing the entry first makes a second call for the same socket do nothing.
  if (!connections_.remove(socket)) return;
  socket->disconnect(this);
  socket->abort();
  // Deletion is deferred because drop can run inside a signal of this very socket.
  socket->deleteLater();
}

void TransferHttpServer::finish(QTcpSocket* socket, int status, const Json& body) {
  auto it = connections_.find(socket);
  if (it == connections_.end() || it->answered) return;
  it->read = true;
  it->answered = true;
  const QByteArray content = QByteArray::fromStdString(body.dump());
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
  out += "Content-Type: application/json; charset=utf-8\r\n";
  out += "Content-Length: " + QByteArray::number(content.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += content;
  socket->write(out);
  socket->flush();
  // Closes once the written bytes are out. It can emit disconnected at once and so run drop, after
  // which the iterator is no longer valid.
  socket->disconnectFromHost();
}

void TransferHttpServer::onReadable(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  if (it->read) {
    socket->readAll();
    return;
  }
  QByteArray& buf = it->buffer;
  buf += socket->readAll();
  const int headerEnd = buf.indexOf("\r\n\r\n");
  if (headerEnd < 0) {
    if (buf.size() > kMaxHeaderBytes) finish(socket, 431, errorBody("header_too_large"));
    return;
  }
  const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  Request request;
  request.method = first.value(0);
  const QUrl url = QUrl::fromEncoded("http://localhost" + first.value(1));
  request.path = url.path();
  request.query = QUrlQuery(url);
  qint64 length = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const int colon = lines[i].indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "content-length") {
      bool ok = false;
      length = value.toLongLong(&ok);
      if (!ok || length < 0) length = -1;
    } else if (name == "transfer-encoding") {
      length = -1;
    }
  }
  if (length < 0) return finish(socket, 411, errorBody("length_required"));
  if (length > limit_(request.path)) return finish(socket, 413, errorBody("too_large"));
  // Waits for the rest: a head ending at 100 with a length of 50 needs 154 bytes. The next arrival
  // parses the head again from the start, so limit_ can be called several times for one request.
  if (buf.size() < headerEnd + 4 + length) return;
  request.body = buf.mid(headerEnd + 4, length);
  // Both fields are set before the handler runs: it may reply at once, and the entry may then be
  // gone.
  it->read = true;
  it->buffer.clear();
  // The sockets are children of this server, so the guard is also null once the server is
  // destroyed, and a late reply does not reach it.
  QPointer<QTcpSocket> guard(socket);
  handler_(request, [this, guard](int status, const Json& body) {
    if (guard) finish(guard, status, body);
  });
}
