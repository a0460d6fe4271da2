#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/chips.h"
#include "shared/segmented_selector.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"
#include "support/wait_for.h"

namespace {

TEST(ChipsTest, ChoiceChipsKeepOneSelectedAndTellTaps) {
  LightThemeScope light;
  ChoiceChips chips(QStringList{"Sous-sol", "RDC", "R+1"});
  chips.resize(400, 100);
  chips.show();
  QSignalSpy chosen(&chips, &ChoiceChips::chosen);

  chips.setSelected("RDC");
  EXPECT_TRUE(chips.chipFor("RDC")->isSelected());
  EXPECT_EQ(chosen.count(), 0) << "a selection set by the code is silent";

  QTest::mouseClick(chips.chipFor("R+1"), Qt::LeftButton);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QString("R+1"));
  EXPECT_EQ(chips.selected(), QString("R+1"));
  EXPECT_FALSE(chips.chipFor("RDC")->isSelected());

  QTest::mouseClick(chips.chipFor("R+1"), Qt::LeftButton);
  EXPECT_TRUE(chips.chipFor("R+1")->isSelected()) << "tapping the chosen chip again keeps it chosen";
  EXPECT_EQ(chosen.count(), 2);

  chips.setSelected("R+7");
  for (Chip* c : chips.chips()) EXPECT_FALSE(c->isSelected()) << c->text().toStdString();

  // New options keep the selection by value.
  chips.setSelected("RDC");
  chips.setOptions(chipOptions({"RDC", "R+6"}));
  ASSERT_EQ(chips.chips().size(), 2);
  EXPECT_TRUE(chips.chipFor("RDC")->isSelected());
}

TEST(ChipsTest, SelectedTintIsTwentyPercentOfTheChipColour) {
  LightThemeScope light;
  ChoiceChips reasons(QStringList{"Porte verrouillée", "Autre"});
  reasons.setColor([](const AppTheme& t) { return t.semantic.danger; });
  reasons.setSelected("Autre");
  Chip* on = reasons.chipFor("Autre");
  EXPECT_EQ(on->fillColor(), withOpacity(QColor("#DC2626"), 0.20));
  EXPECT_EQ(on->borderColor(), QColor("#DC2626"));
  EXPECT_EQ(reasons.chipFor("Porte verrouillée")->fillColor(), QColor(Qt::transparent));

  ChoiceChips plain(QStringList{"A"});
  plain.setSelected("A");
  EXPECT_EQ(plain.chipFor("A")->fillColor(), withOpacity(appTheme().scheme.primary, 0.20));
  AppThemeController::instance().apply(Brightness::Dark);
  EXPECT_EQ(plain.chipFor("A")->fillColor(), withOpacity(appTheme().scheme.primary, 0.20))
      << "the tint follows the theme in force";
}

TEST(ChipsTest, FilterChipsToggleEachOnItsOwn) {
  LightThemeScope light;
  FilterChips chips(ChipOptions{{"sol", "Sol"}, {"mur", "Mur"}, {"plafond", "Plafond"}});
  chips.resize(400, 100);
  chips.show();
  QSignalSpy toggled(&chips, &FilterChips::toggled);
  chips.setSelected({"plafond"});
  QTest::mouseClick(chips.chipFor("sol"), Qt::LeftButton);
  QTest::mouseClick(chips.chipFor("plafond"), Qt::LeftButton);
  EXPECT_EQ(chips.selected(), QStringList{"sol"});
  ASSERT_EQ(toggled.count(), 2);
  EXPECT_EQ(toggled.at(0), (QVariantList{"sol", true}));
  EXPECT_EQ(toggled.at(1), (QVariantList{"plafond", false}));
  EXPECT_EQ(chips.chipFor("sol")->text(), QString("Sol"));
  EXPECT_GT(chips.chipFor("sol")->sizeHint().width(), Chip(Chip::Kind::Choice, "Sol").sizeHint().width())
      << "room for the check mark";
}

TEST(ChipsTest, ActionChipClickOrLongPressNeverBoth) {
  ChipWrap wrap;
  Chip* plain = wrap.addAction("Chambre");
  Chip* removable = wrap.addAction("Cuisine", "add");
  wrap.resize(400, 100);
  wrap.show();
  QSignalSpy plainClicks(plain, &Chip::clicked);
  QSignalSpy clicks(removable, &Chip::clicked);
  QSignalSpy longPresses(removable, &Chip::longPressed);
  QObject::connect(removable, &Chip::longPressed, &wrap, [] {});

  QTest::mouseClick(removable, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  QTest::mousePress(removable, Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return longPresses.count() == 1; }, 2000));
  QTest::mouseRelease(removable, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1) << "a held press is not also a tap";
  QTest::mouseClick(removable, Qt::RightButton);
  EXPECT_EQ(longPresses.count(), 2);
  EXPECT_EQ(clicks.count(), 1);

  // Nobody listens for a long press: a slow tap still taps.
  QTest::mousePress(plain, Qt::LeftButton);
  QTest::qWait(600);
  QTest::mouseRelease(plain, Qt::LeftButton);
  EXPECT_EQ(plainClicks.count(), 1);
  EXPECT_FALSE(plain->isCheckable());
  EXPECT_EQ(wrap.chip("Cuisine"), removable);
}

TEST(ChipsTest, ChipsWrapIntoRows) {
  ChoiceChips chips(QStringList{"Entrée", "Salon", "Séjour", "Salon / Séjour", "Cuisine", "Cuisine ouverte"});
  chips.resize(200, 10);
  chips.show();
  QTest::qWait(1);
  const auto all = chips.chips();
  EXPECT_GT(all.last()->geometry().top(), all.first()->geometry().top());
  for (Chip* c : all) EXPECT_LE(c->geometry().right(), 200) << c->text().toStdString();
}

TEST(SegmentedSelectorTest, OneSegmentAlwaysChosen) {
  LightThemeScope light;
  SegmentedSelector forme({{"rectangle", "Rectangle / Carré"}, {"triangle", "Triangle"}});
  forme.resize(400, 40);
  forme.show();
  QSignalSpy chosen(&forme, &SegmentedSelector::chosen);
  EXPECT_EQ(forme.value(), QString("rectangle")) << "the first segment until told otherwise";
  EXPECT_EQ(forme.segment("rectangle")->text(), QString("Rectangle / Carré"));

  QTest::mouseClick(forme.segment("triangle"), Qt::LeftButton);
  EXPECT_EQ(forme.value(), QString("triangle"));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QString("triangle"));
  QTest::mouseClick(forme.segment("triangle"), Qt::LeftButton);
  EXPECT_TRUE(forme.segment("triangle")->isChecked()) << "a tap on the chosen segment does not empty the choice";
  EXPECT_EQ(chosen.count(), 1);

  forme.setValue("rectangle");
  EXPECT_TRUE(forme.segment("rectangle")->isChecked());
  EXPECT_FALSE(forme.segment("triangle")->isChecked());
  EXPECT_EQ(chosen.count(), 1) << "a value set by the code is silent";
  EXPECT_EQ(forme.segment("cercle"), nullptr);
}

}  // namespace
