#include "shared/save_timer.h"

QtSaveTimer::QtSaveTimer(Qt::TimerType type) {
  timer_.setSingleShot(true);
  timer_.setTimerType(type);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (onTimeout) onTimeout();
  });
}

void QtSaveTimer::start(int ms) { timer_.start(ms); }
void QtSaveTimer::stop() { timer_.stop(); }
bool QtSaveTimer::isActive() const { return timer_.isActive(); }
