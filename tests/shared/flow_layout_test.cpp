#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/clickable_card.h"
#include "shared/flow_layout.h"
#include "support/wait_for.h"

namespace {

TEST(FlowLayoutTest, WrapsRowsAndHoldsTheirHeight) {
  QWidget holder;
  auto* flow = new FlowLayout(&holder, 0, 6, 6);
  // Plain widgets: a styled button's layout rect depends on the application's style sheet.
  QList<QWidget*> buttons;
  for (int i = 0; i < 6; ++i) {
    auto* b = new QWidget(&holder);
    b->setFixedSize(100, 30);
    buttons << b;
    flow->addWidget(b);
  }
  holder.resize(330, 10);
  holder.show();
  QTest::qWait(1);
  // Three buttons of 100 with 6 between fit in 330: two rows.
  EXPECT_EQ(buttons[2]->geometry().topLeft(), QPoint(212, 0));
  EXPECT_EQ(buttons[3]->geometry().topLeft(), QPoint(0, 36));
  EXPECT_EQ(flow->heightForWidth(330), 66);
  EXPECT_EQ(flow->heightForWidth(700), 30);
  EXPECT_EQ(holder.minimumHeight(), 66) << "the rows stay open even when the parent gave less height";
}

TEST(ClickableCardTest, ClickLongPressAndKeys) {
  ClickableCard card;
  card.resize(200, 60);
  card.show();
  QSignalSpy clicked(&card, &ClickableCard::clicked);
  QSignalSpy longPressed(&card, &ClickableCard::longPressed);
  QTest::mouseClick(&card, Qt::LeftButton);
  EXPECT_EQ(clicked.size(), 1);
  QTest::mousePress(&card, Qt::LeftButton);
  // Held until the hold timer fires, however late a loaded machine lets it.
  EXPECT_EVENTUALLY_EQ(longPressed.size(), 1);
  QTest::mouseRelease(&card, Qt::LeftButton);
  EXPECT_EQ(longPressed.size(), 1);
  EXPECT_EQ(clicked.size(), 1) << "a held press is not also a click";
  QTest::mouseClick(&card, Qt::RightButton);
  EXPECT_EQ(longPressed.size(), 2);
  QTest::keyClick(&card, Qt::Key_Return);
  EXPECT_EQ(clicked.size(), 2);
}

}  // namespace
