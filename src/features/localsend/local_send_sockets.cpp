/*
 * Parses the head of an HTTP request from raw bytes, and gets the socket object from a function
 * looked up by name in a library. readHead touches no socket and keeps nothing between calls, so a
 * caller can pass the same growing buffer again while the state is Incomplete. A refusal is built
 * by refused() and carries no part of the request.
 */
#include "features/localsend/local_send_sockets.h"

#include <QUrl>

#include <algorithm>
#include <cstring>

#include "platform/on_demand_library.h"

extern "C" {
using LocalSendSocketsNew = LocalSendSockets*(LocalSendSockets::Handler* handler, LocalSendSockets::BodyLimit* limit,
                                              QObject* parent);
}

LocalSendSockets* LocalSendSockets::create(Handler handler, BodyLimit limit, QObject* parent) {
  // The factory gets pointers to this call's own parameters, so it has to copy or move both before
  // returning.
  return onDemandFunction<LocalSendSocketsNew>("tarvelinko_network", "tarvelinko_local_send_sockets_new")(
      &handler, &limit, parent);
}

namespace {

LocalSendSockets::Head refused(int status, const char* error) {
  LocalSendSockets::Head head;
  head.state = LocalSendSockets::Head::State::Refused;
  head.status = status;
  head.error = error;
  return head;
}

bool isToken(const QByteArray& text) {
  return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

}  // namespace

LocalSendSockets::Head LocalSendSockets::readHead(const QByteArray& bytes) {
  const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
  // A terminator past the limit implies more bytes than the limit, so that case ends in 431 too;
  // Incomplete is returned only at 16384 bytes or fewer.
  if (headerEnd < 0 || headerEnd > kMaxHeaderBytes) {
    if (bytes.size() > kMaxHeaderBytes) return refused(431, "header_too_large");
    return {};
  }
  const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
  // split keeps empty parts, so two spaces in a row give four parts and a 400.
  const QList<QByteArray> first = lines.value(0).chopped(lines.value(0).endsWith('\r') ? 1 : 0).split(' ');
  if (first.size() != 3 || !isToken(first[0]) || !first[1].startsWith('/') ||
      (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0"))
    return refused(400, "bad_request");
  const QUrl url = QUrl::fromEncoded("http://localhost" + first[1], QUrl::StrictMode);
  if (!url.isValid() || url.host() != QLatin1String("localhost")) return refused(400, "bad_request");
  Head head;
  head.request.method = first[0];
  head.request.path = url.path();
  head.request.query = QUrlQuery(url);
  bool lengthSeen = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0);
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(line.left(colon))) return refused(400, "bad_request");
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "transfer-encoding") return refused(411, "length_required");
    if (name != "content-length") continue;
    // Two lengths, a sign or more digits than any body here: which body follows is unclear.
    const bool digits = !value.isEmpty() && value.size() <= 15 &&
                        std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; });
    // Fifteen digits fit a qint64. A repeated length passes when equal: 5 then 5 is taken, 5 then
    // 6 is refused.
    if (!digits || (lengthSeen && value.toLongLong() != head.length)) return refused(400, "bad_request");
    head.length = value.toLongLong();
    lengthSeen = true;
  }
  head.state = Head::State::Whole;
  // "GET / HTTP/1.1" alone ends at 14, so its body would start at 18, arrived or not.
  head.bodyStart = headerEnd + 4;
  return head;
}
