// The revenue branch as its route builds it.
#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "data/db/drift_db.h"
#include "features/revenue/revenue_repository.h"
#include "features/revenue/revenue_screen.h"

namespace {

const ScreenRegistration revenueScreen("RevenueScreen", [](const ScreenContext& c, const RouteArgs&) {
  auto db = c.scope.read(driftDbProvider);
  // The repository keeps the connection alive with it.
  return new RevenueScreen(
      std::shared_ptr<RevenueRepository>(new RevenueRepository(*db), [db](RevenueRepository* r) { delete r; }),
      c.parent);
});

}  // namespace
