// The register of clients and properties another device put on the drive, merged here.
#include <exception>

#include "features/sync/patrimoine_sync_service.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto db = fuzz::freshMainDb();
  try {
    PatrimoineSyncService(db).mergeSnapshotJson(QString::fromUtf8(fuzz::bytes(data, size)));
  } catch (const std::exception&) {
  }
  return 0;
}
