#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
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

// Content whose height follows its width (a wrapped text above a block), that
// keeps the sizes it is given.
class SizedContent : public QWidget {
 public:
  // Filled once in its area, as a page fills its body.
  void fill(int blockHeight) {
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel("Un texte assez long pour passer à la ligne quand la place manque.");
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* block = new QWidget;
    block->setFixedHeight(blockHeight);
    layout->addWidget(block);
  }
  QList<QSize> sizes;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    sizes << event->size();
    QWidget::resizeEvent(event);
  }
};

}  // namespace

TEST(ScrollAreaTest, ContentIsLaidOutOnceForItsFirstShowWithOrWithoutTheBar) {
  for (const bool tall : {true, false}) {
    SCOPED_TRACE(tall);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new SizedContent;
    scroll->setWidget(content);
    content->fill(tall ? 1000 : 50);
    layout->addWidget(scroll);
    window.resize(400, 300);
    window.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), tall);
    EXPECT_EQ(content->width(), scroll->viewport()->width());
    EXPECT_EQ(tall ? content->height() > 300 : content->height() == scroll->viewport()->height(), true);
    // Sized once: never first to the whole width, then again beside the bar.
    EXPECT_EQ(content->sizes, QList<QSize>{content->size()});
  }
}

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
