#include <gtest/gtest.h>

#include "features/clients/client_initiales.h"
#include "features/clients/client_tarif.h"
#include "features/clients/client_types.h"
#include "features/clients/email_entry.h"
#include "features/clients/nommage_rapports.h"
#include "features/clients/telephone.h"

namespace {

TEST(ClientRecordsTest, PhoneListsThatReadAsEmpty) {
  const char* texts[] = {"", "null", "pas du json", "{}", "[1]", "[null]", R"([{"type":5,"valeur":"06"}])",
                         R"([{"valeur":612}])", R"([{"valeur":"06"}, 3])"};
  for (const char* t : texts) EXPECT_TRUE(parseTelephones(t).isEmpty()) << t;
  EXPECT_TRUE(parseTelephones(QString()).isEmpty());
}

TEST(ClientRecordsTest, PhoneElementsOldAndNew) {
  struct Case {
    const char* text;
    Telephone expected;
  } cases[] = {
      {R"(["0601020304"])", {.type = "mobile", .valeur = "0601020304", .principal = false}},
      {R"([{"numero":"0472"}])", {.type = "mobile", .valeur = "0472", .principal = false}},
      {R"([{"type":"fixe","valeur":"0472","numero":"x","principal":true}])",
       {.type = "fixe", .valeur = "0472", .principal = true}},
      {R"([{"type":null,"valeur":null,"principal":"true"}])", {.type = "mobile", .valeur = "", .principal = false}},
      {R"([{"valeur":"06","principal":1}])", {.type = "mobile", .valeur = "06", .principal = false}},
  };
  for (const auto& c : cases) {
    const auto list = parseTelephones(c.text);
    ASSERT_EQ(list.size(), 1) << c.text;
    EXPECT_EQ(list[0], c.expected) << c.text;
  }
}

TEST(ClientRecordsTest, EmailDefaultsToAutreAndReadsTheOlderKey) {
  const auto list = parseEmails(R"([{"email":"a@b.fr","principal":"true"}])");
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0], (EmailEntry{.type = "autre", .valeur = "a@b.fr", .principal = false}));
  EXPECT_TRUE(parseEmails(R"([{"email":true}])").isEmpty());
}

TEST(ClientRecordsTest, ContactListsAreWrittenCompactWithThreeKeys) {
  EXPECT_EQ(encodeTelephones({{.type = "fixe", .valeur = "04 72 00", .principal = true}, {.valeur = "06"}}),
            R"([{"type":"fixe","valeur":"04 72 00","principal":true},{"type":"mobile","valeur":"06","principal":false}])");
  EXPECT_EQ(encodeEmails({{.valeur = "é@x.fr"}}), R"([{"type":"autre","valeur":"é@x.fr","principal":false}])");
  EXPECT_EQ(encodeEmails({}), "[]");
  const QString text = R"([{"type":"professionnel","valeur":"a@b.fr","principal":true}])";
  EXPECT_EQ(encodeEmails(parseEmails(text)), text);
}

TEST(ClientRecordsTest, TariffListsAreWrittenBackAsRead) {
  const QString text =
      R"([{"code_produit":"DPE-1","label":"DPE maison","type_diagnostic":"DPE","prix_ht":120.5,"tva":5.5}])";
  EXPECT_EQ(encodeTarifs(parseTarifs(text)), text);
  EXPECT_EQ(encodeTarifs(parseTarifs(R"([{"prix_ht":90},{"label":"x","tva":10}])")),
            R"([{"code_produit":"","label":"","type_diagnostic":null,"prix_ht":90.0,"tva":20.0},)"
            R"({"code_produit":"","label":"x","type_diagnostic":null,"prix_ht":0.0,"tva":10.0}])");
  EXPECT_EQ(encodeTarifs({}), "[]");
}

TEST(ClientRecordsTest, NamingMasksReadValuesAsTextAndKeepTheirOrder) {
  EXPECT_EQ(parseNommageRapports(R"({"Gaz":5})").value("Gaz"), "5");
  EXPECT_TRUE(parseNommageRapports(R"(["Gaz"])").isEmpty());
  EXPECT_TRUE(parseNommageRapports("").isEmpty());
  EXPECT_TRUE(parseNommageRapports("{").isEmpty());
  NommageRapports masks = parseNommageRapports(R"({"Gaz":"[LOT]_[AN]","DPE":"[REF]","Électricité":2.5})");
  EXPECT_EQ(masks.value("Électricité"), "2.5");
  masks.set("DPE", "[LOT]_[DATE_EN]_[AN]");
  masks.set("ERP", "x");
  masks.remove("Gaz");
  EXPECT_EQ(masks.toJsonText(), R"({"DPE":"[LOT]_[DATE_EN]_[AN]","Électricité":"2.5","ERP":"x"})");
  EXPECT_EQ(NommageRapports().toJsonText(), "{}");
}

TEST(ClientRecordsTest, Initials) {
  struct Case {
    QString name, nom, prenom, expected;
  } cases[] = {
      {"", "Dupont", "Jean", "DJ"},
      {"Cabinet Martin Habitat Conseil", "", "", "CMH"},
      {"", "", "", ""},
      {"ACME", "  ", "marie", "M"},
      {"  la   belle maison  de    ville ", " ", "", "LBM"},
      {"SCI Les Tilleuls", "", "", "SLT"},
      {"ignoré", "élise", "", "É"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(computeInitiales(c.name, c.nom, c.prenom), c.expected) << c.name.toStdString();
}

TEST(ClientRecordsTest, TypeIconKeys) {
  const QStringList keys = {"account", "domain", "home-city", "scale-balance", "home-group", "account-group"};
  ASSERT_EQ(typesClient().size(), keys.size());
  for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(clientTypeIconKey(typesClient()[i]), keys[i]);
  EXPECT_EQ(clientTypeIconKey("Agence"), "account");
  EXPECT_EQ(clientTypeIconKey(""), "account");
}

}  // namespace
