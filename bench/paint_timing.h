#pragma once

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>

#include "pending_work.h"

// One action timed as the user lives it, by both benchmarks of the window.
struct PaintTiming {
  double painted = 0;  // until the window has painted what the action changed
  double busy = 0;     // the window thread's time until its pending work is done
  double wall = 0;     // the wall-clock time until then
};

// Runs the action from the event loop, then lets the loop run as the program does: the
// window paints only what the action changed, when the platform asks for it. Painted
// when the loop first has nothing to do after a paint; done when then no work the
// window started is pending either. The time the window thread sleeps waiting for a
// timer or a decoding thread is not its own. An action that paints nothing is painted
// when the loop first has nothing to do.
inline PaintTiming timeUntilPainted(QWidget* window, const std::function<void()>& action) {
  class PaintSpy : public QObject {
   public:
    bool painted = false;

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted = true;
      return false;
    }
  };
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  PaintSpy spy;
  qApp->installEventFilter(&spy);
  QEventLoop loop;
  QElapsedTimer wall, asleep;
  double slept = 0, firstIdle = -1;
  PaintTiming out;
  bool started = false, paintedSeen = false;
  const auto blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
    if (!started) return;
    if (firstIdle < 0) firstIdle = wall.nsecsElapsed() / 1e6;
    if (!paintedSeen && spy.painted) {
      paintedSeen = true;
      out.painted = wall.nsecsElapsed() / 1e6;
    }
    // Nothing painted within a second of the first idle moment: the action changed nothing seen.
    if (!paintedSeen && wall.nsecsElapsed() / 1e6 > firstIdle + 1000 && !workPending(window)) {
      paintedSeen = true;
      out.painted = firstIdle;
    }
    if (paintedSeen && (!workPending(window) || wall.elapsed() > 20000)) {
      out.wall = wall.nsecsElapsed() / 1e6;
      loop.quit();
      return;
    }
    asleep.start();
  });
  const auto woken = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
    if (!asleep.isValid()) return;
    slept += asleep.nsecsElapsed() / 1e6;
    asleep.invalidate();
  });
  // Wakes the loop to see that nothing was painted.
  QTimer wake;
  wake.setInterval(250);
  QTimer::singleShot(0, &loop, [&] {
    started = true;
    wall.start();
    action();
    wake.start();
  });
  loop.exec();
  wake.stop();
  QObject::disconnect(blocking);
  QObject::disconnect(woken);
  qApp->removeEventFilter(&spy);
  out.busy = std::max(out.painted, out.wall - slept);
  // Replaced widgets go before the next action.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return out;
}

// A tap on the button as the user gives it: a mouse press and release given to its
// window as the platform gives them (the button's hover and pressed looks come with
// them). A button not shown where it can be tapped is clicked in place.
inline void tapAsTheUserDoes(QAbstractButton* button) {
  QWidget* top = button->window();
  const QPoint centre = button->rect().center();
  if (!top->windowHandle() || !button->isVisible() || !button->visibleRegion().contains(centre)) {
    button->click();
    return;
  }
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(top, centre));
}
