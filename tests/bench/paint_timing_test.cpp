// The screens benchmark's timing: an action is timed until the work it started is done,
// and looking for that work does not walk the window at every turn of the event loop.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLabel>
#include <QListView>
#include <QMetaObject>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <set>

#include "bench/paint_timing.h"
#include "shared/edit_session.h"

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

// A window's part that repaints itself on a timer of its own, as a blinking cursor does;
// notes when it first paints after its clock is started.
class Blinker : public QWidget {
 public:
  explicit Blinker(QWidget* parent) : QWidget(parent) {
    resize(20, 20);
    blink_ = startTimer(kBlinkMs);
  }
  // The clock starts with a blink period: the next blink comes after the loop's next turn.
  void startClock() {
    killTimer(blink_);
    blink_ = startTimer(kBlinkMs);
    clock.start();
  }
  QElapsedTimer clock;
  double firstPaint = -1;

 protected:
  void timerEvent(QTimerEvent*) override { update(); }
  void paintEvent(QPaintEvent*) override {
    if (clock.isValid() && firstPaint < 0) firstPaint = clock.nsecsElapsed() / 1e6;
  }

 private:
  static constexpr int kBlinkMs = 150;
  int blink_ = 0;
};

// Paints that are or are not what the action changed: `late` paints a while after the
// action began; painted is timed until it when it is the action's, before it when not.
struct PaintCase {
  const char* name;
  bool theActions;
  std::function<Blinker*(Window&)> late;
  std::function<void(Window&, Blinker* late)> act;
};

const PaintCase kPaintCases[] = {
    {"another window shown, repainting itself, while the action changes nothing seen", false,
     [](Window& w) {
       auto* blinking = new Blinker(&w.other);
       blinking->show();
       return blinking;
     },
     [](Window&, Blinker*) {}},
    {"a window the action opens, shown by a timer it starts", true,
     [](Window& w) {
       auto* opened = new Blinker(nullptr);
       opened->setParent(&w.top, Qt::Window);
       return opened;
     },
     [](Window&, Blinker* late) { QTimer::singleShot(200, late, [late] { late->show(); }); }},
};

TEST(PaintTiming, PaintedIsWhatTheActionChangedNotAnotherWindow) {
  for (const PaintCase& c : kPaintCases) {
    SCOPED_TRACE(c.name);
    Window w;
    Blinker* late = c.late(w);
    settleUntilIdle(&w.top);
    const PaintTiming timed = timeUntilPainted(&w.top, [&] {
      late->startClock();
      c.act(w, late);
    });
    ASSERT_GE(late->firstPaint, 0);
    // Counted paints, not times, tell another window's paint from the action's: on a loaded
    // machine the action's quiet end may come after the other window has painted.
    if (c.theActions) {
      EXPECT_GE(timed.painted, late->firstPaint);
      EXPECT_GT(timed.paints, 0);
    } else {
      EXPECT_EQ(timed.paints, 0);
    }
  }
}

// What an action leaves beyond the window's timers, and what the step before it left:
// the action's part is waited for, the rest stays out of its time.
struct ActionWork {
  QWidget top;
  QLabel* label = new QLabel(QStringLiteral("avant"), &top);
  bool inTime = false;      // the action's time is running
  bool done = false;        // the action's part is done
  bool landedIn = false;    // what was left before ran while the action was timed
  std::unique_ptr<EditSession> save;
  std::unique_ptr<QThreadPool> pool;
  std::unique_ptr<QFutureWatcher<int>> watcher;

  ActionWork() {
    top.resize(300, 200);
    top.show();
    settleUntilIdle(&top);
  }
};

struct ActionCase {
  const char* name;
  std::function<void(ActionWork&)> before;  // the step before, untimed
  std::function<void(ActionWork&)> act;
};

// A single-shot timer of no window, running f after ms.
void later(int ms, std::function<void()> f) {
  auto* t = new QTimer;
  t->setSingleShot(true);
  QObject::connect(t, &QTimer::timeout, [t, f = std::move(f)] {
    f();
    t->deleteLater();
  });
  t->start(ms);
}

const ActionCase kActionWork[] = {
    {"an automatic save the action asks for, due after the save's delay", [](ActionWork&) {},
     [](ActionWork& w) {
       w.save = std::make_unique<EditSession>(nullptr, [&w] { w.done = true; });
       w.save->setAutoSubmit();
       w.save->begin(false);
       w.save->changed();
     }},
    {"a timer left by the step before, due a little over a second later",
     [](ActionWork& w) { later(1150, [&w] { w.landedIn = w.inTime; }); },
     // The action's own timer keeps the wait open until the left one is due within a second.
     [](ActionWork& w) { later(400, [&w] { w.done = true; }); }},
    {"work handed to a thread pool of the program's own, its result taken by the window",
     [](ActionWork&) {},
     [](ActionWork& w) {
       w.pool = std::make_unique<QThreadPool>();
       w.watcher = std::make_unique<QFutureWatcher<int>>();
       QObject::connect(w.watcher.get(), &QFutureWatcherBase::finished, [&w] { w.done = true; });
       w.watcher->setFuture(QtConcurrent::run(w.pool.get(), [] {
         QThread::msleep(200);
         return 1;
       }));
     }},
};

TEST(PaintTiming, AnActionsOwnWorkIsWaitedForAndWhatWasLeftBeforeStaysOut) {
  for (const ActionCase& c : kActionWork) {
    SCOPED_TRACE(c.name);
    ActionWork w;
    c.before(w);
    timeUntilPainted(&w.top, [&] {
      w.inTime = true;
      w.label->setText(QStringLiteral("après"));
      c.act(w);
    });
    w.inTime = false;
    EXPECT_TRUE(w.done);
    EXPECT_FALSE(w.landedIn);
    // The rest runs before the next case.
    QTest::qWait(1200);
    settleUntilIdle(&w.top);
  }
}

// Counts the rows a list lays out (it asks each row's size as it places it).
class RowsLaidOut : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    rows.insert(index.row());
    return {200, 18};
  }
  mutable std::set<int> rows;
};

// A window with a list of many rows, laid out once before the action.
struct ListWindow {
  static constexpr int kRows = 600;
  QWidget top;
  QStringListModel model;
  QListView* list = new QListView(&top);
  RowsLaidOut delegate;

  explicit ListWindow(QListView::LayoutMode mode) {
    QStringList rows;
    for (int i = 0; i < kRows; ++i) rows << QStringLiteral("ligne %1").arg(i);
    model.setStringList(rows);
    list->setItemDelegate(&delegate);
    list->setLayoutMode(mode);
    list->setBatchSize(10);
    list->setModel(&model);
    auto* layout = new QVBoxLayout(&top);
    layout->addWidget(list);
    top.resize(300, 200);
    top.show();
    settleUntilIdle(&top);
  }
};

// Work an action leaves to the window thread without a pending event: each must be done
// when the time stops.
struct LeftWork {
  const char* name;
  QListView::LayoutMode mode;
  std::function<void(ListWindow&, bool& done)> act;
  std::function<bool(ListWindow&, bool done)> finished;
};

bool flagged(ListWindow&, bool done) { return done; }

bool everyRowLaidOut(ListWindow& w, bool) {
  return static_cast<int>(w.delegate.rows.size()) == w.model.rowCount();
}

void insertRow(ListWindow& w) {
  w.delegate.rows.clear();
  w.model.insertRows(0, 1);
  w.model.setData(w.model.index(0), QStringLiteral("nouvelle"));
}

const LeftWork kLeftWork[] = {
    {"a single-shot timer without a parent", QListView::SinglePass,
     [](ListWindow&, bool& done) {
       auto* t = new QTimer;  // deleted when it fires
       t->setSingleShot(true);
       QObject::connect(t, &QTimer::timeout, [t, &done] {
         done = true;
         t->deleteLater();
       });
       t->start(200);
     },
     flagged},
    {"a function run once later, with no object", QListView::SinglePass,
     [](ListWindow&, bool& done) { QTimer::singleShot(200, [&done] { done = true; }); }, flagged},
    {"a function run once later for a widget of the window", QListView::SinglePass,
     [](ListWindow& w, bool& done) { QTimer::singleShot(200, w.list, [&done] { done = true; }); }, flagged},
    {"a list laid out in batches after a row is added", QListView::Batched,
     [](ListWindow& w, bool&) { insertRow(w); }, everyRowLaidOut},
    {"a list laid out at once, on the next turn, after a row is added", QListView::SinglePass,
     [](ListWindow& w, bool&) { insertRow(w); }, everyRowLaidOut},
};

TEST(PaintTiming, WorkLeftWithoutAnEventIsWaitedFor) {
  for (const LeftWork& c : kLeftWork) {
    SCOPED_TRACE(c.name);
    ListWindow w(c.mode);
    ASSERT_TRUE(everyRowLaidOut(w, false));
    bool done = false;
    timeUntilPainted(&w.top, [&] {
      w.list->viewport()->update();
      c.act(w, done);
    });
    EXPECT_TRUE(c.finished(w, done));
    settleUntilIdle(&w.top);
  }
}

// Timers that never stop: the wait for them ends after a counted number of their fires.
struct EndlessCase {
  const char* name;
  int waitedFires;  // the fires the wait lets through before it stops waiting
  std::function<void(ListWindow&, int& fires)> start;
};

// Starts a function anew each time it has run.
void again(int ms, QObject* context, int& fires) {
  QTimer::singleShot(ms, context, [ms, context, &fires] {
    ++fires;
    again(ms, context, fires);
  });
}

const EndlessCase kEndless[] = {
    {"a list's zero-delay timer", TimerWatch::kZeroDelayTurns,
     [](ListWindow& w, int& fires) {
       // A timer event of the view that its own handler ignores, counted from outside.
       class Counter : public QObject {
        public:
          explicit Counter(int& fires) : fires_(fires) {}
          bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Timer) ++fires_;
            return false;
          }
          int& fires_;
       };
       auto* counter = new Counter(fires);
       counter->setParent(w.list);
       w.list->installEventFilter(counter);
       w.list->startTimer(0);
     }},
    {"a single-shot timer started again each time it fires", TimerWatch::kDelayedRepeats,
     [](ListWindow& w, int& fires) {
       auto* t = new QTimer(&w.top);
       t->setSingleShot(true);
       QObject::connect(t, &QTimer::timeout, [t, &fires] {
         ++fires;
         t->start(20);
       });
       t->start(20);
     }},
    {"a function that runs itself again later", TimerWatch::kDelayedFires,
     [](ListWindow& w, int& fires) { again(20, &w.top, fires); }},
};

TEST(PaintTiming, ATimerThatNeverStopsIsWaitedForACountedNumberOfFires) {
  for (const EndlessCase& c : kEndless) {
    SCOPED_TRACE(c.name);
    int fires = 0;
    ListWindow w(QListView::SinglePass);
    timeUntilPainted(&w.top, [&] {
      w.list->viewport()->update();
      c.start(w, fires);
    });
    // Waited for up to the bound (a fire or two more may pass while the window ends).
    EXPECT_GE(fires, c.waitedFires);
    EXPECT_LE(fires, c.waitedFires + 2);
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
