#pragma once

#include "shared/theme.h"

// Puts the light theme in force for a test and back again at its end, whatever
// the test switched to in between.
struct LightThemeScope {
  LightThemeScope() { AppThemeController::instance().apply(Brightness::Light); }
  ~LightThemeScope() { AppThemeController::instance().apply(Brightness::Light); }
  LightThemeScope(const LightThemeScope&) = delete;
  LightThemeScope& operator=(const LightThemeScope&) = delete;
};
