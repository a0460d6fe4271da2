#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_visite.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

const Json kData = Json::parse(R"({
  "GENERATEURS": [{"value": "chaudiere-gaz", "label": "Chaudière gaz"}, {"value": "pac", "label": "PAC air/eau"}],
  "EMETTEURS": [{"value": "radiateurs", "label": "Radiateurs"}, {"value": "plancher", "label": "Plancher chauffant"},
                {"value": "splits", "label": "Splits"}],
  "EMETTEURS_PAR_GENERATEUR": {"pac": ["plancher", "inconnu"], "chaudiere-gaz": []},
  "VENTILS": [{"value": "vmc-sf", "label": "VMC simple flux"}],
  "CATEGORIE_MARQUE_PAR_GENERATEUR": {"chaudiere-gaz": "chaudiere"},
  "CATEGORIE_MARQUE_PAR_ECS": {"ballon": "cumulus"},
  "MARQUES_PAR_CATEGORIE": {"chaudiere": [{"value": "Frisquet", "label": "Frisquet"}]}
})");

TEST(DpeicVisiteRulesTest, SystemSummariesAndChoices) {
  const Json generateurs = DpeicVisite::catalogue(kData, "GENERATEURS");
  EXPECT_EQ(DpeicVisite::resumeSysteme(Json::object(), generateurs), "Non renseigné");
  EXPECT_EQ(DpeicVisite::resumeSysteme(Json::parse(R"({"generateur": "chaudiere-gaz", "energie": "Gaz",
            "marque": "Frisquet", "annee": "2015", "notes": "x"})"), generateurs),
            "Chaudière gaz · Gaz · Frisquet · 2015");
  EXPECT_EQ(DpeicVisite::resumeSysteme(Json::parse(R"({"generateur": "poele", "annee": 2004})"), generateurs),
            "poele · 2004");
  // A catalogue that is missing or no list: the stored texts.
  EXPECT_EQ(DpeicVisite::resumeSysteme(Json::parse(R"({"generateur": "pac"})"), DpeicVisite::catalogue(kData, "ABSENT")),
            "pac");
  const Json ventils = DpeicVisite::catalogue(kData, "VENTILS");
  EXPECT_EQ(DpeicVisite::resumeVentilation(Json::object(), ventils), "Non renseignée");
  EXPECT_EQ(DpeicVisite::resumeVentilation(Json::parse(R"({"type": "vmc-sf"})"), ventils), "VMC simple flux");
  EXPECT_EQ(DpeicVisite::resumeVentilation(Json::parse(R"({"type": "naturelle"})"), ventils), "naturelle");

  auto values = [](const Json& entries) {
    QStringList out;
    for (const Json& e : entries) out << json::text(e, "value");
    return out;
  };
  EXPECT_EQ(values(DpeicVisite::emetteursPour(kData, "pac")), QStringList{"plancher"});
  EXPECT_EQ(values(DpeicVisite::emetteursPour(kData, "chaudiere-gaz")), (QStringList{"radiateurs", "plancher", "splits"}));
  EXPECT_EQ(values(DpeicVisite::emetteursPour(kData, "poele")).size(), 3);
  EXPECT_EQ(values(DpeicVisite::marquesPour(kData, "chauffage", "chaudiere-gaz")), QStringList{"Frisquet"});
  EXPECT_TRUE(DpeicVisite::marquesPour(kData, "ecs", "ballon").empty());  // category without brands
  EXPECT_TRUE(DpeicVisite::marquesPour(kData, "chauffage", "pac").empty());
}

class DpeicVisiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/VIS");
    repo = std::make_unique<DpeicRepository>(dossier);
    visite = std::make_unique<DpeicVisite>(*repo);
  }
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeicRepository> repo;
  std::unique_ptr<DpeicVisite> visite;
};

TEST_F(DpeicVisiteTest, ListsAndTitles) {
  repo->insert(DpeicRepository::kLogements, {{"numero_lot", "1"}, {"a_visiter", 1}, {"ordre", 0}});
  repo->insert(DpeicRepository::kLogements, {{"numero_lot", "2"}, {"numero_porte", "B12"}, {"typologie", "T3"},
                                             {"a_visiter", 0}, {"visite", 1}, {"ordre", 1}});
  repo->insert(DpeicRepository::kLogements, {{"numero_lot", "3"}, {"ordre", 2}});
  const auto listes = DpeicVisite::listes(repo->logements());
  ASSERT_EQ(listes.aVisiter.size(), 1u);
  ASSERT_EQ(listes.visites.size(), 1u);
  EXPECT_EQ(DpeicVisite::titre(listes.aVisiter[0]), "Lot 1 · ");
  EXPECT_EQ(DpeicVisite::titre(listes.visites[0]), "B12 · T3");
}

TEST_F(DpeicVisiteTest, WindowCountsAndMissingDimensions) {
  const QString logement = repo->insert(DpeicRepository::kLogements, {{"numero_lot", "1"}});
  const QString f1 = repo->insert(DpeicRepository::kMenuiseriesTypes,
                                  {{"code", "F1"}, {"largeur", 1.2}, {"hauteur", 1.0}, {"materiau", "PVC"}, {"type_vitrage", "Double"}});
  const QString pf1 = repo->insert(DpeicRepository::kMenuiseriesTypes,
                                   {{"code", "PF1"}, {"largeur", 0.9}, {"hauteur", 2.15}, {"materiau", "Bois"}});
  repo->insert(DpeicRepository::kMenuiseriesTypes, {{"code", "V1"}});  // incomplete but not counted here
  visite->placerMenuiserie(logement, f1, 1);
  visite->placerMenuiserie(logement, f1, 2);
  visite->placerMenuiserie(logement, f1, 2);  // set again: still 2
  visite->placerMenuiserie(logement, pf1, 1);
  visite->placerMenuiserie(logement, "absent", 0);
  const QVariant stored = repo->releve(logement).value("menuiseries_placees");
  EXPECT_EQ(stored.toString(), R"([{"menuiserie_type_id":")" + f1 + R"(","nb":2},{"menuiserie_type_id":")" + pf1 +
                                   R"(","nb":1}])");
  const auto types = repo->list(DpeicRepository::kMenuiseriesTypes);
  EXPECT_EQ(DpeicVisite::typesIncomplets(types, DpeicRepository::menuiseriesPlacees(stored)), QStringList{"PF1"});
  visite->placerMenuiserie(logement, pf1, 0);  // none left: the type leaves the counts
  const auto comptes = DpeicRepository::menuiseriesPlacees(repo->releve(logement).value("menuiseries_placees"));
  EXPECT_EQ(comptes, (QList<MenuiseriePlacee>{{f1, 2}}));
  EXPECT_TRUE(DpeicVisite::typesIncomplets(types, comptes).isEmpty());
}

TEST_F(DpeicVisiteTest, FinalMarkKeepsTheDwellingInTheSample) {
  TestClock clock("2026-03-05T09:15:30Z");
  const QString logement = repo->insert(DpeicRepository::kLogements, {{"numero_lot", "1"}});
  visite->marquerVisite(logement);
  const SqlRow row = *repo->byId(DpeicRepository::kLogements, logement);
  EXPECT_EQ(row.value("visite").toInt(), 1);
  EXPECT_EQ(row.value("a_visiter").toInt(), 1);
  const QString date = repo->releve(logement).value("date_visite").toString();
  EXPECT_EQ(date, Clock::nowDateTime().toString("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  EXPECT_FALSE(date.endsWith("Z"));
  EXPECT_FALSE(date.contains("+"));
}

}  // namespace
