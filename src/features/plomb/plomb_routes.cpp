// The lead survey screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/plomb/crep_dashboard_screen.h"
#include "features/plomb/crep_piece_screen.h"

namespace {

const ScreenRegistration crepDashboard("CrepDashboardScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new CrepDashboardScreen(c.scope, a.text("missionId"), a.text("typeMission"), c.parent);
});

// The route hands over the room name already decoded from the path.
const ScreenRegistration crepPiece("CrepPieceScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new CrepPieceScreen(c.scope, a.text("missionId"), a.text("typeMission"), a.text("pieceNom"), c.parent);
});

}  // namespace
