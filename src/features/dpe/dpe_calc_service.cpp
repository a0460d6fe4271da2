#include "features/dpe/dpe_calc_service.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "services/node_script_engine.h"
#include "services/script_engine.h"
#include "shared/asset_bundle.h"
#include "platform/error_text.h"
#include "shared/state_error.h"

namespace {

// The runtime belongs to the thread that created it (its stack limits are that thread's), so
// every load, call and release happens on one thread of its own, which outlives the window.
QThreadPool& enginePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    p->setExpiryTimeout(-1);
    p->setStackSize(32 * 1024 * 1024);
    return p;
  }();
  return *pool;
}
thread_local bool onEngineThread = false;

// Runs f on the engine's thread and waits for it; its exception reaches the caller.
template <class F>
auto onEngine(F f) -> decltype(f()) {
  if (onEngineThread) return f();
  using R = decltype(f());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  std::future<R> result = task->get_future();
  enginePool().start([task] {
    onEngineThread = true;
    (*task)();
  });
  return result.get();
}

// Kept for the whole run (never destroyed at exit, when its thread is gone).
std::shared_ptr<DpeCalcService>& cached() {
  static auto* service = new std::shared_ptr<DpeCalcService>;
  return *service;
}
std::function<QString()> scriptSource;
// The node program and worker the engine runs in; read and written on the engine's thread.
struct NodeChoice {
  bool chosen = false;
  QString program;
  QString worker;
  QString codeCache;
};
NodeChoice& nodeChoice() {
  static NodeChoice choice;
  if (!choice.chosen) {
    choice.program = NodeScriptEngine::findNode();
    choice.codeCache = DpeCalcService::defaultCodeCacheFolder();
    choice.chosen = true;
  }
  return choice;
}
std::atomic<std::chrono::milliseconds> limit{std::chrono::milliseconds(10000)};
// Loading the engine takes the embedded runtime seconds, more on a loaded machine.
std::atomic<std::chrono::milliseconds> loadLimit{std::chrono::milliseconds(60000)};
std::atomic<std::chrono::milliseconds> startLimit{std::chrono::milliseconds(10000)};

// Interrupts the runtime when the guarded evaluation outlives the time limit, or when the user
// cancels it (from the window's thread). One thread watches for the whole run, so that a
// calculation starts and joins no thread of its own.
class Watchdog {
 public:
  static Watchdog& instance() {
    static auto* watchdog = new Watchdog;  // never destroyed: its thread outlives the exit
    return *watchdog;
  }
  // Watches engine until disarm(), on the engine's thread.
  void arm(ScriptEngine& engine, std::chrono::milliseconds timeout) {
    {
      const std::lock_guard lock(mutex_);
      engine_ = &engine;
      deadline_ = std::chrono::steady_clock::now() + timeout;
      fired_ = cancelled_ = false;
    }
    cv_.notify_one();
  }
  struct Outcome {
    bool interrupted = false;
    bool cancelled = false;
  };
  // Stops watching; the runtime is not touched after it returns.
  Outcome disarm() {
    const std::lock_guard lock(mutex_);
    engine_ = nullptr;
    return {fired_, cancelled_};
  }
  // Interrupts the evaluation under way, if any.
  void cancel() {
    {
      const std::lock_guard lock(mutex_);
      if (!engine_) return;
      cancelled_ = true;
    }
    cv_.notify_one();
  }

 private:
  Watchdog() {
    std::thread([this] { watch(); }).detach();
  }
  void watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!engine_ || fired_) {
        cv_.wait(lock);
      } else if (cancelled_ || std::chrono::steady_clock::now() >= deadline_) {
        // Under the lock, so that the runtime is still there.
        fired_ = true;
        engine_->setInterrupted(true);
      } else {
        cv_.wait_until(lock, deadline_);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  ScriptEngine* engine_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
  bool fired_ = false;
  bool cancelled_ = false;
};

// Runs one evaluation of the runtime under the watchdog; fails with prefix and the runtime's error.
template <class F>
QString guarded(ScriptEngine& engine, F evaluation, const QString& prefix, std::chrono::milliseconds timeout) {
  Watchdog::instance().arm(engine, timeout);
  const ScriptEngine::Result result = evaluation();
  const Watchdog::Outcome watched = Watchdog::instance().disarm();
  if (watched.interrupted) {
    engine.setInterrupted(false);
    throw StateError(prefix + (watched.cancelled ? QStringLiteral("calcul annulé") : QStringLiteral("délai dépassé")));
  }
  if (!engine.alive())
    throw StateError(prefix + result.text + QStringLiteral(" ; il sera relancé au prochain calcul"));
  if (result.error) throw StateError(prefix + result.text);
  return result.text;
}

void loadInto(ScriptEngine& engine, const QString& script) {
  guarded(engine, [&] { return engine.load(script); }, QStringLiteral("Chargement moteur DPE : "), loadLimit.load());
}

// Bumped by each cancellation: a job still waiting for the engine (behind the warm-up, say) when
// it was cancelled does not run, nor does one whose engine was starting.
std::atomic<quint64> cancellations{0};

// A node process when node is there and starts, else the embedded runtime.
std::unique_ptr<ScriptEngine> startEngine() {
  const NodeChoice& node = nodeChoice();
  const quint64 asked = cancellations.load();
  const auto cancelled = [asked] { return cancellations.load() != asked; };
  // Node itself takes a few tenths of a second to start; one not ready within the start limit
  // (hung, or the machine swamped) is given up for the embedded runtime, kept for the run. One
  // that ended while starting (killed, say) is started once more first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    NodeScriptEngine::StartFailure failure = NodeScriptEngine::StartFailure::None;
    if (auto engine = NodeScriptEngine::start(node.program, node.worker, startLimit.load(), cancelled, &failure)) {
      engine->setCodeCacheFolder(node.codeCache);
      return engine;
    }
    if (failure == NodeScriptEngine::StartFailure::Cancelled) throw StateError(QStringLiteral("Calcul DPE : calcul annulé"));
    if (failure != NodeScriptEngine::StartFailure::Ended || node.program.isEmpty()) break;
  }
  try {
    return ScriptEngine::create();
  } catch (const std::exception& e) {
    throw StateError(QStringLiteral("Chargement moteur DPE : ") + userErrorText(e));
  }
}

}  // namespace

std::shared_ptr<DpeCalcService> DpeCalcService::instance() {
  return onEngine([] {
    if (cached()) return cached();
    const QString script = scriptSource ? scriptSource() : AssetBundle::text(kEngineAsset);
    cached() = load(script);
    return cached();
  });
}

void DpeCalcService::setScriptSource(std::function<QString()> source) {
  onEngine([&] {
    scriptSource = std::move(source);
    cached().reset();
  });
}

void DpeCalcService::setNodeProgram(const QString& program, const QString& worker) {
  onEngine([&] {
    nodeChoice() = {true, program, worker, nodeChoice().codeCache};
    cached().reset();
  });
}

QString DpeCalcService::defaultCodeCacheFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/moteur-dpe");
}

void DpeCalcService::setCodeCacheFolder(const QString& folder) {
  onEngine([&] {
    nodeChoice().codeCache = folder;
    cached().reset();
  });
}

bool DpeCalcService::nodeAvailable() {
  return onEngine([] { return !nodeChoice().program.isEmpty(); });
}

void DpeCalcService::warmUp(bool embeddedToo) {
  enginePool().start([embeddedToo] {
    onEngineThread = true;
    if (cached() || (!embeddedToo && nodeChoice().program.isEmpty())) return;
    try {
      // A first calculation compiles and tunes most of the engine: a typical house is calculated
      // now, so that the user's first one is as quick as the next ones.
      instance()->calculer(AssetBundle::json(kWarmUpAsset));
    } catch (...) {
      // The calculation that needs it says why.
    }
  });
}

void DpeCalcService::setTimeLimit(std::chrono::milliseconds l) { limit = l; }
std::chrono::milliseconds DpeCalcService::timeLimit() { return limit.load(); }
void DpeCalcService::setLoadTimeLimit(std::chrono::milliseconds l) { loadLimit = l; }
std::chrono::milliseconds DpeCalcService::loadTimeLimit() { return loadLimit.load(); }
void DpeCalcService::setStartTimeLimit(std::chrono::milliseconds l) { startLimit = l; }
std::chrono::milliseconds DpeCalcService::startTimeLimit() { return startLimit.load(); }

void DpeCalcService::cancel() {
  ++cancellations;
  Watchdog::instance().cancel();
}

void DpeCalcService::runAsync(std::function<Json(DpeCalcService&)> job, const QObject* context,
                              std::function<void(std::optional<Json>, QString)> done) {
  QPointer<const QObject> guard(context);
  const quint64 asked = cancellations.load();
  enginePool().start([job = std::move(job), guard, done = std::move(done), asked] {
    onEngineThread = true;
    std::optional<Json> result;
    QString error;
    try {
      if (cancellations.load() != asked) throw StateError(QStringLiteral("Calcul DPE : calcul annulé"));
      result = job(*instance());
      // Cancelled at a moment no runtime could be interrupted (between two steps): its result is
      // not the user's any more.
      if (cancellations.load() != asked) throw StateError(QStringLiteral("Calcul DPE : calcul annulé"));
    } catch (const StateError& e) {
      error = e.displayText();
    } catch (...) {
      error = errorText(std::current_exception());
    }
    // The answer goes back to the window's thread, where the guard is checked race-free.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done, result = std::move(result), error] {
          if (guard) done(result, error);
        },
        Qt::QueuedConnection);
  });
}

std::shared_ptr<DpeCalcService> DpeCalcService::load(const QString& script) {
  // The bundled engine is minified: the script compiler's notes on it are noise in the log.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler=false"));
  std::unique_ptr<ScriptEngine> engine = startEngine();
  loadInto(*engine, script);
  return std::shared_ptr<DpeCalcService>(new DpeCalcService(std::move(engine), script));
}

DpeCalcService::DpeCalcService(std::unique_ptr<ScriptEngine> engine, QString script)
    : engine_(std::move(engine)), script_(std::move(script)) {}
DpeCalcService::~DpeCalcService() {
  if (!onEngineThread) onEngine([this] { engine_.reset(); });
}

Json DpeCalcService::call(const std::function<ScriptEngine::Result(ScriptEngine&)>& evaluation) {
  // A runtime that ended (crash, also while idle, time limit, unreadable answer) is replaced
  // before this call, which the new one serves.
  Watchdog::instance().arm(*engine_, limit.load());
  bool responds = engine_->responds();
  const Watchdog::Outcome watched = Watchdog::instance().disarm();
  if (watched.interrupted) {
    engine_->setInterrupted(false);
    if (watched.cancelled) throw StateError(QStringLiteral("Calcul DPE : calcul annulé"));
    responds = false;
  }
  if (!responds) {
    engine_ = startEngine();
    loadInto(*engine_, script_);
  }
  const QString result =
      guarded(*engine_, [&] { return evaluation(*engine_); }, QStringLiteral("Calcul DPE : "), limit.load());
  Json decoded = json::tryParse(result);
  if (!decoded.is_object()) throw StateError(QStringLiteral("Calcul DPE : résultat du moteur illisible"));
  return decoded;
}

Json DpeCalcService::calculer(const Json& params) {
  const std::string text = json::dumpStd(params);
  return onEngine([&] {
    return call([&](ScriptEngine& engine) { return engine.callWithJson(QStringLiteral("dpeCalculer"), text); });
  });
}

Json DpeCalcService::calculerXml(const QString& xml) {
  return onEngine(
      [&] { return call([&](ScriptEngine& engine) { return engine.call(QStringLiteral("dpeCalculerXml"), xml); }); });
}
