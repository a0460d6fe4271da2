#pragma once

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "shared/thumbnail_cache.h"

// Whether the window still has work under way that it started: pictures being decoded,
// work on the shared thread pool, or a single-shot timer of its widgets due within a
// second (a deferred refresh, a debounced save).
inline bool workPending(QWidget* window) {
  if (!ThumbnailCache::instance().idle() || QThreadPool::globalInstance()->activeThreadCount() > 0) return true;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top == window || top->isVisible())
      for (QTimer* timer : top->findChildren<QTimer*>())
        if (timer->isActive() && timer->isSingleShot() && timer->remainingTime() <= 1000) return true;
  return false;
}
