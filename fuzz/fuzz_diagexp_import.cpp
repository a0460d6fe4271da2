// A mission bundle (.diagexp) opened by the user: a new mission, its dossier and photos.
#include <exception>

#include "features/missions/exports/diagexp_service.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = fuzz::file(data, size, "mission.diagexp");
  auto db = fuzz::freshMainDb();
  try {
    DiagexpService(*db).importBundle(file, DocumentsPaths::root());
  } catch (const std::exception&) {
  }
  return 0;
}
