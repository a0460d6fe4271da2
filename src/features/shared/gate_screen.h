#pragma once

#include <QWidget>

#include "services/app_gatekeeper.h"

// The page shown instead of the application when the status document forbids
// this version or disables the application. There is no way back from it.
class GateScreen : public QWidget {
  Q_OBJECT
 public:
  explicit GateScreen(const AppGateConfig& config, QWidget* parent = nullptr);
  const AppGateConfig& config() const { return config_; }

 private:
  AppGateConfig config_;
};
