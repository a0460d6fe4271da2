// The revenue branch as its route builds it.
#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "features/revenue/revenue_screen.h"

namespace {

const ScreenRegistration revenueScreen("RevenueScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new RevenueScreen(c.scope.read(missionsListProvider), c.scope.read(clientsByIdProvider));
});

}  // namespace
