#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

#include "shared/json.h"

// The local transfer's sockets, over Qt Network in the library that holds the
// application's Qt Network code, loaded when the transfer starts: the small HTTP/1.1
// server the other devices reach and the socket of the announcements.
//
// The server takes one request per connection and gives a JSON answer; bodies are
// announced by Content-Length and refused (413) past the limit its head allows before
// they are read, or answered from the head alone. A request may be answered later (the
// connection stays open meanwhile); an answer to a connection that has gone is dropped.
// At most kMaxConnections are open at once. When they are all taken, a new connection
// takes the place of the oldest one whose request is still being read (unless it carries
// a body larger than kOpenBodyLimit, which only a session opened here is allowed) or
// whose body is being thrown away; when none can go, new ones wait in the listening
// queue. A connection is dropped when it sends nothing for the idle limit before its
// request is whole, and when its request is not whole in time however it paces its
// bytes: the head within the header limit of its arrival, the body within what remains
// of that limit plus one second per minimum rate of the length it announces. A body
// answered from the head gets no time of its own.
class LocalSendSockets : public QObject {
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
  // The largest body accepted for a request, in bytes, from its line and headers (the
  // body still empty), or kAnswerNow: the handler answers from the head and the body
  // is never read.
  using BodyLimit = std::function<qint64(const Request& head)>;

  static constexpr qint64 kAnswerNow = -1;
  // The largest body anyone may send (an offer, a request): one above it belongs to a
  // session opened here, and its connection keeps its place.
  static constexpr qint64 kOpenBodyLimit = 1024 * 1024;
  static constexpr qint64 kMaxHeaderBytes = 16 * 1024;
  static constexpr int kMaxConnections = 16;
  static constexpr int kDefaultIdleLimitMs = 10000;
  static constexpr int kDefaultHeaderLimitMs = 10000;
  static constexpr qint64 kDefaultMinBodyBytesPerSecond = 64 * 1024;

  // How long a body of that length may take beyond what remains of the head's time.
  static qint64 bodyTimeMs(qint64 length, qint64 minBodyBytesPerSecond) {
    return length * 1000 / std::max<qint64>(1, minBodyBytesPerSecond);
  }

  // A request's line and headers as read from the first bytes of its connection.
  struct Head {
    enum class State { Incomplete, Whole, Refused };
    State state = State::Incomplete;
    Request request;            // its body still empty
    qint64 length = 0;          // the body's length, as announced by Content-Length
    qsizetype bodyStart = 0;    // where the body starts in the bytes read
    int status = 0;             // when refused: 400, 411 or 431
    const char* error = "";     // when refused: the answer's error code
  };
  // Only "METHOD /target HTTP/1.x", headers "Name: value" and one Content-Length of
  // digits are taken; anything else is refused with its 4xx from the bytes alone.
  static Head readHead(const QByteArray& bytes);

  // Throws std::runtime_error with a French message when the library is missing.
  static LocalSendSockets* create(Handler handler, BodyLimit limit, QObject* parent);

  using QObject::QObject;
  // The server listens on address ("0.0.0.0", "127.0.0.1"…) and port (0: any free
  // one); false with the cause in errorString().
  virtual bool listen(const QString& address, quint16 port) = 0;
  virtual bool isListening() const = 0;
  virtual quint16 port() const = 0;
  virtual QString errorString() const = 0;
  virtual void setIdleLimitMs(int ms) = 0;
  virtual void setRequestLimits(int headerMs, qint64 minBodyBytesPerSecond) = 0;
  // Binds the announcements' socket and joins group on the interface named (the
  // system's choice when empty); a failed join leaves it able to announce.
  virtual void startDiscovery(const QString& address, quint16 port, const QString& group,
                              const QString& interfaceName, int ttl) = 0;
  virtual void announce(const QByteArray& datagram, const QString& group, quint16 port) = 0;
  // Stops listening and drops every open connection (answers already written are sent
  // first), and closes the announcements' socket.
  virtual void close() = 0;

 Q_SIGNALS:
  // An announcement heard, and its sender's address (an IPv4 one in its plain form).
  void datagramReceived(const QByteArray& datagram, const QString& sourceAddress);
};
