// The asbestos survey screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/amiante/amiante_conclusion_screen.h"
#include "features/amiante/amiante_dashboard_screen.h"
#include "features/amiante/amiante_prelevement_screen.h"
#include "features/amiante/amiante_zpso_screen.h"

namespace {

// A namespace-scope constant, so its constructor runs during static initialization without a call
// from elsewhere. The lambda captures nothing: it takes the scope and parent from the context and
// the ids from the route arguments, whose keys must match the ones read here.
const ScreenRegistration amianteDashboard("AmianteDashboardScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new AmianteDashboardScreen(c.scope, a.text("missionId"), a.text("typeMission"), c.parent);
});

const ScreenRegistration amianteZpso("AmianteZpsoScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new AmianteZpsoScreen(c.scope, a.text("missionId"), a.text("typeMission"), a.text("zpsoId"), c.parent);
});

// The third id is a sample's here and a zone's in the registration above. The ids are passed by
// position, so swapping two of them may still compile.
const ScreenRegistration amiantePrelevement("AmiantePrelevementScreen", [](const ScreenContext& c,
                                                                           const RouteArgs& a) {
  return new AmiantePrelevementScreen(c.scope, a.text("missionId"), a.text("typeMission"), a.text("prelevementId"), c.parent);
});

const ScreenRegistration amianteConclusion("AmianteConclusionScreen", [](const ScreenContext& c,
                                                                         const RouteArgs& a) {
  return new AmianteConclusionScreen(c.scope, a.text("missionId"), a.text("typeMission"), c.parent);
});

}  // namespace
