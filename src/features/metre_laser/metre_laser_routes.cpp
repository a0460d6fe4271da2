// The laser floor-plan screens, as the routes build them.
#include "app/screen_registry.h"
#include "features/metre_laser/metre_laser_tap_screen.h"

namespace {

const ScreenRegistration metreLaserTapRoute("MetreLaserTapScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new MetreLaserTapScreen(c.scope, a.text("niveauId"), a.integer("count"));
});

}  // namespace
