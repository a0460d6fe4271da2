#include <gtest/gtest.h>

#include "features/erp/erp_synthesis.h"

namespace {

Json synthJson(const char* text) { return Json::parse(text); }

Json tileOf(const Json& tiles, const char* key) {
  for (const Json& t : tiles)
    if (t["key"] == key) return t;
  return nullptr;
}

// "status value [detail]" of one tile.
std::string show(const Json& tiles, const char* key) {
  const Json t = tileOf(tiles, key);
  if (t.is_null()) return "missing";
  std::string s = t["status"].get<std::string>() + " " + t["value"].get<std::string>();
  if (t.contains("detail")) s += " [" + t["detail"].get<std::string>() + "]";
  return s;
}

const Json kNoOld = synthJson(R"({"inOld":false})");
const Json kEmptyAvis = Json::object();

TEST(ErpSynthesisTest, TwelveTilesInOrderWithTheirTitles) {
  const Json tiles = erp::buildSynthesis(kEmptyAvis, 0, kNoOld, Json::array(), Json::object(), 0, nullptr);
  ASSERT_EQ(tiles.size(), 12u);
  std::string keys;
  for (const Json& t : tiles) keys += t["key"].get<std::string>() + ",";
  EXPECT_EQ(keys, "seisme,radon,mvt,inondation,old,ensa,rga,sites,cote,tech,feu,minier,");
  EXPECT_EQ(tiles[4].dump(),
            R"({"key":"old","title":"Obligation légale de débroussaillement","status":"ok","value":"Non concerné"})");
  EXPECT_EQ(tiles[5]["title"], "ENSA · Bruit aérien");
  EXPECT_EQ(tiles[7]["title"], "CASIAS / ICPE / SIS");
  EXPECT_EQ(show(tiles, "sites"), "ok Aucun");
  EXPECT_EQ(show(tiles, "rga"), "ok Non concerné");
  EXPECT_EQ(show(tiles, "mvt"), "ok Non concerné");
}

TEST(ErpSynthesisTest, WithoutNoticeNothingIsCalledNotConcerned) {
  const Json tiles = erp::buildSynthesis(nullptr, 0, kNoOld, Json::array(), nullptr, nullptr, nullptr);
  for (const char* key : {"seisme", "radon", "rga", "ensa", "sites", "cote", "tech", "minier", "mvt", "inondation", "feu"})
    EXPECT_EQ(show(tiles, key), "unknown —") << key;
  EXPECT_EQ(show(tiles, "old"), "ok Non concerné") << "the brush-clearing map answers for itself";

  const Json withReport = erp::buildSynthesis(nullptr, 0, kNoOld, Json::array(), Json::object(), nullptr, nullptr);
  for (const char* key : {"mvt", "inondation", "feu"}) EXPECT_EQ(show(withReport, key), "ok Non concerné") << key;
  EXPECT_EQ(show(withReport, "tech"), "unknown —");

  const Json planned =
      erp::buildSynthesis(nullptr, 2, kNoOld, synthJson(R"([{"numRisque":"21"},{"numRisque":"16"}])"), nullptr, nullptr, nullptr);
  EXPECT_EQ(show(planned, "tech"), "concerned Concerné");
  EXPECT_EQ(show(planned, "feu"), "concerned Concerné");
  EXPECT_EQ(show(planned, "mvt"), "concerned Concerné [2 évènement(s) < 1 km]");
}

TEST(ErpSynthesisTest, SeismicZoneFromTheNoticeTheFallbackOrTheReportWording) {
  struct Case {
    const char* avis;
    const char* fallback;
    const char* statut;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"summary":{"commune":{"codeZoneSismicite":"3"}}})", "null", "", "moderate 3/5 — Modérée"},
      {R"({"summary":{"commune":{"codeZoneSismicite":2}}})", "null", "", "ok 2/5 — Faible"},
      {R"({"summary":{"commune":{"codeZoneSismicite":"zone 4"}}})", R"({"zone":4})", "", "concerned 4/5 — Moyenne"},
      {"{}", R"({"zone":null})", "Zone de sismicité modérée", "moderate 3/5 — Modérée"},
      {"{}", "null", "Très faible", "ok 1/5 — Très faible"},
      {"{}", "null", "tres faible", "ok 1/5 — Très faible"},
      {"{}", "null", "Faible", "ok 2/5 — Faible"},
      {"{}", "null", "Moyenne", "concerned 4/5 — Moyenne"},
      {"{}", "null", "FORTE", "concerned 5/5 — Forte"},
      {"{}", "null", "inconnu", "unknown —"},
      {R"({"summary":{"commune":{"codeZoneSismicite":"0"}}})", "null", "", "unknown —"},
  };
  for (const Case& c : cases) {
    const Json rapport = Json{{"risquesNaturels", {{"seisme", {{"libelleStatutCommune", c.statut}}}}}};
    const Json tiles = erp::buildSynthesis(synthJson(c.avis), 0, kNoOld, Json::array(), rapport, nullptr, synthJson(c.fallback));
    EXPECT_EQ(show(tiles, "seisme"), c.expected) << c.avis << " " << c.statut;
  }
}

TEST(ErpSynthesisTest, RadonClassFromTheNoticeOrTheReportWording) {
  struct Case {
    const char* avis;
    const char* statut;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"summary":{"commune":{"classePotentielRadon":"2"}}})", "", "moderate 2/3 — Intermédiaire"},
      {R"({"summary":{"commune":{"classePotentielRadon":3}}})", "", "concerned 3/3 — Significatif"},
      {R"({"summary":{"commune":{"classePotentielRadon":1}}})", "Significatif", "ok 1/3 — Faible"},
      {"{}", "Potentiel intermédiaire", "moderate 2/3 — Intermédiaire"},
      {"{}", "Modéré", "moderate 2/3 — Intermédiaire"},
      {"{}", "faible à fort", "concerned 3/3 — Significatif"},
      {"{}", "Important", "concerned 3/3 — Significatif"},
      {"{}", "Faible", "ok 1/3 — Faible"},
      {"{}", "", "unknown —"},
  };
  for (const Case& c : cases) {
    const Json rapport = Json{{"risquesNaturels", {{"radon", {{"libelleStatutCommune", c.statut}}}}}};
    const Json tiles = erp::buildSynthesis(synthJson(c.avis), 0, kNoOld, Json::array(), rapport, nullptr, nullptr);
    EXPECT_EQ(show(tiles, "radon"), c.expected) << c.avis << " " << c.statut;
  }
}

TEST(ErpSynthesisTest, ClayLevelFromTheNoticeElseTheClayService) {
  struct Case {
    const char* avis;
    Json rga;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"niveauArgile":3})", 1, "concerned 3/3 — Fort"},
      {R"({"niveauArgile":2.0})", nullptr, "moderate 2/3 — Moyen"},
      {R"({"niveauArgile":0})", 3, "ok Non concerné"},
      {"{}", 1, "ok 1/3 — Faible"},
      {"{}", 0, "ok Non concerné"},
      {"{}", nullptr, "unknown —"},
      {R"({"niveauArgile":-1})", 2, "unknown —"},
  };
  for (const Case& c : cases) {
    const Json tiles = erp::buildSynthesis(synthJson(c.avis), 0, kNoOld, Json::array(), nullptr, c.rga, nullptr);
    EXPECT_EQ(show(tiles, "rga"), c.expected) << c.avis;
  }
}

TEST(ErpSynthesisTest, PlanTextsMatchAnywhereWhateverTheLetterCase) {
  const Json avis = synthJson(R"({"planPreventionRisquesDTOs":[
    {"libelleGaspar":"PPR de la commune","alea":{"familleAlea":{"famillePPR":{"libelle":"PPR Naturels"},
      "aleaNiv1":[{"libelle":"ÉBOULEMENT DE ROCHERS"}]},"aleaNiv2":[{"libelle":"Remontée de nappe"}]}},
    {"libelleGaspar":"PPRIF des Maures"},
    {"modeleProcedure":"Plan de prévention des risques MINIERS"},
    {"libelleGaspar":"Transport (tmd) de matières dangereuses"},
    {"libelleGaspar":"Submersion marine"}]})");
  const Json tiles = erp::buildSynthesis(avis, 0, kNoOld, Json::array(), Json::object(), nullptr, nullptr);
  for (const char* key : {"mvt", "feu", "minier", "tech", "inondation"})
    EXPECT_EQ(show(tiles, key), "concerned Concerné") << key;
  EXPECT_EQ(erp::pprTextAll(avis["planPreventionRisquesDTOs"][0]),
            "PPR de la commune PPR Naturels ÉBOULEMENT DE ROCHERS Remontée de nappe");
  EXPECT_EQ(erp::pprTextAll(synthJson(R"({"libelleGaspar":"A","modeleProcedure":"A","alea":{"aleaNiv2":[{"libelle":""}]}})")), "A");
}

TEST(ErpSynthesisTest, MovementDetailFloodSitesAndTheOtherYesNoTiles) {
  const Json pprs = synthJson(R"([{"numRisque":"12","libRisque":"Mouvement de terrain"},{"numRisque":"99","libRisque":"Feu de FORÊT"}])");
  const Json avis = synthJson(R"({"azis":[{}],"zonePlanExpositionBruit":"C","hasReculTraitCote":true,
    "installationClasseeSurParcelleDTOs":[{}],"siteIndustrielBasiasRayonParcelleDTOs":[{},{}],
    "secteurInformationSolRayonParcelleDTOs":[{}],"geogCanalisations":[{}]})");
  const Json tiles = erp::buildSynthesis(avis, 4, synthJson(R"({"inOld":true})"), pprs, nullptr, nullptr, nullptr);
  EXPECT_EQ(show(tiles, "mvt"), "concerned Concerné [PPR MVT commune · 4 évènement(s) < 1 km]");
  EXPECT_EQ(show(tiles, "inondation"), "concerned Concerné");
  EXPECT_EQ(show(tiles, "old"), "concerned Concerné");
  EXPECT_EQ(show(tiles, "ensa"), "concerned Concerné");
  EXPECT_EQ(show(tiles, "sites"), "concerned 4 site(s) [à moins de 500 m]");
  EXPECT_EQ(show(tiles, "cote"), "concerned Concerné");
  EXPECT_EQ(show(tiles, "tech"), "concerned Concerné");
  EXPECT_EQ(show(tiles, "feu"), "concerned Concerné");
  EXPECT_EQ(show(tiles, "minier"), "ok Non concerné");

  const Json plain = erp::buildSynthesis(synthJson(R"({"plansExpositionBruit":[],"azis":[],"tris":null})"), 0, kNoOld,
                                         synthJson(R"([{"numRisque":"12"}])"), Json::object(), nullptr, nullptr);
  EXPECT_EQ(show(plain, "mvt"), "concerned Concerné [PPR MVT commune]");
  EXPECT_EQ(show(plain, "ensa"), "ok Non concerné");
  EXPECT_EQ(show(plain, "inondation"), "ok Non concerné");
  EXPECT_EQ(show(erp::buildSynthesis(synthJson(R"({"tris":"TRI Paris"})"), 0, kNoOld, Json::array(), nullptr, nullptr, nullptr),
                 "inondation"),
            "concerned Concerné");
}

}  // namespace

namespace {

TEST(ErpSynthesisTest, ATileWhoseSourceFailedSaysNothingUnlessTheOthersFindTheRisk) {
  const Json avis = Json::parse(R"({"niveauArgile":0})");
  struct Case {
    QStringList failed;
    const char* key;
    std::string shown;
  } cases[] = {
      {{}, "old", "ok Non concerné"},
      {{"old"}, "old", "unknown —"},
      {{}, "rga", "ok Non concerné"},
      {{"pprt"}, "tech", "unknown —"},
      {{"rapport"}, "inondation", "unknown —"},
      {{"mvt"}, "mvt", "unknown —"},
      {{"pprn"}, "feu", "unknown —"},
      {{"avis"}, "cote", "unknown —"},
  };
  for (const Case& c : cases) {
    const Json tiles = erp::buildSynthesis(avis, 0, kNoOld, Json::array(), Json::object(), nullptr, nullptr, c.failed);
    EXPECT_EQ(show(tiles, c.key), c.shown) << c.key << " " << c.failed.join(",").toStdString();
  }
  // What did answer may still find the risk.
  const Json found = erp::buildSynthesis(avis, 2, kNoOld, Json::array(), Json::object(), nullptr, nullptr, {"mvt"});
  EXPECT_EQ(show(found, "mvt"), "concerned Concerné [2 évènement(s) < 1 km]");
  // Without the brush-clearing map's answer at all.
  EXPECT_EQ(show(erp::buildSynthesis(avis, 0, nullptr, Json::array(), Json::object(), nullptr, nullptr), "old"),
            "unknown —");
}

}  // namespace
