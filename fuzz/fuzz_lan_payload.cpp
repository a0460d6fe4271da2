// A mission received over the local network (after pairing): the payload merged into the
// main database, and the offer's client label shown before it is accepted.
#include <exception>

#include "features/localsend/local_send_service.h"
#include "fuzz_support.h"
#include "shared/json.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json payload = json::tryParse(fuzz::bytes(data, size));
  if (payload.is_object() && payload.contains("clients")) offerClientLabel(payload.at("clients"));
  auto db = fuzz::freshMainDb();
  try {
    LocalSendService service(db, DocumentsPaths::root(), DeviceIdentity{});
    service.applyIncomingPayload(payload);
  } catch (const std::exception&) {
  }
  return 0;
}
