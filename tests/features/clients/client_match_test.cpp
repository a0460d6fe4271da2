#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "features/clients/client_match.h"
#include "support/main_db_fixture.h"

namespace {

Json client(const char* extra) {
  Json c = Json::parse(R"({"nom": "Martin", "prenom": "Jean", "raison_sociale": ""})");
  c.update(Json::parse(extra));
  return c;
}

// A client is the same only with the same name and one detail of contact in common.
TEST(ClientMatchTest, TheSameNameAloneIsNotTheSameClient) {
  const Json here = client(R"({"adresse_facturation_numero": "3", "adresse_facturation_rue": "place Bellecour",
      "code_postal": "69002", "ville": "Lyon", "emails": "[{\"type\":\"perso\",\"valeur\":\"jean@martin.fr\",\"principal\":true}]",
      "telephones": "[{\"type\":\"mobile\",\"valeur\":\"06 12 34 56 78\",\"principal\":true}]"})");
  struct Case {
    const char* what;
    Json incoming;
    bool same;
  } cases[] = {
      {"name only", client("{}"), false},
      {"same address", client(R"({"adresse_facturation_numero": "3", "adresse_facturation_rue": "Place  Bellecour",
                                  "code_postal": "69002", "ville": "LYON"})"),
       true},
      {"other address", client(R"({"adresse_facturation_numero": "5", "adresse_facturation_rue": "place Bellecour",
                                   "code_postal": "69002", "ville": "Lyon"})"),
       false},
      {"same e-mail", client(R"({"emails": "[{\"valeur\":\"Jean@Martin.fr\"}]"})"), true},
      {"same phone, other form", client(R"({"telephones": [{"valeur": "+33 6 12 34 56 78"}]})"), true},
      {"other phone", client(R"({"telephones": "[{\"valeur\":\"06 98 76 54 32\"}]"})"), false},
      {"other first name, same e-mail", client(R"({"prenom": "Paul", "emails": "[{\"valeur\":\"jean@martin.fr\"}]"})"),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientMatch::same(c.incoming, here), c.same) << c.what;
}

TEST(ClientMatchTest, FindsTheLiveClientWithAContactInCommon) {
  MainDbFixture main;
  auto db = main.open();
  db->exec(R"sql(
    INSERT INTO clients (id, updated_at, nom, prenom, ville, adresse_facturation_rue, code_postal, deleted_at) VALUES
      ('gone', 'x', 'Martin', 'Jean', 'Lyon', 'place Bellecour', '69002', 'x'),
      ('homonyme', 'x', 'Martin', 'Jean', 'Paris', 'rue de Rivoli', '75001', NULL),
      ('lui', 'x', 'Martin', 'Jean', 'Lyon', 'place Bellecour', '69002', NULL);
  )sql");
  EXPECT_EQ(ClientMatch::find(*db, client(R"({"adresse_facturation_rue": "place Bellecour", "code_postal": "69002",
                                              "ville": "Lyon"})")),
            std::optional<QString>("lui"));
  EXPECT_EQ(ClientMatch::find(*db, client(R"({"ville": "Marseille", "adresse_facturation_rue": "quai du Port"})")),
            std::nullopt);
}

}  // namespace
