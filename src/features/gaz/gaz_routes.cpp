// The gas survey screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/gaz/gaz_appareil_controle_screen.h"
#include "features/gaz/gaz_appareil_screen.h"
#include "features/gaz/gaz_dashboard_screen.h"
#include "features/gaz/gaz_section_screen.h"

namespace {

const ScreenRegistration gazDashboard("GazDashboardScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new GazDashboardScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration gazSection("GazSectionScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new GazSectionScreen(c.scope, a.text("missionId"), a.text("scope"), c.parent);
});

const ScreenRegistration gazAppareil("GazAppareilScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new GazAppareilScreen(c.scope, a.text("missionId"),
                               a.has("appareilId") ? std::optional<QString>(a.text("appareilId")) : std::nullopt, c.parent);
});

const ScreenRegistration gazAppareilControle("GazAppareilControleScreen", [](const ScreenContext& c,
                                                                             const RouteArgs& a) {
  return new GazAppareilControleScreen(c.scope, a.text("missionId"), a.text("appareilId"), c.parent);
});

}  // namespace
