// A client or estate file the user picks for an import: its size and decoding, the checks
// of its kind and the preview of its rows, before anything is written.
#include <exception>

#include "features/clients/biens_import_preview.h"
#include "features/clients/import_file.h"
#include "features/clients/import_service.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json file;
  try {
    file = ImportFile::read(fuzz::file(data, size, "import.json"));
  } catch (const std::exception&) {
    return 0;
  }
  try {
    ImportService::checkClientsFile(file);
  } catch (const std::exception&) {
  }
  try {
    ImportService::checkBiensFile(file);
    const BiensImportPreview preview = BiensImportPreview::of(file);
    preview.text();
    for (const Json& row : file.value("biens", Json::array()))
      if (!ImportService::isEmptyBienRow(row)) ImportService::mergeKeyOfRow(row);
  } catch (const std::exception&) {
  }
  return 0;
}
