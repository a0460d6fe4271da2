/*
 * Checks the wall band drawn around a room: the shape of its outer outline, which walls get a
 * dimension, and where ink lands when it is painted. The outline checks run the same room in both
 * directions of travel, since the outside must be found whichever way the vertices turn. The last
 * test paints into a transparent image and counts inked pixels in the band and in the room.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "features/mesurage/triangulation_geometry.h"
#include "features/metre_laser/assembly_geometry.h"
#include "features/metre_laser/floor_plan_painter.h"

namespace {

// The corner at (2, 2) turns inward, so an offset that merely pushed vertices away from the centre
// would get it wrong.
MetreVertices lShape() { return {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}; }

MetreVertices reversedOutline(MetreVertices v) {
  std::reverse(v.begin(), v.end());
  return v;
}

TEST(FloorPlanPainterTest, RightAnglesAreMiteredAndSharpCornersAreNot) {
  const MetreVertices rect{{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  for (const MetreVertices& room : {rect, reversedOutline(rect)}) {
    const MetreVertices outer = FloorPlanPainter::outerOutline(room);
    ASSERT_EQ(outer.size(), 4);
    // Going 0.2 m out from both walls of a right angle moves the corner 0.2 × √2, about 0.283 m,
    // diagonally.
    for (qsizetype i = 0; i < 4; ++i) EXPECT_NEAR(QLineF(outer[i], room[i]).length(), 0.2 * std::sqrt(2.0), 1e-12);
    // The outer outline keeps the order of the room's vertices, so the index found in one serves
    // in the other: 1 here, 2 when reversed.
    const QPointF corner = outer[room.indexOf(QPointF(4, 0))];
    EXPECT_NEAR(corner.x(), 4.2, 1e-12);
    EXPECT_NEAR(corner.y(), -0.2, 1e-12);
  }
  // A 20° corner would shoot far out if mitered: it moves by the thickness only.
  const double a = 20 * M_PI / 180;
  // A full miter on this corner would reach 0.2 / sin 10°, about 1.15 m.
  const MetreVertices sharp{{0, 0}, {5 * std::cos(a), 5 * std::sin(a)}, {5, 0}};
  const MetreVertices outer = FloorPlanPainter::outerOutline(sharp);
  EXPECT_NEAR(QLineF(outer[0], sharp[0]).length(), 0.2, 1e-12);
  // A 40° one is mitered.
  const double b = 40 * M_PI / 180;
  const MetreVertices wider{{0, 0}, {5 * std::cos(b), 5 * std::sin(b)}, {5, 0}};
  // Half the angle is 20°, so the miter reaches about 0.585 m.
  EXPECT_NEAR(QLineF(FloorPlanPainter::outerOutline(wider)[0], wider[0]).length(), 0.2 / std::sin(b / 2), 1e-9);
}

TEST(FloorPlanPainterTest, TheWallBandAlwaysLiesOutsideTheRoom) {
  for (const MetreVertices& room : {lShape(), reversedOutline(lShape())}) {
    const MetreVertices outer = FloorPlanPainter::outerOutline(room);
    for (const QPointF& p : room) EXPECT_TRUE(pointInPolygon(p, outer)) << p.x() << "," << p.y();
    for (const QPointF& p : outer) EXPECT_FALSE(pointInPolygon(p, room)) << p.x() << "," << p.y();
    // Sizes are compared without their sign, so the direction of travel does not matter.
    EXPECT_GT(std::abs(triangulation::polygonArea(outer)), std::abs(triangulation::polygonArea(room)));
  }
}

TEST(FloorPlanPainterTest, OnlyWallsOfFifteenCentimetresGetADimension) {
  // Walls 1 and 2 form a 14 cm notch and get none; the closing wall 5 is 2 m long.
  const MetreVertices room{{0, 0}, {3, 0}, {3, 0.14}, {3.14, 0.14}, {3.14, 2}, {0, 2}};
  EXPECT_EQ(dimensionedWalls(room), (QList<int>{0, 3, 4, 5}));
  // Exactly 0.15 m is enough.
  EXPECT_EQ(dimensionedWalls({{0, 0}, {0.15, 0}, {0.15, 1}}), (QList<int>{0, 1, 2}));
}

TEST(FloorPlanPainterTest, HatchesTheBandAndLeavesTheRoomClear) {
  QImage image(300, 240, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    // The painter ends with this block, so painting is finished before the pixels are read.
    QPainter painter(&image);
    FloorPlanPainter({{0, 0}, {4, 0}, {4, 3}, {0, 3}}, {}, 12, false, false).paint(painter, QSizeF(image.size()));
  }
  // 4 × 3 m in 232 × 172 pixels: 57.33 px/m, the room from (35.3, 34) to (264.7, 206).
  int bandInk = 0, roomInk = 0;
  // At this scale the 0.2 m band is about 11.5 pixels wide, from x = 23.9 to 35.3. The strip stays
  // inside it and clear of the corners. Hatching covers just part of it, hence a minimum count.
  for (int x = 24; x < 33; ++x)
    for (int y = 60; y < 180; ++y) bandInk += qAlpha(image.pixel(x, y)) > 0;
  for (int x = 60; x < 120; ++x)
    for (int y = 50; y < 100; ++y) roomInk += qAlpha(image.pixel(x, y)) > 0;
  EXPECT_GT(bandInk, 100);
  EXPECT_EQ(roomInk, 0);
}

}  // namespace
