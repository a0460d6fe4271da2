#pragma once

#include <memory>

#include "services/providers.h"
#include "host/main_window.h"

// The program's window, shown, over a database of the test's own, with no start-up gate.
inline std::unique_ptr<MainWindow> windowOnDb(std::shared_ptr<DriftDb> db) {
  auto* scope = new ProviderScope;
  scope->override(driftDbProvider, std::move(db));
  TarvelinkoApp::Options options;
  options.checkGate = false;
  options.scope = scope;
  auto window = std::make_unique<MainWindow>(options);
  window->show();
  return window;
}
