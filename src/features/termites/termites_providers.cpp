#include "features/termites/termites_providers.h"

#include <stdexcept>

#include "services/providers.h"
#include "data/db/drift_db.h"
#include "features/shared/dossier_opening.h"
#include "features/termites/termites_repository.h"
#include "services/mission_dossier_folder.h"
#include "shared/asset_bundle.h"
#include "shared/documents_paths.h"

const FamilyProvider<DossierDb, QString> dossierDbProvider{
    "dossierDb", [](ProviderScope& scope, const QString& missionId) {
      // Being opened beside the window: waited for, not opened a second time.
      if (DossierOpening::of(scope).finishNow(missionId) && scope.has(dossierDbProvider, missionId))
        return scope.read(dossierDbProvider, missionId);
      SqliteDb& mainDb = scope.read(driftDbProvider)->db();
      return DossierDb::open(DocumentsPaths::root(), MissionDossierFolder::resolve(mainDb, missionId));
    }};

const FamilyProvider<DescriptifRepository, QString> descriptifRepoProvider{
    "descriptifRepo", [](ProviderScope& scope, const QString& missionId) {
      if (DossierOpening::of(scope).finishNow(missionId) && scope.has(descriptifRepoProvider, missionId))
        return scope.read(descriptifRepoProvider, missionId);
      auto repo = std::make_shared<DescriptifRepository>(scope.read(dossierDbProvider, missionId));
      repo->reconcile();
      return repo;
    }};

const FamilyProvider<TermitesRepository, QString> termitesRepoProvider{
    "termitesRepo", [](ProviderScope& scope, const QString& missionId) {
      return std::make_shared<TermitesRepository>(scope.read(dossierDbProvider, missionId));
    }};

const Provider<Json> normeTermitesProvider{"normeTermites", [](ProviderScope&) {
                                             auto doc = std::make_shared<Json>(AssetBundle::json(kNormeTermitesAsset));
                                             if (!doc->is_object())
                                               throw std::runtime_error("Référentiel termites illisible");
                                             return doc;
                                           }};
