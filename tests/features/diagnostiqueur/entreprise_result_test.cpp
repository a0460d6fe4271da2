#include <gtest/gtest.h>

#include "features/diagnostiqueur/entreprise_result.h"

namespace {

TEST(TvaFromSirenTest, OnlyExactlyNineDigits) {
  const struct {
    const char* siren;
    const char* tva;
  } cases[] = {
      {"123456789", "FR32123456789"},
      {"000000000", "FR12000000000"},  // key 12 keeps two digits
      {"100000012", "FR00100000012"},  // a key below 10 gets its leading zero
      {"901234567", "FR15901234567"},
      {"12345678", ""},
      {"1234567890", ""},
      {"12345678A", ""},
      {"+12345678", ""},
      {"-12345678", ""},
      {" 12345678", ""},
      {"１２３４５６７８９", ""},  // full-width digits are not digits here
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tvaFromSiren(QString::fromUtf8(c.siren)), c.tva) << c.siren;
}

TEST(EntrepriseResultTest, SecondaryEstablishmentWinsOverHeadOffice) {
  const Json company = Json::parse(R"({
    "nom_complet": "TARVELINKO DIAG", "siren": "123456789", "activite_principale": "71.20B",
    "siege": {"siret": "12345678900011", "numero_voie": "1", "type_voie": "RUE", "libelle_voie": "DE PARIS",
              "code_postal": "75001", "libelle_commune": "PARIS", "etat_administratif": "A"},
    "matching_etablissements": [{"siret": "12345678900029", "numero_voie": 12, "type_voie": "AV",
              "libelle_voie": "JEAN JAURES", "code_postal": "69007", "libelle_commune": "LYON",
              "etat_administratif": "F"}]
  })");
  const EntrepriseResult r = EntrepriseResult::fromJson(company);
  EXPECT_EQ(r.name, "TARVELINKO DIAG");
  EXPECT_EQ(r.siren, "123456789");
  EXPECT_EQ(r.siret, "12345678900029");
  EXPECT_EQ(r.address, "12 AV JEAN JAURES 69007 LYON");
  EXPECT_EQ(r.activityCode, "71.20B");
  EXPECT_FALSE(r.active);
  EXPECT_EQ(r.tvaIntracommunautaire(), "FR32123456789");
}

TEST(EntrepriseResultTest, FallbacksForMissingMembers) {
  struct Case {
    const char* json;
    const char* name;
    const char* siret;
    const char* address;
    bool active;
  } cases[] = {
      // no matching establishment: the head office
      {R"({"nom_raison_sociale": "SARL X", "siege": {"siret": "1", "code_postal": "13001", "libelle_commune": "MARSEILLE", "etat_administratif": "A"}})",
       "SARL X", "1", "13001 MARSEILLE", true},
      // an empty matching list also falls back to the head office
      {R"({"nom_complet": null, "nom_raison_sociale": "Y", "matching_etablissements": [], "siege": {"type_voie": "", "libelle_voie": "PLACE", "etat_administratif": "C"}})",
       "Y", "", "PLACE", false},
      // a matching establishment without siret takes the head office's; its own state decides
      {R"({"nom_complet": "Z", "siege": {"siret": "9", "etat_administratif": "A"}, "matching_etablissements": [{"libelle_commune": "NICE"}]})",
       "Z", "9", "NICE", true},
      // nothing at all
      {R"({})", "", "", "", false},
      {R"({"siege": null, "matching_etablissements": "x"})", "", "", "", false},
  };
  for (const auto& c : cases) {
    const EntrepriseResult r = EntrepriseResult::fromJson(Json::parse(c.json));
    EXPECT_EQ(r.name, c.name) << c.json;
    EXPECT_EQ(r.siret, c.siret) << c.json;
    EXPECT_EQ(r.address, c.address) << c.json;
    EXPECT_EQ(r.active, c.active) << c.json;
  }
}

TEST(EntrepriseResultTest, NumbersReadAsText) {
  const Json company = Json::parse(R"({"siren": 123456789, "siege": {"numero_voie": 3, "code_postal": 75001}})");
  EXPECT_EQ(companyText(company, "siren"), "123456789");
  EXPECT_EQ(EntrepriseResult::fromJson(company).tvaIntracommunautaire(), "FR32123456789");
  EXPECT_EQ(EntrepriseResult::fromJson(company).address, "3 75001");
  EXPECT_EQ(companyText(company, "absent"), "");
}

}  // namespace
