// The building survey screens, as the routes build them.
#include "app/screen_registry.h"
#include "features/dpeic/dpeic_creation_screen.h"

namespace {

const ScreenRegistration creation("DpeicCreationScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeicCreationScreen(c.scope, a.text("missionId"));
});

}  // namespace
