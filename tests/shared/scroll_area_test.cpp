#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/scroll_area.h"
#include "support/wait_for.h"

namespace {

// Content that counts how often it is measured.
class CountedContent : public QWidget {
 public:
  QSize sizeHint() const override {
    ++measured;
    return {300, wanted};
  }
  QSize minimumSizeHint() const override {
    ++measured;
    return {100, wanted};
  }
  mutable int measured = 0;
  int wanted = 900;
};

// The application's style sheet for the test's lifetime: with one, every new parent
// sends a style change through the widgets it takes.
class AppStyleSheet {
 public:
  AppStyleSheet() : saved_(qApp->styleSheet()) { qApp->setStyleSheet("QLabel { color: #123456; }"); }
  ~AppStyleSheet() { qApp->setStyleSheet(saved_); }

 private:
  QString saved_;
};

}  // namespace

TEST(ScrollAreaTest, ContentIsMeasuredOnlyOnceShownAndSizedThen) {
  AppStyleSheet sheet;
  QWidget window;
  auto* page = new QWidget;
  auto* scroll = new ScrollArea;
  scroll->setWidgetResizable(true);
  auto* content = new CountedContent;
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(scroll);
  const int set = content->measured;
  page->setParent(&window);  // placed: a style change goes through the page
  EXPECT_EQ(content->measured, set);

  window.resize(400, 300);
  page->resize(400, 300);
  window.show();
  EXPECT_EVENTUALLY_TRUE(content->width() > 0 && content->height() == 900);
  EXPECT_GT(content->measured, set);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

  // Once shown, a change of looks sizes the content again as it always did.
  const int before = content->measured;
  content->wanted = 1500;
  scroll->setStyleSheet("QScrollArea { border: none; }");
  EXPECT_GT(content->measured, before);
  EXPECT_EVENTUALLY_EQ(content->height(), 1500);
}
