#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/stacking_row.h"

namespace {

// Two buttons of a row that stacks, and below them a line, in a page as wide as asked; beside
// it the same buttons in a plain row, as the page placed them before it could stack. Each
// button may be squeezed below its text to a minimum, as the application sheet's min-width
// lets a plain row do.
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
    for (QPushButton* button : {first, second}) {
      button->setMinimumWidth(40);
      row->addWidget(button, 1);
    }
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
    for (QPushButton* button : {plainFirst, plainSecond}) {
      button->setMinimumWidth(40);
      plainRow->addWidget(button, 1);
    }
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
  const int margins = pages.stacking.layout()->contentsMargins().left() * 2;
  const int firstAsks = pages.first->sizeHint().width(), secondAsks = pages.second->sizeHint().width();
  ASSERT_GT(firstAsks, secondAsks);
  // Each button takes half the row: the row is wide enough when the half holds the wider one.
  const int wide = 2 * firstAsks + 10 + margins;
  // Wide enough for both texts side by side, not for halves: a plain row cuts the first.
  const int bothTexts = firstAsks + secondAsks + 10 + margins;
  // Wider, then narrower, then wider again: the row turns with the width each time.
  for (const int width : {1000, wide + 1, wide, wide - 1, bothTexts, 200, wide + 7, 1001}) {
    SCOPED_TRACE(width);
    pages.resize(width);
    if (width >= wide) {
      EXPECT_EQ(pages.first->geometry(), pages.plainFirst->geometry());
      EXPECT_EQ(pages.second->geometry(), pages.plainSecond->geometry());
      EXPECT_GE(pages.first->width(), firstAsks);
      EXPECT_GE(pages.second->width(), secondAsks);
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

// A tap that lengthens a button's text leaves the row as it stands: nothing moves under the
// pointer. The next change of width places it for the new text.
TEST(StackingRowTest, ATextChangingLeavesTheRowAsItStandsUntilTheWidthChanges) {
  Pages pages;
  const int margins = pages.stacking.layout()->contentsMargins().left() * 2;
  const int wide = 2 * pages.first->sizeHint().width() + 10 + margins;
  pages.resize(wide);
  const QRect first = pages.first->geometry(), second = pages.second->geometry();
  ASSERT_EQ(first.top(), second.top()) << "side by side";

  pages.first->setText(pages.first->text() + " (10)");
  QTest::qWait(1);
  EXPECT_EQ(pages.first->geometry(), first);
  EXPECT_EQ(pages.second->geometry(), second);

  pages.resize(wide + 1);
  EXPECT_EQ(pages.first->x(), pages.second->x()) << "one above the other";
  EXPECT_GT(pages.second->y(), pages.first->y());
}

}  // namespace
