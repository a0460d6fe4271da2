#pragma once

#include <QtGlobal>

#include <memory>
#include <set>

#include "shared/save_timer.h"

// A clock that stands still until the test moves it on, and the one-shot delays that run
// on it: a delay fires when the clock passes its end, never from real time passing.
class ManualClock {
 public:
  // A delay on this clock, as a QTimer would be on real time.
  std::unique_ptr<SaveTimer> delay() { return std::make_unique<Delay>(state_); }
  // Moves the clock on, firing in turn every delay that ends meanwhile.
  void advance(qint64 ms) {
    state_->now += ms;
    for (bool fired = true; fired;) {
      fired = false;
      for (Delay* d : state_->delays) {
        if (!d->active_ || d->end_ > state_->now) continue;
        d->active_ = false;
        // What it runs may make or end delays: the walk starts again after it.
        if (d->onTimeout) d->onTimeout();
        fired = true;
        break;
      }
    }
  }
  qint64 now() const { return state_->now; }

 private:
  struct Delay;
  struct State {
    qint64 now = 0;
    std::set<Delay*> delays;
  };
  struct Delay : SaveTimer {
    explicit Delay(std::shared_ptr<State> state) : state_(std::move(state)) { state_->delays.insert(this); }
    ~Delay() override { state_->delays.erase(this); }
    void start(int ms) override {
      active_ = true;
      end_ = state_->now + ms;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    std::shared_ptr<State> state_;
    bool active_ = false;
    qint64 end_ = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};
