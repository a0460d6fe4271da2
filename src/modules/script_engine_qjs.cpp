// Qt's JavaScript runtime, in a library of its own: Qt Qml is loaded the first time
// a script runs (the DPE engine), not at every start.
#include <QJSEngine>
#include <QStringList>

#include "services/script_engine.h"

namespace {

class QJSScriptEngine : public ScriptEngine {
 public:
  Result evaluate(const QString& program) override {
    QStringList stack;
    const QJSValue result = engine_.evaluate(program, QString(), 1, &stack);
    return {result.isError() || !stack.isEmpty(), result.toString()};
  }
  void setInterrupted(bool interrupted) override { engine_.setInterrupted(interrupted); }

 private:
  QJSEngine engine_;
};

}  // namespace

extern "C" Q_DECL_EXPORT ScriptEngine* tarvelinko_script_engine_new() { return new QJSScriptEngine; }
