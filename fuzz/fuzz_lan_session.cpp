// A paired peer's session: requests one after the other (an offer, the payload, files
// whole or in parts with their offset and size, the finalize), each "<target>\n<body>",
// separated by "\n--\n"; "@S@" in a target stands for the session the last offer opened,
// "@C@" anywhere for the code shown to the user.
#include <QUrl>

#include "lan_receiver.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LanReceiver receiver;
  QString session;
  int count = 0;
  QByteArray rest = fuzz::bytes(data, size);
  while (!rest.isEmpty() && count++ < 16) {
    const qsizetype end = rest.indexOf("\n--\n");
    QByteArray one = end < 0 ? rest : rest.left(end);
    rest = end < 0 ? QByteArray() : rest.mid(end + 4);
    const qsizetype line = one.indexOf('\n');
    QByteArray target = line < 0 ? one : one.left(line);
    QByteArray body = line < 0 ? QByteArray() : one.mid(line + 1);
    target.replace("@S@", QUrl::toPercentEncoding(session));
    body.replace("@C@", receiver.code.toUtf8());
    const QUrl url = QUrl::fromEncoded("http://localhost" + target);
    LocalSendSockets::Request request{"POST", url.path(), QUrlQuery(url), body};
    const auto [status, answer] = receiver.serve(request);
    if (status == 200 && answer.is_object() && answer.contains("session_id") && answer.at("session_id").is_string())
      session = QString::fromStdString(answer.at("session_id").get<std::string>());
  }
  return 0;
}
