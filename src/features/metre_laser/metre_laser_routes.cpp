// The laser floor-plan screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/metre_laser/metre_laser_archi_screen.h"
#include "features/metre_laser/metre_laser_assembly_screen.h"
#include "features/metre_laser/metre_laser_plan_screen.h"
#include "features/metre_laser/metre_laser_tap_screen.h"

namespace {

// Pairs each laser screen's name with a lambda that builds it from a context and the route's
// arguments, through constants constructed at static initialisation. No screen exists until its
// lambda is called.
const ScreenRegistration metreLaserPlanRoute("MetreLaserPlanScreen", [](const ScreenContext& c, const RouteArgs& a) {
  // The screen keeps the scope by reference, so the scope must outlive it.
  return new MetreLaserPlanScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration metreLaserTapRoute("MetreLaserTapScreen", [](const ScreenContext& c, const RouteArgs& a) {
  // The count is read as an integer, where the other arguments are texts.
  return new MetreLaserTapScreen(c.scope, a.text("niveauId"), a.integer("count"), c.parent);
});

const ScreenRegistration metreLaserArchiRoute("MetreLaserArchiScreen", [](const ScreenContext& c, const RouteArgs& a) {
  // The level comes before the property here, the reverse of the assembly screen below; the
  // arguments go by position.
  return new MetreLaserArchiScreen(c.scope, a.text("missionId"), a.text("niveauId"), a.text("bienId"), c.parent);
});

const ScreenRegistration metreLaserAssemblyRoute("MetreLaserAssemblyScreen",
                                                 [](const ScreenContext& c, const RouteArgs& a) {
                                                   // Property first, then level.
                                                   return new MetreLaserAssemblyScreen(c.scope, a.text("missionId"),
                                                                                       a.text("bienId"),
                                                                                       a.text("niveauId"), c.parent);
                                                 });

}  // namespace
