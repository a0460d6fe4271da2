#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>

// Every thread of a pool busy from construction until release() or the end of the scope:
// what is started on it meanwhile waits. With Qt's global pool held the test must not paint
// (Qt's painter splits large fills over that pool and waits for them); should it paint
// anyway, the threads let go after a long while and overran() says so, instead of a hang.
class HeldPool {
 public:
  explicit HeldPool(QThreadPool* pool) : count_(pool->maxThreadCount()) {
    for (int i = 0; i < count_; ++i)
      pool->start([state = state_] {
        state->started.release();
        if (!state->go.tryAcquire(1, kLetGoMs)) state->overran = true;
      });
    state_->started.acquire(count_);
  }
  ~HeldPool() { release(); }
  HeldPool(const HeldPool&) = delete;
  HeldPool& operator=(const HeldPool&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    state_->go.release(count_);
  }
  bool overran() const { return state_->overran; }

 private:
  static constexpr int kLetGoMs = 60000;
  struct State {
    QSemaphore started, go;
    std::atomic<bool> overran{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  const int count_;
  bool released_ = false;
};
