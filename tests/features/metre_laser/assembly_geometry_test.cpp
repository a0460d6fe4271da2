#include <gtest/gtest.h>

#include <QLineF>

#include <cmath>
#include <stdexcept>

#include "features/metre_laser/assembly_geometry.h"

namespace {

MetreVertices square(double x, double z, double side) {
  return {{x, z}, {x + side, z}, {x + side, z + side}, {x, z + side}};
}

AssemblyRoom room(const QString& id, const MetreVertices& vertices) {
  AssemblyRoom r;
  r.id = id;
  r.vertices = vertices;
  return r;
}

RoomPlacement at(const QString& id, double x = 0, double z = 0, double rotation = 0, int scaleX = 1) {
  RoomPlacement p;
  p.pieceId = id;
  p.translateX = x;
  p.translateZ = z;
  p.rotation = rotation;
  p.scaleX = scaleX;
  return p;
}

void expectNear(QPointF actual, QPointF expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

TEST(RoomPlacementTest, ReadsJsonWithItsDefaults) {
  const struct {
    const char* json;
    RoomPlacement expected;
  } cases[] = {
      {"{}", {"null", 0, 0, 0, 1, false}},
      {R"({"pieceId":"p1","translateX":1.5,"translateZ":-2,"rotation":450,"scaleX":-1,"locked":true})",
       {"p1", 1.5, -2, 450, -1, true}},
      {R"({"scaleX":0.5})", {"null", 0, 0, 0, 1, false}},
      {R"({"scaleX":-0.5})", {"null", 0, 0, 0, 1, false}},
      {R"({"scaleX":-2.7})", {"null", 0, 0, 0, -1, false}},
      {R"({"locked":"true"})", {"null", 0, 0, 0, 1, false}},
      {R"({"pieceId":12,"translateX":null})", {"12", 0, 0, 0, 1, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(RoomPlacement::fromJson(Json::parse(c.json)), c.expected) << c.json;

  for (const char* bad : {R"({"translateX":"1"})", R"({"rotation":true})", R"({"scaleX":[1]})", "[]",
                          R"({"translateX":1e300})", R"({"translateZ":-200000})", R"({"rotation":1e9})"})
    EXPECT_THROW(RoomPlacement::fromJson(Json::parse(bad)), std::invalid_argument) << bad;
}

TEST(RoomPlacementTest, WritesItsSixMembersInOrderAndReadsThemBack) {
  const RoomPlacement p{"p1", 0.1 + 0.2, -3, 90, -1, true};
  const Json json = p.toJson();
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"pieceId", "translateX", "translateZ", "rotation", "scaleX", "locked"}));
  EXPECT_TRUE(json["scaleX"].is_number_integer());
  EXPECT_EQ(RoomPlacement::fromJson(Json::parse(json.dump())), p);
  EXPECT_EQ(p.copy(), p);
}

TEST(RoomPlacementTest, AListLongerThanItsBoundIsRefusedBeforeAnyIsRead) {
  Json list = Json::array();
  for (int i = 0; i < kMetreMaxPlacements; ++i) list.push_back(at(QString("p%1").arg(i), i % 100).toJson());
  QHash<QString, RoomPlacement> placements;
  readPlacements(QString::fromStdString(list.dump()), placements);
  EXPECT_EQ(placements.size(), kMetreMaxPlacements);
  EXPECT_EQ(placements.value("p4321"), at("p4321", 21));

  list.push_back(at("de-trop").toJson());
  QHash<QString, RoomPlacement> beyond;
  try {
    readPlacements(QString::fromStdString(list.dump()), beyond);
    ADD_FAILURE() << "a list beyond the bound was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QString("Plan illisible : plus de 10000 pièces placées dans l'assemblage."));
  }
  EXPECT_TRUE(beyond.isEmpty());
}

TEST(AssemblyTransformTest, MirrorsTurnsAboutTheCentroidThenMoves) {
  const MetreVertices r = square(0, 0, 2);
  const QPointF c = computeCentroid(r);
  expectNear(c, {1, 1});
  expectNear(transformPoint(c + QPointF(1, 0), at("p", 0.5, -1, 90), c), c + QPointF(0.5, 1 - 1));
  expectNear(transformPoint(c + QPointF(1, 0), at("p", 0.5, -1, 0, -1), c), c + QPointF(-1 + 0.5, -1));
  expectNear(transformPoint({0, 0}, at("p"), c), {0, 0});
  // Mirror first, then turn: (2, 1) → (0, 1) → turned a quarter about (1, 1) → (1, 0).
  expectNear(transformPoint({2, 1}, at("p", 0, 0, 90, -1), c), {1, 0});
  const MetreVertices moved = transformPolygon(r, at("p", 3, 4, 180), c);
  ASSERT_EQ(moved.size(), 4);
  expectNear(moved[0], {5, 6});
  expectNear(moved[2], {3, 4});

  // A plain vertex mean: an extra vertex on one side pulls it there.
  expectNear(computeCentroid({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}), {1, 0.8});
  expectNear(computeCentroid({}), {0, 0});

  const auto [a, b] = transformedWall(room("r", r), 3, at("p", 10, 0));
  expectNear(a, {10, 2});
  expectNear(b, {10, 0});
}

TEST(AssemblySnapTest, PicksTheClosestPairAmongPlacedRooms) {
  const AssemblyRoom moving = room("m", square(0, 0, 1));
  const AssemblyRoom unplaced = room("u", square(1.01, 0, 1));
  const AssemblyRoom tenCm = room("a", square(1.1, 0, 1));
  const AssemblyRoom fiveCm = room("b", square(-1.05, 0, 1));
  const QList<AssemblyRoom> rooms{moving, unplaced, tenCm, fiveCm};
  const QHash<QString, RoomPlacement> placed{{"m", at("m")}, {"a", at("a")}, {"b", at("b")}};

  const auto snap = findBestSnap(moving, at("m"), rooms, placed);
  ASSERT_TRUE(snap.has_value());
  EXPECT_EQ(snap->target.id, QString("b"));
  EXPECT_NEAR(snap->dx, -0.05, 1e-12);
  EXPECT_NEAR(snap->dz, 0, 1e-12);
  expectNear(snap->targetVertex, {-0.05, 0});

  // Rooms are compared where they are placed.
  const QHash<QString, RoomPlacement> apart{{"m", at("m")}, {"a", at("a", 5)}, {"b", at("b", -5)}};
  EXPECT_FALSE(findBestSnap(moving, at("m"), rooms, apart).has_value());
  // Never at the threshold itself.
  const AssemblyRoom quarter = room("q", square(1.25, 0, 1));
  EXPECT_FALSE(findBestSnap(moving, at("m"), {moving, quarter}, {{"q", at("q")}}, 0.25).has_value());
  EXPECT_TRUE(findBestSnap(moving, at("m"), {moving, quarter}, {{"q", at("q")}}, 0.2500001).has_value());
}

TEST(AssemblyAlignTest, FacingWallsOnlyMoveAndTheMagnetHoldsTheLine) {
  const AssemblyRoom a = room("A", square(0, 0, 2));
  const AssemblyRoom b = room("B", square(0, 0, 2));
  const RoomPlacement pa = at("A");
  // A's wall 1 runs down x = 2; B's wall 3 runs up x = 3: they already face each other.
  const WallAlignment facing = computeWallAlignment(pa, a, 1, at("B", 3, 0.5), b, 3);
  EXPECT_NEAR(facing.rotation, 0, 1e-12);
  EXPECT_NEAR(facing.translateX, 2, 1e-12);
  EXPECT_NEAR(facing.translateZ, 0, 1e-12);
  EXPECT_EQ(facing.constraint.roomA, QString("A"));
  EXPECT_EQ(facing.constraint.roomB, QString("B"));
  EXPECT_EQ(facing.constraint.wallA, 1);
  EXPECT_EQ(facing.constraint.wallB, 3);
  expectNear(facing.constraint.normalA, {-1, 0});

  RoomPlacement pb = at("B", facing.translateX, facing.translateZ, facing.rotation);
  pb.translateZ += 0.7;  // along A's wall: kept
  pb.translateX += 0.3;  // away from it: undone
  applyMagnetConstraint(pa, a, facing.constraint, pb, b);
  EXPECT_NEAR(pb.translateX, 2, 1e-12);
  EXPECT_NEAR(pb.translateZ, 0.7, 1e-12);
  const auto [b1, b2] = transformedWall(b, 3, pb);
  EXPECT_NEAR((b1.x() + b2.x()) / 2, 2, 1e-12);

  // A turned room is brought round so that the two walls run opposite, midpoints together.
  const WallAlignment turned = computeWallAlignment(pa, a, 1, at("B", 4, 1, 30), b, 0);
  const RoomPlacement pt = at("B", turned.translateX, turned.translateZ, turned.rotation);
  const auto [c1, c2] = transformedWall(b, 0, pt);
  const auto [a1, a2] = transformedWall(a, 1, pa);
  expectNear(c2 - c1, a1 - a2);
  expectNear((c1 + c2) / 2, (a1 + a2) / 2);
  EXPECT_GT(turned.rotation, -180 + 30);
  EXPECT_LE(turned.rotation, 180 + 30);
}

TEST(AssemblyHitTest, WallsWithinAQuarterMetreAndPointsInside) {
  const AssemblyRoom small = room("s", square(0, 0, 0.5));
  EXPECT_EQ(hitTestWall({0.25, 0.25}, small, at("s")), -1);
  EXPECT_EQ(hitTestWall({0.25, 0.05}, small, at("s")), 0);
  EXPECT_EQ(hitTestWall({0.45, 0.25}, small, at("s")), 1);
  EXPECT_EQ(hitTestWall({10.25, 0.55}, small, at("s", 10)), 2);
  EXPECT_EQ(hitTestWall({0.25, 0.55}, small, at("s", 10)), -1);

  EXPECT_DOUBLE_EQ(pointToSegmentDistance({3, 4}, {0, 0}, {0, 0}), 5);
  EXPECT_DOUBLE_EQ(pointToSegmentDistance({-3, 4}, {0, 0}, {10, 0}), 5);
  EXPECT_DOUBLE_EQ(pointToSegmentDistance({5, -2}, {0, 0}, {10, 0}), 2);

  const MetreVertices unit = square(0, 0, 1);
  const struct {
    QPointF p;
    bool inside;
  } cases[] = {{{0.5, 0.5}, true}, {{0, 0.5}, true}, {{1, 0.5}, false}, {{2, 0.5}, false}, {{0.5, 1.5}, false}};
  for (const auto& c : cases) EXPECT_EQ(pointInPolygon(c.p, unit), c.inside) << c.p.x() << "," << c.p.y();
  EXPECT_FALSE(pointInPolygon({0, 0}, {}));
}

}  // namespace
