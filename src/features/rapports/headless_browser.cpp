/*
 * Prints HTML files to PDF through one long-lived browser, exchanging JSON messages over two
 * pipes. print() starts the browser if needed, then each answer triggers the next command: create
 * a tab, attach to it, navigate, print. readIncoming cuts the stream into messages, and dispatch
 * routes them by command id to a waiting reply or by session id to a job. Callbacks keep job ids,
 * not pointers, because a job may have ended before its answer comes. Jobs end in finishJob, and
 * close() is the shared teardown. There is no lock, so calls belong on the object's own thread.
 */
#include "features/rapports/headless_browser.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "shared/external_process.h"

namespace {

// Resetting to -1 makes a second call harmless. Otherwise it could close an unrelated descriptor
// that had since received the same number.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

QString field(const Json& object, const char* key) { return json::getString(object, key); }

}  // namespace

HeadlessBrowser& HeadlessBrowser::shared() {
  // QPointer turns null when the object is destroyed, so a later call builds a new one instead of
  // returning a dangling reference.
  static QPointer<HeadlessBrowser> instance;
  if (!instance) {
    instance = new HeadlessBrowser();
    // Owned by the application: gone, with its profile, when the application is.
    if (auto* app = QCoreApplication::instance()) {
      instance->setParent(app);
      connect(app, &QCoreApplication::aboutToQuit, instance.data(), &HeadlessBrowser::close);
    }
  }
  return *instance;
}

HeadlessBrowser::HeadlessBrowser() {
  idleTimer_.setSingleShot(true);
  connect(&idleTimer_, &QTimer::timeout, this, &HeadlessBrowser::close);
}

HeadlessBrowser::~HeadlessBrowser() { close(); }

qint64 HeadlessBrowser::processId() const { return process_ ? process_->processId() : 0; }

// Expects no running browser, which print() checks. On success the process runs and this object
// owns one end of each pipe.
bool HeadlessBrowser::launch(const QString& program, const QStringList& flags) {
  profile_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarvelinko-navigateur-XXXXXX"));
  if (!profile_->isValid()) {
    profile_.reset();
    return false;
  }
  int toBrowser[2];
  int fromBrowser[2];
  // Close-on-exec keeps these ends out of other child processes. A stray copy of a write end would
  // hold the pipe open and hide its end of file from the reader.
  if (::pipe2(toBrowser, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
    ::close(toBrowser[0]);
    ::close(toBrowser[1]);
    return false;
  }
  process_ = new QProcess(this);
  process_->setProgram(program);
  process_->setArguments(flags + QStringList{QStringLiteral("--remote-debugging-pipe"),
                                             QStringLiteral("--user-data-dir=") + profile_->path()});
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  const int childIn = toBrowser[0];
  const int childOut = fromBrowser[1];
  // The browser reads commands on fd 3 and answers on fd 4. Moved through high
  // numbers first, so that neither end can overwrite the other.
  process_->setChildProcessModifier([childIn, childOut] {
    ::setsid();
    // If childOut were 3 and childIn 5, a direct dup2(5, 3) would destroy the answer end. The
    // copies made by dup2 lack the close-on-exec flag, so 3 and 4 survive into the browser.
    const int in = ::fcntl(childIn, F_DUPFD_CLOEXEC, 10);
    const int out = ::fcntl(childOut, F_DUPFD_CLOEXEC, 10);
    ::dup2(in, 3);
    ::dup2(out, 4);
  });
  // The handlers compare this captured pointer with process_, so a late signal from an old browser
  // cannot close its successor.
  QProcess* process = process_;
  connect(process_, &QProcess::finished, this, [this, process] {
    if (process_ == process) close();
  });
  connect(process_, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart && process_ == process) close();
  });
  program_ = program;
  ++launches_;
  process_->start();
  ::close(childIn);
  ::close(childOut);
  // A start that fails at once may already have run close() through errorOccurred, leaving
  // process_ null. The parent's ends are not in the members yet, so they are closed by hand.
  if (process_ == nullptr || process_->state() == QProcess::NotRunning) {
    ::close(toBrowser[1]);
    ::close(fromBrowser[0]);
    close();
    return false;
  }
  // From here close() releases both ends. They are made non-blocking because the read and write
  // loops run until the pipe has nothing more to give or take, and would otherwise freeze the
  // event loop.
  writeFd_ = toBrowser[1];
  readFd_ = fromBrowser[0];
  ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) | O_NONBLOCK);
  readNotifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  connect(readNotifier_.get(), &QSocketNotifier::activated, this, &HeadlessBrowser::readIncoming);
  writeNotifier_ = std::make_unique<QSocketNotifier>(writeFd_, QSocketNotifier::Write);
  // A pipe with room is always writable, so this notifier stays off until some output has to wait.
  writeNotifier_->setEnabled(false);
  connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &HeadlessBrowser::flushOutgoing);
  return true;
}

void HeadlessBrowser::close() {
  idleTimer_.stop();
  if (process_) {
    QProcess* process = process_;
    // Cleared before the wait, so a finished signal arriving meanwhile does not enter close()
    // again.
    process_ = nullptr;
    // The child called setsid, so it leads its own process group and its helper processes die with
    // it.
    ExternalProcess::killGroup(process->processId());
    process->waitForFinished(5000);
    process->disconnect(this);
    process->deleteLater();
  }
  // Possibly inside one of their signals: deleted once back in the event loop.
  for (auto* notifier : {readNotifier_.release(), writeNotifier_.release()}) {
    if (!notifier) continue;
    notifier->setEnabled(false);
    notifier->disconnect(this);
    notifier->deleteLater();
  }
  // Tells a readIncoming further up the stack that the buffer it was walking is gone.
  ++generation_;
  closeFd(writeFd_);
  closeFd(readFd_);
  incoming_.clear();
  scanned_ = 0;
  outgoing_.clear();
  // Waiting replies are dropped without being called. Their jobs get their null result from
  // failAll, which runs last, once the descriptors and buffers are reset.
  replies_.clear();
  profile_.reset();
  program_.clear();
  failAll();
}

void HeadlessBrowser::failAll() {
  while (!jobs_.empty()) finishJob(jobs_.begin()->first, std::nullopt);
}

// The pointer holds only until that job is erased, so each callback looks its job up again.
HeadlessBrowser::Job* HeadlessBrowser::job(int jobId) {
  const auto it = jobs_.find(jobId);
  return it == jobs_.end() ? nullptr : &it->second;
}

// done may run before this returns, for instance when the launch fails. The flags count only at a
// launch: other flags do not restart a running browser.
void HeadlessBrowser::print(const QString& program, const QStringList& flags, const QString& htmlFile,
                            std::chrono::milliseconds limit, std::chrono::milliseconds idle, Done done) {
  idleTimer_.stop();
  idleTimer_.setInterval(idle);
  if (process_ && program_ != program) close();
  if (!process_ && !launch(program, flags)) {
    done(std::nullopt);
    scheduleIdleClose();
    return;
  }
  const int id = nextJob_++;
  Job& j = jobs_[id];
  j.id = id;
  j.url = QUrl::fromLocalFile(htmlFile).toString(QUrl::FullyEncoded);
  j.done = std::move(done);
  j.timer = new QTimer(this);
  j.timer->setSingleShot(true);
  // A print that never ends means a hung browser: only killing it frees the others.
  connect(j.timer, &QTimer::timeout, this, &HeadlessBrowser::close);
  // One limit covers the whole chain, from creating the tab to receiving the PDF.
  j.timer->start(limit);

  send(QStringLiteral("Target.createTarget"), {{"url", "about:blank"}}, {}, [this, id](const Json& m) {
    Job* j = job(id);
    if (!j) return;
    j->targetId = field(m.value("result", Json::object()), "targetId");
    if (j->targetId.isEmpty()) return finishJob(id, std::nullopt);
    // With flatten, the tab's messages share this pipe and carry a sessionId at top level, which
    // dispatch relies on.
    send(QStringLiteral("Target.attachToTarget"), {{"targetId", json::str(j->targetId)}, {"flatten", true}}, {},
         [this, id](const Json& m) {
           Job* j = job(id);
           if (!j) return;
           j->sessionId = field(m.value("result", Json::object()), "sessionId");
           if (j->sessionId.isEmpty()) return finishJob(id, std::nullopt);
           // Both are sent before the navigation so that its load event is reported.
           send(QStringLiteral("Page.enable"), Json::object(), j->sessionId, {});
           send(QStringLiteral("Page.setLifecycleEventsEnabled"), {{"enabled", true}}, j->sessionId, {});
           send(QStringLiteral("Page.navigate"), {{"url", json::str(j->url)}}, j->sessionId,
                [this, id](const Json& m) {
                  Job* j = job(id);
                  if (!j) return;
                  const Json result = m.value("result", Json::object());
                  // A navigation can be answered without an error and still have failed, which
                  // errorText then tells.
                  if (m.contains("error") || !field(result, "errorText").isEmpty())
                    return finishJob(id, std::nullopt);
                  j->loaderId = field(result, "loaderId");
                  navigated(id);
                });
         });
  });
}

// The navigate answer and the load event may come in either order, so both call this, and printing
// starts once both are in. Matching the loader id keeps the load of about:blank from starting the
// print.
void HeadlessBrowser::navigated(int jobId) {
  Job* j = job(jobId);
  if (!j || j->printing || j->loaderId.isEmpty()) return;
  if (j->loadedLoaders.count(j->loaderId)) printPage(jobId);
}

void HeadlessBrowser::printPage(int jobId) {
  Job* j = job(jobId);
  j->printing = true;
  const Json params{{"printBackground", true}, {"preferCSSPageSize", true}, {"displayHeaderFooter", false}};
  send(QStringLiteral("Page.printToPDF"), params, j->sessionId, [this, jobId](const Json& m) {
    if (!job(jobId)) return;
    const QString data = field(m.value("result", Json::object()), "data");
    if (data.isEmpty()) return finishJob(jobId, std::nullopt);
    finishJob(jobId, QByteArray::fromBase64(data.toLatin1()));
  });
}

// The job leaves the map before done runs. A second call for it then finds nothing, which keeps
// done to one call, and done may itself start another print.
void HeadlessBrowser::finishJob(int jobId, std::optional<QByteArray> pdf) {
  const auto it = jobs_.find(jobId);
  if (it == jobs_.end()) return;
  Job finished = std::move(it->second);
  jobs_.erase(it);
  finished.timer->stop();
  finished.timer->deleteLater();
  if (process_ && !finished.targetId.isEmpty())
    send(QStringLiteral("Target.closeTarget"), {{"targetId", json::str(finished.targetId)}}, {}, {});
  scheduleIdleClose();
  if (finished.done) finished.done(std::move(pdf));
}

void HeadlessBrowser::scheduleIdleClose() {
  if (jobs_.empty() && process_) idleTimer_.start();
}

// Without an open pipe the command is dropped and its reply is never called. An empty sessionId
// addresses the browser itself rather than a tab.
void HeadlessBrowser::send(const QString& method, Json params, const QString& sessionId, Reply reply) {
  if (writeFd_ < 0) return;
  const int id = nextCommand_++;
  Json message{{"id", id}, {"method", json::str(method)}, {"params", std::move(params)}};
  if (!sessionId.isEmpty()) message["sessionId"] = json::str(sessionId);
  if (reply) replies_[id] = std::move(reply);
  outgoing_ += QByteArray::fromStdString(message.dump());
  outgoing_ += '\0';
  flushOutgoing();
}

// A partial write keeps the rest: with 100 bytes queued and 60 accepted, 40 stay and the notifier
// resumes when the pipe has room.
void HeadlessBrowser::flushOutgoing() {
  while (!outgoing_.isEmpty() && writeFd_ >= 0) {
    const ssize_t written = ::write(writeFd_, outgoing_.constData(), static_cast<size_t>(outgoing_.size()));
    if (written > 0) {
      outgoing_.remove(0, written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close();  // the browser's end of the pipe is gone
    return;
  }
  if (writeNotifier_) writeNotifier_->setEnabled(!outgoing_.isEmpty());
}

void HeadlessBrowser::readIncoming() {
  const int generation = generation_;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(readFd_, chunk, sizeof chunk);
    if (got > 0) {
      incoming_.append(chunk, got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close();  // end of file: the browser went away
    return;
  }
  qsizetype start = 0;
  for (;;) {
    // Bytes before scanned_ are known to hold no terminator, so a large PDF arriving in many
    // pieces is not searched from the start each time.
    const qsizetype end = incoming_.indexOf('\0', std::max(start, scanned_));
    if (end < 0) break;
    const QByteArray text = incoming_.mid(start, end - start);
    start = end + 1;
    const Json message = json::tryParse(text);
    if (!message.is_discarded() && message.is_object()) dispatch(message);
    if (generation != generation_) return;  // closed (maybe restarted) while dispatching
  }
  incoming_.remove(0, start);
  scanned_ = incoming_.size();
}

void HeadlessBrowser::dispatch(const Json& message) {
  if (message.contains("id")) {
    const Json& idValue = message.at("id");
    const int id = idValue.is_number_integer() ? idValue.get<int>() : 0;
    const auto it = replies_.find(id);
    if (it == replies_.end()) return;
    // Taken out of the map before it runs, since a reply may send commands or close the browser,
    // and both change replies_.
    Reply reply = std::move(it->second);
    replies_.erase(it);
    if (message.contains("error")) {
      // A command refused: every step of a print needs its answer.
      const Json failed{{"error", message.at("error")}};
      reply(failed);
      return;
    }
    reply(message);
    return;
  }
  const QString method = field(message, "method");
  const QString sessionId = field(message, "sessionId");
  const Json params = message.value("params", Json::object());
  // finishJob and navigated can change jobs_, so the loop returns right after calling them instead
  // of advancing an iterator that may be invalid.
  for (auto& [jobId, j] : jobs_) {
    if (j.sessionId.isEmpty() || j.sessionId != sessionId) {
      if (method == QLatin1String("Target.detachedFromTarget") && field(params, "sessionId") == j.sessionId &&
          !j.sessionId.isEmpty())
        return finishJob(jobId, std::nullopt);
      continue;
    }
    if (method == QLatin1String("Page.lifecycleEvent") && field(params, "name") == QLatin1String("load")) {
      j.loadedLoaders.insert(field(params, "loaderId"));
      return navigated(jobId);
    }
    if (method == QLatin1String("Inspector.targetCrashed")) return finishJob(jobId, std::nullopt);
    return;
  }
}
