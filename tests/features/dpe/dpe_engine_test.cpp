#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>

#include "data/dossier/dossier_db.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/ademe/ademe_xml_reader.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_repository.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/dpe_section_model.h"
#include "features/dpe/dpe_providers.h"
#include "shared/asset_bundle.h"
#include "shared/state_error.h"
#include "support/temp_documents.h"

namespace {

// Numbers may differ in the last bits between two JavaScript runtimes' maths functions.
void expectSameResult(const Json& a, const Json& b, const std::string& where) {
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    EXPECT_LE(std::abs(x - y), 1e-6 * std::max(1.0, std::abs(y))) << where << ": " << x << " / " << y;
  } else if (a.is_object() && b.is_object()) {
    EXPECT_EQ(a.size(), b.size()) << where;
    for (auto it = b.begin(); it != b.end(); ++it) {
      ASSERT_TRUE(a.contains(it.key())) << where << "." << it.key();
      expectSameResult(a.at(it.key()), it.value(), where + "." + it.key());
    }
  } else {
    EXPECT_EQ(a, b) << where;
  }
}

// The bundle written into a folder for node to run; empty when it could not be written.
QString bundleIn(const QTemporaryDir& dir) {
  QFile f(dir.filePath("dpe_calc.js"));
  if (!f.open(QIODevice::WriteOnly) || f.write(AssetBundle::bytes(DpeCalcService::kEngineAsset)) < 0) return {};
  return f.fileName();
}

// The real bundle with a generous time limit, restored after: loaded machines are slow, and the
// watchdog is tested with its own scripts, not here.
struct RealEngine {
  std::chrono::milliseconds saved = DpeCalcService::timeLimit();
  std::shared_ptr<DpeCalcService> service = [] {
    DpeCalcService::setTimeLimit(std::chrono::minutes(10));
    DpeCalcService::setScriptSource({});
    return DpeCalcService::instance();
  }();
  ~RealEngine() { DpeCalcService::setTimeLimit(saved); }
};

// The real 3CL bundle, loaded once: inside Qt's runtime it computes the published DPEs exactly
// as under node (so the bundle and its polyfills hold), and it rates a dossier filled by hand.
TEST(DpeEngine, BundleAgreesWithNodeAndRatesADossier) {
  const RealEngine engine;
  const auto& service = engine.service;

  const QDir data(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory"));
  const QStringList files = data.entryList({"*.xml"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty()) << data.path().toStdString();

  QTemporaryDir tmp;
  const QString bundle = bundleIn(tmp);
  ASSERT_FALSE(bundle.isEmpty());
  QProcess node;
  node.start("node", {QStringLiteral(TEST_FIXTURES_DIR "/dpe/run_bundle.cjs"), bundle, data.path()});
  ASSERT_TRUE(node.waitForFinished(500000)) << node.errorString().toStdString();
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const Json underNode = Json::parse(node.readAllStandardOutput().toStdString());

  int computed = 0;
  for (const QString& name : files) {
    QFile f(data.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string key = name.toStdString();
    ASSERT_TRUE(underNode.contains(key)) << key;
    const Json& expected = underNode.at(key);
    if (expected.contains("erreur")) {
      EXPECT_THROW(service->calculerXml(QString::fromUtf8(f.readAll())), std::exception) << key;
      continue;
    }
    const Json inQt = service->calculerXml(QString::fromUtf8(f.readAll()));
    expectSameResult(inQt, expected, key);
    ++computed;
  }
  EXPECT_GE(computed, files.size() * 3 / 4);

  // A 1970s house with a gas boiler, described by hand.
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/M"));
  repo.updateDiag({{"annee_construction", 1972},
                   {"surface_reference_m2", 95.0},
                   {"departement", "69"},
                   {"zone_climatique", "H1c"},
                   {"altitude_m", 170.0}});
  for (const auto& [nom, orientation, surface, deduction] :
       std::vector<std::tuple<const char*, const char*, double, double>>{
           {"Mur sud", "sud", 30, 6.8}, {"Mur nord", "nord", 30, 2}, {"Mur est", "est", 24, 0}, {"Mur ouest", "ouest", 24, 0}})
    repo.insert("dpe_murs", {{"nom", nom},
                             {"type_mur", "blocs_beton_creux"},
                             {"orientations", "[\"" + std::string(orientation) + "\"]"},
                             {"surface_m2", surface},
                             {"surface_deductible_m2", deduction}});
  repo.insert("dpe_plafonds", {{"type_plafond", "combles_perdus"},
                               {"donne_sur", "combles_perdus"},
                               {"surface_m2", 95.0},
                               {"etat_isolation", "isole"},
                               {"epaisseur_isolant_cm", 20.0}});
  repo.insert("dpe_planchers", {{"donne_sur", "terre_plein"}, {"surface_m2", 95.0}, {"perimetre_m", 40.0}});
  repo.insert("dpe_baies", {{"orientation", "sud"}, {"surface_m2", 1.6}, {"nombre", 3}, {"type_volet", "roulant_pvc"}});
  repo.insert("dpe_baies", {{"orientation", "nord"}, {"surface_m2", 2.0}, {"type_vitrage", "simple"}, {"materiau", "bois"}});
  repo.insert("dpe_portes", {{"surface_m2", 1.9}, {"orientation", "sud"}});
  repo.insert("dpe_chauffages", {{"annee_installation", 1998}});
  repo.insert("dpe_ecs", {{"volume_ballon_litres", 200.0}});
  repo.insert("dpe_ventilations", {{"annee_installation", 1990}});
  repo.insert("dpe_ponts_thermiques", {{"lineaire_m", 40.0}});

  const Json result = service->calculer(repo.buildEngineParams());
  EXPECT_EQ(result["moteur"], "open3cl");
  const std::string classe = result.value("classe_dpe", "");
  EXPECT_TRUE(classe.size() == 1 && classe[0] >= 'D' && classe[0] <= 'F') << result.dump();
  EXPECT_GT(result["cep_m2_an"].get<double>(), 200);
  EXPECT_LT(result["cep_m2_an"].get<double>(), 450);
  EXPECT_GT(result["cef_m2_an"].get<double>(), 100);
  EXPECT_GT(result["eges_m2_an"].get<double>(), 20);
  EXPECT_LT(result["cout_annuel_min"].get<double>(), result["cout_annuel_max"].get<double>());
  const Json& dep = result["deperditions"];
  EXPECT_GT(dep["murs"].get<double>(), dep["plafonds"].get<double>());  // bare walls, insulated loft
  EXPECT_GT(dep["pt"].get<double>(), 0);
  EXPECT_NEAR(dep["gv"].get<double>(),
              dep["murs"].get<double>() + dep["plafonds"].get<double>() + dep["planchers"].get<double>() +
                  dep["baies"].get<double>() + dep["portes"].get<double>() + dep["pt"].get<double>() +
                  dep["dr"].get<double>(),
              0.1);

  repo.saveEngineResult(result);
  EXPECT_EQ(repo.diag()["classe_dpe"], classe);

  // A middle-floor flat: no floor or ceiling to describe, divided electric heating.
  repo.resetAll();
  repo.updateDiag({{"type_bien", "appartement"}, {"surface_reference_m2", 48.0}});
  repo.insert("dpe_murs", {{"type_mur", "beton_banche"}, {"orientations", "[\"ouest\"]"}, {"surface_m2", 22.0}});
  repo.insert("dpe_baies", {{"orientation", "ouest"}, {"surface_m2", 1.8}, {"nombre", 2}});
  try {
    service->calculer(repo.buildEngineParams());
    FAIL() << "calcul sans chauffage";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "Calcul DPE : Error: aucun chauffage décrit");
  }
  repo.insert("dpe_chauffages", {{"type_generateur", "radiateur_electrique_convecteur"}});
  const Json flat = service->calculer(repo.buildEngineParams());
  EXPECT_GT(flat["cep_m2_an"].get<double>(), 50) << flat.dump();
  EXPECT_EQ(flat["deperditions"]["plafonds"], 0.0);
  EXPECT_EQ(flat["classe_dpe"].get<std::string>().size(), 1u);
}

}  // namespace

namespace {

// A heating row stands for its part of the dwelling, collective or not, and a single-pipe loop of
// radiators loses more than a two-pipe one.
// The engine gets a mathjs evaluate of our own that builds its functions on first use; on every
// formula of the engine's tables it gives the values of the evaluate the engine imports.
TEST(DpeEngine, BoilerFormulasGetTheEnginesOwnValues) {
  QProcess node;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("NODE_PATH", DPE_ENGINE_NODE_MODULES);
  node.setProcessEnvironment(env);
  node.start("node", {QStringLiteral(TEST_FIXTURES_DIR "/dpe/mathjs_formulas.cjs"),
                      QStringLiteral(DPE_ENGINE_SOURCES "/mathjs_evaluate.js")});
  ASSERT_TRUE(node.waitForFinished(600000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const Json report = json::tryParse(node.readAllStandardOutput());
  ASSERT_TRUE(report.is_object());
  EXPECT_GE(report["formulas"].get<int>(), 50) << "the boilers' formulas were found";
  EXPECT_EQ(report["differ"], Json::array()) << report["differ"].dump(1);
}

// The hot water a heating boiler makes comes out of that boiler: the engine gets its flue (sealed or
// not) for both uses.
TEST(DpeEngine, HotWaterFromTheHeatingBoilerHasItsFlue) {
  QTemporaryDir tmp;
  const QString bundle = bundleIn(tmp);
  ASSERT_FALSE(bundle.isEmpty());
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/V"));
  repo.updateDiag({{"annee_construction", 1990}, {"surface_reference_m2", 80.0}, {"zone_climatique", "H1c"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  const QString heating = repo.insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_condensation"}});
  repo.insert("dpe_ecs", {{"chauffage_id", heating.toStdString()}});
  for (const int ventouse : {1, 0}) {
    SCOPED_TRACE(ventouse);
    repo.update("dpe_chauffages", heating, {{"ventouse", ventouse}});
    QProcess node;
    node.start("node", {QStringLiteral(TEST_FIXTURES_DIR "/dpe/engine_document.cjs"), bundle});
    ASSERT_TRUE(node.waitForStarted(60000));
    node.write(json::dump(repo.buildEngineParams()).toUtf8());
    node.closeWriteChannel();
    ASSERT_TRUE(node.waitForFinished(600000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().right(400).toStdString();
    const Json doc = json::tryParse(node.readAllStandardOutput());
    const Json& l = doc.at("logement");
    const Json& ch = l.at("installation_chauffage_collection").at("installation_chauffage").at(0);
    const Json& ecs = l.at("installation_ecs_collection").at("installation_ecs").at(0);
    EXPECT_EQ(ch.at("generateur_chauffage_collection").at("generateur_chauffage").at(0).at("donnee_entree").at(
                  "presence_ventouse"),
              ventouse);
    EXPECT_EQ(ecs.at("generateur_ecs_collection").at("generateur_ecs").at(0).at("donnee_entree").at("presence_ventouse"),
              ventouse);
  }
}

TEST(DpeEngine, HeatingRowsCountForTheirPartAndTheirRadiatorLoop) {
  const RealEngine engine;
  const auto& service = engine.service;

  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/H"));
  repo.updateDiag({{"annee_construction", 1972}, {"surface_reference_m2", 95.0}, {"zone_climatique", "H1c"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  const QString heating = repo.insert("dpe_chauffages", {{"annee_installation", 1998}, {"type_installation", "collectif"}});
  const auto cep = [&](const char* emetteur, double part) {
    repo.update("dpe_chauffages", heating, {{"type_emetteur", emetteur}, {"part_chauffage_pct", part}});
    return service->calculer(repo.buildEngineParams())["cep_m2_an"].get<double>();
  };
  const double whole = cep("radiateurs_eau", 100);
  EXPECT_NEAR(cep("radiateurs_eau", 50), whole / 2, whole * 0.05);
  EXPECT_GT(cep("radiateurs_eau_monotube", 100), whole);
  // Electric emitters have no network to lose heat in, even behind a boiler.
  EXPECT_GT(cep("emetteurs_electriques", 100), 0);

  // A category C electric tank loses less than one of unknown category; so does an insulated
  // district network against an unknown one.
  const QString hotWater = repo.insert("dpe_ecs", {{"type_ecs", "ballon_electrique_vertical"}});
  const auto withHotWater = [&](const char* type) {
    repo.update("dpe_ecs", hotWater, {{"type_ecs", type}});
    return cep("radiateurs_eau", 100);
  };
  EXPECT_LT(withHotWater("ballon_electrique_vertical_c"), withHotWater("ballon_electrique_vertical"));
  EXPECT_LT(withHotWater("reseau_chaleur_isole"), withHotWater("reseau_chaleur"));
  repo.remove("dpe_ecs", hotWater);

  // A back-up that heats no part of the dwelling adds nothing.
  repo.insert("dpe_chauffages", {{"type_generateur", "radiateur_electrique_convecteur"}, {"part_chauffage_pct", 0.0}});
  EXPECT_DOUBLE_EQ(cep("radiateurs_eau", 100), whole);
}

// Heating split between two installations costs as much more in a spendthrift use as in one: the
// spendthrift use of each part is that part's, not the whole dwelling's once per installation.
TEST(DpeEngine, HeatingInPartsSpendsWhatItSpendsWhole) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/P"));
  repo.updateDiag({{"annee_construction", 1972}, {"surface_reference_m2", 95.0}, {"zone_climatique", "H1c"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  const QString first = repo.insert("dpe_chauffages", {{"annee_installation", 1998}});
  const Json whole = engine.service->calculer(repo.buildEngineParams());
  repo.update("dpe_chauffages", first, {{"part_chauffage_pct", 50.0}});
  repo.insert("dpe_chauffages", {{"annee_installation", 1998}, {"part_chauffage_pct", 50.0}});
  const Json parts = engine.service->calculer(repo.buildEngineParams());
  const auto extra = [](const Json& r) { return r["cout_annuel_max"].get<double>() - r["cout_annuel_min"].get<double>(); };
  EXPECT_NEAR(extra(parts), extra(whole), 0.05 * extra(whole));
}

// A published record, imported and calculated, costs about what it was published for: flats
// computed from their building's data (their heating is the flat's, not the building's) and GPL
// heating (priced as propane, not one euro a kWh).
TEST(DpeEngine, ImportedRecordsCostWhatTheyWerePublishedFor) {
  const RealEngine engine;
  TempDocuments docs;
  for (const char* numero : {"2314E4481144I", "2335E2295999C", "2375E2295619A", "2395E2052218F"}) {
    QFile f(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory/%1.xml").arg(numero));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << numero;
    const QString xml = QString::fromUtf8(f.readAll());
    const Json doc = parseAdemeXml(xml);
    const Json& cout = doc["dpe"]["logement"]["sortie"]["cout"];
    const auto published = [&](const std::string& key) { return json::getString(cout, key.c_str()).toDouble(); };
    const double min = published("cout_5_usages");
    double max = min;
    for (const std::string usage : {"ch", "ecs", "fr"})
      max += std::max(published("cout_" + usage + "_depensier") - published("cout_" + usage), 0.0);

    DpeRepository repo(DossierDb::open(docs.root(), QStringLiteral("dossiers/2024/%1").arg(numero)));
    importAdemeXml(xml, repo);
    const Json ours = engine.service->calculer(repo.buildEngineParams());
    EXPECT_NEAR(ours["cout_annuel_min"].get<double>(), min, 0.2 * min) << numero;
    EXPECT_NEAR(ours["cout_annuel_max"].get<double>(), max, 0.2 * max) << numero;
  }
}

// A shared observatory record, as its XML text.
QString observatoryRecord(const char* numero) {
  QFile f(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory/%1.xml").arg(numero));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << numero;
  return QString::fromUtf8(f.readAll());
}

// The record with its hot-water generator's energy (gas there) replaced.
QString withHotWaterOn(const QString& gas, const char* energy) {
  QString xml = gas;
  const qsizetype at = xml.indexOf("<enum_type_energie_id>2</enum_type_energie_id>", xml.indexOf("<generateur_ecs>"));
  EXPECT_GT(at, 0);
  xml.replace(at, 46, QStringLiteral("<enum_type_energie_id>%1</enum_type_energie_id>").arg(energy));
  return xml;
}

// A record imported into a dossier of its own and calculated: the result and the general row stored.
std::pair<Json, Json> importedAndCalculated(const RealEngine& engine, const TempDocuments& docs, const QString& xml,
                                            const QString& name, const Json& cooling = nullptr) {
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/" + name));
  importAdemeXml(xml, repo);
  if (!cooling.is_null()) repo.insert("dpe_climatisations", cooling);
  const Json result = engine.service->calculer(repo.buildEngineParams());
  repo.saveEngineResult(result);
  return {result, repo.diag()};
}

// Hot water made with an energy without a published price gives no yearly cost, and says why,
// instead of a cost counting each of its kWh as one euro; the same dwelling on gas is costed.
TEST(DpeEngine, AnEnergyWithoutAPublishedPriceLeavesTheCostUnknown) {
  const RealEngine engine;
  TempDocuments docs;
  const QString gas = observatoryRecord("2264E0031731Y");
  const QString fossil = withHotWaterOn(gas, "14");

  const auto calculate = [&](const QString& xml, const char* name) {
    return importedAndCalculated(engine, docs, xml, QString::fromLatin1(name));
  };
  const auto [onGas, gasRow] = calculate(gas, "gaz");
  EXPECT_GT(onGas["cout_annuel_min"].get<double>(), 100);
  EXPECT_FALSE(onGas.contains("cout_non_estime"));

  const auto [onFossil, fossilRow] = calculate(fossil, "fossile");
  EXPECT_TRUE(onFossil["cout_annuel_min"].is_null()) << onFossil["cout_annuel_min"];
  EXPECT_TRUE(onFossil["cout_annuel_max"].is_null());
  EXPECT_EQ(onFossil["classe_energie"].get<std::string>().size(), 1u);
  EXPECT_TRUE(fossilRow["cout_annuel_min"].is_null());
  EXPECT_EQ(dpeStoredResults(fossilRow).coutNonEstime(),
            QStringLiteral("Non estimés : l'énergie « autre combustible fossile » n'a pas de prix publié pour le DPE"));
  EXPECT_TRUE(dpeStoredResults(gasRow).coutNonEstime().isEmpty());
}

// Each energy's climate figure: hot water on "autre combustible fossile" emits as much per kWh as
// on fuel oil (the factor both share), not one kilogram of CO₂ per kWh, and on electricity of
// renewable origin used in the building less than on gas (nothing per kWh); on an urban cold network,
// whose CO₂ content is the network's own, the climate figure, its class and the dwelling's class
// (its energy class being better than G) are not given, and the results say why; so for a cooling
// fed by such a network.
TEST(DpeEngine, EachEnergyHasItsClimateFigureOrSaysWhyNot) {
  const RealEngine engine;
  TempDocuments docs;
  const QString gas = observatoryRecord("2264E0031731Y");
  const auto hotWaterOn = [&](const char* energy) { return withHotWaterOn(gas, energy); };
  const auto calculate = [&](const QString& xml, const QString& name, bool coolingNetwork = false) {
    return importedAndCalculated(engine, docs, xml, name,
                                 coolingNetwork ? Json{{"type_systeme", "reseau_froid"}, {"seer", 4}} : Json(nullptr));
  };
  const double onFuelOil = calculate(hotWaterOn("3"), "fioul").first["eges_m2_an"].get<double>();

  const auto [onGas, gasRow] = calculate(gas, "gaz");
  const auto [otherFossil, otherFossilRow] = calculate(hotWaterOn("14"), "autre_fossile");
  EXPECT_NEAR(otherFossil["eges_m2_an"].get<double>(), onFuelOil, 1e-9);
  EXPECT_EQ(otherFossil["classe_ges"], onGas["classe_ges"]) << otherFossil.dump();
  EXPECT_FALSE(otherFossil.contains("ges_non_calcule"));
  // Electricity of renewable origin used in the building: a factor of 0, not a missing one.
  const auto [renewable, renewableRow] = calculate(hotWaterOn("12"), "electricite_renouvelable");
  EXPECT_LT(renewable["eges_m2_an"].get<double>(), onGas["eges_m2_an"].get<double>()) << renewable.dump();

  const QString why = QStringLiteral("Non calculées : le contenu CO₂ d'un « réseau de froid urbain » est publié réseau "
                                     "par réseau, et le réseau n'est pas identifié");
  const auto [coldNetwork, coldNetworkRow] = calculate(hotWaterOn("15"), "reseau_froid");
  const auto [cooled, cooledRow] = calculate(gas, "climatisation_reseau_froid", true);
  for (const auto& [result, row] : {std::pair{coldNetwork, coldNetworkRow}, std::pair{cooled, cooledRow}}) {
    EXPECT_EQ(result["classe_energie"], onGas["classe_energie"]);
    EXPECT_NE(result["classe_energie"], "G");
    EXPECT_TRUE(result["eges_m2_an"].is_null()) << result["eges_m2_an"];
    EXPECT_TRUE(result["classe_ges"].is_null());
    EXPECT_TRUE(result["classe_dpe"].is_null());
    EXPECT_TRUE(row["classe_dpe"].is_null()) << "the energy class is not the dwelling's";
    EXPECT_EQ(dpePublishedClasse(row), "");
    EXPECT_EQ(dpeStoredResults(row).gesNonCalcule(), why);
    EXPECT_FALSE(dpeStoredResults(row).coutNonEstime().isEmpty());
  }
  EXPECT_EQ(dpePublishedClasse(gasRow), onGas["classe_dpe"].get<std::string>().c_str());
  EXPECT_TRUE(dpeStoredResults(gasRow).gesNonCalcule().isEmpty());
}

// A cooling fed by an urban cold network consumes what an electric one of the same efficiency
// would, but its primary energy counts each kWh once, as every energy but electricity does. (A low
// typed efficiency makes the consumption large enough to tell them apart in whole kWh/m².)
TEST(DpeEngine, ACoolingOnAnUrbanColdNetworkIsNotCountedAsElectric) {
  const RealEngine engine;
  TempDocuments docs;
  const QString gas = observatoryRecord("2264E0031731Y");
  const auto cooled = [&](const char* name, const char* type) {
    return importedAndCalculated(engine, docs, gas, QString::fromLatin1(name), Json{{"type_systeme", type}, {"seer", 0.4}})
        .first;
  };
  const Json none = importedAndCalculated(engine, docs, gas, "sans_froid").first;
  const Json electric = cooled("froid_electrique", "pac_air_air_monosplit");
  const Json network = cooled("froid_reseau", "reseau_froid");
  const auto added = [&](const Json& r, const char* key) { return r[key].get<double>() - none[key].get<double>(); };
  ASSERT_GT(added(electric, "cef_m2_an"), 8) << electric.dump();
  EXPECT_NEAR(added(network, "cef_m2_an"), added(electric, "cef_m2_an"), 1);
  EXPECT_NEAR(added(electric, "cep_m2_an"), 1.9 * added(electric, "cef_m2_an"), 2);
  EXPECT_NEAR(added(network, "cep_m2_an"), added(network, "cef_m2_an"), 2) << network.dump();
}

// A cold network's efficiency is its own: the method has no default for it, so without a typed
// seasonal efficiency the calculation says what to type instead of borrowing an electric machine's.
TEST(DpeEngine, ACoolingOnAnUrbanColdNetworkNeedsItsTypedEfficiency) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), QStringLiteral("dossiers/2024/froid_sans_seer")));
  importAdemeXml(observatoryRecord("2264E0031731Y"), repo);
  repo.insert("dpe_climatisations", Json{{"type_systeme", "reseau_froid"}});
  try {
    const Json result = engine.service->calculer(repo.buildEngineParams());
    ADD_FAILURE() << result.dump();
  } catch (const StateError& e) {
    EXPECT_EQ(dpeCalculationMessage(e.message()),
              QStringLiteral("Calcul impossible : le SEER d'une climatisation sur « réseau de froid » n'a pas de valeur "
                             "par défaut dans la méthode 3CL : saisissez le SEER saisonnier publié pour ce réseau"));
  }
}

// A boiler on an energy the method gives no higher-to-lower heating value ratio for cannot be
// rated: the calculation says so instead of failing without a cause.
TEST(DpeEngine, ABoilerOnAnEnergyWithoutHeatingValueRatioSaysWhy) {
  const RealEngine engine;
  TempDocuments docs;
  const QString gas = observatoryRecord("2325E0263102J");
  for (const char* energy : {"14", "15"}) {
    QString xml = gas;
    xml.replace("<enum_type_energie_id>2</enum_type_energie_id>",
                QStringLiteral("<enum_type_energie_id>%1</enum_type_energie_id>").arg(energy));
    DpeRepository repo(DossierDb::open(docs.root(), QStringLiteral("dossiers/2024/chaudiere_%1").arg(energy)));
    importAdemeXml(xml, repo);
    try {
      const Json result = engine.service->calculer(repo.buildEngineParams());
      ADD_FAILURE() << energy << ": " << result.dump();
    } catch (const StateError& e) {
      const QString message = dpeCalculationMessage(e.message());
      EXPECT_TRUE(message.startsWith("Calcul impossible : le rendement d'une chaudière à l'énergie « ")) << message.toStdString();
      EXPECT_TRUE(message.endsWith("la méthode 3CL ne publie pas le rapport PCS/PCI de cette énergie")) << message.toStdString();
    }
  }
}

// A flat published from its building's thermal study describes the building: its calculation is
// refused with what to do, not given the building's consumption over the flat's surface; once the
// DPE is reset and the flat described, it is calculated.
TEST(DpeEngine, AFlatFromItsBuildingsThermalStudyIsRefusedUntilDescribed) {
  const RealEngine engine;
  TempDocuments docs;
  QFile f(QStringLiteral(TEST_FIXTURES_DIR "/dpe/etude_immeuble/2144E0963994K.xml"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/2144E0963994K"));
  importAdemeXml(QString::fromUtf8(f.readAll()), repo);
  try {
    const Json result = engine.service->calculer(repo.buildEngineParams());
    FAIL() << result.dump();
  } catch (const StateError& e) {
    EXPECT_EQ(dpeCalculationMessage(e.message()),
              QStringLiteral("Calcul impossible : appartement décrit par l'étude thermique de son immeuble (RT 2012 ou "
                             "RE 2020) : le calcul 3CL ne sait pas ramener à l'appartement l'eau chaude, la ventilation "
                             "et les auxiliaires de l'immeuble ; pour calculer l'appartement, réinitialisez le DPE et "
                             "décrivez l'appartement lui-même"));
  }
  EXPECT_EQ(repo.diag()["classe_energie"], "C") << "the published result stays";

  repo.resetAll();
  repo.insert("dpe_murs", {{"type_mur", "beton_banche"}, {"orientations", "[\"ouest\"]"}, {"surface_m2", 25.0}});
  repo.insert("dpe_chauffages", {{"type_generateur", "radiateur_electrique_convecteur"}});
  const Json flat = engine.service->calculer(repo.buildEngineParams());
  EXPECT_LT(flat["cep_m2_an"].get<double>(), 1000);
}

// What a survey says beyond the element's kind reaches the engine: an empty tank is empty, a
// veranda's glazing lets sun in, individual metering of a collective heating lowers its
// intermittence, the area a floor on the ground counts with sets its ground losses.
TEST(DpeEngine, EveryDetailSurveyedReachesTheEngine) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/D"));
  repo.updateDiag({{"annee_construction", 1972}, {"surface_reference_m2", 95.0}, {"zone_climatique", "H1c"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  const QString heating = repo.insert("dpe_chauffages", {{"annee_installation", 1998}, {"type_installation", "collectif"}});
  const QString hotWater = repo.insert("dpe_ecs", {{"type_ecs", "ballon_electrique_vertical"}});
  const QString floor = repo.insert("dpe_planchers", {{"donne_sur", "terre_plein"}, {"surface_m2", 95.0}, {"perimetre_m", 40.0}});
  const auto result = [&] { return engine.service->calculer(repo.buildEngineParams()); };
  const double base = result()["cep_m2_an"].get<double>();

  repo.update("dpe_ecs", hotWater, {{"volume_ballon_litres", 0.0}});
  EXPECT_NE(result()["cep_m2_an"].get<double>(), base) << "a tank of 0 L has no storage losses";
  repo.update("dpe_ecs", hotWater, {{"volume_ballon_litres", nullptr}});
  EXPECT_EQ(result()["cep_m2_an"].get<double>(), base);

  repo.updateDiag({{"espaces_tampons", R"([{"nom":"Véranda","isolation_lnc":"lc_non_isole_veranda_sud",
      "baies":[{"orientation":"sud","surface_m2":6,"nombre":2}]}])"}});
  repo.insert("dpe_baies", {{"orientation", "sud"}, {"surface_m2", 2.0}, {"donne_sur", "veranda"}});
  const double withVeranda = result()["cep_m2_an"].get<double>();
  repo.updateDiag({{"espaces_tampons", nullptr}});
  EXPECT_LT(withVeranda, result()["cep_m2_an"].get<double>()) << "the veranda's sun heats the dwelling";

  repo.updateDiag({{"type_bien", "appartement"}});
  const auto withMetering = [&](const Json& metered) {
    repo.update("dpe_chauffages", heating, {{"comptage_individuel", metered}});
    return result()["cep_m2_an"].get<double>();
  };
  EXPECT_EQ(withMetering(nullptr), withMetering(0));
  EXPECT_LT(withMetering(1), withMetering(0)) << "a metered flat heats less";

  const auto floorLosses = [&](const Json& area) {
    repo.update("dpe_planchers", floor, {{"surface_ue_m2", area}});
    return result()["deperditions"]["planchers"].get<double>();
  };
  EXPECT_NE(floorLosses(400.0), floorLosses(nullptr)) << "the floor of a larger footprint loses otherwise";
}

// A thermodynamic water heater's COP read on its plate rates it; the type's usual figure that the
// form offers before anything is typed leaves the method's table to rate it, and a tank's typed
// efficiency is not a COP.
TEST(DpeEngine, AHotWaterHeatPumpsPlateCopRatesIt) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/C"));
  repo.updateDiag({{"annee_construction", 1975}, {"surface_reference_m2", 90.0}, {"zone_climatique", "H1a"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  repo.insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_standard"}, {"annee_installation", 1995}});
  const QString hotWater = repo.insert("dpe_ecs", {{"type_ecs", "chauffe_eau_thermo_air_ambiant"}, {"annee_installation", 2016}});
  const auto cep = [&](const char* type, const Json& cop) {
    repo.update("dpe_ecs", hotWater, {{"type_ecs", type}, {"rendement_generation", cop}});
    return engine.service->calculer(repo.buildEngineParams())["cep_m2_an"].get<double>();
  };
  const double table = cep("chauffe_eau_thermo_air_ambiant", Json());
  EXPECT_EQ(cep("chauffe_eau_thermo_air_ambiant", 2.2), table) << "the form's usual figure";
  EXPECT_LT(cep("chauffe_eau_thermo_air_ambiant", 3.6), table);
  EXPECT_GT(cep("chauffe_eau_thermo_air_ambiant", 1.4), table);
  const double tank = cep("ballon_electrique_vertical", Json());
  EXPECT_EQ(cep("ballon_electrique_vertical", 0.5), tank);
}

// Every heating generator and hot-water type of the form: where the form offers an efficiency
// field, a figure typed in it changes the result; where it does not, none would. A thermodynamic
// water heater's 0.95 is no COP and leaves the table's figure.
TEST(DpeEngine, AnEfficiencyFieldIsOfferedExactlyWhereItRatesTheGenerator) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/R"));
  repo.updateDiag({{"annee_construction", 1980}, {"surface_reference_m2", 80.0}, {"zone_climatique", "H2b"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 90.0}});
  const Json catalogues = loadDpeCatalogues();
  const auto cep = [&] { return engine.service->calculer(repo.buildEngineParams())["cep_m2_an"].get<double>(); };

  const QString heating = repo.insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_standard"}, {"annee_installation", 2005}});
  for (const auto& [type, label] : catalogues["chauffageTypes"]["GENERATEUR_LABELS"].items()) {
    SCOPED_TRACE(type);
    const Json row{{"type_generateur", type}};
    const bool offered = dpeGenerationRatingLabel("chauffage", row).has_value();
    repo.update("dpe_chauffages", heating, {{"type_generateur", type}, {"rendement_generation", 2.0}});
    const double low = cep();
    repo.update("dpe_chauffages", heating, {{"rendement_generation", 4.0}});
    EXPECT_EQ(cep() != low, offered);
  }

  repo.update("dpe_chauffages", heating, {{"type_generateur", "chaudiere_gaz_standard"}, {"rendement_generation", nullptr}});
  const QString hotWater = repo.insert("dpe_ecs", {{"type_ecs", "ballon_electrique_vertical"}, {"annee_installation", 2016}});
  for (const char* heatingType : {"chaudiere_gaz_standard", "pac_air_eau"}) {
    repo.update("dpe_chauffages", heating, {{"type_generateur", heatingType}});
    for (const auto& [type, label] : catalogues["ecsTypes"]["ECS_TYPE_LABELS"].items()) {
      SCOPED_TRACE(std::string(heatingType) + " " + type);
      repo.update("dpe_ecs", hotWater, {{"type_ecs", type}, {"rendement_generation", 1.5}});
      const Json row = repo.list("dpe_ecs")[0];
      const bool offered = dpeGenerationRatingLabel("ecs", row, repo.list("dpe_chauffages")).has_value();
      const double low = cep();
      repo.update("dpe_ecs", hotWater, {{"rendement_generation", 3.5}});
      EXPECT_EQ(cep() != low, offered);
    }
  }

  repo.update("dpe_chauffages", heating, {{"type_generateur", "chaudiere_gaz_standard"}});
  repo.update("dpe_ecs", hotWater, {{"type_ecs", "chauffe_eau_thermo_air_ambiant"}, {"rendement_generation", nullptr}});
  const double table = cep();
  repo.update("dpe_ecs", hotWater, {{"rendement_generation", 0.95}});
  EXPECT_EQ(cep(), table) << "an efficiency typed where a COP is asked is no COP";
}

// A boiler's nominal power, when known, rates it instead of the power estimated from the losses:
// one too large for the house loses more while idle, for heating and for the hot water it makes.
TEST(DpeEngine, ABoilersNominalPowerRatesItsHeatingAndItsHotWater) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/P"));
  repo.updateDiag({{"annee_construction", 1975}, {"surface_reference_m2", 90.0}, {"zone_climatique", "H1a"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  const QString boiler =
      repo.insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_standard"}, {"annee_installation", 1995}});
  const auto cep = [&](const Json& power) {
    repo.update("dpe_chauffages", boiler, {{"puissance_kw", power}});
    return engine.service->calculer(repo.buildEngineParams())["cep_m2_an"].get<double>();
  };
  const double estimated = cep(Json());
  EXPECT_EQ(cep(0.0), estimated) << "no power typed: the engine's estimate";
  const double small = cep(18.0), large = cep(60.0);
  EXPECT_NE(small, estimated);
  EXPECT_GT(large, small);

  // The same boiler making the hot water: its power rates that too, so the gap widens.
  repo.insert("dpe_ecs", {{"type_ecs", "chaudiere_double_service"}, {"chauffage_id", json::str(boiler)}});
  const double smallMixed = cep(18.0), largeMixed = cep(60.0);
  EXPECT_GT(largeMixed - smallMixed, (large - small) + 1.0) << small << " " << large << " " << smallMixed << " " << largeMixed;
}

// Air conditioning counts for the surface it cools and the period it was installed in, or for a
// seasonal efficiency typed from its plate; a gas water heater of its own is rated at its power.
TEST(DpeEngine, AirConditioningAndAWaterHeatersOwnPowerCount) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/F"));
  repo.updateDiag({{"annee_construction", 1990}, {"surface_reference_m2", 100.0}, {"zone_climatique", "H3"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  repo.insert("dpe_baies", {{"orientation", "sud"}, {"surface_m2", 12.0}});
  repo.insert("dpe_chauffages", {{"type_generateur", "radiateur_electrique_convecteur"}});
  const auto cep = [&] { return engine.service->calculer(repo.buildEngineParams())["cep_m2_an"].get<double>(); };
  const double without = cep();
  const QString clim = repo.insert("dpe_climatisations", {{"type_systeme", "pac_air_air_monosplit"}});
  const auto cooled = [&](const Json& columns) {
    repo.update("dpe_climatisations", clim, columns);
    return cep();
  };
  const double whole = cooled({{"periode_installation", "avant_2008"}});
  EXPECT_GT(whole, without);
  const double half = cooled({{"surface_m2", 50.0}});
  EXPECT_LT(half, whole);
  EXPECT_GT(half, without);
  EXPECT_LT(cooled({{"periode_installation", "apres_2014"}}), half) << "a recent appliance is more efficient";
  EXPECT_LT(cooled({{"periode_installation", "avant_2008"}, {"seer", 12.0}}), half) << "a typed efficiency counts";
  repo.remove("dpe_climatisations", clim);

  const QString heater = repo.insert("dpe_ecs", {{"type_ecs", "accumulateur_gaz"}, {"energie", "gaz"}});
  const auto powered = [&](const Json& power) {
    repo.update("dpe_ecs", heater, {{"puissance_kw", power}});
    return cep();
  };
  const double estimated = powered(Json());
  const double small = powered(5.0), large = powered(80.0);
  EXPECT_NE(small, estimated);
  EXPECT_GT(large, small) << "a larger burner loses more while it keeps the tank warm";
}

// A heat pump's seasonal efficiency from its plate rates it instead of the method's table, and a
// split heat pump blowing through ducts loses less heat on the way when they are insulated.
TEST(DpeEngine, AHeatPumpsPlateEfficiencyAndItsDuctsCount) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/G"));
  repo.updateDiag({{"annee_construction", 1985}, {"surface_reference_m2", 64.0}, {"zone_climatique", "H2c"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 70.0}});
  const QString pac = repo.insert("dpe_chauffages", {{"type_generateur", "pac_air_air"}, {"annee_installation", 2005}});
  const auto cep = [&](const Json& columns) {
    repo.update("dpe_chauffages", pac, columns);
    return engine.service->calculer(repo.buildEngineParams())["cep_m2_an"].get<double>();
  };
  const double table = cep(Json::object());
  const double good = cep({{"rendement_generation", 4.0}}), poor = cep({{"rendement_generation", 2.0}});
  EXPECT_LT(good, table);
  EXPECT_GT(poor, good);
  EXPECT_NE(poor, table);

  const Json ducted{{"rendement_generation", nullptr}, {"ademe_gen_ch_id", "1"}, {"type_emetteur", "soufflage_air"},
                    {"ademe_emetteur_id", "5"}};
  Json insulated = ducted, bare = ducted;
  insulated["type_distribution"] = "reseau_isole";
  bare["type_distribution"] = "reseau_non_isole";
  EXPECT_LT(cep(insulated), cep(bare));
}

// A wall on an unheated space loses by the space's exchange areas and insulation, a door or a
// window by what it gives onto, and a window gains by its solar factor and what its masks leave.
TEST(DpeEngine, UnheatedSpacesAndWindowShadesCountAsSurveyed) {
  const RealEngine engine;
  const auto& service = engine.service;

  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/E"));
  repo.updateDiag({{"annee_construction", 1972}, {"surface_reference_m2", 80.0}, {"zone_climatique", "H2b"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 80.0}});
  const QString wall =
      repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"donne_sur", "garage"}, {"surface_m2", 20.0}});
  const QString door = repo.insert("dpe_portes", {{"surface_m2", 2.0}});
  const QString window = repo.insert("dpe_baies", {{"orientation", "sud"}, {"surface_m2", 6.0}});
  repo.insert("dpe_chauffages", {{"annee_installation", 1998}});
  const auto run = [&] { return service->calculer(repo.buildEngineParams()); };
  const auto losses = [&](const char* what) { return run()["deperditions"][what].get<double>(); };

  // A garage whose outer walls are large against the shared wall shields little; a small one much.
  const double shared = losses("murs");
  repo.update("dpe_murs", wall, {{"surface_aiu_m2", 20.0}, {"surface_aue_m2", 5.0}});
  EXPECT_LT(losses("murs"), shared);
  repo.update("dpe_murs", wall, {{"surface_aue_m2", 60.0}});
  const double exposed = losses("murs");
  EXPECT_GT(exposed, shared);
  repo.update("dpe_murs", wall, {{"isolation_lnc", "lc_non_isole_lnc_isole"}});
  EXPECT_LT(losses("murs"), exposed) << "an insulated garage shields more";

  const double outdoorDoor = losses("portes");
  EXPECT_GT(outdoorDoor, 0);
  repo.update("dpe_portes", door, {{"donne_sur", "local_chauffe"}});
  EXPECT_EQ(losses("portes"), 0) << "a door onto a heated neighbour loses nothing";
  repo.update("dpe_portes", door,
              {{"donne_sur", "circulation_sans_ouverture"}, {"surface_aiu_m2", 10.0}, {"surface_aue_m2", 1.0}});
  EXPECT_LT(losses("portes"), outdoorDoor * 0.5) << "a stairwell with little outer wall shields it";

  const double cep = run()["cep_m2_an"].get<double>();
  const double outdoorWindow = losses("baies");
  repo.update("dpe_baies", window, {{"masque_proche_fe1", 0.5}});
  const double shaded = run()["cep_m2_an"].get<double>();
  EXPECT_GT(shaded, cep) << "a masked window lets in less sun";
  repo.update("dpe_baies", window, {{"masque_proche_fe1", Json()}, {"facteur_solaire", 0.2}});
  EXPECT_GT(run()["cep_m2_an"].get<double>(), cep) << "a low solar factor lets in less sun";
  repo.update("dpe_baies", window, {{"facteur_solaire", Json()}, {"donne_sur", "garage"}});
  const Json onGarage = run();
  EXPECT_GT(onGarage["cep_m2_an"].get<double>(), cep) << "no sun through a garage";
  EXPECT_LT(onGarage["deperditions"]["baies"].get<double>(), outdoorWindow);

  // Sealed windows and doors of a house from before 1948 let less air through than its
  // default, unsealed ones.
  repo.updateDiag({{"annee_construction", 1930}});
  repo.update("dpe_baies", window, {{"donne_sur", Json()}});
  repo.update("dpe_portes", door, {{"donne_sur", Json()}});
  const double unsealed = losses("dr");
  repo.update("dpe_baies", window, {{"presence_joint", 1}});
  repo.update("dpe_portes", door, {{"presence_joint", 1}});
  EXPECT_LT(losses("dr"), unsealed);
}

}  // namespace

namespace {

// The exact model a published DPE names reaches the engine in place of the one the installation
// year gives, with its energy; one that no longer names the row's generator is ignored. A flat's
// share of a collective boiler, the hot-water network's insulation and the ventilation's model
// count too.
TEST(DpeEngine, PublishedCodesAndDetailsReachTheEngine) {
  const RealEngine engine;
  const auto& service = engine.service;

  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/C"));
  repo.updateDiag({{"annee_construction", 1972}, {"surface_reference_m2", 95.0}, {"zone_climatique", "H1c"}});
  repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"}, {"surface_m2", 100.0}});
  const QString heating = repo.insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_condensation"}});
  const auto cep = [&](const Json& columns) {
    repo.update("dpe_chauffages", heating, columns);
    return service->calculer(repo.buildEngineParams());
  };
  // Without a year the boiler dates from the house (1981-1985); the published one is after 2015.
  const Json byYear = cep({{"ademe_gen_ch_id", nullptr}});
  const Json recent = cep({{"ademe_gen_ch_id", "97"}});
  EXPECT_LT(recent["cep_m2_an"].get<double>(), byYear["cep_m2_an"].get<double>());
  // Propane instead of natural gas: the same boiler emits more.
  const Json propane = cep({{"ademe_gen_ch_id", "97"}, {"ademe_energie_id", "9"}});
  EXPECT_GT(propane["eges_m2_an"].get<double>(), recent["eges_m2_an"].get<double>());
  // A code of another generator, or a generic system rated only from published figures, is ignored.
  EXPECT_EQ(cep({{"ademe_gen_ch_id", "7"}, {"ademe_energie_id", nullptr}})["cep_m2_an"], byYear["cep_m2_an"]);
  EXPECT_EQ(cep({{"ademe_gen_ch_id", "113"}})["cep_m2_an"], byYear["cep_m2_an"]);

  // A collective boiler sized for the building, of which the flat takes a small share.
  repo.updateDiag({{"type_bien", "appartement"}});
  const double whole =
      cep({{"ademe_gen_ch_id", "97"}, {"type_installation", "collectif"}, {"puissance_kw", 400.0}})["cep_m2_an"].get<double>();
  const double share = cep({{"ratio_virtualisation", 0.02}})["cep_m2_an"].get<double>();
  EXPECT_NE(share, whole);
  // A power typed before the field said it is the whole generator's may be a share already: until
  // it is confirmed the engine estimates the power, as it did when that power was typed.
  const double estimated = cep({{"puissance_kw", nullptr}})["cep_m2_an"].get<double>();
  EXPECT_NE(estimated, share);
  EXPECT_EQ(cep({{"puissance_kw", 400.0}, {"puissance_a_confirmer", 1}})["cep_m2_an"].get<double>(), estimated);
  EXPECT_EQ(cep({{"puissance_a_confirmer", nullptr}})["cep_m2_an"].get<double>(), share);

  // Collective hot water through an insulated loop loses less than through a bare one.
  const QString hotWater =
      repo.insert("dpe_ecs", {{"type_ecs", "ballon_electrique_vertical"}, {"distribution", "bouclee"}, {"type_installation", "collectif"}});
  const auto withNetwork = [&](int insulated) {
    repo.update("dpe_ecs", hotWater, {{"reseau_isole", insulated}});
    return service->calculer(repo.buildEngineParams())["cep_m2_an"].get<double>();
  };
  EXPECT_LT(withNetwork(1), withNetwork(0));

  // A self-regulating extract ventilation made before 1982 renews more air than one after 2012.
  const QString ventilation = repo.insert("dpe_ventilations", {{"type_ventilation", "vmc_sf_autoreglable"}});
  const auto withVentilation = [&](const char* code) {
    repo.update("dpe_ventilations", ventilation, {{"ademe_ventilation_id", code}});
    return service->calculer(repo.buildEngineParams())["deperditions"]["dr"].get<double>();
  };
  EXPECT_GT(withVentilation("3"), withVentilation("6"));

  // A coal stove heats: it uses more primary energy than the condensing boiler and emits more.
  repo.updateDiag({{"type_bien", "maison"}});
  const Json boiler = cep({{"type_installation", "individuel"}, {"puissance_kw", nullptr}, {"ratio_virtualisation", nullptr}});
  const Json stove = cep({{"type_generateur", "poele_charbon_fioul_gpl"}, {"ademe_gen_ch_id", "47"},
                          {"ademe_energie_id", "11"}, {"type_emetteur", "emission_directe"}});
  EXPECT_GT(stove["cep_m2_an"].get<double>(), boiler["cep_m2_an"].get<double>());
  EXPECT_GT(stove["eges_m2_an"].get<double>(), boiler["eges_m2_an"].get<double>());
}

// A wall keeps the way its published U was found until a U is typed over the published one.
TEST(DpeEngine, APublishedUMethodGivesWayToATypedU) {
  const RealEngine engine;
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/U"));
  repo.updateDiag({{"annee_construction", 1960}, {"surface_reference_m2", 80.0}, {"zone_climatique", "H1a"}});
  const QString wall = repo.insert("dpe_murs", {{"type_mur", "blocs_beton_creux"}, {"orientations", "[\"sud\"]"},
                                                {"surface_m2", 100.0}, {"etat_isolation", "non_isole"},
                                                {"u_saisi", 0.4}, {"u_calcule", 0.4}, {"ademe_methode_u_id", "1"}});
  repo.insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_condensation"}});
  const auto walls = [&] { return engine.service->calculer(repo.buildEngineParams())["deperditions"]["murs"].get<double>(); };
  const double published = walls();  // not insulated: the table's U, far above 0.4
  EXPECT_GT(published, 100 * 0.4 * 2);
  repo.update("dpe_murs", wall, {{"u_saisi", 0.3}});
  EXPECT_NEAR(walls(), 100 * 0.3, 0.5) << "a U typed over the published one is used as typed";
}

// Every published record of the fixtures, imported into a dossier and calculated from its rows,
// gets the class the engine gives reading the XML itself: flats from their building's data,
// collective installations and heat networks, solar hot water, format-2 generic codes.
TEST(DpeEngine, ImportedRecordsGetTheClassTheEngineGivesTheirXml) {
  const RealEngine engine;
  const auto& service = engine.service;
  const QDir data(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory"));
  const QStringList files = data.entryList({"*.xml"}, QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 21);
  TempDocuments docs;
  for (const QString& name : files) {
    QFile f(data.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/" + name.section('.', 0, 0)));
    importAdemeXml(xml, repo);
    const Json ours = service->calculer(repo.buildEngineParams());
    const Json engineOnXml = service->calculerXml(xml);
    EXPECT_EQ(ours["classe_dpe"], engineOnXml["classe_dpe"]) << name.toStdString();
  }
}

}  // namespace
