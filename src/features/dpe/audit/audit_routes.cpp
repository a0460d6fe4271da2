// The energy-audit screen, as the routes build it.
#include "shared/navigation/screen_registry.h"
#include "features/dpe/audit/audit_screen.h"

namespace {

const ScreenRegistration auditScreen("AuditScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new AuditScreen(c.scope, a.text("missionId"), c.parent);
});

}  // namespace
