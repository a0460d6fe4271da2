#include "services/node_script_engine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QStandardPaths>

#include <pthread.h>
#include <signal.h>

#include <algorithm>

#include "shared/json.h"

namespace {

// Reads one JSON line per program, evaluates it in the global scope and answers one JSON line.
// The engine's own console output would mix with the answers: it is dropped.
//
// A file loaded with a cache folder is compiled with V8's code cache for it when there is one: a
// file "<digest>.v8cache" whose first 32 bytes are the SHA-256 of the script's own digest followed
// by the cached data. The digest covers the script's bytes and this node's version, so a changed
// script or another node never gets the cache of an earlier one, and a damaged or foreign file is
// not handed to V8. After the first call (the functions it compiled are cached too) the cache is
// written anew when it was missing or refused, owner-only, replacing those of earlier scripts.
// A cache folder that is a link, or not this user's folder, is not used: its clean-up removes
// files, and only the names this worker gives them.
const char* const kWorker = R"js(
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const vm = require('vm');
const silent = () => {};
for (const k of ['log', 'info', 'warn', 'error', 'debug', 'trace']) console[k] = silent;
const answer = (o) => process.stdout.write(JSON.stringify(o) + '\n');
const sha256 = (...parts) => { const h = crypto.createHash('sha256'); for (const p of parts) h.update(p); return h.digest(); };
let toCache = null;
const ownCacheName = /^[0-9a-f]{64}\.v8cache(\.[0-9]+\.tmp)?$/;
const usableCacheFolder = (dir) => {
  const st = fs.lstatSync(dir, { throwIfNoEntry: false });
  return !st || (st.isDirectory() && st.uid === process.getuid());
};
let cacheUsed = false;
// Decoding megabytes of UTF-8 takes node a tenth of a second; a bundle is plain ASCII, read as is.
const { isAscii } = require('buffer');
const loadFile = (request) => {
  const bytes = fs.readFileSync(request.file);
  const source = typeof isAscii === 'function' && isAscii(bytes) ? bytes.toString('latin1') : bytes.toString('utf8');
  if (typeof request.cacheDir !== 'string' || !usableCacheFolder(request.cacheDir)) {
    cacheUsed = false;
    return (0, eval)(source);
  }
  const digest = sha256(bytes, '\0', process.version, process.arch);
  const file = path.join(request.cacheDir, digest.toString('hex') + '.v8cache');
  let cachedData;
  try {
    // Only a regular file of this user is read: a FIFO would block the read, a link could lead to
    // /dev/zero or another's file. Anything else is ignored, and replaced after the first call.
    const c = fs.constants;
    const fd = fs.openSync(file, c.O_RDONLY | c.O_NOFOLLOW | c.O_NONBLOCK);
    try {
      const st = fs.fstatSync(fd);
      if (st.isFile() && st.uid === process.getuid() && st.size > 32 && st.size <= 512 * 1024 * 1024) {
        const stored = Buffer.alloc(st.size);
        let read = 0, n;
        while (read < stored.length && (n = fs.readSync(fd, stored, read, stored.length - read, read)) > 0) read += n;
        const data = stored.subarray(32, read);
        if (read > 32 && sha256(digest, data).equals(stored.subarray(0, 32))) cachedData = data;
      }
    } finally { fs.closeSync(fd); }
  } catch (e) { /* no cache yet, or none we read */ }
  const script = new vm.Script(source, { filename: 'engine.js', cachedData });
  cacheUsed = cachedData !== undefined && !script.cachedDataRejected;
  const value = script.runInThisContext();
  toCache = cacheUsed ? null : { script, digest, file };
  return value;
};
const writeCache = () => {
  if (!toCache) return;
  const { script, digest, file } = toCache;
  toCache = null;
  try {
    const data = script.createCachedData();
    const dir = path.dirname(file);
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    if (!usableCacheFolder(dir)) return;
    const temporary = file + '.' + process.pid + '.tmp';
    try {
      fs.writeFileSync(temporary, Buffer.concat([sha256(digest, data), data]), { mode: 0o600, flag: 'wx' });
      // Whatever else holds the name (a folder, a link, a FIFO) gives it up to the file.
      const held = fs.lstatSync(file, { throwIfNoEntry: false });
      if (held && !held.isFile()) fs.rmSync(file, { recursive: true, force: true });
      fs.renameSync(temporary, file);
    } finally { fs.rmSync(temporary, { force: true }); }
    for (const name of fs.readdirSync(dir))
      if (ownCacheName.test(name) && path.join(dir, name) !== file) fs.rmSync(path.join(dir, name), { force: true });
  } catch (e) { /* made again at the next start */ }
};
// A call with a JSON document comes as {"call":"<name>","document":<the document>}: the function
// gets the document's own text, sliced from the line rather than decoded and encoded again.
const withDocument = /^\{"call":("(?:[^"\\]|\\.)*"),"document":/;
const parse = (line) => {
  const head = withDocument.exec(line);
  if (!head || !line.endsWith('}')) return JSON.parse(line);
  return { call: JSON.parse(head[1]), argument: line.slice(head[0].length, -1) };
};
const run = (request) => {
  if (typeof request.program === 'string') return (0, eval)(request.program);
  if (typeof request.file === 'string') return loadFile(request);
  const value = globalThis[request.call](request.argument);
  if (toCache) setImmediate(writeCache);
  return value;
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
    try { request = parse(line); } catch (e) { answer({ error: true, text: 'requête illisible' }); continue; }
    try {
      const text = String(run(request));
      answer(typeof request.file === 'string' ? { error: false, text, cacheUsed } : { error: false, text });
    }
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
                                                         std::chrono::milliseconds limit,
                                                         const std::function<bool()>& cancelled,
                                                         StartFailure* failure) {
  StartFailure ignored;
  StartFailure& why = failure ? *failure : ignored;
  why = StartFailure::Ended;
  if (program.isEmpty()) return nullptr;
  auto process = std::make_unique<QProcess>();
  // Node's own failure notes go to our error output, never into the answers.
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QDeadlineTimer deadline(limit);
  process->start(program, {QStringLiteral("-e"), worker.isEmpty() ? QString::fromUtf8(kWorker) : worker});
  const auto abandon = [&process, &why](StartFailure cause) {
    why = cause;
    process->kill();
    process->waitForFinished();
    return nullptr;
  };
  if (!process->waitForStarted(int(std::max<qint64>(1, deadline.remainingTime())))) return abandon(StartFailure::Ended);
  // The worker says it is ready once node is up, so that a time limit on the first program
  // counts that program only. A node that is not ready within the limit is given up; one the
  // user no longer waits for too.
  constexpr qint64 kSliceMs = 50;
  while (!process->canReadLine()) {
    if (cancelled && cancelled()) return abandon(StartFailure::Cancelled);
    if (deadline.hasExpired()) return abandon(StartFailure::TimedOut);
    if (!process->waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, kSliceMs))) &&
        process->state() != QProcess::Running)
      return abandon(StartFailure::Ended);
  }
  const Json ready = json::tryParse(process->readLine());
  if (!ready.is_object() || ready.value("ready", false) != true) return abandon(StartFailure::Ended);
  why = StartFailure::None;
  return std::unique_ptr<NodeScriptEngine>(new NodeScriptEngine(std::move(process)));
}

NodeScriptEngine::NodeScriptEngine(std::unique_ptr<QProcess> process) : process_(std::move(process)) {
  pid_ = process_->processId();
}

NodeScriptEngine::~NodeScriptEngine() {
  // An idle worker ends at the end of its input, once it has written the code cache it may owe.
  if (process_ && !interrupted_) {
    process_->closeWriteChannel();
    process_->waitForFinished(3000);
  }
  stop(QString());
}

ScriptEngine::Result NodeScriptEngine::stop(const QString& why) {
  if (process_) {
    pid_ = 0;
    process_->kill();
    process_->waitForFinished();
    process_.reset();
  }
  return {true, why};
}

bool NodeScriptEngine::alive() const {
  // A process that ended while idle is seen here when its end has been noticed.
  return process_ && process_->state() == QProcess::Running && !process_->waitForFinished(0);
}

bool NodeScriptEngine::responds() {
  // Writing to a process that is gone must not end this one.
  static thread_local const bool pipeSignalBlocked = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
  }();
  Q_UNUSED(pipeSignalBlocked);
  if (!alive()) return false;
  // An end Qt has not noticed yet shows in the process's state (a zombie, or no process), read
  // without a question to answer: a calculation then costs node one wake-up, not two. Only where
  // the state cannot be read does a question it must answer settle it.
  const qint64 pid = pid_;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid > 0 && QFile::exists(QStringLiteral("/proc/self/stat"))) {
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.read(512);
    const qsizetype close = text.lastIndexOf(')');
    if (close > 0 && close + 2 < text.size()) return text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
  }
  const Result answer = exchange({{"program", "0"}});
  return alive() && !answer.error;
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
  Json request{{"file", file.fileName().toStdString()}};
  if (!codeCacheFolder_.isEmpty()) request["cacheDir"] = codeCacheFolder_.toStdString();
  return exchange(request);
}

ScriptEngine::Result NodeScriptEngine::call(const QString& function, const QString& argument) {
  return exchange({{"call", function.toStdString()}, {"argument", argument.toStdString()}});
}

ScriptEngine::Result NodeScriptEngine::callWithJson(const QString& function, const std::string& json) {
  // One line per request: a text with a line break of its own goes the escaped way.
  if (json.find('\n') != std::string::npos) return call(function, QString::fromStdString(json));
  return exchange(R"({"call":)" + Json(function.toStdString()).dump() + R"(,"document":)" + json + "}\n");
}

ScriptEngine::Result NodeScriptEngine::exchange(const Json& request) {
  return exchange(request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

ScriptEngine::Result NodeScriptEngine::exchange(const std::string& line) {
  if (!process_) return {true, QStringLiteral("moteur de calcul arrêté")};
  if (interrupted_) return stop(QStringLiteral("calcul interrompu"));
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
  if (answer.contains("cacheUsed")) codeCacheUsed_ = answer["cacheUsed"] == true;
  return {answer["error"].get<bool>(), json::qstr(answer["text"].get<std::string>())};
}

void NodeScriptEngine::setInterrupted(bool interrupted) {
  interrupted_ = interrupted;
  // Called from another thread: the process is ended by its id, which the waiting thread sees.
  const qint64 pid = pid_;
  if (interrupted && pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}
