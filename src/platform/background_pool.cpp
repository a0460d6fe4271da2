#include "platform/background_pool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

QThreadPool* backgroundPool() {
  // Owned by the application, which waits for its work as it goes; made again for the next.
  static QPointer<QThreadPool> pool;
  if (!pool) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
  }
  return pool;
}
