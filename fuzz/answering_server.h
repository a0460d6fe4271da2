#pragma once

// An outside service as the application reaches it, for the targets that read services'
// answers: a server on the loopback interface that gives each request the next of the
// input's answers, through the application's own HTTP client and transport.
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>

#include "fuzz_support.h"

namespace fuzz {

class AnsweringServer {
 public:
  AnsweringServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { take(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
          pending_.remove(socket);
          socket->deleteLater();
        });
      }
    });
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  // The answers, each "<body>" (status 200) or "HTTP <status>\n<body>", separated by
  // "\n--\n"; a request past the last is answered 404.
  void setAnswers(const QByteArray& input) {
    const QByteArray separator("\n--\n");
    answers_.clear();
    qsizetype from = 0;
    while (from <= input.size()) {
      const qsizetype at = input.indexOf(separator, from);
      answers_ << input.mid(from, at < 0 ? -1 : at - from);
      if (at < 0) break;
      from = at + separator.size();
    }
    next_ = 0;
  }

  // Runs the event loop until done() says the reader has finished.
  static void waitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

 private:
  void take(QTcpSocket* socket) {
    QByteArray& seen = pending_[socket];
    seen += socket->readAll();
    const qsizetype headEnd = seen.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : seen.left(headEnd).split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    if (seen.size() < headEnd + 4 + length) return;
    pending_.remove(socket);
    int status = 404;
    QByteArray body = "{}";
    if (next_ < answers_.size()) {
      body = answers_[next_++];
      status = 200;
      if (body.startsWith("HTTP ") && body.size() >= 9 && body[8] == '\n') {
        // An informational or unknown status is a matter for the network library.
        status = std::clamp(body.mid(5, 3).toInt(), 200, 599);
        body = body.mid(9);
      }
    }
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " Fuzz\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QList<QByteArray> answers_;
  qsizetype next_ = 0;
  QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace fuzz
