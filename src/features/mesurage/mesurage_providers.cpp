/*
 * Builds a mission's room repository over its dossier, first reading the description tree's
 * provider for its effect alone and dropping its result.
 */
#include "features/mesurage/mesurage_providers.h"

#include "features/termites/termites_providers.h"

const FamilyProvider<MesurageRepository, QString> mesurageRepoProvider{
    "mesurageRepo", [](ProviderScope& scope, const QString& missionId) {
      scope.read(descriptifRepoProvider, missionId);  // reconciles once per run
      return std::make_shared<MesurageRepository>(scope.read(dossierDbProvider, missionId));
    }};
