#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/stacking_row.h"

namespace {

// Two buttons of a row that stacks, and below them a line, in a page as wide as asked; beside
// it the same buttons in a plain row, as the page placed them before it could stack.
struct Pages {
  QWidget stacking, plain;
  QPushButton *first, *second, *plainFirst, *plainSecond;
  QWidget* below;

  Pages() {
    auto* column = new QVBoxLayout(&stacking);
    auto* row = new StackingRow;
    row->setSpacing(10);
    first = new QPushButton("Importer un plan", &stacking);
    second = new QPushButton("Scanner", &stacking);
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    column->addLayout(row);
    below = new QWidget(&stacking);
    below->setFixedHeight(20);
    column->addWidget(below);
    column->addStretch(1);

    auto* plainColumn = new QVBoxLayout(&plain);
    auto* plainRow = new QHBoxLayout;
    plainRow->setSpacing(10);
    plainFirst = new QPushButton(first->text(), &plain);
    plainSecond = new QPushButton(second->text(), &plain);
    plainRow->addWidget(plainFirst, 1);
    plainRow->addWidget(plainSecond, 1);
    plainColumn->addLayout(plainRow);
    plainColumn->addStretch(1);
  }
  void resize(int width) {
    for (QWidget* page : {&stacking, &plain}) {
      page->resize(width, 400);
      page->show();
    }
    QTest::qWait(1);
  }
};

TEST(StackingRowTest, SideBySideAsAPlainRowWhereItFitsElseOneAboveTheOther) {
  Pages pages;
  const int wide = pages.first->sizeHint().width() + pages.second->sizeHint().width() + 10 +
                   pages.stacking.layout()->contentsMargins().left() * 2;
  // Wider, then narrower, then wider again: the row turns with the width each time.
  for (const int width : {1000, wide + 1, wide, wide - 1, 200, wide + 7, 1001}) {
    SCOPED_TRACE(width);
    pages.resize(width);
    if (width >= wide) {
      EXPECT_EQ(pages.first->geometry(), pages.plainFirst->geometry());
      EXPECT_EQ(pages.second->geometry(), pages.plainSecond->geometry());
    } else {
      const QRect a = pages.first->geometry(), b = pages.second->geometry();
      EXPECT_EQ(a.left(), b.left());
      EXPECT_EQ(a.width(), b.width());
      EXPECT_EQ(a.width(), width - pages.stacking.layout()->contentsMargins().left() * 2);
      EXPECT_EQ(b.top(), a.bottom() + 1 + 10);
    }
    EXPECT_GT(pages.below->geometry().top(), pages.second->geometry().bottom()) << "the line below makes room";
  }
}

}  // namespace
