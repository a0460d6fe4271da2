#include <gtest/gtest.h>

#include <chrono>

#include "data/dossier/dossier_db.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_repository.h"
#include "shared/state_error.h"
#include "support/temp_documents.h"

namespace {

using namespace std::chrono_literals;

// Small engine scripts in place of the 3CL bundle.
class DpeCalcServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DpeCalcService::setTimeLimit(savedLimit);
    DpeCalcService::setScriptSource({});
  }
  void useScript(const QString& script) {
    DpeCalcService::setScriptSource([this, script] {
      ++loads;
      return script;
    });
  }
  // The message of the StateError that fn throws.
  template <class F>
  QString stateError(F fn) {
    try {
      fn();
    } catch (const StateError& e) {
      return e.message();
    }
    return QStringLiteral("(aucune erreur)");
  }

  int loads = 0;
  std::chrono::milliseconds savedLimit = DpeCalcService::timeLimit();
};

// Hands the received text back, with what the engine sees of a few values.
const char* const kEcho = R"js(
  function dpeCalculer(texte) {
    var d = JSON.parse(texte);
    var mur = (d.murs || [])[0] || {};
    return JSON.stringify({
      recu: texte,
      nom: mur.nom,
      doublage: typeof mur.doublage + ':' + mur.doublage,
      orientations: Array.isArray(mur.orientations) ? mur.orientations.length : -1,
      ventilation: d.ventilation === null ? 'null' : typeof d.ventilation,
      classe_energie: 'C', cep_m2_an: 150.5
    });
  })js";

TEST_F(DpeCalcServiceTest, InputArrivesIntact) {
  useScript(kEcho);
  const QString nom = QStringLiteral("Mur \"sud\" \\ l'été\n\tsous\u2028toit 🏠 ) + alert(1) //");
  Json params{{"murs", Json::array({Json{{"nom", nom.toStdString()}, {"doublage", true}}})}};
  const Json result = DpeCalcService::instance()->calculer(params);
  EXPECT_EQ(result["recu"], json::dump(params).toStdString());
  EXPECT_EQ(result["nom"], nom.toStdString());
  EXPECT_EQ(result["doublage"], "boolean:true");
}

TEST_F(DpeCalcServiceTest, EngineSeesTheDossierWithFlagsAndArrays) {
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/E"));
  repo.insert("dpe_murs", {{"nom", "Mur"}, {"orientations", "pas du json"}, {"doublage", 2}});
  useScript(kEcho);
  const Json result = DpeCalcService::instance()->calculer(repo.buildEngineParams());
  EXPECT_EQ(result["doublage"], "boolean:false");
  EXPECT_EQ(result["orientations"], 0);
  EXPECT_EQ(result["ventilation"], "null");

  // No classe_dpe and no losses in this result: the stored label and losses fall back.
  repo.saveEngineResult(result);
  const Json diag = repo.diag();
  EXPECT_EQ(diag["classe_dpe"], "C");
  EXPECT_EQ(diag["cep_m2_an"], 150.5);
  EXPECT_EQ(diag["deperditions_json"], "{}");
  EXPECT_TRUE(diag["eges_m2_an"].is_null());
}

TEST_F(DpeCalcServiceTest, LoadErrorsCacheNothing) {
  bool broken = true;
  DpeCalcService::setScriptSource([&] {
    ++loads;
    return broken ? QStringLiteral("function dpeCalculer( {") : QString(kEcho);
  });
  const QString first = stateError([] { DpeCalcService::instance(); });
  EXPECT_TRUE(first.startsWith("Chargement moteur DPE : SyntaxError")) << first.toStdString();
  EXPECT_TRUE(stateError([] { DpeCalcService::instance(); }).startsWith("Chargement moteur DPE : "));
  EXPECT_EQ(loads, 2);

  broken = false;
  const auto service = DpeCalcService::instance();
  EXPECT_EQ(DpeCalcService::instance(), service);
  EXPECT_EQ(loads, 3);

  useScript("throw new Error('moteur absent');");
  EXPECT_EQ(stateError([] { DpeCalcService::instance(); }), "Chargement moteur DPE : Error: moteur absent");
}

TEST_F(DpeCalcServiceTest, CalculationErrorsCarryTheRuntimeText) {
  useScript(R"js(
    function dpeCalculer(texte) {
      var d = JSON.parse(texte);
      if (d.cas === 'erreur') throw new Error('surface manquante');
      if (d.cas === 'texte') throw 'pas de mur';
      if (d.cas === 'liste') return '[1, 2]';
      if (d.cas === 'tronque') return '{"cep_m2_an": 1';
      return '{"ok": true}';
    })js");
  const auto service = DpeCalcService::instance();
  try {
    service->calculer({{"cas", "erreur"}});
    FAIL();
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "Calcul DPE : Error: surface manquante");
    EXPECT_EQ(e.displayText(), "Bad state: Calcul DPE : Error: surface manquante");
  }
  EXPECT_EQ(stateError([&] { service->calculer({{"cas", "texte"}}); }), "Calcul DPE : pas de mur");
  EXPECT_EQ(stateError([&] { service->calculer({{"cas", "liste"}}); }), "Calcul DPE : résultat du moteur illisible");
  EXPECT_EQ(stateError([&] { service->calculer({{"cas", "tronque"}}); }), "Calcul DPE : résultat du moteur illisible");
  EXPECT_EQ(service->calculer({{"cas", "ok"}}), Json({{"ok", true}}));
}

TEST_F(DpeCalcServiceTest, WatchdogStopsARunawayCalculationAndTheEngineStaysUsable) {
  DpeCalcService::setTimeLimit(200ms);
  useScript(R"js(
    function dpeCalculer(texte) {
      if (JSON.parse(texte).boucle) { for (;;) {} }
      return '{"ok": true}';
    })js");
  const auto service = DpeCalcService::instance();
  EXPECT_EQ(stateError([&] { service->calculer({{"boucle", true}}); }), "Calcul DPE : délai dépassé");
  EXPECT_EQ(service->calculer({{"boucle", false}}), Json({{"ok", true}}));

  useScript("for (;;) {}");
  EXPECT_EQ(stateError([] { DpeCalcService::instance(); }), "Chargement moteur DPE : délai dépassé");
}

}  // namespace
