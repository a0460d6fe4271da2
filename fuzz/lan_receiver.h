#pragma once

// The local transfer's receiver as the network reaches it, for the LAN targets: a service
// started on the loopback interface whose user accepts every offer, and one request at a
// time answered as its server would (a body past its limit never read).
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "features/localsend/local_send_service.h"
#include "fuzz_support.h"

namespace fuzz {

struct LanReceiver {
  std::shared_ptr<DriftDb> db = freshMainDb();
  LocalSendService service{db, DocumentsPaths::root(), DeviceIdentity{"dev_fuzz", "Fuzz"}, options()};
  QString code;  // the pairing code shown for the last offer

  LanReceiver() {
    LocalSendHandlers handlers;
    handlers.onOffer = [this](const Json&, const QString& shown, std::function<void(bool)> answer) {
      code = shown;
      answer(true);
    };
    service.start(handlers);
  }

  static LocalSendOptions options() {
    LocalSendOptions o;
    o.httpAddress = QStringLiteral("127.0.0.1");
    o.httpPort = 0;
    o.discoveryAddress = QStringLiteral("127.0.0.1");
    o.discoveryPort = 0;
    o.announceIntervalMs = 1 << 30;
    o.sweepIntervalMs = 1 << 30;
    o.filePartBytes = 64;
    return o;
  }

  // The answer's status and body. A request from the network is answered 2xx or 4xx
  // (507 for a disk without room), whatever it holds: any other 5xx stops the fuzzer.
  std::pair<int, Json> serve(LocalSendSockets::Request request) {
    const qint64 limit = service.bodyLimit(request);
    if (limit == LocalSendSockets::kAnswerNow) request.body.clear();
    else if (request.body.size() > limit) return {413, Json::object()};
    std::optional<std::pair<int, Json>> answer;
    service.serve(request, [&answer](int status, const Json& body) { answer.emplace(status, body); });
    while (!answer) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (answer->first >= 500 && answer->first != 507) {
      std::fprintf(stderr, "HTTP %d : %s\n", answer->first, answer->second.dump().c_str());
      std::abort();
    }
    return *answer;
  }
};

}  // namespace fuzz
