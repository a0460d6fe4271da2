/*
 * Checks which envelope elements are reported as resting on default values, and how they are
 * labelled and grouped. analyzeRefinement() takes walls, ceilings, floors and windows in that
 * order and returns one item per row; surDefaut() and surDefautParSection() are views filtered
 * from those items.
 */
#include <gtest/gtest.h>

#include "features/dpe/dpe_refinement.h"

namespace {

TEST(DpeRefinement, WallsCeilingsAndFloorsOnDefaultsOnlyWhenNothingIsKnown) {
  struct Case {
    const char* row;
    bool surDefaut;
  };
  // An opaque element rests on defaults when type, insulation state and typed U all say nothing.
  // Text is compared without regard to case or surrounding spaces, and "NULL" counts as nothing. A
  // typed U of 0 is no value, while "0,35" with a decimal comma is one.
  const std::vector<Case> cases{
      {R"({"type_mur": "inconnu", "etat_isolation": "inconnu", "u_saisi": null})", true},
      {R"({"type_mur": " Inconnu ", "etat_isolation": "NULL"})", true},
      {R"({})", true},
      {R"({"type_mur": "inconnu", "etat_isolation": "inconnu", "u_saisi": 0.4})", false},
      {R"({"type_mur": "inconnu", "etat_isolation": "inconnu", "u_saisi": 0})", true},
      {R"({"type_mur": "inconnu", "etat_isolation": "inconnu", "u_saisi": "0,35"})", false},
      {R"({"type_mur": "briques_creuses", "etat_isolation": "inconnu"})", false},
      {R"({"type_mur": "", "etat_isolation": "isole"})", false},
  };
  for (const auto& c : cases) {
    const auto summary = analyzeRefinement({Json::parse(c.row)}, {}, {}, {});
    ASSERT_EQ(summary.items.size(), 1u);
    EXPECT_EQ(summary.items[0].surDefaut, c.surDefaut) << c.row;
  }
  const Json plafond = Json::parse(R"({"type_plafond": "inconnu", "etat_isolation": "inconnu"})");
  const Json plancher = Json::parse(R"({"type_plancher": "dalle_beton", "etat_isolation": "inconnu"})");
  const auto summary = analyzeRefinement({}, {plafond}, {plancher}, {});
  EXPECT_TRUE(summary.items[0].surDefaut);
  EXPECT_FALSE(summary.items[1].surDefaut);
}

// One known fact is enough to take a window off defaults: its glazing, or a typed Uw as in the
// third row.
TEST(DpeRefinement, WindowsOnDefaultsWithoutGlazingFrameOrUw) {
  const auto summary = analyzeRefinement(
      {}, {}, {},
      {Json::parse(R"({"type_vitrage": "double", "materiau": null})"),
       Json::parse(R"({"type_vitrage": "inconnu", "materiau": ""})"),
       Json::parse(R"({"type_vitrage": "", "materiau": "", "uw_saisi": 1.3})")});
  ASSERT_EQ(summary.items.size(), 3u);
  EXPECT_FALSE(summary.items[0].surDefaut);
  EXPECT_TRUE(summary.items[1].surDefaut);
  EXPECT_FALSE(summary.items[2].surDefaut);
}

TEST(DpeRefinement, LabelsAndSummaryViews) {
  const Json inconnu = Json::parse(R"({"nom": "  "})");
  const Json connu = Json::parse(R"({"nom": "Toiture", "type_plafond": "dalle_beton"})");
  const auto summary = analyzeRefinement(
      {Json::parse(R"({"nom": "Mur nord", "etat_isolation": "isole"})"), inconnu},
      {inconnu, connu, inconnu}, {}, {Json::parse(R"({"nom": "Baie séjour"})")});

  // A blank name is replaced by the kind and the row's rank in its own list, counted from 1. Named
  // rows use up a rank too, hence "Plafond 3" after "Toiture".
  std::vector<RefinementItem> expected{{"murs", "Mur nord", false},     {"murs", "Mur 2", true},
                                       {"plafonds", "Plafond 1", true}, {"plafonds", "Toiture", false},
                                       {"plafonds", "Plafond 3", true}, {"baies", "Baie séjour", true}};
  EXPECT_EQ(summary.items, expected);
  EXPECT_EQ(summary.surDefaut().size(), 4u);
  EXPECT_EQ(summary.surDefaut()[1].label, QString("Plafond 1"));
  // Sections keep the order of the items, and one with nothing on defaults is left out instead of
  // being listed with 0.
  const std::vector<std::pair<QString, int>> parSection{{"murs", 1}, {"plafonds", 2}, {"baies", 1}};
  EXPECT_EQ(summary.surDefautParSection(), parSection);

  const auto empty = analyzeRefinement({}, {}, {}, {});
  EXPECT_TRUE(empty.items.empty());
  EXPECT_TRUE(empty.surDefaut().empty());
  EXPECT_TRUE(empty.surDefautParSection().empty());
}

}  // namespace
