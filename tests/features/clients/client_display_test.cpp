/*
 * Checks two small pieces of client logic without a screen: the name under which a client is
 * shown, and the reading and writing of its price list as JSON.
 */
#include <gtest/gtest.h>

#include "data/db/tables/clients_table.h"
#include "features/clients/client_display_name.h"
#include "features/clients/client_tarif.h"

namespace {

TEST(ClientDisplayNameTest, Table) {
  auto c = [](const char* type, const char* nom, const char* prenom, const char* rs) {
    Client client;
    client.typeClient = QString::fromUtf8(type);
    client.nom = nom;
    client.prenom = prenom;
    client.raisonSociale = rs;
    return client;
  };
  // The type decides which name comes first: a "Notaire" shows the person even with a company
  // stored, an "Agence immobilière" the company. When the preferred one is empty the other serves,
  // then "(sans nom)".
  struct Case {
    Client client;
    const char* expected;
  } cases[] = {
      {c("Notaire", "DUPONT", "Jean", "Étude Dupont"), "DUPONT Jean"},
      {c("Agence immobilière", "DUPONT", "Jean", "Agence Foch"), "Agence Foch"},
      {c("Syndic", "Martin", "", ""), "Martin"},
      {c("Particulier", "", "Anne", ""), "Anne"},
      {c("Particulier", "", "", "SCI Les Pins"), "SCI Les Pins"},
      {c("Particulier", "", "", ""), "(sans nom)"},
      {c("Professionnel", "", "", ""), "(sans nom)"},
      {c("Autre chose", " ", " ", " Société "), " Société "},  // company name used as stored
  };
  for (const auto& k : cases) EXPECT_EQ(clientDisplayName(k.client), QString::fromUtf8(k.expected)) << k.expected;
}

TEST(ClientTarifTest, ParseAndWrite) {
  const auto list = parseTarifs(R"([{"prix_ht":90}])");
  ASSERT_EQ(list.size(), 1);
  // Missing texts become empty, the diagnostic stays unset and the VAT defaults to 20; writing
  // back spells out each key, with null for the diagnostic.
  EXPECT_EQ(list[0], (ClientTarif{"", "", std::nullopt, 90.0, 20.0}));
  EXPECT_EQ(json::dump(list[0].toJson()),
            R"({"code_produit":"","label":"","type_diagnostic":null,"prix_ht":90.0,"tva":20.0})");
  const auto full = parseTarifs(R"([{"code_produit":"P1","label":"DPE maison","type_diagnostic":"DPE","prix_ht":120.5,"tva":10}])");
  ASSERT_EQ(full.size(), 1);
  EXPECT_EQ(full[0].toMap().value("type_diagnostic").toString(), "DPE");
  EXPECT_EQ(full[0].toMap().value("prix_ht").toDouble(), 120.5);
  EXPECT_TRUE(full[0].toMap().contains("code_produit"));
  // One wrong entry discards the whole list: in the last case the valid "ok" line is dropped along
  // with the one whose VAT is text.
  for (const char* bad : {"", "null", "{}", "[1]", R"([{"prix_ht":"90"}])", R"([{"type_diagnostic":3}])",
                          R"([{"label":"ok"},{"tva":"x"}])"})
    EXPECT_TRUE(parseTarifs(bad).isEmpty()) << bad;
}

}  // namespace
