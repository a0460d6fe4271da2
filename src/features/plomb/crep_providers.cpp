/*
 * Defines two providers: a lead survey repository built for each mission and type over that
 * mission's dossier database, and the component data parsed from its asset document.
 */
#include "features/plomb/crep_providers.h"

#include "features/shared/control_help.h"
#include "features/termites/termites_providers.h"

const FamilyProvider<CrepRepository, MissionTypeKey> crepRepoProvider{
    "crepRepo", [](ProviderScope& scope, const MissionTypeKey& key) {
      return std::make_shared<CrepRepository>(scope.read(dossierDbProvider, key.missionId), key.typeMission);
    }};

const Provider<CrepData> crepDataProvider{"crepData", [](ProviderScope&) {
                                            return std::make_shared<CrepData>(
                                                parseCrepData(assetDocument(kComposantsCrepAsset)));
                                          }};
