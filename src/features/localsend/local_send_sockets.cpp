#include "features/localsend/local_send_sockets.h"

#include "platform/on_demand_library.h"

extern "C" {
using LocalSendSocketsNew = LocalSendSockets*(LocalSendSockets::Handler* handler, LocalSendSockets::BodyLimit* limit,
                                              QObject* parent);
}

LocalSendSockets* LocalSendSockets::create(Handler handler, BodyLimit limit, QObject* parent) {
  return onDemandFunction<LocalSendSocketsNew>("tarvelinko_network", "tarvelinko_local_send_sockets_new")(
      &handler, &limit, parent);
}
