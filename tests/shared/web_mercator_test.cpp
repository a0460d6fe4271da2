/*
 * Checks the conversions between degrees, tile numbers and world pixels, then the camera that
 * frames a set of points in a viewport. The framing test measures the camera with the same
 * projection that the first test checks, so a failure there is best looked at first.
 */
#include <gtest/gtest.h>

#include "shared/web_mercator.h"

namespace {

TEST(WebMercatorTest, DegreesToTileAndPixelAndBack) {
  // The column is (2.3522 + 180) / 360 × 1024 = 518.69, cut down to 518.
  EXPECT_EQ(web_mercator::tileOf({48.8566, 2.3522}, 10), QPoint(518, 352));
  // The origin is the corner shared by the four tiles of zoom 1, and it counts as part of the
  // south-east one.
  EXPECT_EQ(web_mercator::tileOf({0, 0}, 1), QPoint(1, 1));
  EXPECT_EQ(web_mercator::tileOf({89.9, -180}, 3), QPoint(0, 0)) << "clamped to the projection's limit";
  // Zoom 3 has 8 tiles a side, so the last index is 7.
  EXPECT_EQ(web_mercator::tileOf({-89.9, 179.999}, 3), QPoint(7, 7));
  const QPointF origin = web_mercator::project({0, 0}, 0);
  EXPECT_DOUBLE_EQ(origin.x(), 128);
  EXPECT_NEAR(origin.y(), 128, 1e-9);
  for (const GeoPoint p : {GeoPoint{48.8566, 2.3522}, GeoPoint{-33.86, 151.2}, GeoPoint{43.6, -1.4}}) {
    for (double zoom : {0.0, 6.5, 17.0}) {
      const GeoPoint back = web_mercator::unproject(web_mercator::project(p, zoom), zoom);
      EXPECT_NEAR(back.lat, p.lat, 1e-9);
      EXPECT_NEAR(back.lng, p.lng, 1e-9);
    }
  }
  const QPointF a = web_mercator::project({48.8566, 2.3522}, 10), b = web_mercator::project({48.8566, 2.3522}, 11);
  EXPECT_NEAR(b.x(), 2 * a.x(), 1e-6);
}

TEST(WebMercatorTest, FitKeepsThePaddingOnEverySide) {
  const QSize viewport(1280, 800);
  const QList<GeoPoint> points{{48.85, 2.30}, {48.87, 2.36}, {48.86, 2.33}};
  const web_mercator::Camera camera = web_mercator::fit(points, viewport, 60, 19);
  const QPointF c = web_mercator::project(camera.center, camera.zoom);
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const GeoPoint& p : points) {
    // World pixels relative to the camera's centre, moved by half the viewport, give the position
    // on screen.
    const QPointF s = web_mercator::project(p, camera.zoom) - c + QPointF(640, 400);
    left = std::min(left, s.x());
    right = std::max(right, s.x());
    top = std::min(top, s.y());
    bottom = std::max(bottom, s.y());
  }
  EXPECT_GE(left, 60 - 1e-6);
  EXPECT_LE(right, 1220 + 1e-6);
  EXPECT_GE(top, 60 - 1e-6);
  EXPECT_LE(bottom, 740 + 1e-6);
  // The tighter axis decides the zoom. Here it is the width: 0.06° must fill 1280 - 2 × 60 = 1160
  // pixels, which needs a zoom of about 14.73, so a whole zoom would not pass.
  EXPECT_TRUE(std::abs(left - 60) < 1e-6 || std::abs(top - 60) < 1e-6) << "as close as the padding allows";
  EXPECT_NEAR(left - 60, 1220 - right, 1e-6) << "centred";

  const web_mercator::Camera one = web_mercator::fit({{48.85, 2.30}}, viewport, 60, 19);
  EXPECT_EQ(one.zoom, 19) << "a single point at the closest zoom";
  EXPECT_NEAR(one.center.lat, 48.85, 1e-9);
}

}  // namespace
