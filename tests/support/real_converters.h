#pragma once

#include <chrono>

#include "features/rapports/pdf_conversion.h"

// The installed chromium and soffice take seconds, minutes on a loaded machine:
// tests that run them for real allow far more than their usual time (the
// area's ctest limit is 600 s).
inline ConversionSetup realConvertersSetup() {
  ConversionSetup setup;
  setup.browserLimit = std::chrono::minutes(8);
  setup.officeLimit = std::chrono::minutes(8);
  return setup;
}

inline constexpr int kRealConversionWaitMs = 500000;
