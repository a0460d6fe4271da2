// The room measurement screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/mesurage/descriptif_bien_screen.h"
#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/mesurage/mesurage_piece_detail_screen.h"
#include "features/mesurage/mesurage_simple_screen.h"
#include "features/mesurage/mesurage_triangulation_screen.h"
#include "features/mesurage/piece_descriptif_screen.h"

namespace {

// A namespace-scope object, constructed during static initialisation. The lambda captures nothing
// and takes all it needs from its two arguments when it is called.
const ScreenRegistration dashboard("MesurageDashboardScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new MesurageDashboardScreen(c.scope, a.text("missionId"), c.parent);
});

// An empty pieceId becomes nullopt, and the screen then creates a new room; with an id it adds a
// part to that room.
const ScreenRegistration simple("MesurageSimpleScreen", [](const ScreenContext& c, const RouteArgs& a) {
  const QString piece = a.text("pieceId");
  return new MesurageSimpleScreen(c.scope, a.text("missionId"),
                                  piece.isEmpty() ? std::nullopt : std::optional<QString>(piece), c.parent);
});

// Same rule as for the simple screen: an empty text has to be turned into nullopt here to mean
// that there is no room.
const ScreenRegistration triangulation("MesurageTriangulationScreen", [](const ScreenContext& c, const RouteArgs& a) {
  const QString piece = a.text("pieceId");
  return new MesurageTriangulationScreen(c.scope, a.text("missionId"),
                                         piece.isEmpty() ? std::nullopt : std::optional<QString>(piece), c.parent);
});

// This screen takes the id as it comes, so an empty pieceId goes through unchanged.
const ScreenRegistration detail("MesuragePieceDetailScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new MesuragePieceDetailScreen(c.scope, a.text("missionId"), a.text("pieceId"), c.parent);
});

const ScreenRegistration pieceDescriptif("PieceDescriptifScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new PieceDescriptifScreen(c.scope, a.text("missionId"), a.text("pieceId"), c.parent);
});

// Takes the mission alone: no room id is read.
const ScreenRegistration descriptifBien("DescriptifBienScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new DescriptifBienScreen(c.scope, a.text("missionId"), c.parent);
});

}  // namespace
