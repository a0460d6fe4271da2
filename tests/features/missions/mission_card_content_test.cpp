#include <gtest/gtest.h>

#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_card_content.h"

namespace {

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
  EXPECT_EQ(card.chips, (QStringList{"DPE", "Gaz", "Gaz"}));
  EXPECT_EQ(texts(card.linesAfterChips),
            (QStringList{QString::fromUtf8("07/03/2026 à 14:00 · dans 2 j"), "Agence Foch"}));
  EXPECT_EQ(card.priceText, QString::fromUtf8("99.50 € HT"));
  EXPECT_TRUE(card.showClore);
}

TEST(MissionCardContentTest, SparseCard) {
  Mission m;
  m.statut = QString::fromUtf8("Terminée");
  m.transferredAt = "2026-03-01T10:00:00Z";
  m.ownerDeviceName = "iPad de Paul";
  m.prixHtTotal = 150.0;
  m.biens = encodeMissionBiens({MissionBien("x"), MissionBien("y")});
  m.dateRdv = "pas une date";
  const auto card = missionCardContent(m, nullptr, nullptr, kToday);
  EXPECT_EQ(card.title, "Brouillon");  // no reference, whatever the status
  EXPECT_TRUE(card.transferred);
  EXPECT_EQ(card.transferBanner, QString::fromUtf8("Transférée à iPad de Paul"));
  EXPECT_EQ(texts(card.linesBeforeChips), QStringList{"2 bien(s)"});
  EXPECT_TRUE(card.chips.isEmpty());
  EXPECT_TRUE(card.linesAfterChips.isEmpty());
  EXPECT_EQ(card.priceText, QString::fromUtf8("150 € HT"));
  EXPECT_FALSE(card.showClore);
}

TEST(MissionCardContentTest, PriceAndCloreTable) {
  struct Case {
    std::optional<double> prix;
    const char* statut;
    const char* price;
    bool clore;
  } cases[] = {{0.0, "Brouillon", "", true},          {std::nullopt, "En cours", "", true},
               {150.0, "Annulée", "150 € HT", false}, {12.345, "Planifiée", "12.35 € HT", true}};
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
  EXPECT_TRUE(card.linesBeforeChips.isEmpty());
  EXPECT_EQ(card.chips, QStringList{"ERP"});
}

TEST(MissionCardContentTest, RelativeDays) {
  struct Case {
    int offset;
    const char* text;
  } cases[] = {{0, " · aujourd'hui"}, {1, " · demain"}, {-1, " · hier"}, {2, " · dans 2 j"},
               {7, " · dans 7 j"},    {8, ""},          {-2, ""},        {365, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(relativeDay(kToday.addDays(c.offset), kToday), QString::fromUtf8(c.text)) << c.offset;
}

}  // namespace
