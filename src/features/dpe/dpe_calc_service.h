#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/script_engine.h"
#include "shared/json.h"

class QObject;

// The 3CL calculation engine: the script "assets/js/dpe_calc.js" evaluated once per run in a
// long-lived node process (the embedded QJSEngine where node is missing, 20 times slower), called
// through its global function dpeCalculer(jsonText). The runtime is driven from a thread of its
// own: every call may come from any thread and waits for it. A node process that crashes, hangs
// past the time limit or answers nonsense is ended; the next call starts another one.
class DpeCalcService {
 public:
  static constexpr const char* kEngineAsset = "assets/js/dpe_calc.js";
  // The input calculated once when the engine is warmed up.
  static constexpr const char* kWarmUpAsset = "assets/data/dpe/maisonEchauffement.json";

  // The loaded engine, loading it on first call. A failed load caches nothing; its message is
  // "Chargement moteur DPE : " followed by the runtime's error.
  static std::shared_ptr<DpeCalcService> instance();

  // Where the script comes from (the bundled asset when empty); a new source drops the cached engine.
  static void setScriptSource(std::function<QString()> source);
  // The node program to run the engine in, and a worker script in place of the built-in one
  // (tests); an empty program runs the embedded runtime. Drops the cached engine. By default,
  // node as found on PATH.
  static void setNodeProgram(const QString& program, const QString& worker = QString());
  // Where node keeps the engine compiled between runs (the user's cache folder by default; none
  // when empty). Drops the cached engine.
  static QString defaultCodeCacheFolder();
  static void setCodeCacheFolder(const QString& folder);
  static bool nodeAvailable();
  // Loads the engine in the background and calculates a typical house with it, so that the first
  // calculation finds it ready and quick; a calculation asked meanwhile waits for that load. Node
  // takes a few tenths of a second; the embedded runtime (where node is missing) about a second of
  // processor and its memory for the run, so it is warmed up only when asked (a DPE screen opens).
  static void warmUp(bool embeddedToo = true);
  // How long a calculation may run (10 s by default); loading the engine has its own limit (60 s),
  // and so has node's start (10 s), past which the embedded runtime does the work.
  static void setTimeLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds timeLimit();
  static void setLoadTimeLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds loadTimeLimit();
  static void setStartTimeLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds startTimeLimit();
  // Interrupts the load or calculation under way (from any thread): it fails with "calcul
  // annulé", and a node process so ended is replaced at the next calculation.
  static void cancel();
  // Runs job with the engine (loading it first when needed) on the engine's thread, without
  // waiting. done is called later on the window's thread with the result, or with nothing and
  // the failure's text ("Bad state: Calcul DPE : ..."); it is dropped when context is gone.
  static void runAsync(std::function<Json(DpeCalcService&)> job, const QObject* context,
                       std::function<void(std::optional<Json>, QString)> done);

  ~DpeCalcService();
  DpeCalcService(const DpeCalcService&) = delete;
  DpeCalcService& operator=(const DpeCalcService&) = delete;

  // Runs the engine on an input document; the result is an object. Fails with
  // "Calcul DPE : " followed by the runtime's error.
  Json calculer(const Json& params);
  // Runs the engine on a published observatory DPE (its XML text), with the same result keys.
  Json calculerXml(const QString& xml);

 private:
  DpeCalcService(std::unique_ptr<ScriptEngine> engine, QString script);
  static std::shared_ptr<DpeCalcService> load(const QString& script);
  Json call(const std::function<ScriptEngine::Result(ScriptEngine&)>& evaluation);

  std::unique_ptr<ScriptEngine> engine_;
  QString script_;  // evaluated again in a new runtime when the previous one ended
};
