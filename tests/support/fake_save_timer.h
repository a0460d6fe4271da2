#pragma once

#include "shared/auto_save.h"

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
  void fire() {
    active = false;
    onTimeout();
  }
  bool active = false;
  int lastMs = 0;
  int starts = 0;
};
