/*
 * Checks how a flat list of dwellings is turned into a tree of groups, buildings and standalone
 * houses, and how that tree is labelled and searched. Each test fills a few records, passes them
 * to build() or straight to a static label function, and compares the result with exact French
 * text, so spacing, separators and rounding are part of what is checked. The tests share no state
 * beyond the two helpers below.
 */
#include <gtest/gtest.h>

#include "features/biens/batiments_hierarchie.h"

namespace {

Bien bien(const QString& id, const QString& groupe, const QString& batiment, std::optional<double> surface = {}) {
  Bien b;
  b.id = id;
  b.numeroGroupe = groupe;
  b.codeBatiment = batiment;
  b.surfaceHabitable = surface;
  return b;
}

// Keeps the order of the groups, so one list comparison checks both which groups exist and how
// they are sorted.
QStringList numbers(const BatimentsHierarchie& h) {
  QStringList out;
  for (const auto& g : h.groupes) out << g.numero;
  return out;
}

TEST(BatimentsHierarchieTest, GroupsSortAsText) {
  // The padded " 2 " must come out trimmed, and text order puts "10" before "2".
  const auto h = BatimentsHierarchie::build({bien("a", "10", ""), bien("b", " 2 ", ""), bien("c", "1", "")});
  EXPECT_EQ(numbers(h), (QStringList{"1", "10", "2"}));
  EXPECT_EQ(h.total, 3);
}

TEST(BatimentsHierarchieTest, BuildingWithoutGroupGoesToAnEmptyGroup) {
  Bien b = bien("a", "", "A");
  b.nomGroupe = "";
  const auto h = BatimentsHierarchie::build({b});
  // ASSERT stops the test here on a wrong size, so the indexing below can't run past the end.
  ASSERT_EQ(h.groupes.size(), 1u);
  EXPECT_EQ(h.groupes[0].numero, "");
  // The empty number leaves two spaces after "Groupe", and with no name nothing follows the dash,
  // not even a space.
  EXPECT_EQ(h.groupes[0].title(), "🏘 Groupe  —");
  EXPECT_TRUE(h.nonRattaches.empty());
}

TEST(BatimentsHierarchieTest, GroupWithBuildingsAndAHouse) {
  Bien a = bien("a", "7", "A", 60);
  a.nomGroupe = "Les Cèdres";
  a.adresseGroupe = "3 allée des Cèdres";
  a.nomBatiment = "Bât. Nord";
  Bien b = bien("b", "7", "B", 45.4);
  // Same group as the first record but a different name: the title must keep "Les Cèdres".
  b.nomGroupe = "Autre nom, ignoré";
  Bien house = bien("h", "7", "", 104.3);
  house.numeroLot = "14";
  house.typeBien = "Maison";
  const auto h = BatimentsHierarchie::build({a, b, house, bien("x", "", "")});
  ASSERT_EQ(h.groupes.size(), 1u);
  const auto& g = h.groupes[0];
  EXPECT_EQ(g.nbLots(), 3);
  EXPECT_EQ(g.batiments.size(), 2u);
  EXPECT_EQ(g.logements.size(), 1u);
  EXPECT_EQ(h.batimentsCount(), 2);
  EXPECT_EQ(g.title(), "🏘 Groupe 7 — Les Cèdres");
  EXPECT_EQ(g.addressLine(), "📍 3 allée des Cèdres");
  // Surfaces are summed before rounding: 60 + 45.4 + 104.3 = 209.7, shown as 210. Rounding each
  // one first would give 209.
  EXPECT_EQ(g.countsLine(), "3 lots · 210 m² · 2 bât. · 1 pavillon(s)");
  EXPECT_EQ(g.batiments[0].title(), "A — Bât. Nord");
  EXPECT_EQ(g.batiments[0].subtitle(), "1 lots · 60 m²");
  EXPECT_EQ(g.batiments[1].title(), "B —");
  EXPECT_EQ(BatimentsHierarchie::pavillonTitle(house), "Pavillon 14 · Maison");
  // Only "x", with neither group nor building, lands here; the house has a group and counts among
  // its 3 lots.
  ASSERT_EQ(h.nonRattaches.size(), 1u);
  EXPECT_EQ(BatimentsHierarchie::nonRattachesTitle(12), "Logements non rattachés (12)");
}

TEST(BatimentsHierarchieTest, BuildingKeysIncludeTheGroup) {
  // Code "A" exists in groups 1 and 2: "a" and "c" share one building, while "b" gets its own.
  const auto h = BatimentsHierarchie::build({bien("a", "1", "A"), bien("b", "2", "A"), bien("c", "1", "A")});
  ASSERT_EQ(h.groupes.size(), 2u);
  EXPECT_EQ(h.groupes[0].batiments.size(), 1u);
  EXPECT_EQ(h.groupes[0].batiments[0].biens.size(), 2u);
  EXPECT_EQ(h.groupes[1].batiments[0].biens.size(), 1u);
}

TEST(BatimentsHierarchieTest, Typologies) {
  std::vector<Bien> biens;
  auto add = [&](const QString& typologie, const QString& typeLogement, std::optional<int64_t> pieces) {
    Bien b = bien(QString::number(biens.size()), "1", "A");
    b.typologie = typologie;
    b.typeLogement = typeLogement;
    b.nbPieces = pieces;
    biens.push_back(b);
  };
  add("T2", "", {});
  add(" T3 ", "", {});
  add("", "Appartement F4 duplex", {});
  // With both texts empty, the room count supplies the type: 2 rooms count as T2, hence 2×T2
  // below.
  add("", "", 2);
  add("", "", {});
  add("", "t5 en minuscules", {});  // the pattern is case-sensitive
  const auto h = BatimentsHierarchie::build(biens);
  // Four of the six dwellings are counted; the blank one and the lowercase "t5" add nothing.
  EXPECT_EQ(h.groupes[0].batiments[0].typologies(), "1×F4, 2×T2, 1×T3");
  EXPECT_EQ(BatimentsHierarchie::build({bien("z", "1", "A")}).groupes[0].batiments[0].typologies(), "");
}

TEST(BatimentsHierarchieTest, SearchMatchesGroupsNotDwellingsInBuildings) {
  Bien inBuilding = bien("a", "7", "A");
  inBuilding.nomBatiment = "Les Tilleuls";
  inBuilding.numeroLot = "501";
  Bien house = bien("h", "8", "");
  house.numeroLot = "77";
  Bien named = bien("n", "9", "");
  named.nomGroupe = "Résidence du Parc";
  const auto h = BatimentsHierarchie::build({inBuilding, house, named});
  auto visible = [&](const QString& q) {
    QStringList out;
    for (const auto* g : h.visibleGroupes(q)) out << g->numero;
    return out;
  };
  EXPECT_EQ(visible(""), (QStringList{"7", "8", "9"}));
  EXPECT_EQ(visible("tilleuls"), (QStringList{"7"}));
  // Lot 501 sits inside a building, so its number finds nothing, whereas lot 77, a house directly
  // in its group, is found.
  EXPECT_EQ(visible("501"), QStringList());
  EXPECT_EQ(visible("77"), (QStringList{"8"}));
  EXPECT_EQ(visible(" PARC "), (QStringList{"9"}));
}

TEST(BatimentsHierarchieTest, DwellingRow) {
  Bien b;
  b.typeBien = "Appartement";
  EXPECT_EQ(BatimentsHierarchie::logementRow(b), "Appartement");
  b.numeroLot = "12";
  b.typologie = "T2";
  b.typeLogement = "Logement collectif";
  b.niveau = "2";
  b.numeroPorte = "3";
  // typeBien is still "Appartement" but no longer appears: it showed only while the other fields
  // were empty.
  EXPECT_EQ(BatimentsHierarchie::logementRow(b), "Lot 12 · T2 · Logement collectif · Ét. 2 · Porte 3");
  Bien door;
  door.numeroPorte = "B";
  door.typeBien = "Maison";
  // Without a lot number, the door number takes its place in the title.
  EXPECT_EQ(BatimentsHierarchie::pavillonTitle(door), "Pavillon B · Maison");
}

}  // namespace
