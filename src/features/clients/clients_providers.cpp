// The global providers of the client rows (declared in app/providers.h).
#include "services/providers.h"
#include "features/clients/client_choices.h"
#include "features/clients/clients_repository.h"

const Provider<ClientsRepository> clientsRepositoryProvider{
    "clientsRepository",
    [](ProviderScope& scope) { return std::make_shared<ClientsRepository>(*scope.read(driftDbProvider)); }};

const Provider<LiveList<Client>> clientsListProvider{
    "clientsList", [](ProviderScope& scope) {
      auto repo = scope.read(clientsRepositoryProvider);
      auto search = scope.read(clientsSearchProvider);
      std::shared_ptr<LiveRows<Client>> list = repo->watchAll(search->value());
      // A new search text re-runs the same live list with it.
      QObject::connect(search.get(), &TextNotifier::changed, list.get(), [list = list.get()](const QString& s) {
        list->setQuery(ClientsRepository::listQuery(s));
      });
      return list;
    }};

const Provider<LiveQuery<RowMap<Client>>> clientsByIdProvider{
    "clientsById", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      // The map keeps the connection alive with it.
      return std::shared_ptr<LiveQuery<RowMap<Client>>>(
          db->clients().watchMapById(ClientsRepository::listQuery()).release(), [db](auto* q) { delete q; });
    }};

const Provider<LiveQuery<RowMap<Client>>> clientChoiceRowsProvider{
    "clientChoiceRows", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      return std::shared_ptr<LiveQuery<RowMap<Client>>>(
          db->clients().watchPartialMapById(ClientsRepository::listQuery(), ClientChoices::columns()).release(),
          [db](auto* q) { delete q; });
    }};

const Provider<ClientChoices> clientChoicesByNameProvider{
    "clientChoicesByName", [](ProviderScope& scope) {
      return std::make_shared<ClientChoices>(scope.read(clientChoiceRowsProvider), ClientChoices::Order::Text);
    }};

const Provider<ClientChoices> clientChoicesNewestFirstProvider{
    "clientChoicesNewestFirst", [](ProviderScope& scope) {
      return std::make_shared<ClientChoices>(scope.read(clientChoiceRowsProvider),
                                             ClientChoices::Order::SortKeyNewestFirst);
    }};
