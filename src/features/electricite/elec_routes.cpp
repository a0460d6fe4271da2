// The electricity survey screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/electricite/elec_dashboard_screen.h"
#include "features/electricite/elec_section_screen.h"

namespace {

// Being at namespace scope, this object is constructed during static initialisation, with no
// explicit call.
const ScreenRegistration elecDashboard("ElecDashboardScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new ElecDashboardScreen(c.scope, a.text("missionId"), c.parent);
});

// A domaineId the grid lacks still opens the screen, which then shows a message in place of cards.
const ScreenRegistration elecSection("ElecSectionScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new ElecSectionScreen(c.scope, a.text("missionId"), a.text("domaineId"), c.parent);
});

}  // namespace
