#pragma once

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFutureWatcherBase>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "shared/edit_session.h"
#include "shared/thumbnail_cache.h"

// Qt's table of tool hooks (the one debuggers and inspectors use): a function put at
// AddQObject is called at the end of every QObject's base constructor, one at
// RemoveQObject at the start of every QObject's destructor.
QT_BEGIN_NAMESPACE
extern quintptr Q_CORE_EXPORT qtHookData[];
QT_END_NAMESPACE

// The timers the window thread may still run for an action, known without walking the
// windows: every object the thread makes is seen as it is made, through Qt's object hooks,
// so a timer without a parent (a QTimer member, the object QTimer::singleShot makes for a
// function) is known as well as one in a window. Looked at, at the next look, are:
// - QTimers, single-shot, in the window, in a shown window or in no window at all;
// - the objects QTimer::singleShot makes (children of the event dispatcher);
// - item views shown: their deferred layout and a list's batches are timers of the view.
// In the wait for an action's work, a timer counts when the action started it (or started
// it again) and it is due within kPartOfActionMs: an automatic save the action asks for
// is part of it, a timer left by what came before is not (it neither lengthens the wait
// nor is waited for). Between two actions (settling), any such timer counts when due
// within kDueWithinMs, wherever it came from. Waiting is bounded by counted fires, not by
// time: in one wait, a zero-delay timer is waited for during at most kZeroDelayTurns of
// its fires (work done a batch a turn), a delayed one during kDelayedRepeats of its own
// fires and kDelayedFires fires of all of them; past that it keeps time, it is not the
// action's work.
// Also seen: the thread pools the window thread makes and the futures it watches (work
// handed to a thread whose result the window takes), pending while they run.
class TimerWatch : public QObject {
 public:
  static constexpr int kZeroDelayTurns = 1000;
  static constexpr int kDelayedRepeats = 2;
  static constexpr int kDelayedFires = 10;
  static constexpr int kDueWithinMs = 1000;
  // A coarse timer (QTimer's kind by default) may be set up to 5 % later than asked.
  static constexpr int kPartOfActionMs = EditSession::kAutoSubmitDelayMs + EditSession::kAutoSubmitDelayMs / 20;

  // What a wait is for: an action's own work, or whatever is pending before the next one.
  enum class Wait { Action, Settle };

  static TimerWatch& instance() {
    static TimerWatch* watch = new TimerWatch;  // lives with the application
    return *watch;
  }

  // Puts the hooks in place: before the application is made, so that no object is missed.
  static bool install() {
    Births& b = births();
    if (b.installed) return true;
    // Version 1 of the table has the two object hooks.
    if (qtHookData[0] < 1 || qtHookData[1] <= kRemoveQObject) {
      std::fprintf(stderr, "bench: Qt's object hooks are missing; timers without a parent are not waited for\n");
      return false;
    }
    b.mainThread = std::this_thread::get_id();
    b.previousAdd = qtHookData[kAddQObject];
    b.previousRemove = qtHookData[kRemoveQObject];
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&born);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&died);
    b.installed = true;
    return true;
  }

  // A new wait begins: the fires are counted from here, and the timers running now are
  // noted with their deadlines (one started again later has another).
  void startCounting(Wait wait = Wait::Settle) {
    lookAtBirths();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    std::lock_guard lock(births().mutex);
    births().fires.clear();
    delayedFires_ = 0;
    wait_ = wait;
    before_.clear();
    if (!dispatcher) return;
    const qint64 now = clock().elapsed();
    for (const auto& [object, kind] : births().watched)
      for (const QAbstractEventDispatcher::TimerInfo& t : dispatcher->registeredTimers(object))
        before_[{object, t.timerId}] = now + dispatcher->remainingTime(t.timerId);
  }

  // A timer of the window, of another window shown or of no window, due soon.
  bool dueSoon(QWidget* window) {
    lookAtBirths();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    std::lock_guard lock(births().mutex);
    for (const auto& [object, kind] : births().watched) {
      switch (kind) {
        case Kind::Timer: {
          auto* timer = static_cast<QTimer*>(object);
          if (timer->isActive() && timer->isSingleShot() && !inHiddenWindow(timer, window) &&
              anyDue(dispatcher, object))
            return true;
          break;
        }
        case Kind::SingleShot:
          if (anyDue(dispatcher, object)) return true;
          break;
        case Kind::View: {
          auto* view = static_cast<QAbstractItemView*>(object);
          if (view->isVisible() && !inHiddenWindow(view, window) && anyDue(dispatcher, object)) return true;
          break;
        }
        case Kind::Watcher:
          if (static_cast<QFutureWatcherBase*>(object)->isRunning()) return true;
          break;
        case Kind::Pool:
          if (static_cast<QThreadPool*>(object)->activeThreadCount() > 0) return true;
          break;
      }
    }
    return false;
  }

  // How often the object's timers fired since the wait began.
  int firesOf(QObject* object) const {
    std::lock_guard lock(births().mutex);
    return firesLocked(object);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Timer) return false;
    int fired = 0;
    bool delayed = false;
    {
      std::lock_guard lock(births().mutex);
      fired = ++births().fires[watched];
      const auto it = births().watched.find(watched);
      if (it == births().watched.end()) return false;
      // A repeating QTimer is never waited for (the harness's own wake-ups are such).
      if (it->second == Kind::Timer && !static_cast<QTimer*>(watched)->isSingleShot()) return false;
      delayed = intervalOf(watched, it->second, static_cast<QTimerEvent*>(event)->timerId()) > 0;
    }
    if (delayed) ++delayedFires_;
    if (!delayed && fired == kZeroDelayTurns)
      std::fprintf(stderr, "bench: a timer of %s fired %d times in one wait: no longer waited for\n",
                   watched->metaObject()->className(), fired);
    return false;
  }

 private:
  enum class Kind { Timer, SingleShot, View, Watcher, Pool };
  static constexpr int kAddQObject = 3, kRemoveQObject = 4;

  // Objects made on the window thread since the last look, and those looked at.
  struct Births {
    std::recursive_mutex mutex;
    std::unordered_set<QObject*> fresh;
    std::unordered_map<QObject*, Kind> watched;
    std::unordered_map<QObject*, int> fires;  // since the wait began
    std::thread::id mainThread;
    quintptr previousAdd = 0, previousRemove = 0;
    bool installed = false;
  };

  static Births& births() {
    static Births* b = new Births;  // outlives every object, whatever the order of exit
    return *b;
  }

  // Called from QObject's constructor: the object is not yet what it will be.
  static void born(QObject* object) {
    Births& b = births();
    if (b.previousAdd) reinterpret_cast<void (*)(QObject*)>(b.previousAdd)(object);
    if (std::this_thread::get_id() != b.mainThread) return;
    std::lock_guard lock(b.mutex);
    b.fresh.insert(object);
  }

  static void died(QObject* object) {
    Births& b = births();
    if (b.previousRemove) reinterpret_cast<void (*)(QObject*)>(b.previousRemove)(object);
    std::lock_guard lock(b.mutex);
    b.fresh.erase(object);
    b.watched.erase(object);
    b.fires.erase(object);
  }

  TimerWatch() {
    install();
    qApp->installEventFilter(this);
    // Made before the hooks were put in place (they are put at load time, so none is
    // expected): the windows' timers, as before.
    std::lock_guard lock(births().mutex);
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QTimer* timer : top->findChildren<QTimer*>()) births().watched.emplace(timer, Kind::Timer);
  }

  void lookAtBirths() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    std::lock_guard lock(births().mutex);
    Births& b = births();
    for (QObject* object : b.fresh) {
      if (qobject_cast<QTimer*>(object))
        b.watched.emplace(object, Kind::Timer);
      else if (object->parent() == dispatcher && dispatcher)
        b.watched.emplace(object, Kind::SingleShot);
      else if (qobject_cast<QAbstractItemView*>(object))
        b.watched.emplace(object, Kind::View);
      else if (qobject_cast<QFutureWatcherBase*>(object))
        b.watched.emplace(object, Kind::Watcher);
      else if (qobject_cast<QThreadPool*>(object))
        b.watched.emplace(object, Kind::Pool);
    }
    b.fresh.clear();
  }

  static const QElapsedTimer& clock() {
    static const QElapsedTimer started = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    return started;
  }

  // How soon a timer must be due to be waited for in this wait; below 0, never.
  int dueWithin(QObject* object, int timerId, int remaining) const {
    if (wait_ == Wait::Settle) return kDueWithinMs;
    const auto it = before_.find({object, timerId});
    // Running when the action began, with the same deadline: not the action's.
    const bool left = it != before_.end() && std::llabs(clock().elapsed() + remaining - it->second) <= 2;
    return left ? -1 : kPartOfActionMs;
  }

  static int firesLocked(QObject* object) {
    const auto it = births().fires.find(object);
    return it == births().fires.end() ? 0 : it->second;
  }

  // Whether more fires of this timer are still waited for in this wait.
  bool mayWait(QObject* object, int interval) const {
    if (interval == 0) return firesLocked(object) < kZeroDelayTurns;
    return firesLocked(object) < kDelayedRepeats && delayedFires_ < kDelayedFires;
  }

  bool anyDue(QAbstractEventDispatcher* dispatcher, QObject* object) const {
    if (!dispatcher) return false;
    for (const QAbstractEventDispatcher::TimerInfo& t : dispatcher->registeredTimers(object)) {
      const int remaining = dispatcher->remainingTime(t.timerId);
      if (remaining <= dueWithin(object, t.timerId, remaining) && mayWait(object, t.interval)) return true;
    }
    return false;
  }

  static int intervalOf(QObject* object, Kind kind, int timerId) {
    if (kind == Kind::Timer) return static_cast<QTimer*>(object)->interval();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
      for (const QAbstractEventDispatcher::TimerInfo& t : dispatcher->registeredTimers(object))
        if (t.timerId == timerId) return t.interval;
    return 0;
  }

  // Under a top-level widget that is neither the window nor shown (a page put away): its
  // timers wait for it to come back. An object in no window belongs to the program.
  static bool inHiddenWindow(QObject* object, QWidget* window) {
    for (QObject* o = object; o; o = o->parent())
      if (o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        if (w->isWindow()) return w != window && !w->isVisible();
      }
    return false;
  }

  int delayedFires_ = 0;
  Wait wait_ = Wait::Settle;
  std::map<std::pair<QObject*, int>, qint64> before_;  // timers running when the wait began: deadlines
};

// The hooks go in as the program loads, before any object is made.
inline const bool kTimerWatchInstalled = TimerWatch::install();

// Whether the window still has work under way that it started: pictures being decoded,
// work on a thread pool or a thread whose result it watches, or a timer that will run once
// (a deferred refresh, a debounced save, a list's layout; see TimerWatch).
inline bool workPending(QWidget* window) {
  if (!ThumbnailCache::instance().idle() || QThreadPool::globalInstance()->activeThreadCount() > 0) return true;
  return TimerWatch::instance().dueSoon(window);
}
