#include "features/gaz/gaz_providers.h"

#include "features/termites/termites_providers.h"

const FamilyProvider<GazRepository, QString> gazRepoProvider{
    "gazRepo", [](ProviderScope& scope, const QString& missionId) {
      return std::make_shared<GazRepository>(scope.read(dossierDbProvider, missionId));
    }};

const Provider<GazGrid> gazGridProvider{"gazGrid", [](ProviderScope&) {
                                          return std::make_shared<GazGrid>(
                                              parseGazGrid(assetValue(kGazGridAsset, "NFP45500_GRID")));
                                        }};

const Provider<GazAppareilDefs> gazAppareilsDefsProvider{
    "gazAppareilsDefs", [](ProviderScope&) {
      return std::make_shared<GazAppareilDefs>(
          parseGazAppareilDefs(assetValue(kGazAppareilsAsset, "APPAREILS_GAZ_DEFINITIONS")));
    }};

const Provider<ControlHelpSheets> gazHelpProvider{"gazHelp", [](ProviderScope&) {
                                                    return std::make_shared<ControlHelpSheets>(
                                                        loadControlHelp(kGazHelpAsset, "GAZ_HELP"));
                                                  }};
