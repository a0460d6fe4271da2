#pragma once

#include <QString>

#include <memory>

// An embedded JavaScript runtime (Qt's QJSEngine). Qt Qml is loaded the first time
// a runtime is made. A runtime belongs to the thread that made it.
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
  // Ends the evaluation under way at its next step (from any thread); until cleared,
  // every evaluation ends so.
  virtual void setInterrupted(bool interrupted) = 0;
};
