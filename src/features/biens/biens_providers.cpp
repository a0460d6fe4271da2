// The global providers of the property rows (declared in app/providers.h).
#include "app/providers.h"
#include "features/biens/biens_repository.h"

namespace {

std::shared_ptr<BiensRepository> repoOf(ProviderScope& scope) { return scope.read(biensRepositoryProvider); }

}  // namespace

const Provider<BiensRepository> biensRepositoryProvider{
    "biensRepository",
    [](ProviderScope& scope) { return std::make_shared<BiensRepository>(*scope.read(driftDbProvider)); }};

const Provider<LiveList<Bien>> biensListProvider{
    "biensList", [](ProviderScope& scope) {
      auto repo = repoOf(scope);
      auto search = scope.read(biensSearchProvider);
      std::shared_ptr<LiveRows<Bien>> list = repo->watchAll(std::nullopt, search->value());
      // A new search text re-runs the same live list with it.
      QObject::connect(search.get(), &TextNotifier::changed, list.get(), [list = list.get()](const QString& s) {
        list->setQuery(BiensRepository::listQuery(std::nullopt, s));
      });
      return list;
    }};

const Provider<LiveQuery<RowMap<Bien>>> biensByIdProvider{
    "biensById", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      // The map keeps the connection alive with it.
      return std::shared_ptr<LiveQuery<RowMap<Bien>>>(
          db->biens().watchMapById(BiensRepository::listQuery(std::nullopt, {})).release(),
          [db](auto* q) { delete q; });
    }};

const FamilyProvider<LiveList<Bien>, QString> biensOfClientProvider{
    "biensOfClient", [](ProviderScope& scope, const QString& clientId) {
      return std::shared_ptr<LiveList<Bien>>(repoOf(scope)->watchAll(clientId));
    }};

const Provider<LiveQuery<QHash<QString, int>>> biensCountByClientProvider{
    "biensCountByClient", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      return db->watch<QHash<QString, int>>({"biens"}, [db] {
        const Query live = BiensRepository::listQuery();
        QHash<QString, int> counts;
        SqliteStatement st(db->db(), "SELECT client_id, count(*) FROM biens WHERE " + live.where + " GROUP BY client_id");
        st.bindAll(live.params);
        while (st.step()) counts.insert(st.getText(0), int(st.getInt(1)));
        return counts;
      });
    }};
