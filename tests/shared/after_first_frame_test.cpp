/*
 * Checks when work handed to afterFirstFrame() runs: on the next turn if no window is on screen,
 * after the first paint if one is being shown, and not at all once its context object is
 * destroyed. A widget that logs its paints shares one log with the work, so the order of entries
 * gives the order of events.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "shared/after_first_frame.h"
#include "support/wait_for.h"

namespace {

// Notes each of its paints in a shared log.
class LoggedWidget : public QWidget {
 public:
  explicit LoggedWidget(QStringList& log) : log_(log) { resize(200, 100); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Paint) log_ << "paint";
    return QWidget::event(e);
  }

 private:
  QStringList& log_;
};

TEST(AfterFirstFrame, WithoutAWindowOnScreenTheWorkRunsOnTheNextTurn) {
  QObject context;
  bool ran = false;
  afterFirstFrame(&context, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EVENTUALLY_TRUE(ran);
}

TEST(AfterFirstFrame, AShownWindowPaintsBeforeTheWork) {
  QStringList log;
  LoggedWidget window(log);
  // Queued before show(), yet the work must still wait for the paint, since the window is shown
  // before the event loop turns.
  afterFirstFrame(&window, [&] { log << "work"; });
  afterFirstFrame(&window, [&] { log << "more work"; });
  window.show();
  ASSERT_TRUE(waitFor([&] { return log.contains("more work"); }));
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.first(), "paint");
  EXPECT_LT(log.indexOf("work"), log.indexOf("more work"));

  // Once a frame is up, later work only waits for the next turn.
  bool ran = false;
  afterFirstFrame(&window, [&] { ran = true; });
  EXPECT_EVENTUALLY_TRUE(ran);
}

TEST(AfterFirstFrame, WorkWhoseContextIsGoneIsDropped) {
  auto context = std::make_unique<QObject>();
  bool ran = false, later = false;
  afterFirstFrame(context.get(), [&] { ran = true; });
  // Queued after the dropped work. Once this one has run, the other has had its turn, so ran being
  // false means dropped and not merely late.
  QObject other;
  afterFirstFrame(&other, [&] { later = true; });
  context.reset();
  ASSERT_TRUE(waitFor([&] { return later; }));
  EXPECT_FALSE(ran);
}

}  // namespace
