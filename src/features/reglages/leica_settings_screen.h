#pragma once

#include "shared/page_scaffold.h"

class ToggleSwitch;

// The laser metre settings page: one switch for the AZERTY keyboard correction.
// It takes effect at once and is kept for the next start.
class LeicaSettingsScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Mètre laser Leica DISTO";
  explicit LeicaSettingsScreen(QWidget* parent = nullptr);
  ToggleSwitch* enabledSwitch() const { return switch_; }

 private:
  ToggleSwitch* switch_;
};
