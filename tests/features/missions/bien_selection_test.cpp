/*
 * Exercises the selection a user builds when picking a property for a mission, without any widget.
 * Each test loads or taps properties, then ticks diagnostics or types a price, and reads back the
 * current entry and the price text. The number and the text are checked separately because the
 * same price can be written in different ways. The last test covers which tiles are offered, given
 * the selection and a search.
 */
#include <gtest/gtest.h>

#include "features/missions/bien_selection.h"

namespace {

TarifMap tarifOf(const QString& type, const QVariant& prix) { return {{"type_diagnostic", type}, {"prix_ht", prix}}; }

Bien bien(const QString& id, const QString& rue, const QString& ville, const QString& lot = {}) {
  Bien b;
  b.id = id;
  b.adresseRue = rue;
  b.ville = ville;
  b.numeroLot = lot;
  return b;
}

TEST(BienSelectionTest, LoadShowsThePriceWithADecimal) {
  BienSelection s;
  s.load({MissionBien("a", {"DPE"}, 120.0), MissionBien("b")});
  // The text follows the first loaded property, although both are selected.
  EXPECT_EQ(s.priceText(), "120.0");
  EXPECT_EQ(s.current()->bienId, "a");
  EXPECT_TRUE(s.isSelected("b"));
  s.load({});
  EXPECT_EQ(s.priceText(), "");
  EXPECT_EQ(s.current(), nullptr);
}

TEST(BienSelectionTest, SwitchingPropertyKeepsDiagnosticsAndPrice) {
  BienSelection s;
  s.load({MissionBien("a", {"DPE", "Gaz"}, 200.0, "notes", QString("p.jpg"))});
  s.tapBien("b");
  ASSERT_EQ(s.selection().size(), 1);
  // Only diagnostics and price move to the new property; the notes and the photo of "a" stay
  // behind.
  EXPECT_EQ(s.selection()[0], MissionBien("b", {"DPE", "Gaz"}, 200.0));
  s.tapBien("b");  // the selected one: empties the selection
  EXPECT_TRUE(s.selection().isEmpty());
  EXPECT_EQ(s.priceText(), "");
  s.tapBien("c");
  EXPECT_EQ(s.selection()[0], MissionBien("c"));
}

TEST(BienSelectionTest, ChipsProposeThePriceFromTariffs) {
  BienSelection s;
  s.load({MissionBien("a")});
  const QList<TarifMap> client{tarifOf("DPE", 90)};
  const QList<TarifMap> global{tarifOf("DPE", 110.0), tarifOf("Gaz", 70.5)};
  s.toggleDiagnostic("DPE", client, global);
  EXPECT_EQ(s.current()->prixHt, 90.0);
  // A proposed price drops the empty decimal, unlike the "120.0" a load shows.
  EXPECT_EQ(s.priceText(), "90");
  s.toggleDiagnostic("Gaz", client, global);
  EXPECT_EQ(s.current()->diagnostics, (QStringList{"DPE", "Gaz"}));
  // The client's 90 for DPE plus the global 70.5 for Gaz, which the client has no tariff for.
  EXPECT_EQ(s.priceText(), "160.5");
  s.toggleDiagnostic("DPE", client, global);
  s.toggleDiagnostic("Gaz", client, global);  // last one off: the price stays
  EXPECT_TRUE(s.current()->diagnostics.isEmpty());
  EXPECT_EQ(s.current()->prixHt, 70.5);
  EXPECT_EQ(s.priceText(), "70.5");
  s.toggleDiagnostic("HAP", client, global);  // no tariff: the price stays
  EXPECT_EQ(s.current()->prixHt, 70.5);
}

TEST(BienSelectionTest, TypedPrice) {
  BienSelection s;
  s.load({MissionBien("a")});
  s.setPriceText("250,5");
  EXPECT_EQ(s.current()->prixHt, 250.5);
  // Unreadable text clears the stored price but remains in the field.
  s.setPriceText("deux cents");
  EXPECT_FALSE(s.current()->prixHt.has_value());
  EXPECT_EQ(s.priceText(), "deux cents");
}

TEST(BienSelectionTest, VisibleTiles) {
  const std::vector<Bien> all{bien("1", "rue A", "Lyon"), bien("2", "rue B", "Paris"), bien("3", "rue C", "Lyon", "L9"),
                              bien("4", "rue D", "Nice"), bien("5", "rue E", "Lille")};
  BienSelection none;
  auto ids = [](const std::vector<Bien>& v) {
    QStringList out;
    for (const auto& b : v) out << b.id;
    return out;
  };
  EXPECT_EQ(ids(BienSelection::visibleBiens(all, none, "")), (QStringList{"1", "2", "3"}));
  BienSelection sel;
  sel.load({MissionBien("5")});
  // A blank search counts as none: the selected property comes first, then the list fills up to
  // three.
  EXPECT_EQ(ids(BienSelection::visibleBiens(all, sel, "  ")), (QStringList{"5", "1", "2"}));
  // The search is trimmed, ignores case and does not pin the selected property.
  EXPECT_EQ(ids(BienSelection::visibleBiens(all, sel, " lyon ")), (QStringList{"1", "3"}));
  EXPECT_EQ(ids(BienSelection::visibleBiens(all, sel, "l9")), QStringList{"3"});
  EXPECT_TRUE(BienSelection::visibleBiens(all, sel, "zzz").empty());
}

}  // namespace
