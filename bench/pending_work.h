#pragma once

#include <QApplication>
#include <QChildEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "shared/thumbnail_cache.h"

// The timers that have a parent, known without walking the windows at each look: one walk
// of the windows when first asked, then every object given a parent afterwards (an
// application event filter sees each child added, timers included) is looked at once, at
// the next look. The timed loop looks at every turn of the event loop: walking every
// widget each time was counted as the window's own time. A timer that never has a parent
// is in no window and was never waited for.
class TimerWatch : public QObject {
 public:
  static TimerWatch& instance() {
    static TimerWatch* watch = new TimerWatch;  // lives with the application
    return *watch;
  }

  // A single-shot timer of the window, or of another window shown, due within a second
  // (a deferred refresh, a debounced save).
  bool dueSoon(QWidget* window) {
    lookAtNewChildren();
    timers_.removeIf([](const QPointer<QTimer>& t) { return t.isNull(); });
    for (const QPointer<QTimer>& timer : std::as_const(timers_))
      if (timer->isActive() && timer->isSingleShot() && timer->remainingTime() <= 1000 && inShownWindow(timer, window))
        return true;
    return false;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The child is still being made: whether it is a timer is known at the next look.
    if (event->type() == QEvent::ChildAdded) added_.append(static_cast<QChildEvent*>(event)->child());
    return false;
  }

 private:
  TimerWatch() {
    qApp->installEventFilter(this);
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QTimer* timer : top->findChildren<QTimer*>()) timers_.append(timer);
  }

  void lookAtNewChildren() {
    for (const QPointer<QObject>& child : std::as_const(added_))
      if (auto* timer = qobject_cast<QTimer*>(child.data()); timer && !timers_.contains(timer)) timers_.append(timer);
    added_.clear();
  }

  // Under the window, or under a top-level widget that is shown.
  static bool inShownWindow(QObject* timer, QWidget* window) {
    for (QObject* o = timer->parent(); o; o = o->parent())
      if (o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        if (w->isWindow() && (w == window || w->isVisible())) return true;
      }
    return false;
  }

  QList<QPointer<QObject>> added_;
  QList<QPointer<QTimer>> timers_;
};

// Whether the window still has work under way that it started: pictures being decoded,
// work on the shared thread pool, or a single-shot timer of its widgets due within a
// second (a deferred refresh, a debounced save).
inline bool workPending(QWidget* window) {
  if (!ThumbnailCache::instance().idle() || QThreadPool::globalInstance()->activeThreadCount() > 0) return true;
  return TimerWatch::instance().dueSoon(window);
}
