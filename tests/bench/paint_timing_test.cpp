// The screens benchmark's timing: an action is timed until the work it started is done,
// and looking for that work does not walk the window at every turn of the event loop.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "bench/paint_timing.h"

namespace {

// A widget that counts how often it is asked what it is (every qobject_cast, every
// findChildren that passes by it asks).
class AskedWidget : public QWidget {
 public:
  using QWidget::QWidget;
  const QMetaObject* metaObject() const override {
    ++asked;
    return QWidget::metaObject();
  }
  mutable int asked = 0;
};

struct Window {
  QWidget top;
  QWidget* deep = nullptr;
  QLabel* label = nullptr;
  QTimer* kept = nullptr;
  QWidget other;  // another window, shown

  Window() {
    auto* layout = new QVBoxLayout(&top);
    label = new QLabel(QStringLiteral("avant"), &top);
    layout->addWidget(label);
    auto* middle = new QWidget(&top);
    layout->addWidget(middle);
    deep = new QWidget(new QWidget(middle));
    kept = new QTimer(&top);
    kept->setSingleShot(true);
    top.resize(300, 200);
    top.show();
    other.resize(100, 100);
    other.show();
  }
};

// Single-shot timers the action starts, due in a fifth of a second.
struct TimerCase {
  const char* name;
  std::function<QTimer*(Window&)> start;
};

const TimerCase kTimerCases[] = {
    {"made by the action deep in the window",
     [](Window& w) {
       auto* t = new QTimer(w.deep);
       t->setSingleShot(true);
       return t;
     }},
    {"the window's own, made before", [](Window& w) { return w.kept; }},
    {"made without a parent, then put in the window",
     [](Window& w) {
       auto* t = new QTimer;
       t->setSingleShot(true);
       t->setParent(w.deep);
       return t;
     }},
    {"made by the action in another window shown",
     [](Window& w) {
       auto* t = new QTimer(&w.other);
       t->setSingleShot(true);
       return t;
     }},
};

TEST(PaintTiming, ATimerTheActionStartsIsWaitedFor) {
  for (const TimerCase& c : kTimerCases) {
    SCOPED_TRACE(c.name);
    Window w;
    bool fired = false;
    timeUntilPainted(&w.top, [&] {
      w.label->setText(QStringLiteral("après"));
      QTimer* timer = c.start(w);
      QObject::connect(timer, &QTimer::timeout, [&fired] { fired = true; });
      timer->start(200);
    });
    EXPECT_TRUE(fired);
  }
}

TEST(PaintTiming, LookingForPendingWorkDoesNotWalkTheWindowAtEveryTurn) {
  constexpr int kWidgets = 300, kTurns = 20;
  QWidget top;
  std::vector<AskedWidget*> widgets;
  for (int i = 0; i < kWidgets; ++i) widgets.push_back(new AskedWidget(&top));
  top.resize(300, 200);
  top.show();
  settleUntilIdle(&top);
  for (AskedWidget* w : widgets) w->asked = 0;

  // The action goes on for many turns of the event loop, one step a turn.
  int steps = 0;
  std::function<void()> step = [&] {
    if (++steps < kTurns) QMetaObject::invokeMethod(&top, step, Qt::QueuedConnection);
  };
  timeUntilPainted(&top, [&] {
    top.update();
    step();
  });
  ASSERT_EQ(steps, kTurns);
  int asked = 0;
  for (AskedWidget* w : widgets) asked += w->asked;
  // Each turn used to ask every widget of the window whether it was a timer.
  EXPECT_LT(asked, kWidgets * 2);
}

}  // namespace
