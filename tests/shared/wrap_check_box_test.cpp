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

// The height a narrow width gives follows the text and the font set since, at the same width.
TEST(WrapCheckBoxTest, ItsHeightFollowsANewTextOrFontAtTheSameWidth) {
  LightThemeScope light;
  WrapCheckBox box("Dégradations liées à l'humidité (moisissures, décollements)");
  const int width = 180;
  const int wrapped = box.heightForWidth(width);
  EXPECT_GT(wrapped, box.sizeHint().height());

  box.setText("Humidité");
  EXPECT_EQ(box.heightForWidth(width), box.sizeHint().height()) << "one line once the text fits";

  box.setText("Dégradations liées à l'humidité (moisissures, décollements, traces d'infiltration)");
  EXPECT_GT(box.heightForWidth(width), wrapped) << "a longer text takes more lines";
  box.setText("Dégradations liées à l'humidité (moisissures, décollements)");
  EXPECT_EQ(box.heightForWidth(width), wrapped);
  QFont larger = box.font();
  larger.setPixelSize(QFontInfo(box.font()).pixelSize() * 3 / 2);
  box.setFont(larger);
  EXPECT_GT(box.heightForWidth(width), wrapped) << "more and taller lines in a larger font";
}

}  // namespace
