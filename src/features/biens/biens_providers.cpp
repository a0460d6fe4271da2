// The global providers of the property rows (declared in app/providers.h).
#include "services/providers.h"
#include "features/biens/biens_count_by_client.h"
#include "features/biens/biens_repository.h"

namespace {

// Providers defined below share the one repository held by the scope.
std::shared_ptr<BiensRepository> repoOf(ProviderScope& scope) { return scope.read(biensRepositoryProvider); }

}  // namespace

const Provider<BiensRepository> biensRepositoryProvider{
    "biensRepository",
    [](ProviderScope& scope) { return std::make_shared<BiensRepository>(*scope.read(driftDbProvider)); }};

// Starts with the search text of the moment, then follows it. This list covers every client, as
// followSearch requires: it rebuilds the query without a client at each change.
const Provider<LiveList<Bien>> biensListProvider{
    "biensList", [](ProviderScope& scope) {
      auto search = scope.read(biensSearchProvider);
      std::shared_ptr<LiveRows<Bien>> list = repoOf(scope)->watchAll(std::nullopt, search->value());
      BiensRepository::followSearch(*list, *search, search->value());
      return list;
    }};

// Every live property by id, with no search applied, so a lookup does not depend on what is typed
// in the list's search field.
const Provider<LiveQuery<RowMap<Bien>>> biensByIdProvider{
    "biensById", [](ProviderScope& scope) {
      // The deleter holds this pointer: the query is deleted first, and the reference to the
      // database is let go afterwards.
      auto db = scope.read(driftDbProvider);
      // The map keeps the connection alive with it.
      return std::shared_ptr<LiveQuery<RowMap<Bien>>>(
          db->biens().watchMapById(BiensRepository::listQuery(std::nullopt, {})).release(),
          [db](auto* q) { delete q; });
    }};

// One live list for each client id, which the search text does not touch.
const FamilyProvider<LiveList<Bien>, QString> biensOfClientProvider{
    "biensOfClient", [](ProviderScope& scope, const QString& clientId) {
      return std::shared_ptr<LiveList<Bien>>(repoOf(scope)->watchAll(clientId));
    }};

const Provider<LiveQuery<QHash<QString, int>>> biensCountByClientProvider{
    "biensCountByClient", [](ProviderScope& scope) -> std::shared_ptr<LiveQuery<QHash<QString, int>>> {
      // The pointer is created with its concrete type, so the deleter receives a
      // BiensCountByClient even though the provider hands out the base type.
      auto db = scope.read(driftDbProvider);
      // The counts keep the connection alive with them.
      return std::shared_ptr<BiensCountByClient>(new BiensCountByClient(*db), [db](auto* q) { delete q; });
    }};
