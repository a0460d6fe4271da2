#include "features/hap/hap_providers.h"

#include "features/termites/termites_providers.h"

const FamilyProvider<HapRepository, QString> hapRepoProvider{
    "hapRepo", [](ProviderScope& scope, const QString& missionId) {
      return std::make_shared<HapRepository>(scope.read(dossierDbProvider, missionId));
    }};
