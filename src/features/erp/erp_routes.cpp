// The risk report screen, as its route and the tool box build it.
#include "shared/navigation/screen_registry.h"
#include "features/erp/erp_screen.h"

namespace {

const ScreenRegistration erpScreen("ErpScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new ErpScreen(c.scope, a.has("missionId") ? std::optional<QString>(a.text("missionId")) : std::nullopt,
                       nullptr, {}, c.parent);
});

}  // namespace
