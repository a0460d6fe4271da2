#pragma once

#include <QTimer>

#include <functional>

// The delay before an automatic save, replaceable in tests.
class SaveTimer {
 public:
  virtual ~SaveTimer() = default;
  virtual void start(int ms) = 0;  // restarts when already running
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  std::function<void()> onTimeout;
};

// A one-shot QTimer.
class QtSaveTimer : public SaveTimer {
 public:
  QtSaveTimer();
  void start(int ms) override;
  void stop() override;
  bool isActive() const override;

 private:
  QTimer timer_;
};
