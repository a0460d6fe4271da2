// The property screens, as the routes build them.
#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "features/biens/bien_detail_screen.h"
#include "features/biens/bien_edit_screen.h"
#include "features/biens/biens_screen.h"

namespace {

// Keeps an argument that was not given (null) apart from one given with an empty text.
std::optional<QString> optionalArg(const RouteArgs& a, const QString& name) {
  return a.has(name) ? std::optional<QString>(a.text(name)) : std::nullopt;
}

const ScreenRegistration biensScreen("BiensScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new BiensScreen(c.scope, c.parent);
});

// The sheet needs an existing property, so its id is read without a check for absence.
const ScreenRegistration bienDetailScreen("BienDetailScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new BienDetailScreen(c.scope, a.text("bienId"), c.parent);
});

const ScreenRegistration bienEditScreen("BienEditScreen", [](const ScreenContext& c, const RouteArgs& a) {
  // Both ids are optional and independent: either may reach the screen as null.
  auto* screen = new BienEditScreen(c.scope, optionalArg(a, "bienId"), optionalArg(a, "clientId"), c.parent);
  // Only the presence of "pick" counts; its value is not read.
  if (a.has("pick")) screen->returnChoice();
  return screen;
});

}  // namespace
