// The room scan screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/lidar/lidar_result_screen.h"

namespace {

const ScreenRegistration result("LidarResultScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new LidarResultScreen(c.scope, a.text("missionId"), a.text("pieceId"), a.map("scanData"), c.parent);
});

}  // namespace
