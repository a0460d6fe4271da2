#include "services/script_engine.h"

#include "platform/on_demand_library.h"
#include "shared/json.h"

extern "C" {
using ScriptEngineNew = ScriptEngine*();
}

std::unique_ptr<ScriptEngine> ScriptEngine::create() {
  return std::unique_ptr<ScriptEngine>(
      onDemandFunction<ScriptEngineNew>("tarvelinko_script", "tarvelinko_script_engine_new")());
}

ScriptEngine::Result ScriptEngine::call(const QString& function, const QString& argument) {
  // The argument travels as one JSON string literal, ASCII only, so that no character of the
  // text (quotes, backslashes, line breaks, accents) can end it or change the call.
  const std::string literal = Json(argument.toStdString()).dump(-1, ' ', true, Json::error_handler_t::replace);
  return evaluate(function + "(" + QString::fromStdString(literal) + ")");
}

ScriptEngine::Result ScriptEngine::callWithJson(const QString& function, const std::string& json) {
  return call(function, QString::fromStdString(json));
}
