// The building survey screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/dpeic/dpeic_creation_screen.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/dpeic/dpeic_validation_screen.h"
#include "features/dpeic/dpeic_visite_detail_screen.h"
#include "features/dpeic/dpeic_visites_screen.h"

namespace {

// Each constant pairs a screen name with a factory, set up during static initialisation, before
// any route is followed. The factory runs only when a route asks for its screen: it takes the
// scope and the parent from the context and the ids from the route's arguments.
const ScreenRegistration creation("DpeicCreationScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeicCreationScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration inventaire("DpeicInventaireScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeicInventaireScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration validation("DpeicValidationScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeicValidationScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration visites("DpeicVisitesScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeicVisitesScreen(c.scope, a.text("missionId"), c.parent);
});

// Needs two ids from its route, the mission's and the dwelling's; the constructor takes them in
// that order, before the parent.
const ScreenRegistration visiteDetail("DpeicVisiteDetailScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DpeicVisiteDetailScreen(c.scope, a.text("missionId"), a.text("logementId"), c.parent);
});

}  // namespace
