// The client and estate files made from a landlord's or agency's spreadsheets.
#include <exception>

#include "features/clients/import_service.h"
#include "fuzz_support.h"
#include "shared/json.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json file = json::tryParse(fuzz::bytes(data, size));
  auto db = fuzz::freshMainDb();
  try {
    ImportService(*db).importClients(file);
  } catch (const std::exception&) {
  }
  try {
    db->db().exec("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', '2026-01-01T00:00:00.000000Z', 'Bailleur')");
    ImportService(*db).importBiens(QStringLiteral("c1"), file);
  } catch (const std::exception&) {
  }
  return 0;
}
