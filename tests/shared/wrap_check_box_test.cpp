#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/wrap_check_box.h"
#include "support/light_theme_scope.h"

namespace {

// Narrower than its text, the box shows the text on more lines inside its width, and a
// tap anywhere on it, the last line too, ticks it; wide enough, it is a check box as any.
TEST(WrapCheckBoxTest, ItsTextWrapsInANarrowColumnAndATapOnAnyLineTicksIt) {
  LightThemeScope light;
  QWidget holder;
  auto* col = new QVBoxLayout(&holder);
  col->setContentsMargins(0, 0, 0, 0);
  auto* box = new WrapCheckBox("Dégradations liées à l'humidité (moisissures, décollements)");
  col->addWidget(box);
  col->addStretch(1);
  holder.resize(180, 300);
  holder.show();
  QTest::qWait(1);
  const int oneLine = box->sizeHint().height();
  EXPECT_LE(box->geometry().right(), 179);
  EXPECT_GE(box->height(), oneLine + 2 * box->fontMetrics().lineSpacing()) << "three lines or more";
  EXPECT_EQ(box->text(), QString("Dégradations liées à l'humidité (moisissures, décollements)"));
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() - 4));
  EXPECT_TRUE(box->isChecked());
  if (qEnvironmentVariableIsSet("TEST_PICTURES")) holder.grab().save("/tmp/o84h/check.png");

  holder.resize(800, 300);
  QTest::qWait(1);
  EXPECT_EQ(box->height(), oneLine);
}

}  // namespace
