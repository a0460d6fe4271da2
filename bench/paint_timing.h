#pragma once

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "pending_work.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

// One action timed as the user lives it, by both benchmarks of the window.
struct PaintTiming {
  double painted = 0;  // until the window has painted what the action changed
  double busy = 0;     // the window thread's time until its pending work is done
  double wall = 0;     // the wall-clock time until then
  double cpu = 0;      // the processor time the window thread used until then
  double paintedCpu = 0;  // the processor time the window thread used until painted
  double lastPainted = 0;  // the wall-clock time until the last paint the action caused ended
  // What the window thread did meanwhile, to tell two runs of one action apart when
  // their times differ: the kernel's share of cpu, the pages it gave the thread, how often
  // the thread gave its processor up (waiting) or had it taken, and the events it handled.
  double kernelCpu = 0;
  long pageFaults = 0, waits = 0, preempted = 0;
  int events = 0, paints = 0, timerEvents = 0;
};

// The window thread's own counters from the kernel.
struct ThreadUsage {
  double kernelMs = 0;
  long faults = 0, waits = 0, preempted = 0;
  static ThreadUsage now() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3, u.ru_minflt + u.ru_majflt, u.ru_nvcsw, u.ru_nivcsw};
  }
};

// The trace of one timed action, printed by both window benchmarks with each action.
inline void printTrace(FILE* to, size_t index, const PaintTiming& t) {
  std::fprintf(to,
               "action %zu busy_ms %.2f cpu_ms %.2f wall_ms %.2f kernel_ms %.2f faults %ld waits %ld preempted %ld "
               "events %d paints %d timers %d\n",
               index, t.busy, t.cpu, t.wall, t.kernelCpu, t.pageFaults, t.waits, t.preempted, t.events, t.paints,
               t.timerEvents);
}

// Under valgrind --tool=callgrind --instr-atstart=no, only the timed actions are
// instrumented, each dumped on its own: with --separate-threads=yes, the window thread's
// instructions for one action, the same count on a loaded machine as on a quiet one.
inline void instrumentAction(bool on) {
#if __has_include(<valgrind/callgrind.h>)
  if (on) {
    CALLGRIND_START_INSTRUMENTATION;
  } else {
    CALLGRIND_DUMP_STATS;
    CALLGRIND_STOP_INSTRUMENTATION;
  }
#else
  Q_UNUSED(on);
#endif
}

// The processor time the calling thread has used, in milliseconds: what it ran, not the
// time other programs of a loaded machine held its processor.
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Lets the window handle what is pending and finish the work it started, untimed.
inline void settleUntilIdle(QWidget* window) {
  QElapsedTimer waited;
  waited.start();
  TimerWatch::instance().startCounting();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Wakes the loop to look again: a decoding thread may end without an event.
  QTimer look;
  look.start(20);
  while (workPending(window) && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The pause between two actions of the user: the window's pending work done, then a
// tenth of a second of its event loop, as the program runs it (its timers, the platform's
// events).
inline void quietMoment(QWidget* window) {
  settleUntilIdle(window);
  QEventLoop wait;
  QTimer::singleShot(100, &wait, &QEventLoop::quit);
  wait.exec();
}

// Runs the action from the event loop, then lets the loop run as the program does: the
// window paints only what the action changed, when the platform asks for it. Painted
// when the loop first has nothing to do after a paint; done when then no work the
// window started is pending either, queued events included: the loop says it may block
// even with events queued, so a mark is queued behind them, and done is when the mark
// arrives with nothing else handled since it was queued. The time the window thread
// sleeps waiting for a timer or a decoding thread is not its own. An action that paints
// nothing is painted when the loop first has nothing to do; what other windows already
// shown paint meanwhile is not the action's. A quiet moment comes first,
// as between two actions of the user.
inline PaintTiming timeUntilPainted(QWidget* window, const std::function<void()>& action) {
  quietMoment(window);
  // Called when an event it was given arrives.
  class Mark : public QObject {
   public:
    std::function<void()> arrived;

   protected:
    bool event(QEvent* event) override {
      if (event->type() != QEvent::User) return QObject::event(event);
      arrived();
      return true;
    }
  };
  Mark mark;
  class PaintSpy : public QObject {
   public:
    explicit PaintSpy(const QObject* mark) : mark_(mark) {}
    bool painted = false;
    int handled = 0;  // events handled, the mark's left out
    int paints = 0, timers = 0;
    // The other windows shown when the action began: what they paint (a blinking cursor,
    // their own timers) is not what the action changed. A window the action opens counts.
    QSet<const QWidget*> elsewhere;

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint &&
          !(watched->isWidgetType() && elsewhere.contains(static_cast<QWidget*>(watched)->window()))) {
        painted = true;
        ++paints;
      }
      if (event->type() == QEvent::Timer) ++timers;
      if (watched != mark_) ++handled;
      return false;
    }

   private:
    const QObject* mark_;
  };
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  PaintSpy spy(&mark);
  qApp->installEventFilter(&spy);
  QEventLoop loop;
  QElapsedTimer wall, asleep;
  double slept = 0, firstIdle = -1, cpuStart = 0, cpuAsleep = 0, cpuAtFirstIdle = -1, cpuWaitingForAPaint = 0,
         wallAtFirstIdle = 0, sleptAtFirstIdle = 0, awakeWaitingForAPaint = 0;
  PaintTiming out;
  ThreadUsage usageStart;
  bool started = false, paintedSeen = false, markQueued = false, done = false;
  int handledWhenQueued = 0, paintsSeen = 0;
  // The loop may run a timer or a socket's handler between saying it blocks and saying it
  // woke: the processor time the thread used meanwhile is work, not sleep.
  const auto wakeUp = [&] {
    if (!asleep.isValid()) return;
    slept += std::max(0.0, asleep.nsecsElapsed() / 1e6 - (threadCpuMs() - cpuAsleep));
    asleep.invalidate();
  };
  const auto finish = [&] {
    done = true;
    out.wall = wall.nsecsElapsed() / 1e6;
    out.cpu = threadCpuMs() - cpuStart - cpuWaitingForAPaint;
    const ThreadUsage usage = ThreadUsage::now();
    out.kernelCpu = usage.kernelMs - usageStart.kernelMs;
    out.pageFaults = usage.faults - usageStart.faults;
    out.waits = usage.waits - usageStart.waits;
    out.preempted = usage.preempted - usageStart.preempted;
    out.events = spy.handled;
    out.paints = spy.paints;
    out.timerEvents = spy.timers;
    instrumentAction(false);
    loop.quit();
  };
  mark.arrived = [&] {
    markQueued = false;
    if (done || spy.handled != handledWhenQueued || workPending(window)) return;
    wakeUp();
    finish();
  };
  const auto blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
    if (!started || done) return;
    wakeUp();
    if (firstIdle < 0) firstIdle = wall.nsecsElapsed() / 1e6;
    if (spy.paints > paintsSeen) {
      paintsSeen = spy.paints;
      out.lastPainted = wall.nsecsElapsed() / 1e6;
    }
    // The action's work is done: what the thread runs from now on, painting nothing, is the wait.
    if (!paintedSeen && cpuAtFirstIdle < 0 && !workPending(window)) {
      cpuAtFirstIdle = threadCpuMs() - cpuStart;
      wallAtFirstIdle = wall.nsecsElapsed() / 1e6;
      sleptAtFirstIdle = slept;
    }
    if (!paintedSeen && spy.painted) {
      paintedSeen = true;
      out.painted = wall.nsecsElapsed() / 1e6;
      out.paintedCpu = threadCpuMs() - cpuStart;
    }
    // Nothing painted within a second of the first idle moment: the action changed nothing
    // seen. That second is the bench's own wait: what the thread ran meanwhile (this loop's
    // wake-ups, a cursor's blinks) is not the action's work.
    if (!paintedSeen && wall.nsecsElapsed() / 1e6 > firstIdle + 1000 && !workPending(window)) {
      paintedSeen = true;
      out.painted = firstIdle;
      out.paintedCpu = threadCpuMs() - cpuStart;
      if (cpuAtFirstIdle >= 0) {
        cpuWaitingForAPaint = out.paintedCpu - cpuAtFirstIdle;
        awakeWaitingForAPaint = (wall.nsecsElapsed() / 1e6 - wallAtFirstIdle) - (slept - sleptAtFirstIdle);
        out.paintedCpu = cpuAtFirstIdle;
      }
    }
    if (paintedSeen && wall.elapsed() > 20000) {
      finish();
      return;
    }
    if (paintedSeen && !markQueued && !workPending(window)) {
      markQueued = true;
      handledWhenQueued = spy.handled;
      QCoreApplication::postEvent(&mark, new QEvent(QEvent::User), Qt::LowEventPriority);
    }
    asleep.start();
    cpuAsleep = threadCpuMs();
  });
  const auto woken = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, wakeUp);
  // Wakes the loop to see that nothing was painted.
  QTimer wake;
  wake.setInterval(250);
  QTimer::singleShot(0, &loop, [&] {
    started = true;
    for (const QWidget* top : QApplication::topLevelWidgets())
      if (top != window && top->isVisible()) spy.elsewhere.insert(top);
    TimerWatch::instance().startCounting(TimerWatch::Wait::Action);
    instrumentAction(true);
    usageStart = ThreadUsage::now();
    wall.start();
    cpuStart = threadCpuMs();
    action();
    wake.start();
  });
  loop.exec();
  wake.stop();
  QObject::disconnect(blocking);
  QObject::disconnect(woken);
  qApp->removeEventFilter(&spy);
  // A mark still queued finds the loop gone.
  QCoreApplication::removePostedEvents(&mark, QEvent::User);
  out.busy = std::max(out.painted, out.wall - slept - awakeWaitingForAPaint);
  out.lastPainted = std::max(out.lastPainted, out.painted);
  // Replaced widgets go before the next action.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return out;
}

// A key typed as the user types it: pressed and released in the window as the platform
// gives them (the shortcut check first), to the widget that has the focus there.
inline void typeAsTheUserDoes(QWidget* window, int key, const QString& text) {
  QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key(key), text, Qt::NoModifier);
}

// Every scroll area around the widget scrolled until it shows, as the user does before
// typing in it or tapping it.
inline void bringIntoView(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(widget);
}

// Where the user taps a button: its window and the button's centre in it.
struct TapTarget {
  QWindow* window = nullptr;
  QPoint at;
};

// Brings the button where the user can tap it, as the user does first: every scroll
// area around it scrolled until it shows, the pointer moved over it (its hover look
// painted), the window settled. None when the widget under its centre is then not the
// button: a tap there would not reach it.
inline std::optional<TapTarget> reachForTap(QWidget* tapped) {
  QPointer<QWidget> button = tapped;
  QWidget* top = button->window();
  if (!top->windowHandle() || !button->isVisible()) return std::nullopt;
  const auto centreInTop = [&button, top] { return button->mapTo(top, button->rect().center()); };
  const auto underCentre = [&button, top, &centreInTop] {
    if (!button || !button->isVisible()) return false;
    QWidget* hit = top->childAt(centreInTop());
    return hit == button || (hit && button->isAncestorOf(hit));
  };
  bringIntoView(tapped);
  settleUntilIdle(top);
  if (!underCentre()) return std::nullopt;
  const TapTarget target{top->windowHandle(), centreInTop()};
  QTest::mouseMove(target.window, target.at);
  settleUntilIdle(top);
  if (!underCentre() || centreInTop() != target.at) return std::nullopt;
  return target;
}

// A tap as the user gives it: a mouse press and release given to the window as the
// platform gives them, where the button was brought (reachForTap).
inline void tapAt(const TapTarget& target) {
  QTest::mouseClick(target.window, Qt::LeftButton, Qt::NoModifier, target.at);
}
