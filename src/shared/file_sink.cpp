/*
 * Turns each file operation into a step and runs the steps one at a time on a background pool
 * thread. post() starts a draining task only when none is running, so the steps keep their order
 * and the file and error need no lock; the mutex guards the queue and the owner. Results come back
 * through tell() as queued calls on the sink's thread. The task shares the state, so steps already
 * posted still run after the sink is destroyed.
 */
#include "shared/file_sink.h"

#include <QFile>
#include <QMutex>
#include <QThreadPool>

#include <deque>
#include <functional>

#include "platform/background_pool.h"
#include "platform/file_error_text.h"

struct FileSink::State {
  QMutex mutex;
  FileSink* owner = nullptr;  // cleared when it goes: nothing is posted to it after
  std::deque<std::function<void(State&)>> steps;
  bool draining = false;
  std::atomic<qint64> queued{0};
  // Used by the steps alone, one at a time.
  QFile file;
  QString error;

  // Tells the owner on the window's thread, unless it is gone.
  void tell(std::function<void(FileSink&)> what) {
    // Held until the call is posted: the destructor takes the same lock, so the sink cannot go
    // away in between.
    QMutexLocker lock(&mutex);
    if (!owner) return;
    FileSink* sink = owner;
    QMetaObject::invokeMethod(sink, [sink, what = std::move(what)] { what(*sink); }, Qt::QueuedConnection);
  }
  void fail(const QString& text) {
    if (!error.isEmpty()) return;
    error = text;
    tell([text](FileSink& sink) { Q_EMIT sink.failed(text); });
  }
};

FileSink::FileSink(const QString& path, bool append)
    : path_(path), append_(append), state_(std::make_shared<State>()) {
  state_->owner = this;
  post([path, append](State& s) {
    s.file.setFileName(path);
    qint64 size = 0;
    if (!s.file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate)))
      s.error = QStringLiteral("Écriture impossible : %1 (%2)").arg(path, fileErrorText(s.file));
    else
      size = s.file.size();
    s.tell([size, error = s.error](FileSink& sink) {
      sink.openedSize_ = size;
      Q_EMIT sink.opened(size, error);
    });
  });
}

FileSink::~FileSink() {
  QMutexLocker lock(&state_->mutex);
  state_->owner = nullptr;
}

void FileSink::post(std::function<void(State&)> step) {
  QMutexLocker lock(&state_->mutex);
  state_->steps.push_back(std::move(step));
  if (state_->draining) return;
  state_->draining = true;
  backgroundPool()->start([state = state_] {
    for (;;) {
      std::function<void(State&)> next;
      {
        QMutexLocker lock(&state->mutex);
        if (state->steps.empty()) {
          // Cleared under the lock that found the queue empty; otherwise a step posted in between
          // would see a running task and never be run.
          state->draining = false;
          return;
        }
        next = std::move(state->steps.front());
        state->steps.pop_front();
      }
      next(*state);
    }
  });
}

void FileSink::write(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  state_->queued += bytes.size();
  post([bytes](State& s) {
    // Lowered even when the bytes are dropped after a failure, so queued() still comes back to
    // zero.
    s.queued -= bytes.size();
    if (!s.error.isEmpty()) return;
    if (s.file.write(bytes) != bytes.size())
      return s.fail(QStringLiteral("Écriture impossible : %1 (%2)").arg(s.file.fileName(), fileErrorText(s.file)));
    s.tell([size = s.file.size()](FileSink& sink) { Q_EMIT sink.written(size); });
  });
}

void FileSink::truncate() {
  post([](State& s) {
    if (!s.error.isEmpty()) return;
    if (!s.file.resize(0))
      s.fail(QStringLiteral("Écriture impossible : %1 (%2)").arg(s.file.fileName(), fileErrorText(s.file)));
  });
}

void FileSink::close(bool removeAlways, bool removeIfFailed) {
  post([removeAlways, removeIfFailed](State& s) {
    // Buffered bytes may fail only now; setting the error before the test below lets
    // removeIfFailed count it.
    if (s.file.isOpen() && s.error.isEmpty() && !s.file.flush())
      s.error = QStringLiteral("Écriture impossible : %1 (%2)").arg(s.file.fileName(), fileErrorText(s.file));
    s.file.close();
    if (removeAlways || (removeIfFailed && !s.error.isEmpty())) s.file.remove();
    s.tell([error = s.error](FileSink& sink) { Q_EMIT sink.closed(error); });
  });
}

qint64 FileSink::queued() const { return state_->queued; }
