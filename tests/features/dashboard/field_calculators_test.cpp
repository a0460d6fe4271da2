/*
 * Checks two calculator screens: one deduces a glazing type from the number of reflections and a
 * face, the other adds up areas of shapes. Each has a table test of the calculation, then a test
 * that works the shown screen through its widgets, found by object name. The widget tests call
 * settle() after clicks that change what is shown, so that later lookups see the current widgets
 * and not ones waiting for deletion.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/screen_registry.h"
#include "features/dashboard/tools/glazing_test_screen.h"
#include "features/dashboard/tools/surface_calculator_screen.h"
#include "shared/chips.h"
#include "support/light_theme_scope.h"
#include "support/type_text.h"

namespace {

// processEvents() does not deliver deferred deletions here, so they are sent by hand. Without
// that, widgets given to deleteLater() would still turn up in findChildren().
void settle() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns the first match that would be shown if root were, or nullptr when each match is hidden.
// Tests use the nullptr to assert absence.
template <class T = QWidget>
T* visible(QWidget* root, const QString& name) {
  for (T* w : root->findChildren<T*>(name))
    if (w->isVisibleTo(root)) return w;
  return nullptr;
}

TEST(GlazingTest, DeductionTable) {
  struct Case {
    int reflets;
    std::optional<int> face;
    const char* type;
    bool lowE;
    std::optional<QString> faceText;
  };
  // The face counts only with some reflection counts: with 2 it is ignored, with 4 only faces 2
  // and 3 give a coated pane, and with 6 face 5 does.
  const QList<Case> cases = {
      {2, 3, "Simple vitrage", false, std::nullopt},
      {3, std::nullopt, "Survitrage", false, std::nullopt},
      {4, std::nullopt, "Double vitrage standard", false, std::nullopt},
      {4, 1, "Double vitrage standard", false, std::nullopt},
      {4, 2, "Double vitrage ITR", true, QString("Face 2")},
      {4, 3, "Double vitrage ITR", true, QString("Face 3")},
      {4, 5, "Double vitrage standard", false, std::nullopt},
      {6, 5, "Triple vitrage + VIR", true, QString("Face 5")},
      {6, std::nullopt, "Triple vitrage", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reflets) + " " + std::to_string(c.face.value_or(0)));
    const GlazingResult r = GlazingTestScreen::deduce(c.reflets, c.face);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.lowE, c.lowE);
    EXPECT_EQ(r.face, c.faceText);
    EXPECT_EQ(r.reflets, c.reflets);
  }
  EXPECT_TRUE(GlazingTestScreen::deduce(4, 2).explication.endsWith("Couche basse émissivité en face 2."));
}

TEST(GlazingTest, ChipsDriveTheResultAndAFaceSurvivesACountChange) {
  LightThemeScope light;
  GlazingTestScreen screen;
  screen.resize(600, 800);
  screen.show();
  EXPECT_EQ(visible(&screen, "resultatVitrage"), nullptr);
  EXPECT_EQ(visible(&screen, "faceAucune"), nullptr);

  visible<Chip>(&screen, "reflets6")->click();
  settle();
  visible<Chip>(&screen, "face5")->click();
  settle();
  EXPECT_EQ(visible<QLabel>(&screen, "typeVitrage")->text(), "Triple vitrage + VIR");
  EXPECT_EQ(visible<QLabel>(&screen, "faceVitrage")->text(), "Traitement VIR — Face 5");

  visible<Chip>(&screen, "reflets4")->click();  // face 5 is kept, no chip shows it
  settle();
  EXPECT_EQ(screen.face(), 5);
  EXPECT_EQ(visible(&screen, "face5"), nullptr);
  EXPECT_FALSE(visible<Chip>(&screen, "faceAucune")->isSelected());
  // Same outcome as the {4, 5} row of the deduction table: the kept face is passed on but does not
  // count as a coating.
  EXPECT_EQ(visible<QLabel>(&screen, "typeVitrage")->text(), "Double vitrage standard");
  EXPECT_EQ(visible(&screen, "faceVitrage"), nullptr);

  visible<Chip>(&screen, "reflets2")->click();  // 2 clears it
  settle();
  EXPECT_EQ(screen.face(), std::nullopt);
  EXPECT_EQ(visible(&screen, "faceAucune"), nullptr);
  EXPECT_TRUE(ScreenRegistry::global().contains("GlazingTestScreen"));
}

TEST(SurfaceCalculatorTest, AreasOfTheShapes) {
  SurfaceCalculatorScreen screen;
  struct Case {
    QString shape;
    QList<QPair<QString, QString>> values;
    double area;
  };
  // Worked values: trapeze (4 + 2) / 2 × 3 = 9; pignon-rect 8 × 2.5 + 8 × 3 / 2 = 32; pignon-trap
  // 8 × 2.5 + (8 + 2) / 2 × 3 = 35. Text that is no number, a missing side and a negative side all
  // give 0.
  const QList<Case> cases = {
      {"trapeze", {{"base_grande", "4"}, {"base_petite", "2"}, {"hauteur", "3"}}, 9.0},
      {"demi-cercle", {{"rayon", "1"}}, 1.5707963267948966},
      {"pignon-rect", {{"base", "8"}, {"h_mur", "2,5"}, {"h_pignon", "3"}}, 32.0},
      {"pignon-trap", {{"base", "8"}, {"h_mur", "2.5"}, {"h_pignon", "3"}, {"faitage", "2"}}, 35.0},
      {"triangle", {{"base", "3"}, {"hauteur", "2"}}, 3.0},
      {"parallelogramme", {{"base", "3"}, {"hauteur", "2"}}, 6.0},
      {"rampant", {{"longueur", "5"}, {"largeur", "4"}}, 20.0},
      {"rectangle", {{"longueur", "abc"}, {"largeur", "3"}}, 0.0},
      {"rectangle", {{"longueur", "4"}}, 0.0},
      {"rectangle", {{"longueur", "-4"}, {"largeur", "3"}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape.toStdString());
    // One screen serves all cases, so selecting a shape must drop the earlier values, even for the
    // same shape. Otherwise the rectangle with only "longueur" 4 would reuse the width 3 and give
    // 12.
    screen.selectShape(c.shape);
    for (const auto& [key, text] : c.values) screen.setValue(key, text);
    EXPECT_DOUBLE_EQ(screen.current(), c.area);
  }
  EXPECT_EQ(SurfaceCalculatorScreen::shapes().size(), 8);
}

TEST(SurfaceCalculatorTest, EntriesAddUpToTheTotal) {
  LightThemeScope light;
  SurfaceCalculatorScreen screen;
  screen.resize(700, 900);
  screen.show();
  visible<QToolButton>(&screen, "forme_rectangle")->click();
  settle();
  // This pointer is used again after typing, so the button must not be rebuilt while the fields
  // change.
  auto* add = visible<QPushButton>(&screen, "ajouterTotal");
  EXPECT_FALSE(add->isEnabled());
  EXPECT_EQ(visible<QLabel>(&screen, "surfaceCourante")->text(), "— m²");
  typeText(visible<QLineEdit>(&screen, "champ_longueur"), "4,5");
  // One valid side is not enough to enable the button.
  typeText(visible<QLineEdit>(&screen, "champ_largeur"), "abc");
  EXPECT_FALSE(add->isEnabled());
  visible<QLineEdit>(&screen, "champ_largeur")->clear();
  typeText(visible<QLineEdit>(&screen, "champ_largeur"), "3");
  EXPECT_EQ(visible<QLabel>(&screen, "surfaceCourante")->text(), "13,50 m²");
  add->click();
  settle();
  EXPECT_EQ(visible<QLineEdit>(&screen, "champ_longueur")->text(), "");  // typed texts cleared
  ASSERT_EQ(screen.entries().size(), 1);
  // The description shows one decimal, so the typed "3" reads "3,0".
  EXPECT_EQ(screen.entries()[0].description, "Rectangle (4,5m × 3,0m)");

  visible<QToolButton>(&screen, "forme_demi-cercle")->click();
  settle();
  typeText(visible<QLineEdit>(&screen, "champ_rayon"), "1");
  visible<QPushButton>(&screen, "ajouterTotal")->click();
  settle();
  QStringList areas;
  // This lookup does not filter on visibility, so it relies on settle() having removed replaced
  // rows.
  for (QLabel* l : screen.findChildren<QLabel*>("resultatSurface")) areas << l->text();
  EXPECT_EQ(areas, QStringList({"13,50 m²", "1,57 m²"}));
  // The total adds the unrounded areas: 13.5 + 1.5708 = 15.0708.
  EXPECT_EQ(visible<QLabel>(&screen, "total")->text(), "15,07 m²");

  // Index 0 is the rectangle, the first entry added, which leaves the half disc's 1,57.
  screen.findChildren<QToolButton*>("supprimerResultat")[0]->click();
  settle();
  EXPECT_EQ(visible<QLabel>(&screen, "total")->text(), "1,57 m²");
  visible<QPushButton>(&screen, "effacerResultats")->click();
  settle();
  EXPECT_TRUE(screen.entries().isEmpty());
  EXPECT_EQ(visible(&screen, "total"), nullptr);
  EXPECT_TRUE(ScreenRegistry::global().contains("SurfaceCalculatorScreen"));
}

}  // namespace
