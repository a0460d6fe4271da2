/*
 * Checks the geometry behind a room measured by triangles: a sketched outline is cut into
 * triangles, the cut says which diagonals are needed, and real lengths rebuild the outline.
 * Lengths travel in a map keyed by vertex pair, so the same keys must serve sides and diagonals.
 * The sketch supplies the cut and the side each vertex falls on, while the lengths supply the
 * size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "features/mesurage/triangulation_geometry.h"

using namespace triangulation;

namespace {

QList<std::array<int, 3>> tri(std::initializer_list<std::array<int, 3>> t) { return QList<std::array<int, 3>>(t); }
QList<std::array<int, 2>> diag(std::initializer_list<std::array<int, 2>> d) { return QList<std::array<int, 2>>(d); }

// Every side and diagonal of the sketch's triangulation, measured on the true outline.
Lengths measured(const QList<QPointF>& truth, const Triangulation& t) {
  Lengths lengths;
  const int n = int(truth.size());
  auto put = [&](int a, int b) {
    const QPointF d = truth[a] - truth[b];
    lengths.insert(segKey(a, b), std::hypot(d.x(), d.y()));
  };
  // The modulo adds the closing side, from the last vertex back to 0.
  for (int i = 0; i < n; ++i) put(i, (i + 1) % n);
  for (const Diagonal& d : t.diagPairs) put(d[0], d[1]);
  return lengths;
}

}  // namespace

TEST(TriangulationGeometry, KeysAndSignedArea) {
  EXPECT_EQ(segKey(4, 2), QString("2-4"));
  EXPECT_EQ(segKey(2, 4), QString("2-4"));
  // Indices are ordered as numbers: compared as text, "12" would come before "3".
  EXPECT_EQ(segKey(12, 3), QString("3-12"));
  EXPECT_EQ(polygonArea({}), 0.0);
  const QList<QPointF> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const QList<QPointF> other{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  // The shoelace sum gives (0 + 4 + 4 + 0) / 2 = 4; walking the same corners the other way flips
  // the sign.
  EXPECT_DOUBLE_EQ(polygonArea(square), 4.0);
  EXPECT_DOUBLE_EQ(polygonArea(other), -4.0);
}

// The cut depends on the drawing direction: the first square loses ear 0 and needs diagonal 1-3,
// the reversed one loses ear 3 and needs 0-2. The middle index of a triangle is the ear's tip.
TEST(TriangulationGeometry, SquareInBothOrientations) {
  const struct {
    QList<QPointF> points;
    QList<std::array<int, 3>> triangles;
    QList<std::array<int, 2>> diagonals;
  } cases[] = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, tri({{3, 0, 1}, {1, 2, 3}}), diag({{1, 3}})},
      {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, tri({{0, 3, 2}, {2, 1, 0}}), diag({{0, 2}})},
  };
  for (const auto& c : cases) {
    const Triangulation t = triangulatePolygon(c.points);
    EXPECT_EQ(t.triangles, c.triangles);
    EXPECT_EQ(t.diagPairs, c.diagonals);
  }
  EXPECT_EQ(triangulatePolygon({{0, 0}, {1, 0}, {0, 1}}).triangles, tri({{0, 1, 2}}));
  EXPECT_TRUE(triangulatePolygon({{0, 0}, {1, 0}, {0, 1}}).diagPairs.isEmpty());
  EXPECT_TRUE(triangulatePolygon({{0, 0}, {1, 0}}).triangles.isEmpty());
}

TEST(TriangulationGeometry, CollinearVertexIsNeverAnEar) {
  // Vertex 1 lies on the straight base from 0 to 2.
  const Triangulation t = triangulatePolygon({{0, 0}, {1, 0}, {2, 0}, {1, 1}});
  ASSERT_EQ(t.triangles.size(), 2);
  for (const auto& triangle : t.triangles) EXPECT_NE(triangle[1], 1);
  // All on one line: no ear at all, nothing covered, nothing rebuilt.
  const QList<QPointF> flat{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  const Triangulation none = triangulatePolygon(flat);
  EXPECT_TRUE(none.triangles.isEmpty());
  const Lengths all{{"0-1", 1}, {"1-2", 1}, {"2-3", 1}, {"0-3", 3}, {"0-2", 2}, {"1-3", 2}};
  // Even a full, consistent set of lengths gives no outline when there is no triangle to place.
  EXPECT_FALSE(reconstructPolygon(all, flat, none.triangles));
}

// Lengths 3, 4, 5 put the right angle at vertex 0, so vertex 2 can be at (0, 3) or (0, -3). Both
// fit, and the sketch decides between them.
TEST(TriangulationGeometry, RebuiltTriangleKeepsTheSketchHandedness) {
  const Lengths lengths{{"0-1", 4}, {"1-2", 5}, {"0-2", 3}};
  for (double side : {3.0, -3.0}) {
    const QList<QPointF> sketch{{0, 0}, {40, 0}, {0, side * 10}};
    const auto points = reconstructPolygon(lengths, sketch, triangulatePolygon(sketch).triangles);
    ASSERT_TRUE(points);
    EXPECT_NEAR((*points)[1].x(), 4, 1e-12);
    EXPECT_NEAR((*points)[2].x(), 0, 1e-12);
    EXPECT_NEAR((*points)[2].y(), side, 1e-12);
  }
}

TEST(TriangulationGeometry, ImpossibleLengthsGiveNothing) {
  const QList<QPointF> sketch{{0, 0}, {10, 0}, {5, 5}};
  const auto triangles = triangulatePolygon(sketch).triangles;
  // 1 + 1 is less than 3, so the triangle cannot close; the next two calls each lack one side's
  // length.
  EXPECT_FALSE(reconstructPolygon({{"0-1", 1}, {"1-2", 1}, {"0-2", 3}}, sketch, triangles));
  EXPECT_FALSE(reconstructPolygon({{"1-2", 1}, {"0-2", 1}}, sketch, triangles));
  EXPECT_FALSE(reconstructPolygon({{"0-1", 1}, {"0-2", 1}}, sketch, triangles));

  // In turn: same centre, circles too far apart (5 > 1 + 1), and one circle inside the other (1 <
  // 5 - 1).
  EXPECT_FALSE(circleIntersection({0, 0}, 1, {0, 0}, 1));
  EXPECT_FALSE(circleIntersection({0, 0}, 1, {5, 0}, 1));
  EXPECT_FALSE(circleIntersection({0, 0}, 5, {1, 0}, 1));
}

// At distance 2 = 1 + 1 the circles only touch, and a flat triangle is still accepted.
TEST(TriangulationGeometry, TangentCirclesMeetInOnePointTwice) {
  const auto meet = circleIntersection({0, 0}, 1, {2, 0}, 1);
  ASSERT_TRUE(meet);
  EXPECT_EQ((*meet)[0], QPointF(1, 0));
  EXPECT_EQ((*meet)[1], QPointF(1, 0));
  const QList<QPointF> sketch{{0, 0}, {20, 0}, {10, 3}};
  const auto points = reconstructPolygon({{"0-1", 2}, {"0-2", 1}, {"1-2", 1}}, sketch, triangulatePolygon(sketch).triangles);
  ASSERT_TRUE(points);
  EXPECT_EQ((*points)[2], QPointF(1, 0));
}

TEST(TriangulationGeometry, LShapedRoomRebuiltFromItsSidesAndDiagonals) {
  const QList<QPointF> truth{{0, 0}, {5, 0}, {5, 2}, {2, 2}, {2, 4}, {0, 4}};
  // Drawn by hand: the same outline, larger and off-origin, slightly out of true.
  QList<QPointF> sketch;
  for (const QPointF& p : truth) sketch << QPointF(120 + p.x() * 52, 80 + p.y() * 49);
  sketch[3] += QPointF(6, -4);
  const Triangulation t = triangulatePolygon(sketch);
  // Six vertices give 6 - 2 = 4 triangles and 6 - 3 = 3 diagonals.
  EXPECT_EQ(t.triangles.size(), 4);
  EXPECT_EQ(t.diagPairs.size(), 3);
  const auto rebuilt = reconstructPolygon(measured(truth, t), sketch, t.triangles);
  ASSERT_TRUE(rebuilt);
  EXPECT_NEAR(std::abs(polygonArea(*rebuilt)), 14.0, 1e-9);
  for (int i = 0; i < truth.size(); ++i) {
    // Coordinates compare directly because the true outline, like the rebuilt one, starts at the
    // origin with its first side along x.
    EXPECT_NEAR((*rebuilt)[i].x(), truth[i].x(), 1e-9) << i;
    EXPECT_NEAR((*rebuilt)[i].y(), truth[i].y(), 1e-9) << i;
  }
}
