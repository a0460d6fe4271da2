// The road-coating survey screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/hap/hap_dashboard_screen.h"
#include "features/hap/hap_map_screen.h"

namespace {

const ScreenRegistration hapDashboard("HapDashboardScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new HapDashboardScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration hapMap("HapMapScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new HapMapScreen(c.scope, a.text("missionId"), c.parent);
});

}  // namespace
