// The DPE screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/dpe/screens/dpe_dashboard_screen.h"
#include "features/dpe/screens/dpe_generalites_screen.h"
#include "features/dpe/screens/dpe_quick_screen.h"
#include "features/dpe/screens/dpe_resultats_screen.h"
#include "features/dpe/screens/dpe_section_screen.h"

namespace {

// Nothing refers to these constants by name: constructing them at program start is what registers
// the screens. The factory runs later, for each screen asked for, and gives the new page the
// context's parent.
const ScreenRegistration dpeDashboard("DpeDashboardScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeDashboardScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration dpeResultats("DpeResultatsScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeResultatsScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration dpeGeneralites("DpeGeneralitesScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeGeneralitesScreen(c.scope, a.text("missionId"), c.parent);
});

// The one screen here with a second argument: the section picks the definition that decides the
// table and the fields of the form.
const ScreenRegistration dpeSection("DpeSectionScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeSectionScreen(c.scope, a.text("missionId"), a.text("section"), c.parent);
});

const ScreenRegistration dpeQuick("DpeQuickScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeQuickScreen(c.scope, a.text("missionId"), c.parent);
});

}  // namespace
