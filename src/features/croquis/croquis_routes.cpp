// The sketch screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/croquis/croquis_editor_screen.h"
#include "features/croquis/croquis_list_screen.h"

namespace {

const ScreenRegistration croquisListScreen("CroquisListScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new CroquisListScreen(c.scope, a.text("missionId"), a.text("diag"), c.parent);
});

const ScreenRegistration croquisEditorScreen("CroquisEditorScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new CroquisEditorScreen(c.scope, a.text("croquisId"), a.text("diag"), c.parent);
});

}  // namespace
