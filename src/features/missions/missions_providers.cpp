#include "services/providers.h"
#include "features/biens/biens_repository.h"
#include "features/clients/clients_repository.h"
#include "features/missions/missions_list_model.h"
#include "features/missions/missions_repository.h"

namespace {

template <class Q>
std::shared_ptr<Q> shared(std::unique_ptr<Q> q) {
  return std::shared_ptr<Q>(std::move(q));
}

}  // namespace

const Provider<MissionsRepository> missionsRepositoryProvider{
    "missionsRepository", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      // The repository keeps the connection alive with it.
      return std::shared_ptr<MissionsRepository>(new MissionsRepository(*db),
                                                 [db](MissionsRepository* r) { delete r; });
    }};

const Provider<LiveList<Mission>> missionsListProvider{
    "missionsList", [](ProviderScope& scope) { return shared(scope.read(missionsRepositoryProvider)->watchAll()); }};

const Provider<LiveList<Mission>> missionsCorbeilleProvider{
    "missionsCorbeille",
    [](ProviderScope& scope) { return shared(scope.read(missionsRepositoryProvider)->watchDeleted()); }};

const FamilyProvider<LiveQuery<std::optional<Mission>>, QString> missionByIdProvider{
    "missionById", [](ProviderScope& scope, const QString& id) {
      return shared(scope.read(missionsRepositoryProvider)->watchById(id));
    }};

const Provider<LiveQuery<RowMap<Client>>> missionsListClientsProvider{
    "missionsListClients", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      // The map keeps the connection alive with it.
      return std::shared_ptr<LiveQuery<RowMap<Client>>>(
          db->clients().watchPartialMapById(ClientsRepository::listQuery(), MissionsListModel::clientColumns()).release(),
          [db](auto* q) { delete q; });
    }};

const Provider<LiveQuery<RowMap<Bien>>> missionsListBiensProvider{
    "missionsListBiens", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      return std::shared_ptr<LiveQuery<RowMap<Bien>>>(
          db->biens()
              .watchPartialMapById(BiensRepository::listQuery(std::nullopt, {}), MissionsListModel::bienColumns())
              .release(),
          [db](auto* q) { delete q; });
    }};
