// What an AI provider answers: rooms dictated, lead units, a photo's analysis.
#include <exception>

#include "fuzz_support.h"
#include "services/ai_service.h"
#include "services/photo_analysis_service.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString raw = QString::fromUtf8(fuzz::bytes(data, size));
  try {
    const QList<Json> rooms = AIService::parseAIResponse(raw);
    AIService::stripHallucinatedFields(rooms, raw.left(200));
  } catch (const std::exception&) {
  }
  try {
    AIService::parseCrepResponse(raw);
  } catch (const std::exception&) {
  }
  try {
    parsePhotoAnalysis(raw);
  } catch (const std::exception&) {
  }
  return 0;
}
