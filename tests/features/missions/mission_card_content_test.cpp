/*
 * Checks what a mission's card shows, built by missionCardContent from a mission, an optional
 * client and property, and the current day. The mission holds its properties as JSON text, so the
 * tests fill m.biens through encodeMissionBiens. A part without data can be left out, which makes
 * the number of lines vary. missionCardShape gives those counts separately, and the last test
 * holds it to the shape of the full card.
 */
#include <gtest/gtest.h>

#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_card_content.h"
#include "shared/clock.h"

namespace {

// Passed in as the current day, so the relative dates don't depend on when the tests run.
const QDate kToday(2026, 3, 5);

QStringList texts(const QList<MissionCardContent::Line>& lines) {
  QStringList out;
  for (const auto& l : lines) out << l.text;
  return out;
}

TEST(MissionCardContentTest, FullCard) {
  Mission m;
  m.id = "m1";
  m.reference = "MIS-2026-123";
  m.statut = QString::fromUtf8("Planifiée");
  m.dateRdv = "2026-03-07";
  m.heureRdv = "14:00";
  m.donneurOrdre = "Agence Foch";
  m.prixHtTotal = 99.5;
  m.biens = encodeMissionBiens({MissionBien("b1", {"DPE", "Gaz"}), MissionBien("b2", {"Gaz"})});
  Client c;
  c.nom = "DUPONT";
  c.prenom = "Jean";
  // typeBien is left unset; the Appartement expected below is its default.
  Bien b;
  b.adresseNumero = "12";
  b.adresseRue = "rue des Lilas";
  b.codePostal = "69003";
  b.ville = "Lyon";
  b.niveau = "2";
  b.numeroLot = "L7";
  const auto card = missionCardContent(m, &c, &b, kToday);
  EXPECT_EQ(card.title, "MIS-2026-123");
  EXPECT_FALSE(card.transferred);
  EXPECT_EQ(texts(card.linesBeforeChips),
            (QStringList{"DUPONT Jean", "12 rue des Lilas, 69003 Lyon", QString::fromUtf8("Appartement · Niv. 2 · Lot L7")}));
  // Gaz belongs to both properties and gets a chip for each, with no merging.
  EXPECT_EQ(card.chips, (QStringList{"DPE", "Gaz", "Gaz"}));
  EXPECT_EQ(texts(card.linesAfterChips),
            (QStringList{QString::fromUtf8("07/03/2026 à 14:00 · dans 2 j"), "Agence Foch"}));
  EXPECT_EQ(card.priceText, QString::fromUtf8("99,50\u00A0€ HT"));
  EXPECT_TRUE(card.showClore);
}

TEST(MissionCardContentTest, SparseCard) {
  Mission m;
  m.statut = QString::fromUtf8("Terminée");
  m.transferredAt = "2026-03-01T10:00:00Z";
  m.ownerDeviceName = "iPad de Paul";
  m.prixHtTotal = 150.0;
  m.biens = encodeMissionBiens({MissionBien("x"), MissionBien("y")});
  // Set but unreadable: the card gives no date line, and no ordering party is set either, so
  // nothing follows the chips.
  m.dateRdv = "pas une date";
  const auto card = missionCardContent(m, nullptr, nullptr, kToday);
  EXPECT_EQ(card.title, "Brouillon");  // no reference, whatever the status
  EXPECT_TRUE(card.transferred);
  EXPECT_EQ(card.transferBanner, QString::fromUtf8("Transférée à iPad de Paul"));
  // With no property record to show, the size of the mission's list is given instead of an
  // address.
  EXPECT_EQ(texts(card.linesBeforeChips), QStringList{"2 bien(s)"});
  EXPECT_TRUE(card.chips.isEmpty());
  EXPECT_TRUE(card.linesAfterChips.isEmpty());
  EXPECT_EQ(card.priceText, QString::fromUtf8("150\u00A0€ HT"));
  EXPECT_FALSE(card.showClore);
}

TEST(MissionCardContentTest, PriceAndCloreTable) {
  struct Case {
    std::optional<double> prix;
    const char* statut;
    const char* price;
    bool clore;
  } cases[] = {{0.0, "Brouillon", "", true},          {std::nullopt, "En cours", "", true},
               {150.0, "Annulée", "150\u00A0€ HT", false}, {12.345, "Planifiée", "12,35\u00A0€ HT", true}};
  // Zero and a missing price both show nothing, whole euros lose their decimals and other amounts
  // are rounded to two: 12.345 gives 12,35. Of these four statuses, only Annulée turns showClore
  // off.
  for (const auto& c : cases) {
    Mission m;
    m.prixHtTotal = c.prix;
    m.statut = QString::fromUtf8(c.statut);
    const auto card = missionCardContent(m, nullptr, nullptr, kToday);
    EXPECT_EQ(card.priceText, QString::fromUtf8(c.price)) << c.statut;
    EXPECT_EQ(card.showClore, c.clore) << c.statut;
  }
}

TEST(MissionCardContentTest, OneUnknownPropertyShowsNoCount) {
  Mission m;
  m.biens = encodeMissionBiens({MissionBien("x", {"ERP"})});
  const auto card = missionCardContent(m, nullptr, nullptr, kToday);
  // A count appears for two unknown properties but not for one, whose diagnostics still show as
  // chips.
  EXPECT_TRUE(card.linesBeforeChips.isEmpty());
  EXPECT_EQ(card.chips, QStringList{"ERP"});
}

TEST(MissionCardContentTest, RelativeDays) {
  struct Case {
    int offset;
    const char* text;
  } cases[] = {{0, " · aujourd'hui"}, {1, " · demain"}, {-1, " · hier"}, {2, " · dans 2 j"},
               {7, " · dans 7 j"},    {8, ""},          {-2, ""},        {365, ""}};
  // The text covers yesterday to seven days ahead and is empty at 8 as at -2. It carries its own
  // leading separator, so it can be put straight after a date.
  for (const auto& c : cases)
    EXPECT_EQ(relativeDay(kToday.addDays(c.offset), kToday), QString::fromUtf8(c.text)) << c.offset;
}

// The list lays cards out from their shape and paints them from their texts:
// both must agree on every part a card may have or lack.
TEST(MissionCardContentTest, ShapeAgreesWithTheTexts) {
  Client named;
  named.nom = "DUPONT";
  Client blank;  // shown as "(sans nom)"
  Bien full;
  full.adresseRue = "rue des Lilas";
  full.ville = "Lyon";
  full.niveau = "2";
  Bien bare;  // address reduced to ",", no detail at all
  // A blank type replaces the default Appartement, which would otherwise give a detail line.
  bare.typeBien = " ";
  Bien typeOnly;
  typeOnly.typeBien = "Maison";
  Bien lotOnly;
  lotOnly.numeroLot = "L7";
  struct Case {
    const char* name;
    const Client* client;
    const Bien* bien;
    QList<MissionBien> biens;
    std::optional<QString> date;
    QString donneur;
    std::optional<double> prix;
    QString statut;
    std::optional<QString> transferred;
    // Counted by hand. "full" has client, address and detail before the chips, date and ordering
    // party after. "two unknown properties" has 1 and 0: the count line, then no date, as 30
    // February doesn't exist.
    int before, after;
  } cases[] = {
      {"full", &named, &full, {MissionBien("b1", {"DPE", "Gaz"}), MissionBien("b2", {"Gaz"})}, "2026-03-07",
       "Agence Foch", 99.5, "Planifiée", std::nullopt, 3, 2},
      {"nothing", nullptr, nullptr, {}, std::nullopt, "", std::nullopt, "Terminée", std::nullopt, 0, 0},
      {"blank client, bare property", &blank, &bare, {MissionBien("b1")}, "2026-03-07T09:30:00Z", "   ", 0.0,
       "Annulée", "2026-03-01T10:00:00Z", 2, 1},
      {"type only, unreadable date", nullptr, &typeOnly, {MissionBien("b1", {"ERP"})}, "pas une date", "Notaire",
       150.0, "Terminée", "", 2, 1},
      {"lot only", nullptr, &lotOnly, {MissionBien("b1")}, std::nullopt, "", std::nullopt, "Brouillon", std::nullopt,
       2, 0},
      {"two unknown properties", nullptr, nullptr, {MissionBien("x", {"Plomb"}), MissionBien("y")}, "2026-02-30",
       "", 12.0, "Brouillon", std::nullopt, 1, 0},
      {"one unknown property", &named, nullptr, {MissionBien("x", {"Termites"})}, "2026-12-31", "", std::nullopt,
       "En cours", "2026-03-01T10:00:00Z", 1, 1},
  };
  for (const Case& c : cases) {
    Mission m;
    m.biens = encodeMissionBiens(c.biens);
    m.dateRdv = c.date;
    m.donneurOrdre = c.donneur;
    m.prixHtTotal = c.prix;
    m.statut = c.statut;
    m.transferredAt = c.transferred;
    const MissionCardShape expected = missionCardContent(m, c.client, c.bien, kToday).shape();
    // No current day is passed: a relative date changes the text of the date line, not whether the
    // line is there.
    const MissionCardShape shape =
        missionCardShape(m, c.client, c.bien, summarizeMissionBiens(m.biens), timestamps::parseIsoDate);
    // Holds the reference itself to the hand counts; without this, the same mistake in both
    // functions would pass.
    EXPECT_EQ(expected.linesBeforeChips, c.before) << c.name;
    EXPECT_EQ(expected.linesAfterChips, c.after) << c.name;
    EXPECT_EQ(shape.transferred, expected.transferred) << c.name;
    EXPECT_EQ(shape.linesBeforeChips, expected.linesBeforeChips) << c.name;
    EXPECT_EQ(shape.chips, expected.chips) << c.name;
    EXPECT_EQ(shape.linesAfterChips, expected.linesAfterChips) << c.name;
    EXPECT_EQ(shape.hasPrice, expected.hasPrice) << c.name;
    EXPECT_EQ(shape.showClore, expected.showClore) << c.name;
  }
}

}  // namespace
