#pragma once

#include <QTimer>

#include <functional>

// A one-shot delay (before an automatic save, a request's time limit), replaceable in tests.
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
  explicit QtSaveTimer(Qt::TimerType type = Qt::CoarseTimer);
  void start(int ms) override;
  void stop() override;
  bool isActive() const override;

 private:
  QTimer timer_;
};
