#include "services/node_script_engine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryFile>
#include <QStandardPaths>

#include <signal.h>

#include "shared/json.h"

namespace {

// Reads one JSON line per program, evaluates it in the global scope and answers one JSON line.
// The engine's own console output would mix with the answers: it is dropped.
const char* const kWorker = R"js(
const fs = require('fs');
const silent = () => {};
for (const k of ['log', 'info', 'warn', 'error', 'debug', 'trace']) console[k] = silent;
const answer = (o) => process.stdout.write(JSON.stringify(o) + '\n');
const run = (request) => {
  if (typeof request.program === 'string') return (0, eval)(request.program);
  if (typeof request.file === 'string') return (0, eval)(fs.readFileSync(request.file, 'utf8'));
  return globalThis[request.call](request.argument);
};
let pending = '';
let scanned = 0;
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  let end;
  while ((end = pending.indexOf('\n', scanned)) >= 0) {
    const line = pending.slice(0, end);
    pending = pending.slice(end + 1);
    scanned = 0;
    let request;
    try { request = JSON.parse(line); } catch (e) { answer({ error: true, text: 'requête illisible' }); continue; }
    try { answer({ error: false, text: String(run(request)) }); }
    catch (e) { answer({ error: true, text: String(e) }); }
  }
  scanned = pending.length;
});
process.stdin.on('end', () => process.exit(0));
answer({ ready: true });
)js";


}  // namespace

QString NodeScriptEngine::findNode() {
  QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
  return node;
}

std::unique_ptr<NodeScriptEngine> NodeScriptEngine::start(const QString& program, const QString& worker,
                                                         std::chrono::milliseconds limit) {
  if (program.isEmpty()) return nullptr;
  auto process = std::make_unique<QProcess>();
  // Node's own failure notes go to our error output, never into the answers.
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(program, {QStringLiteral("-e"), worker.isEmpty() ? QString::fromUtf8(kWorker) : worker});
  if (!process->waitForStarted()) return nullptr;
  const auto abandon = [&process] {
    process->kill();
    process->waitForFinished();
    return nullptr;
  };
  // The worker says it is ready once node is up, so that a time limit on the first program
  // counts that program only.
  while (!process->canReadLine())
    if (!process->waitForReadyRead(static_cast<int>(limit.count()))) return abandon();
  const Json ready = json::tryParse(process->readLine());
  if (!ready.is_object() || ready.value("ready", false) != true) return abandon();
  return std::unique_ptr<NodeScriptEngine>(new NodeScriptEngine(std::move(process)));
}

NodeScriptEngine::NodeScriptEngine(std::unique_ptr<QProcess> process) : process_(std::move(process)) {
  pid_ = process_->processId();
}

NodeScriptEngine::~NodeScriptEngine() { stop(QString()); }

ScriptEngine::Result NodeScriptEngine::stop(const QString& why) {
  if (process_) {
    pid_ = 0;
    process_->kill();
    process_->waitForFinished();
    process_.reset();
  }
  return {true, why};
}

ScriptEngine::Result NodeScriptEngine::evaluate(const QString& program) {
  return exchange({{"program", program.toStdString()}});
}

ScriptEngine::Result NodeScriptEngine::load(const QString& script) {
  // A bundle of megabytes is read by node from a file of our own (owner-only, removed once read)
  // rather than escaped into a request.
  QTemporaryFile file(QDir::temp().filePath(QStringLiteral("tarvelinko-script-XXXXXX.js")));
  const QByteArray bytes = script.toUtf8();
  if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) return evaluate(script);
  return exchange({{"file", file.fileName().toStdString()}});
}

ScriptEngine::Result NodeScriptEngine::call(const QString& function, const QString& argument) {
  return exchange({{"call", function.toStdString()}, {"argument", argument.toStdString()}});
}

ScriptEngine::Result NodeScriptEngine::exchange(const Json& request) {
  if (!process_) return {true, QStringLiteral("moteur de calcul arrêté")};
  if (interrupted_) return stop(QStringLiteral("calcul interrompu"));
  const std::string line = request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  process_->write(line.data(), static_cast<qint64>(line.size()));
  while (process_->bytesToWrite() > 0)
    if (!process_->waitForBytesWritten(-1)) break;
  while (!process_->canReadLine()) {
    if (process_->state() != QProcess::Running || !process_->waitForReadyRead(-1)) {
      if (interrupted_) return stop(QStringLiteral("calcul interrompu"));
      return stop(QStringLiteral("le moteur de calcul s'est arrêté"));
    }
  }
  const Json answer = json::tryParse(process_->readLine());
  if (!answer.is_object() || !answer.contains("error") || !answer["error"].is_boolean() || !answer.contains("text") ||
      !answer["text"].is_string())
    return stop(QStringLiteral("réponse illisible du moteur de calcul"));
  return {answer["error"].get<bool>(), json::qstr(answer["text"].get<std::string>())};
}

void NodeScriptEngine::setInterrupted(bool interrupted) {
  interrupted_ = interrupted;
  // Called from another thread: the process is ended by its id, which the waiting thread sees.
  const qint64 pid = pid_;
  if (interrupted && pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}
