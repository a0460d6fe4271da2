#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "shared/json.h"

class QJSEngine;

// The 3CL calculation engine: the script "assets/js/dpe_calc.js" evaluated once per run in an
// embedded JavaScript runtime, called through its global function dpeCalculer(jsonText).
class DpeCalcService {
 public:
  static constexpr const char* kEngineAsset = "assets/js/dpe_calc.js";

  // The loaded engine, loading it on first call. A failed load caches nothing; its message is
  // "Chargement moteur DPE : " followed by the runtime's error.
  static std::shared_ptr<DpeCalcService> instance();

  // Where the script comes from (the bundled asset when empty); a new source drops the cached engine.
  static void setScriptSource(std::function<QString()> source);
  // How long a load or a calculation may run before the runtime is interrupted.
  static void setTimeLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds timeLimit();

  ~DpeCalcService();
  DpeCalcService(const DpeCalcService&) = delete;
  DpeCalcService& operator=(const DpeCalcService&) = delete;

  // Runs the engine on an input document; the result is an object. Fails with
  // "Calcul DPE : " followed by the runtime's error.
  Json calculer(const Json& params);
  // Runs the engine on a published observatory DPE (its XML text), with the same result keys.
  Json calculerXml(const QString& xml);

 private:
  explicit DpeCalcService(std::unique_ptr<QJSEngine> engine);
  static std::shared_ptr<DpeCalcService> load(const QString& script);
  Json call(const QString& function, const QString& argument);

  std::unique_ptr<QJSEngine> engine_;
};
