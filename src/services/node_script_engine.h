#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "services/script_engine.h"
#include "shared/json.h"

class QProcess;

// JavaScript run by a long-lived `node` process: each request (a program, a file to evaluate, or
// a global function to call with one text) goes to it as one JSON line on its standard input, and
// the answer comes back as one JSON line {"error": bool, "text": "..."}. A crash (also while
// idle), an interruption or a malformed answer ends the process for good (alive() turns false);
// the owner starts another one. Blocking: it belongs to the thread that made it, which waits for
// each answer (never the window's thread).
class NodeScriptEngine : public ScriptEngine {
 public:
  // The node program found on PATH ("node", else "nodejs"), or empty.
  static QString findNode();
  // Why start() gave nothing.
  enum class StartFailure { None, Ended, TimedOut, Cancelled };
  // Starts program (a node executable) running the worker; null when it cannot be started, ends,
  // does not say it is ready within limit, or cancelled() turns true meanwhile (asked every few
  // hundredths of a second), failure then saying which. A worker other than the built-in one
  // serves tests.
  static std::unique_ptr<NodeScriptEngine> start(const QString& program, const QString& worker,
                                                 std::chrono::milliseconds limit,
                                                 const std::function<bool()>& cancelled = {},
                                                 StartFailure* failure = nullptr);

  ~NodeScriptEngine() override;
  Result evaluate(const QString& program) override;
  Result load(const QString& script) override;
  Result call(const QString& function, const QString& argument) override;
  Result callWithJson(const QString& function, const std::string& json) override;
  void setInterrupted(bool interrupted) override;
  bool alive() const override;
  bool responds() override;
  // A folder where node keeps the compiled form of each loaded script for the next start (V8's
  // code cache, checked against the script before use); none when empty.
  void setCodeCacheFolder(const QString& folder) { codeCacheFolder_ = folder; }
  // Whether the last load was compiled from the cache.
  bool codeCacheUsed() const { return codeCacheUsed_; }

 private:
  explicit NodeScriptEngine(std::unique_ptr<QProcess> process);
  Result exchange(const Json& request);
  Result exchange(const std::string& line);
  Result stop(const QString& why);

  std::unique_ptr<QProcess> process_;
  QString codeCacheFolder_;
  bool codeCacheUsed_ = false;
  std::atomic<qint64> pid_{0};
  std::atomic<bool> interrupted_{false};
};
