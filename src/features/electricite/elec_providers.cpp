/*
 * Gives the electricity screens their repository, grid and help sheets through a ProviderScope.
 * The repository is keyed by mission, while the grid and the sheets take no key and are read from
 * bundled assets.
 */
#include "features/electricite/elec_providers.h"

#include "features/termites/termites_providers.h"

const FamilyProvider<ElecRepository, QString> elecRepoProvider{
    "elecRepo", [](ProviderScope& scope, const QString& missionId) {
      // The same mission id picks the dossier database, so each repository works on its own
      // mission's dossier.
      return std::make_shared<ElecRepository>(scope.read(dossierDbProvider, missionId));
    }};

const Provider<ElecGrid> elecGridProvider{"elecGrid", [](ProviderScope&) {
                                            return std::make_shared<ElecGrid>(
                                                parseElecGrid(assetValue(kElecGridAsset, "NFC16600_GRID")));
                                          }};

const Provider<ControlHelpSheets> elecHelpProvider{"elecHelp", [](ProviderScope&) {
                                                     return std::make_shared<ControlHelpSheets>(
                                                         loadControlHelp(kElecHelpAsset, "ELEC_HELP"));
                                                   }};
