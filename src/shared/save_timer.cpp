#include "shared/save_timer.h"

QtSaveTimer::QtSaveTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (onTimeout) onTimeout();
  });
}

void QtSaveTimer::start(int ms) { timer_.start(ms); }
void QtSaveTimer::stop() { timer_.stop(); }
bool QtSaveTimer::isActive() const { return timer_.isActive(); }
