// The reports page, pushed above the page of a mission by its report button.
#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "features/rapports/rapports_screen.h"
#include "shared/impression_button.h"

namespace {

const ScreenRegistration rapportsScreen("RapportsScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new RapportsScreen(c.scope, a.text("missionId"), c.parent);
});

// Registered when the library loads, like the screens.
const bool rapportsOpener = [] {
  ImpressionButton::setOpener([](QWidget* from, const QString& missionId) {
    Router* router = Router::of(from);
    if (!router) return;
    router->pushPage(router->buildScreen(QStringLiteral("RapportsScreen"),
                                         RouteArgs(QVariantMap{{QStringLiteral("missionId"), missionId}})),
                     from);
  });
  return true;
}();

}  // namespace
