// The local transfer's sockets (see features/localsend/local_send_sockets.h) over
// Qt Network, in the library that holds the application's Qt Network code.
#include <QDebug>
#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "features/localsend/local_send_sockets.h"

namespace {

class QtLocalSendSockets : public LocalSendSockets {
 public:
  QtLocalSendSockets(Handler handler, BodyLimit limit, QObject* parent)
      : LocalSendSockets(parent), handler_(std::move(handler)), limit_(std::move(limit)) {
    connect(&server_, &QTcpServer::newConnection, this, &QtLocalSendSockets::onConnection);
  }
  ~QtLocalSendSockets() override { close(); }

  bool listen(const QString& address, quint16 port) override { return server_.listen(QHostAddress(address), port); }
  bool isListening() const override { return server_.isListening(); }
  quint16 port() const override { return server_.serverPort(); }
  QString errorString() const override {
    qWarning().noquote() << "local transfer" << server_.serverError() << server_.errorString();
    switch (server_.serverError()) {
      case QAbstractSocket::AddressInUseError:
        return QStringLiteral("le port est déjà pris par un autre programme : fermez-le ou changez de port");
      case QAbstractSocket::SocketAccessError:
        return QStringLiteral("le système refuse ce port : choisissez un port au-dessus de 1024");
      case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("cette adresse n'est pas celle de l'ordinateur : vérifiez la connexion au réseau local");
      default: return QStringLiteral("le réseau local ne répond pas : vérifiez la connexion puis réessayez");
    }
  }
  void setIdleLimitMs(int ms) override { idleLimitMs_ = ms; }
  void setRequestLimits(int headerMs, qint64 minBodyBytesPerSecond) override {
    headerLimitMs_ = headerMs;
    minBodyBytesPerSecond_ = minBodyBytesPerSecond;
  }
  void startDiscovery(const QString& address, quint16 port, const QString& group, const QString& interfaceName,
                      int ttl) override;
  void announce(const QByteArray& datagram, const QString& group, quint16 port) override;
  void close() override;

 private:
  struct Connection {
    QByteArray buffer;
    bool read = false;      // the request is whole (or refused): later bytes are ignored
    bool answered = false;
    QTimer* idle = nullptr;  // runs while the request is being read
    QTimer* deadline = nullptr;  // when the request (and a body thrown away) must be whole
    bool headRead = false;       // the deadline has been moved to the body's
    bool sessionBody = false;    // a body above kOpenBodyLimit was allowed: the place is kept
    qint64 discard = 0;      // body bytes still to come after an answer from the head
    quint64 arrival = 0;     // order of arrival
  };
  // The head is whole: the body gets the time its announced length needs at the minimum
  // rate, beyond what remains of the head's.
  void allowBody(Connection& connection, qint64 length) const;
  // The oldest connection that may give its place up to a new one, if any.
  QTcpSocket* nextToGo() const;
  // All places taken: that connection goes. False when none may.
  bool makeRoom();
  void onConnection();
  void onReadable(QTcpSocket* socket);
  void drop(QTcpSocket* socket);
  void finish(QTcpSocket* socket, int status, const Json& body);

  QTcpServer server_;
  Handler handler_;
  BodyLimit limit_;
  QHash<QTcpSocket*, Connection> connections_;
  quint64 arrivals_ = 0;
  QUdpSocket* discovery_ = nullptr;
  int idleLimitMs_ = kDefaultIdleLimitMs;
  int headerLimitMs_ = kDefaultHeaderLimitMs;
  qint64 minBodyBytesPerSecond_ = kDefaultMinBodyBytesPerSecond;
};

void QtLocalSendSockets::allowBody(Connection& connection, qint64 length) const {
  if (connection.headRead) return;
  connection.headRead = true;
  const qint64 ms = std::max(0, connection.deadline->remainingTime()) + bodyTimeMs(length, minBodyBytesPerSecond_);
  connection.deadline->start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

QTcpSocket* QtLocalSendSockets::nextToGo() const {
  QTcpSocket* oldest = nullptr;
  quint64 first = std::numeric_limits<quint64>::max();
  for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
    const Connection& c = it.value();
    const bool mayGo = c.read ? c.answered && c.discard > 0 : !c.sessionBody;
    if (mayGo && c.arrival < first) {
      first = c.arrival;
      oldest = it.key();
    }
  }
  return oldest;
}

bool QtLocalSendSockets::makeRoom() {
  QTcpSocket* oldest = nextToGo();
  if (!oldest) return false;
  drop(oldest);
  return true;
}

// A body answered from its head is read and thrown away, so that the sender gets the
// answer rather than a reset, up to this size; a larger one is cut off.
constexpr qint64 kMaxDiscardBytes = 20 * 1024 * 1024;

// Announcements read in one turn of the event loop; the rest wait for the next.
constexpr int kDatagramsPerTurn = 64;
constexpr qint64 kMaxDatagramBytes = 4096;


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
    case 507: return "Insufficient Storage";
    default: return status >= 500 ? "Internal Server Error" : "Status";
  }
}

Json errorBody(const char* code) { return Json{{"error", code}}; }

}  // namespace

void QtLocalSendSockets::close() {
  if (discovery_) {
    discovery_->close();
    discovery_->deleteLater();
    discovery_ = nullptr;
  }
  server_.close();
  const auto open = connections_.keys();
  for (QTcpSocket* socket : open) {
    socket->flush();
    drop(socket);
  }
}

void QtLocalSendSockets::startDiscovery(const QString& address, quint16 port, const QString& group,
                                        const QString& interfaceName, int ttl) {
  discovery_ = new QUdpSocket(this);
  const QNetworkInterface chosen =
      interfaceName.isEmpty() ? QNetworkInterface() : QNetworkInterface::interfaceFromName(interfaceName);
  if (discovery_->bind(QHostAddress(address), port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
    // A failed join leaves the socket able to announce.
    if (chosen.isValid())
      discovery_->joinMulticastGroup(QHostAddress(group), chosen);
    else
      discovery_->joinMulticastGroup(QHostAddress(group));
  }
  discovery_->setSocketOption(QAbstractSocket::MulticastTtlOption, ttl);
  if (chosen.isValid()) discovery_->setMulticastInterface(chosen);
  QUdpSocket* socket = discovery_;
  // A flood of datagrams is read a few at a time, the window's thread painting between.
  auto readSome = std::make_shared<std::function<void()>>();
  *readSome = [this, socket, weakSelf = std::weak_ptr<std::function<void()>>(readSome)] {
    for (int n = 0; n < kDatagramsPerTurn; ++n) {
      if (discovery_ != socket || !socket->hasPendingDatagrams()) return;
      const QNetworkDatagram datagram = socket->receiveDatagram(kMaxDatagramBytes);
      const QHostAddress source = datagram.senderAddress();
      bool isV4 = false;
      const quint32 v4 = source.toIPv4Address(&isV4);
      Q_EMIT datagramReceived(datagram.data(), isV4 ? QHostAddress(v4).toString() : source.toString());
    }
    if (discovery_ == socket && socket->hasPendingDatagrams())
      QTimer::singleShot(0, socket, [weakSelf] {
        if (auto again = weakSelf.lock()) (*again)();
      });
  };
  connect(socket, &QUdpSocket::readyRead, this, [readSome] { (*readSome)(); });
}

void QtLocalSendSockets::announce(const QByteArray& datagram, const QString& group, quint16 port) {
  if (discovery_) discovery_->writeDatagram(datagram, QHostAddress(group), port);
}

void QtLocalSendSockets::onConnection() {
  // Past the cap, a slow request gives its place up to a new one; when none may, the new
  // ones wait in the listening queue: no descriptor, no work.
  while (server_.hasPendingConnections() && (connections_.size() < kMaxConnections || makeRoom())) {
    QTcpSocket* socket = server_.nextPendingConnection();
    socket->setParent(this);
    Connection connection;
    connection.arrival = ++arrivals_;
    connection.idle = new QTimer(socket);
    connection.idle->setSingleShot(true);
    connect(connection.idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
    connection.idle->start(idleLimitMs_);
    connection.deadline = new QTimer(socket);
    connection.deadline->setSingleShot(true);
    connect(connection.deadline, &QTimer::timeout, this, [this, socket] { drop(socket); });
    connection.deadline->start(headerLimitMs_);
    connections_.insert(socket, connection);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    // What came while it waited in the queue is read as if it had just arrived.
    if (socket->bytesAvailable() > 0)
      QMetaObject::invokeMethod(this, [this, socket] { onReadable(socket); }, Qt::QueuedConnection);
  }
  if (connections_.size() >= kMaxConnections && !nextToGo()) server_.pauseAccepting();
}

void QtLocalSendSockets::drop(QTcpSocket* socket) {
  if (!connections_.remove(socket)) return;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  if (server_.isListening() && connections_.size() < kMaxConnections) {
    server_.resumeAccepting();
    if (server_.hasPendingConnections())
      QMetaObject::invokeMethod(this, &QtLocalSendSockets::onConnection, Qt::QueuedConnection);
  }
}

void QtLocalSendSockets::finish(QTcpSocket* socket, int status, const Json& body) {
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
  if (it->discard > 0) {
    it->idle->start(idleLimitMs_);
    return;
  }
  socket->disconnectFromHost();
}

void QtLocalSendSockets::onReadable(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  if (it->read) {
    const qint64 thrown = socket->readAll().size();
    if (it->discard > 0) {
      it->discard -= thrown;
      it->idle->start(idleLimitMs_);
      if (it->discard <= 0 && it->answered) socket->disconnectFromHost();
    }
    return;
  }
  it->idle->start(idleLimitMs_);
  QByteArray& buf = it->buffer;
  buf += socket->readAll();
  const Head head = readHead(buf);
  if (head.state == Head::State::Incomplete) return;
  if (head.state == Head::State::Refused) return finish(socket, head.status, errorBody(head.error));
  Request request = head.request;
  const qint64 length = head.length;
  const qint64 limit = limit_(request);
  if (limit != kAnswerNow) {
    if (length > limit) return finish(socket, 413, errorBody("too_large"));
    it->sessionBody = length > kOpenBodyLimit;
    allowBody(*it, length);
    if (buf.size() < head.bodyStart + length) return;
    request.body = buf.mid(head.bodyStart, length);
  } else if (length <= kMaxDiscardBytes) {
    // Thrown away within what remains of the head's time: a body nobody asked for gets
    // no time of its own.
    it->discard = length - (buf.size() - head.bodyStart);
  }
  it->read = true;
  it->idle->stop();
  if (it->discard <= 0) it->deadline->stop();
  it->buffer.clear();
  QPointer<QTcpSocket> guard(socket);
  handler_(request, [this, guard](int status, const Json& body) {
    if (guard) finish(guard, status, body);
  });
}

extern "C" Q_DECL_EXPORT LocalSendSockets* tarvelinko_local_send_sockets_new(LocalSendSockets::Handler* handler,
                                                                             LocalSendSockets::BodyLimit* limit,
                                                                             QObject* parent) {
  return new QtLocalSendSockets(std::move(*handler), std::move(*limit), parent);
}
