#include "features/dpe/dpe_calc_service.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shared/asset_bundle.h"
#include "shared/state_error.h"

namespace {

std::shared_ptr<DpeCalcService> cached;
std::function<QString()> scriptSource;
std::chrono::milliseconds limit{60000};

// Interrupts the runtime when the guarded evaluation outlives the time limit.
class Watchdog {
 public:
  Watchdog(QJSEngine& engine, std::chrono::milliseconds timeout)
      : thread_([this, &engine, timeout] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, timeout, [this] { return done_; })) {
            fired_ = true;
            engine.setInterrupted(true);
          }
        }) {}
  ~Watchdog() { stop(); }
  // Stops watching; true when the runtime was interrupted.
  bool stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_ = false;
  std::thread thread_;
};

// Evaluates under the watchdog; the error text is set when the runtime reported an error.
QJSValue evaluate(QJSEngine& engine, const QString& program, const QString& prefix) {
  Watchdog watchdog(engine, limit);
  QStringList stack;
  QJSValue result = engine.evaluate(program, QString(), 1, &stack);
  const bool interrupted = watchdog.stop();
  if (interrupted) {
    engine.setInterrupted(false);
    throw StateError(prefix + QStringLiteral("délai dépassé"));
  }
  if (result.isError() || !stack.isEmpty()) throw StateError(prefix + result.toString());
  return result;
}

}  // namespace

std::shared_ptr<DpeCalcService> DpeCalcService::instance() {
  if (cached) return cached;
  const QString script = scriptSource ? scriptSource() : AssetBundle::text(kEngineAsset);
  auto service = load(script);
  cached = service;
  return service;
}

void DpeCalcService::setScriptSource(std::function<QString()> source) {
  scriptSource = std::move(source);
  cached.reset();
}

void DpeCalcService::setTimeLimit(std::chrono::milliseconds l) { limit = l; }
std::chrono::milliseconds DpeCalcService::timeLimit() { return limit; }

std::shared_ptr<DpeCalcService> DpeCalcService::load(const QString& script) {
  // The bundled engine is minified: the script compiler's notes on it are noise in the log.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler=false"));
  auto engine = std::make_unique<QJSEngine>();
  evaluate(*engine, script, QStringLiteral("Chargement moteur DPE : "));
  return std::shared_ptr<DpeCalcService>(new DpeCalcService(std::move(engine)));
}

DpeCalcService::DpeCalcService(std::unique_ptr<QJSEngine> engine) : engine_(std::move(engine)) {}
DpeCalcService::~DpeCalcService() = default;

Json DpeCalcService::call(const QString& function, const QString& argument) {
  // The argument travels as one JSON string literal, ASCII only, so that no character of the
  // text (quotes, backslashes, line breaks, accents) can end it or change the call.
  const std::string literal = Json(argument.toStdString()).dump(-1, ' ', true, Json::error_handler_t::replace);
  const QJSValue result =
      evaluate(*engine_, function + "(" + QString::fromStdString(literal) + ")", QStringLiteral("Calcul DPE : "));
  Json decoded = Json::parse(result.toString().toStdString(), nullptr, false);
  if (!decoded.is_object()) throw StateError(QStringLiteral("Calcul DPE : résultat du moteur illisible"));
  return decoded;
}

Json DpeCalcService::calculer(const Json& params) {
  return call(QStringLiteral("dpeCalculer"), json::dump(params));
}

Json DpeCalcService::calculerXml(const QString& xml) { return call(QStringLiteral("dpeCalculerXml"), xml); }
