// A workbook the user picks (.xlsx): its sheets read, then taken as a price list and as
// a list of dwellings.
#include <exception>

#include "features/clients/tarifs_sheet_import.h"
#include "features/dpeic/dpeic_logements_import.h"
#include "fuzz_support.h"
#include "shared/xlsx_reader.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    XlsxReader reader(fuzz::bytes(data, size));
    const QStringList names = reader.sheetNames();
    for (int i = 0; i < names.size() && i < 4; ++i) {
      const SpreadsheetSheet sheet = reader.sheet(i);
      TarifsSheetImport::linesOf(sheet);
      DpeicLogementsImport::linesOf(sheet);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
