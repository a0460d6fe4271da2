#include "features/dpe/dpe_providers.h"

#include <stdexcept>

#include "features/termites/termites_providers.h"
#include "shared/asset_bundle.h"

const QStringList& dpeCatalogueNames() {
  static const QStringList names{"murTypes",       "plafondTypes",       "plancherTypes", "vitrageTypes",
                                 "porteTypes",     "chauffageTypes",     "ecsTypes",      "ventilationTypes",
                                 "climatisationTypes", "departements"};
  return names;
}

Json loadDpeCatalogues() {
  Json all = Json::object();
  for (const QString& name : dpeCatalogueNames()) {
    Json content = AssetBundle::json("assets/data/dpe/" + name + ".json");
    if (!content.is_object())
      throw std::runtime_error(QStringLiteral("Catalogue DPE illisible : %1").arg(name).toStdString());
    all[name.toStdString()] = std::move(content);
  }
  return all;
}

const Json& dpeCatalogues() {
  static const Json catalogues = loadDpeCatalogues();
  return catalogues;
}

const FamilyProvider<DpeRepository, QString> dpeRepoProvider{
    "dpeRepo", [](ProviderScope& scope, const QString& missionId) {
      return std::make_shared<DpeRepository>(scope.read(dossierDbProvider, missionId));
    }};

const Provider<DpeCalcService> dpeCalcProvider{"dpeCalc",
                                               [](ProviderScope&) { return DpeCalcService::instance(); }};

const Provider<Json> dpeLabelsProvider{"dpeLabels",
                                       [](ProviderScope&) { return std::make_shared<Json>(loadDpeCatalogues()); }};
