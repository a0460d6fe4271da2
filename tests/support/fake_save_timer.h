#pragma once

#include <gtest/gtest.h>

#include "shared/save_timer.h"

// An autosave delay that fires only when the test says so.
class FakeSaveTimer : public SaveTimer {
 public:
  void start(int ms) override {
    active = true;
    lastMs = ms;
    ++starts;
  }
  void stop() override { active = false; }
  bool isActive() const override { return active; }
  // As the delay running out: a delay that was never started (an edit that waits for
  // a button) cannot fire.
  void fire() {
    if (!active) {
      ADD_FAILURE() << "the save delay is not running";
      return;
    }
    active = false;
    onTimeout();
  }
  bool active = false;
  int lastMs = 0;
  int starts = 0;
};
