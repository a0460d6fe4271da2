// A workbook the user picks (.xls): read by the reader program in a process of its own,
// its JSON answer read back, then taken as a price list and as a list of dwellings.
#include <exception>

#include "features/clients/tarifs_sheet_import.h"
#include "features/dpeic/dpeic_logements_import.h"
#include "fuzz_support.h"
#include "shared/xls_reader.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = fuzz::file(data, size, "classeur.xls");
  try {
    const SpreadsheetSheet sheet = XlsReader::readSheet(file);
    TarifsSheetImport::linesOf(sheet);
    DpeicLogementsImport::linesOf(sheet);
  } catch (const std::exception&) {
  }
  return 0;
}
