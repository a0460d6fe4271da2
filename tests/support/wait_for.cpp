#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}
