// The client screens, as the routes build them.
#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "features/biens/client_batiments_screen.h"
#include "features/clients/client_detail_screen.h"
#include "features/clients/client_edit_screen.h"
#include "features/clients/clients_repository.h"
#include "features/clients/clients_screen.h"

namespace {

const ScreenRegistration clientsScreen("ClientsScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new ClientsScreen(c.scope, c.parent);
});

const ScreenRegistration clientEditScreen("ClientEditScreen", [](const ScreenContext& c, const RouteArgs& a) {
  const std::optional<QString> id = a.has("clientId") ? std::optional<QString>(a.text("clientId")) : std::nullopt;
  return new ClientEditScreen(c.scope.read(clientsRepositoryProvider), id, {}, std::make_unique<QtSaveTimer>(),
                              c.parent);
});

const ScreenRegistration clientDetailScreen("ClientDetailScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new ClientDetailScreen(c.scope, a.text("clientId"), c.parent);
});

const ScreenRegistration clientBatimentsScreen("ClientBatimentsScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new ClientBatimentsScreen(c.scope, a.text("clientId"), c.parent);
});

}  // namespace
