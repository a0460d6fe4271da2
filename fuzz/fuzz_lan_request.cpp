// A request from anyone on the local network, before any pairing: its line and headers
// read by the receiver's server, then answered by the receiver.
#include "lan_receiver.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  const LocalSendSockets::Head head = LocalSendSockets::readHead(bytes);
  if (head.state == LocalSendSockets::Head::State::Refused && (head.status < 400 || head.status >= 500)) std::abort();
  if (head.state != LocalSendSockets::Head::State::Whole) return 0;
  if (head.length < 0 || head.bodyStart > bytes.size()) std::abort();
  LocalSendSockets::Request request = head.request;
  request.body = bytes.mid(head.bodyStart, head.length);
  fuzz::LanReceiver receiver;
  receiver.serve(request);
  return 0;
}
