// The single running copy's channel over Qt Network's local sockets, in the library
// that holds the application's Qt Network code: the running copy reads it once its
// first frame is shown, a second copy writes to it and ends.
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <functional>

namespace {

constexpr char kActivate[] = "activate\n";

}  // namespace

// Serves the listening socket the host made; activate runs for each request to come
// forward. The server (a child of parent) owns the socket from then on.
extern "C" Q_DECL_EXPORT QObject* tarvelinko_instance_serve(int socket, QObject* parent,
                                                           const std::function<void()>& activate) {
  auto* server = new QLocalServer(parent);
  if (!server->listen(qintptr(socket))) {
    delete server;
    return nullptr;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server, activate] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, server, [peer, activate] {
        if (peer->readAll().contains(kActivate)) activate();
      });
    }
  });
  return server;
}

// Asks the running copy to come forward, retrying while it may still be starting.
extern "C" Q_DECL_EXPORT bool tarvelinko_instance_hand_over(const QString& name, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(500)) {
      socket.write(kActivate);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return sent;
    }
    QThread::msleep(100);
  }
  return false;
}
