/*
 * Creates the survey's repository and the two reference documents on request, through the scope.
 * The repository is keyed by mission and mission type, while its database is keyed by mission
 * alone, so surveys of different types in one mission ask for the same database.
 */
#include "features/amiante/amiante_providers.h"

#include "features/termites/termites_providers.h"
#include "features/shared/control_help.h"

const FamilyProvider<AmianteRepository, MissionTypeKey> amianteRepoProvider{
    "amianteRepo", [](ProviderScope& scope, const MissionTypeKey& key) {
      return std::make_shared<AmianteRepository>(scope.read(dossierDbProvider, key.missionId), key.typeMission);
    }};

// Reading and parsing happen inside the creation function, so an unreadable asset fails there and
// not at program start.
const Provider<NormeAmiante> amianteNormeProvider{"amianteNorme", [](ProviderScope&) {
                                                    return std::make_shared<NormeAmiante>(
                                                        parseNormeAmiante(assetDocument(kAmianteNormeAsset)));
                                                  }};

const Provider<PresetsAmiante> amiantePresetsProvider{"amiantePresets", [](ProviderScope&) {
                                                        return std::make_shared<PresetsAmiante>(
                                                            parsePresetsAmiante(assetDocument(kAmiantePresetsAsset)));
                                                      }};
