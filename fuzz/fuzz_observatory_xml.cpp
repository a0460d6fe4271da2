// An observatory DPE document as downloaded or picked: parsed, bounded and turned into
// the rows an import writes.
#include <exception>

#include "features/dpe/ademe/ademe_import.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    planAdemeImport(QString::fromUtf8(fuzz::bytes(data, size)));
  } catch (const std::exception&) {
  }
  return 0;
}
