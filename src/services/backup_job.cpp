#include "services/backup_job.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "services/backup_service.h"
#include "platform/error_text.h"

struct BackupJob::State {
  std::atomic_bool cancel{false};
  std::atomic_bool finished{false};
  // One progress message waits at a time, carrying the latest figure: the window's
  // thread never catches up with a pile of them.
  std::atomic<double> fraction{0};
  std::atomic_bool posted{false};
  // The window's thread only.
  QPointer<const QObject> context;
  bool hasContext = false;
  Handlers handlers;
  bool settled = false;

  bool contextGone() const { return hasContext && !context; }
};

namespace {

using StatePtr = std::shared_ptr<BackupJob::State>;

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<StatePtr, std::thread>> jobs;
  std::function<void(double)> hook;

  // The last resort, should no quit have stopped them: a running thread may not be
  // destroyed.
  ~Registry() { stopAndJoin(take()); }

  std::vector<std::pair<StatePtr, std::thread>> take() {
    const std::lock_guard lock(mutex);
    return std::exchange(jobs, {});
  }
  static void stopAndJoin(std::vector<std::pair<StatePtr, std::thread>> stopping) {
    for (auto& job : stopping) job.first->cancel.store(true);
    for (auto& job : stopping)
      if (job.second.joinable()) job.second.join();
  }
  // Joins the jobs that are over (each has only its return left).
  void prune() {
    std::vector<std::thread> over;
    {
      const std::lock_guard lock(mutex);
      for (auto it = jobs.begin(); it != jobs.end();) {
        if (it->first->finished.load()) {
          over.push_back(std::move(it->second));
          it = jobs.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (std::thread& t : over) t.join();
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

// Runs fn on the window's thread, unless the application is already gone.
template <typename Fn>
void toWindowThread(Fn fn) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void deliver(const StatePtr& state, BackupJob::Result result) {
  registry().prune();
  if (state->settled) return;
  state->settled = true;
  if (state->cancel.load()) {
    // Asked to stop after the archive was made: it goes all the same.
    if (!result.archive.isEmpty()) QFile::remove(result.archive);
    result = {QString(), QString(), true};
  }
  if (state->contextGone()) {
    if (!result.archive.isEmpty()) QFile::remove(result.archive);
    return;
  }
  if (state->handlers.done) state->handlers.done(result);
}

void watchQuit() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Before the window and the database go, then once more as the application object
  // ends, for a job started after the event loop.
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, &BackupJob::stopAll);
  qAddPostRoutine(&BackupJob::stopAll);
}

}  // namespace

std::shared_ptr<BackupJob> BackupJob::start(Kind kind, const QString& documentsDir, const QObject* context,
                                            Handlers handlers) {
  watchQuit();
  registry().prune();
  auto state = std::make_shared<State>();
  state->context = context;
  state->hasContext = context != nullptr;
  state->handlers = std::move(handlers);
  if (context)
    QObject::connect(context, &QObject::destroyed, [state] { state->cancel.store(true); });

  std::function<void(double)> hook;
  {
    const std::lock_guard lock(registry().mutex);
    hook = registry().hook;
  }
  std::thread worker([state, kind, documentsDir, hook] {
    const BackupService::ArchiveProgress follow = [&state, &hook](double fraction) {
      if (hook) hook(fraction);
      state->fraction.store(fraction);
      if (!state->posted.exchange(true))
        toWindowThread([state] {
          state->posted.store(false);
          if (state->settled || state->cancel.load() || state->contextGone()) return;
          if (state->handlers.progress) state->handlers.progress(state->fraction.load());
        });
      return !state->cancel.load();
    };
    Result result;
    try {
      BackupService service(documentsDir);
      result.archive = kind == Kind::full ? service.createBackupZip(follow) : service.createDbOnlyBackupZip(follow);
    } catch (...) {
      result.error = errorText(std::current_exception());
    }
    toWindowThread([state, result] { deliver(state, result); });
    state->finished.store(true);
  });
  const std::lock_guard lock(registry().mutex);
  registry().jobs.emplace_back(state, std::move(worker));
  return std::make_shared<BackupJob>(state);
}

void BackupJob::cancel() { state_->cancel.store(true); }

bool BackupJob::cancelling() const { return state_->cancel.load(); }

void BackupJob::stopAll() { Registry::stopAndJoin(registry().take()); }

int BackupJob::running() {
  const std::lock_guard lock(registry().mutex);
  int count = 0;
  for (const auto& job : registry().jobs) count += job.first->finished.load() ? 0 : 1;
  return count;
}

void BackupJob::setWorkerHook(std::function<void(double fraction)> hook) {
  const std::lock_guard lock(registry().mutex);
  registry().hook = std::move(hook);
}
