#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/navigation/page_stack.h"

namespace {

// A page that counts how often it is measured; its height follows its width.
class MeasuredPage : public QWidget {
 public:
  explicit MeasuredPage(QSize minimum) : minimum_(minimum) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  QSize sizeHint() const override {
    ++measured;
    return minimum_ + QSize(50, 50);
  }
  QSize minimumSizeHint() const override {
    ++measured;
    return minimum_;
  }
  int heightForWidth(int width) const override {
    ++measured;
    return minimum_.height() + 10000 / qMax(1, width);
  }
  mutable int measured = 0;

 private:
  QSize minimum_;
};

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The stack takes the size of the page it shows: a page put away is not measured at each
// layout pass, nor does it widen a narrow window; the page shown fills the stack, one
// taller than the window scrolls, and a page brought up is measured and laid out then.
TEST(PageStack, IsMeasuredByThePageItShowsOnly) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* stack = new PageStack;
  column->addWidget(stack);
  auto* shown = new MeasuredPage({100, 100});
  auto* wide = new MeasuredPage({600, 900});
  auto* scrolled = new QScrollArea;
  scrolled->setWidgetResizable(true);
  auto* tall = new QWidget;
  tall->setMinimumHeight(2000);
  scrolled->setWidget(tall);
  stack->addWidget(shown);
  stack->addWidget(wide);
  stack->addWidget(scrolled);
  EXPECT_EQ(stack->currentWidget(), shown) << "the first page added is shown";
  window.resize(420, 480);
  window.show();
  settle();
  for (int width : {400, 380, 420}) {
    window.resize(width, 480);
    shown->updateGeometry();
    settle();
  }
  EXPECT_GT(shown->measured, 0);
  EXPECT_EQ(wide->measured, 0) << "a page put away is not measured";
  EXPECT_EQ(window.width(), 420) << "nor does it widen the window";
  EXPECT_EQ(shown->geometry(), stack->rect());
  EXPECT_EQ(stack->size(), QSize(420, 480));

  stack->setCurrentWidget(scrolled);
  settle();
  EXPECT_EQ(scrolled->geometry(), stack->rect());
  EXPECT_EQ(window.size(), QSize(420, 480));
  EXPECT_GT(scrolled->verticalScrollBar()->maximum(), 0) << "a page taller than the window scrolls";

  shown->measured = 0;
  stack->setCurrentWidget(wide);
  settle();
  EXPECT_GT(wide->measured, 0) << "measured once shown";
  EXPECT_EQ(shown->measured, 0);
  EXPECT_EQ(wide->geometry(), stack->rect());
  EXPECT_GE(stack->width(), 600) << "the page shown gets the room it needs";
  EXPECT_EQ(stack->indexOf(wide), 1);
  EXPECT_EQ(stack->count(), 3);

  stack->removeWidget(wide);
  EXPECT_EQ(stack->count(), 2);
  EXPECT_EQ(wide->parentWidget(), stack) << "taken out, not deleted";
  EXPECT_TRUE(wide->isHidden());
  EXPECT_EQ(stack->currentWidget(), scrolled) << "the next page comes up";
}

// A window-modal dialog blocks the window: the widgets of the page shown hear it, those of
// the pages put away are not sent it.
TEST(PageStack, AModalDialogIsToldToThePageShownOnly) {
  struct Count : QObject {
    QHash<QObject*, int> blocked, unblocked;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::WindowBlocked) ++blocked[o];
      if (e->type() == QEvent::WindowUnblocked) ++unblocked[o];
      return false;
    }
  } count;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* stack = new PageStack;
  column->addWidget(stack);
  QList<QWidget*> pages;
  for (int p = 0; p < 3; ++p) {
    auto* page = new QWidget;
    auto* fields = new QVBoxLayout(page);
    for (int i = 0; i < 3; ++i) fields->addWidget(new QLineEdit);
    stack->addWidget(page);
    pages << page;
  }
  stack->setCurrentWidget(pages[1]);
  window.resize(400, 400);
  window.show();
  settle();
  qApp->installEventFilter(&count);
  auto* dialog = new QDialog(&window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  settle();
  const auto told = [&](const QHash<QObject*, int>& seen, QWidget* page) {
    int n = seen.value(page);
    for (QLineEdit* field : page->findChildren<QLineEdit*>()) n += seen.value(field);
    return n;
  };
  EXPECT_EQ(count.blocked.value(stack), 1);
  EXPECT_EQ(told(count.blocked, pages[1]), 4) << "the page shown and its three fields";
  EXPECT_EQ(told(count.blocked, pages[0]) + told(count.blocked, pages[2]), 0);
  dialog->reject();
  settle();
  EXPECT_EQ(told(count.unblocked, pages[1]), 4);
  EXPECT_EQ(told(count.unblocked, pages[0]) + told(count.unblocked, pages[2]), 0);
  qApp->removeEventFilter(&count);
}

}  // namespace
