/*
 * Builds the survey's objects on demand from a provider scope: a repository over a mission's
 * dossier, the lot-number service over the main database, and the option lists merged from bundled
 * JSON files. The merge takes its loader as a parameter, so it works on any source of bytes, and
 * the provider at the end feeds it from the asset bundle.
 */
#include "features/dpeic/dpeic_providers.h"

#include <stdexcept>

#include "features/dpeic/dpeic_numeros_lot.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/missions/missions_repository.h"
#include "features/shared/documents_dir_provider.h"
#include "services/providers.h"
#include "features/termites/termites_providers.h"
#include "shared/asset_bundle.h"

// Keyed by mission id, which also selects the dossier database the repository works on.
const FamilyProvider<DpeicRepository, QString> dpeicRepoProvider{
    "dpeicRepo", [](ProviderScope& scope, const QString& missionId) {
      return std::make_shared<DpeicRepository>(scope.read(dossierDbProvider, missionId));
    }};

DpeicNumerosLot dpeicNumerosLot(ProviderScope& scope) {
  return DpeicNumerosLot(scope.read(driftDbProvider)->db(), *scope.read(documentsDirProvider));
}

QString dpeicMissionReference(ProviderScope& scope, const QString& missionId) {
  const auto mission = scope.read(missionsRepositoryProvider)->byId(missionId);
  return mission ? mission->reference : QString();
}

QString dpeicCatalogueAsset(const QString& name) { return "assets/data/dpeic/" + name + ".json"; }

Json mergeDpeicCatalogues(const std::function<QByteArray(const QString& name)>& load) {
  Json merged = Json::object();
  for (const char* name : kDpeicCatalogues) {
    const Json doc = json::tryParse(load(name));
    // One bad catalogue stops the whole merge, so callers do not get partial option lists.
    if (!doc.is_object())
      throw std::runtime_error("Catalogue « " + std::string(name) + " » illisible : ce n'est pas un objet JSON");
    // Replaces whole top-level values: two catalogues sharing a key do not have their contents
    // combined.
    for (const auto& [key, value] : doc.items()) merged[key] = value;
  }
  return merged;
}

const Provider<Json> dpeicDataProvider{"dpeicData", [](ProviderScope&) {
                                         return std::make_shared<Json>(mergeDpeicCatalogues(
                                             [](const QString& name) {
                                               return AssetBundle::bytes(dpeicCatalogueAsset(name));
                                             }));
                                       }};
