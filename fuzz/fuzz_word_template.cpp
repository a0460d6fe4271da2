// A Word template the user imports or downloads (a ZIP of XML), filled with a report's
// values, a loop and a picture.
#include <exception>

#include "features/rapports/docx_template_engine.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Json context = [] {
    Json c = Json::object();
    c["client_nom"] = "Martin & fils <SARL>";
    c["surface"] = 72.5;
    c["_loops"] = Json{{"pieces", Json::array({Json{{"nom", "Salon"}}, Json{{"nom", "Cuisine"}}})}};
    c["_images"] = Json::array();
    return c;
  }();
  try {
    processDocxTemplate(fuzz::bytes(data, size), context);
  } catch (const std::exception&) {
  }
  return 0;
}
