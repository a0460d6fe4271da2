#include "services/script_engine.h"

#include "platform/on_demand_library.h"

extern "C" {
using ScriptEngineNew = ScriptEngine*();
}

std::unique_ptr<ScriptEngine> ScriptEngine::create() {
  return std::unique_ptr<ScriptEngine>(
      onDemandFunction<ScriptEngineNew>("tarvelinko_script", "tarvelinko_script_engine_new")());
}
