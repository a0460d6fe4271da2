// A datagram heard on the local network, from any device.
#include "features/localsend/local_send_service.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parseAnnouncement(fuzz::bytes(data, size), QStringLiteral("192.168.1.20"), QStringLiteral("moi"), 1000);
  return 0;
}
