// The termite survey screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/termites/termites_constats_screen.h"
#include "features/termites/termites_home_screen.h"

namespace {

// The namespace-scope object registers its builder during static initialisation; the string is the
// key it is registered under.
const ScreenRegistration home("TermitesHomeScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new TermitesHomeScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration constats("TermitesConstatsScreen", [](const ScreenContext& c, const RouteArgs& a) {
  // With a pieceId, the screen gets that room and the fixed zone "batiment"; otherwise it gets no
  // room and the zone comes from the route.
  if (a.has("pieceId"))
    return new TermitesConstatsScreen(c.scope, a.text("missionId"), a.text("pieceId"), "batiment", c.parent);
  return new TermitesConstatsScreen(c.scope, a.text("missionId"), std::nullopt, a.text("zone"), c.parent);
});

}  // namespace
