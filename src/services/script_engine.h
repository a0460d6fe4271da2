#pragma once

#include <QString>

#include <memory>
#include <string>

// A JavaScript runtime: Qt's QJSEngine embedded (create(); Qt Qml is loaded the first time one
// is made), or a node process (NodeScriptEngine). A runtime belongs to the thread that made it.
class ScriptEngine {
 public:
  struct Result {
    bool error = false;
    QString text;  // the value as text, or the runtime's error
  };

  // Throws std::runtime_error with a French message when the runtime's library is missing.
  static std::unique_ptr<ScriptEngine> create();

  virtual ~ScriptEngine() = default;
  // Evaluates a program in the global scope; an uncaught exception is an error.
  virtual Result evaluate(const QString& program) = 0;
  // Evaluates a large program meant to be loaded once (a bundle of functions).
  virtual Result load(const QString& script) { return evaluate(script); }
  // Calls a global function with one text argument; its value as text.
  virtual Result call(const QString& function, const QString& argument);
  // The same with a JSON text (UTF-8) as the argument; a process is handed it as it stands, not
  // encoded once more.
  virtual Result callWithJson(const QString& function, const std::string& json);
  // Ends the evaluation under way at its next step (from any thread); until cleared,
  // every evaluation ends so.
  virtual void setInterrupted(bool interrupted) = 0;
  // False once the runtime is gone for good (a process that ended); every evaluation then fails.
  virtual bool alive() const { return true; }
  // Whether the runtime answers now (a process asked a trivial question); a process that
  // ended while idle is found so, and ended for good.
  virtual bool responds() { return alive(); }
};
