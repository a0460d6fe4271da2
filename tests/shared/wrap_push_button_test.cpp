#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/wrap_push_button.h"
#include "support/light_theme_scope.h"

namespace {

// Wide enough, the button looks as a plain push button; narrower than its text, it shows the
// text on more lines inside its width, where a plain one is cut, and a tap on its last line
// presses it.
TEST(WrapPushButtonTest, ItsTextGoesOnMoreLinesInANarrowColumnAndLooksAsAnyButtonInAWideOne) {
  LightThemeScope light;
  QWidget holder;
  // As the application sheet does: a minimum width lets a layout squeeze a button below its
  // text. Its own font and height, whatever sheet another test left on the application.
  holder.setStyleSheet("QPushButton { min-width: 40px; min-height: 20px; padding: 6px 12px; font-size: 14px; }");
  auto* col = new QVBoxLayout(&holder);
  QPixmap dot(18, 18);
  dot.fill(Qt::darkGreen);
  auto* wrapping = new WrapPushButton("Sélectionner les biens && diagnostics");
  auto* plain = new QPushButton(wrapping->text());
  for (QPushButton* button : {static_cast<QPushButton*>(wrapping), plain}) {
    button->setIcon(QIcon(dot));
    button->setFocusPolicy(Qt::NoFocus);  // the same look, without the first one's focus frame
    col->addWidget(button);
  }
  col->addStretch(1);

  holder.resize(800, 400);
  holder.show();
  QTest::qWait(1);
  EXPECT_EQ(wrapping->size(), plain->size());
  EXPECT_EQ(wrapping->grab().toImage(), plain->grab().toImage());

  holder.resize(220, 400);
  QTest::qWait(1);
  EXPECT_LT(plain->width(), plain->sizeHint().width()) << "a plain button is cut there";
  EXPECT_EQ(wrapping->width(), plain->width());
  EXPECT_GT(wrapping->height(), plain->height());
  EXPECT_GE(wrapping->height(), 2 * wrapping->fontMetrics().lineSpacing() + 2 * 6) << "two lines or more, and the padding";
  EXPECT_GT(plain->geometry().top(), wrapping->geometry().bottom()) << "the button below makes room";
  EXPECT_EQ(wrapping->text(), QString("Sélectionner les biens && diagnostics"));
  QSignalSpy pressed(wrapping, &QPushButton::clicked);
  QTest::mouseClick(wrapping, Qt::LeftButton, {}, QPoint(wrapping->width() / 2, wrapping->height() - 4));
  EXPECT_EQ(pressed.count(), 1);
}

}  // namespace
