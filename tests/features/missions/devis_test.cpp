/*
 * Checks how a price is proposed from tariffs and how a quote is built from a mission's
 * properties. Both use the same lookup: computePriceFromTarifs adds up the tariffs of the listed
 * diagnostics, and buildDevis makes a line for each, then an adjustment line for what the entered
 * price adds or removes. Discount and tax are worked out from the subtotal. The cases are tables,
 * each row giving inputs and expected figures.
 */
#include <gtest/gtest.h>

#include "features/missions/devis.h"
#include "features/missions/price_from_tarifs.h"

namespace {

TarifMap tarif(const QString& type, const QVariant& prix) {
  return TarifMap{{"type_diagnostic", type}, {"prix_ht", prix}};
}

// The global list holds DPE twice, and the first, 110, is the one used. With a client DPE at 90
// and Gaz at 70 from the global list the sum is 160. Diagnostics without a price are left out of
// the sum, and the result is empty, not zero, when none has one.
TEST(PriceFromTarifsTest, Table) {
  const QList<TarifMap> global{tarif("DPE", 110.0), tarif("Gaz", 70), tarif("Plomb (CREP)", 200.0),
                               tarif("DPE", 999.0)};
  struct Case {
    QStringList diags;
    QList<TarifMap> client;
    std::optional<double> expected;
  } cases[] = {
      {{"DPE", "Gaz"}, {tarif("DPE", 90.0)}, 160.0},
      {{"DPE", "Gaz"}, {}, 180.0},
      {{"Inconnu"}, {}, std::nullopt},
      {{}, {}, std::nullopt},
      {{"DPE", "Inconnu"}, {}, 110.0},
      {{"DPE"}, {tarif("DPE", QVariant())}, std::nullopt},         // a client tariff without price hides the global one
      {{"DPE", "Gaz"}, {tarif("DPE", QVariant())}, 70.0},
      {{"Plomb Avant Travaux"}, {}, std::nullopt},                 // exact match only
      {{"dpe"}, {}, std::nullopt},
      {{"Gaz", "Gaz"}, {}, 140.0},                                 // listed twice, priced twice
      {{"DPE"}, {tarif("DPE", 80.0), tarif("DPE", 60.0)}, 80.0},   // first client tariff wins
      {{"DPE"}, {TarifMap{{"type_diagnostic", QVariant()}, {"prix_ht", 5.0}}}, 110.0},
  };
  for (const auto& c : cases) EXPECT_EQ(computePriceFromTarifs(c.diags, c.client, global), c.expected) << c.diags.join(",").toStdString();
}

// The lookup goes from the exact name to the general "Amiante" line, and at each step from the
// client to the global list. So "Amiante DTA" takes the global 300 although the client has a
// general line at 120. Lead surveys get no such fallback.
TEST(PriceFromTarifsTest, AnAsbestosSurveyWithoutItsOwnLineTakesTheAsbestosLine) {
  const QList<TarifMap> global{tarif("Amiante", 150.0), tarif("Amiante DTA", 300.0), tarif("Gaz", 70.0)};
  struct Case {
    QStringList diags;
    QList<TarifMap> client;
    std::optional<double> expected;
  } cases[] = {
      {{"Amiante Vente"}, {}, 150.0},
      {{"Amiante DTA"}, {}, 300.0},                                     // its own line first
      {{"Amiante Vente"}, {tarif("Amiante", 120.0)}, 120.0},            // the client's general line first
      {{"Amiante Vente"}, {tarif("Amiante Vente", 130.0)}, 130.0},
      {{"Amiante DTA"}, {tarif("Amiante", 120.0)}, 300.0},              // a specific global line beats a general one
      {{"Amiante Vente", "Gaz"}, {}, 220.0},
      {{"Plomb Avant Travaux"}, {tarif("Plomb (CREP)", 90.0)}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(computePriceFromTarifs(c.diags, c.client, global), c.expected) << c.diags.join(",").toStdString();
  EXPECT_EQ(computePriceFromTarifs({"Amiante Vente"}, {}, {tarif("Gaz", 70.0)}), std::nullopt);
  // The quote's line of the ordered survey is priced the same way.
  const Devis devis = buildDevis({MissionBien("a", {"Amiante Vente"}, 150.0)}, {}, "percent", 0, global, 20.0);
  ASSERT_FALSE(devis.lignes.isEmpty());
  EXPECT_EQ(devis.lignes[0].prixHt, 150.0);
  // The entered 150 equals the tariff, so no adjustment line is added.
  EXPECT_EQ(devis.lignes.size(), 1);
}

TEST(PriceFromTarifsTest, TextPriceIsAnError) {
  // A price that is text is refused only when its diagnostic is looked up.
  EXPECT_THROW(computePriceFromTarifs({"DPE"}, {tarif("DPE", "cent")}, {}), std::invalid_argument);
  // Not consulted: no error.
  EXPECT_EQ(computePriceFromTarifs({"Gaz"}, {tarif("DPE", "cent")}, {tarif("Gaz", 10)}), 10.0);
}

// Writes each line as label=price, with a star on the adjustment, so that a whole quote compares
// as a list of strings.
QStringList labels(const Devis& d) {
  QStringList out;
  for (const auto& l : d.lignes) out << l.label + "=" + QString::number(l.prixHt) + (l.isAjustement ? "*" : "");
  return out;
}

// The adjustment is the entered price less the tariffs: 250 against 130 + 100 gives 20, and 200
// gives -30. A gap of 0.009 gets no line, yet the subtotal keeps 230.009. Properties without a
// price add nothing, and a diagnostic without a tariff still has its line, at 0. Two properties
// with the same diagnostic keep separate lines.
TEST(BuildDevisTest, Lines) {
  const QList<TarifMap> global{tarif("DPE", 130.0), tarif("Gaz", 100.0)};
  struct Case {
    const char* name;
    QList<MissionBien> biens;
    QList<TarifMap> client;
    QStringList lines;
    double sousTotal;
  } cases[] = {
      {"no properties", {}, {}, {}, 0},
      {"no diagnostics", {MissionBien("a", {}, 80.0), MissionBien("b")}, {}, {"Ajustement manuel=80*"}, 80},
      {"higher price", {MissionBien("a", {"DPE", "Gaz"}, 250.0)}, {}, {"DPE=130", "Gaz=100", "Ajustement manuel=20*"}, 250},
      {"lower price", {MissionBien("a", {"DPE", "Gaz"}, 200.0)}, {}, {"DPE=130", "Gaz=100", "Ajustement manuel=-30*"}, 200},
      {"below a cent", {MissionBien("a", {"DPE", "Gaz"}, 230.009)}, {}, {"DPE=130", "Gaz=100"}, 230.009},
      {"client without price", {MissionBien("a", {"DPE"}, 120.0)}, {tarif("DPE", QVariant())}, {"DPE=0", "Ajustement manuel=120*"}, 120},
      {"same code twice", {MissionBien("a", {"DPE"}, 130.0), MissionBien("b", {"DPE"}, 130.0)}, {}, {"DPE=130", "DPE=130"}, 260},
      {"unknown code", {MissionBien("a", {"HAP"})}, {}, {"HAP=0"}, 0},
  };
  for (const auto& c : cases) {
    const Devis d = buildDevis(c.biens, c.client, "percent", 0, global, 20);
    EXPECT_EQ(labels(d), c.lines) << c.name;
    EXPECT_DOUBLE_EQ(d.sousTotalHt, c.sousTotal) << c.name;
  }
}

TEST(BuildDevisTest, Totals) {
  // With no diagnostics and no tariffs the entered price alone makes the subtotal, which leaves
  // only discount and tax to check.
  auto devis = [](double sousTotal, const QString& type, double valeur, double tva) {
    return buildDevis({MissionBien("a", {}, sousTotal)}, {}, type, valeur, {}, tva);
  };
  // For 300 with 12.5 % off, the discount is 37.5, leaving 262.5, then 52.5 of tax and 315 in all.
  // A discount above the subtotal is reported in full, 450 for 150 %, but the total stops at 0 and
  // so does the tax. A negative amount counts as no discount. The label gives the rate only for a
  // percentage and is empty without a discount.
  struct Case {
    Devis d;
    double remise, totalHt, tva, totalTtc;
    const char* label;
  } cases[] = {
      {devis(300, "percent", 10, 20), 30, 270, 54, 324, "Remise 10 %"},
      {devis(300, "percent", 12.5, 20), 37.5, 262.5, 52.5, 315, "Remise 12,5 %"},
      {devis(300, "percent", 7.5, 20), 22.5, 277.5, 55.5, 333, "Remise 7,5 %"},
      {devis(300, "percent", 150, 20), 450, 0, 0, 0, "Remise 150 %"},
      {devis(300, "amount", 50, 20), 50, 250, 50, 300, "Remise"},
      {devis(300, "amount", 500, 20), 500, 0, 0, 0, "Remise"},
      {devis(300, "percent", 0, 20), 0, 300, 60, 360, ""},
      {devis(300, "amount", -5, 20), 0, 300, 60, 360, ""},
      {devis(100, "percent", 0, 5.5), 0, 100, 5.5, 105.5, ""},
      {devis(0, "percent", 0, 20), 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.d.remiseHt(), c.remise) << c.label;
    EXPECT_DOUBLE_EQ(c.d.totalHt(), c.totalHt) << c.label;
    EXPECT_DOUBLE_EQ(c.d.tva(), c.tva) << c.label;
    EXPECT_DOUBLE_EQ(c.d.totalTtc(), c.totalTtc) << c.label;
    EXPECT_EQ(c.d.remiseLabel(), QString::fromUtf8(c.label));
  }
}

}  // namespace
