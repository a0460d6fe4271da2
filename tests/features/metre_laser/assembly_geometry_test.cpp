/*
 * Exercises how rooms are placed, moved and joined on a floor plan. An outline in its own
 * coordinates and a placement go in, and transformed points, snaps, wall alignments or hits come
 * out. Most expected values are small enough to work out by hand. The large snap test instead
 * compares the search with a plain double loop and checks how few pairs it measured. Placements
 * are also taken through JSON and back, with malformed, out-of-range and overlong input refused.
 */
#include <gtest/gtest.h>

#include <QLineF>
#include <QRandomGenerator>

#include <cmath>
#include <stdexcept>

#include "features/metre_laser/assembly_geometry.h"

namespace {

// Corners go round from (x, z), and wall i runs from corner i to the next. So wall 0 lies at z,
// wall 1 at x + side, wall 2 at z + side, and wall 3 closes the ring back along x.
MetreVertices square(double x, double z, double side) {
  return {{x, z}, {x + side, z}, {x + side, z + side}, {x, z + side}};
}

AssemblyRoom room(const QString& id, const MetreVertices& vertices) {
  AssemblyRoom r;
  r.id = id;
  r.vertices = vertices;
  return r;
}

// With the defaults the room stays where its outline puts it: no move, no turn, and a scaleX of 1
// means no mirror.
RoomPlacement at(const QString& id, double x = 0, double z = 0, double rotation = 0, int scaleX = 1) {
  RoomPlacement p;
  p.pieceId = id;
  p.translateX = x;
  p.translateZ = z;
  p.rotation = rotation;
  p.scaleX = scaleX;
  return p;
}

// Turns go through sine and cosine, so a quarter turn leaves a tiny residue where 0 is expected;
// hence a tolerance rather than equality.
void expectNear(QPointF actual, QPointF expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

TEST(RoomPlacementTest, ReadsJsonWithItsDefaults) {
  // Loose input is brought to a usable value: a missing id becomes the text null, the number 12
  // becomes the text 12, and a null translation counts as 0. Only scaleX values that reach -1
  // mirror here: -2.7 reads as -1 but -0.5 as 1. A rotation of 450 is kept, not reduced to 90.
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

  // Numbers written as text, booleans or arrays are refused instead of defaulted, as are a
  // document that is not an object and values too far out.
  for (const char* bad : {R"({"translateX":"1"})", R"({"rotation":true})", R"({"scaleX":[1]})", "[]",
                          R"({"translateX":1e300})", R"({"translateZ":-200000})", R"({"rotation":1e9})"})
    EXPECT_THROW(RoomPlacement::fromJson(Json::parse(bad)), std::invalid_argument) << bad;
}

TEST(RoomPlacementTest, WritesItsSixMembersInOrderAndReadsThemBack) {
  // 0.1 + 0.2 differs from 0.3 in its last bits, so the exact comparison after the round trip
  // fails if the text drops digits.
  const RoomPlacement p{"p1", 0.1 + 0.2, -3, 90, -1, true};
  const Json json = p.toJson();
  std::vector<std::string> keys;
  // The keys are gathered in iteration order, so a JSON type that sorts its members would put
  // locked first and fail here.
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"pieceId", "translateX", "translateZ", "rotation", "scaleX", "locked"}));
  EXPECT_TRUE(json["scaleX"].is_number_integer());
  EXPECT_EQ(RoomPlacement::fromJson(Json::parse(json.dump())), p);
  EXPECT_EQ(p.copy(), p);
}

TEST(RoomPlacementTest, AListLongerThanItsBoundIsRefusedBeforeAnyIsRead) {
  Json list = Json::array();
  // i % 100 keeps the translations between 0 and 99; entry 4321 therefore sits at 21, which is
  // looked up below.
  for (int i = 0; i < kMetreMaxPlacements; ++i) list.push_back(at(QString("p%1").arg(i), i % 100).toJson());
  QHash<QString, RoomPlacement> placements;
  readPlacements(QString::fromStdString(list.dump()), placements);
  EXPECT_EQ(placements.size(), kMetreMaxPlacements);
  EXPECT_EQ(placements.value("p4321"), at("p4321", 21));

  // One more entry takes the list just past the bound.
  list.push_back(at("de-trop").toJson());
  QHash<QString, RoomPlacement> beyond;
  // Caught by hand rather than with EXPECT_THROW, because the message itself is checked and the
  // hash is inspected afterwards.
  try {
    readPlacements(QString::fromStdString(list.dump()), beyond);
    ADD_FAILURE() << "a list beyond the bound was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QString("Plan illisible : plus de 10000 pièces placées dans l'assemblage."));
  }
  // A refusal leaves no partial result in the caller's hash.
  EXPECT_TRUE(beyond.isEmpty());
}

TEST(AssemblyTransformTest, MirrorsTurnsAboutTheCentroidThenMoves) {
  const MetreVertices r = square(0, 0, 2);
  const QPointF c = computeCentroid(r);
  expectNear(c, {1, 1});
  // The point (2, 1) is one unit right of the centroid. A quarter turn makes that offset (0, 1),
  // and the move by (0.5, -1) then gives (1.5, 1). Moving before turning would give another point.
  expectNear(transformPoint(c + QPointF(1, 0), at("p", 0.5, -1, 90), c), c + QPointF(0.5, 1 - 1));
  expectNear(transformPoint(c + QPointF(1, 0), at("p", 0.5, -1, 0, -1), c), c + QPointF(-1 + 0.5, -1));
  expectNear(transformPoint({0, 0}, at("p"), c), {0, 0});
  // Mirror first, then turn: (2, 1) → (0, 1) → turned a quarter about (1, 1) → (1, 0).
  expectNear(transformPoint({2, 1}, at("p", 0, 0, 90, -1), c), {1, 0});
  // The half turn about (1, 1) swaps opposite corners: (0, 0) goes to (2, 2), then by (3, 4) to
  // (5, 6).
  const MetreVertices moved = transformPolygon(r, at("p", 3, 4, 180), c);
  ASSERT_EQ(moved.size(), 4);
  expectNear(moved[0], {5, 6});
  expectNear(moved[2], {3, 4});

  // A plain vertex mean: an extra vertex on one side pulls it there.
  expectNear(computeCentroid({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}), {1, 0.8});
  // An empty outline has no mean to take; the origin is returned instead of a division by zero.
  expectNear(computeCentroid({}), {0, 0});

  // Wall 3 is the closing one, from the last vertex (0, 2) back to the first (0, 0), here shifted
  // by 10. The index after the last must wrap round.
  const auto [a, b] = transformedWall(room("r", r), 3, at("p", 10, 0));
  expectNear(a, {10, 2});
  expectNear(b, {10, 0});
}

TEST(AssemblySnapTest, PicksTheClosestPairAmongPlacedRooms) {
  const AssemblyRoom moving = room("m", square(0, 0, 1));
  // Just 1 cm from the moving room, it would win if rooms without a placement were considered.
  const AssemblyRoom unplaced = room("u", square(1.01, 0, 1));
  const AssemblyRoom tenCm = room("a", square(1.1, 0, 1));
  const AssemblyRoom fiveCm = room("b", square(-1.05, 0, 1));
  const QList<AssemblyRoom> rooms{moving, unplaced, tenCm, fiveCm};
  // The moving room is itself among the rooms and the placements, so it has to be skipped by id or
  // it would snap to itself at distance 0.
  const QHash<QString, RoomPlacement> placed{{"m", at("m")}, {"a", at("a")}, {"b", at("b")}};

  const auto snap = findBestSnap(moving, at("m"), rooms, placed);
  ASSERT_TRUE(snap.has_value());
  EXPECT_EQ(snap->target.id, QString("b"));
  // The offset leads from the moving vertex to the target one: room b ends at x = -0.05 and the
  // moving room starts at 0. The pair at z = 1 is equally close, and the first one found is kept.
  EXPECT_NEAR(snap->dx, -0.05, 1e-12);
  EXPECT_NEAR(snap->dz, 0, 1e-12);
  expectNear(snap->targetVertex, {-0.05, 0});

  // Rooms are compared where they are placed.
  const QHash<QString, RoomPlacement> apart{{"m", at("m")}, {"a", at("a", 5)}, {"b", at("b", -5)}};
  // Unmoved, the outlines are 5 and 10 cm away; the placements put both rooms more than 5 m off.
  EXPECT_FALSE(findBestSnap(moving, at("m"), rooms, apart).has_value());
  // Never at the threshold itself.
  const AssemblyRoom quarter = room("q", square(1.25, 0, 1));
  // The gap from 1 to 1.25 is exactly representable, so this really tests the strict comparison
  // and not a rounding error.
  EXPECT_FALSE(findBestSnap(moving, at("m"), {moving, quarter}, {{"q", at("q")}}, 0.25).has_value());
  EXPECT_TRUE(findBestSnap(moving, at("m"), {moving, quarter}, {{"q", at("q")}}, 0.2500001).has_value());
}

// Every vertex of the moving room against every vertex of every other placed room, as
// listed: the first closest pair under the threshold.
std::optional<SnapResult> snapOneByOne(const AssemblyRoom& moving, const RoomPlacement& placement,
                                       const QList<AssemblyRoom>& rooms, const QHash<QString, RoomPlacement>& placements,
                                       double threshold) {
  const MetreVertices m = transformPolygon(moving.vertices, placement, moving.centroid());
  std::optional<SnapResult> best;
  // Starting from the threshold makes one strict comparison do two jobs: it rejects pairs at or
  // beyond the limit, and on a tie it keeps the earlier pair.
  double bestDistance = threshold;
  for (const AssemblyRoom& r : rooms) {
    if (r.id == moving.id || !placements.contains(r.id)) continue;
    // Each room turns about its own centroid, so the centroid is taken from the untransformed
    // outline of that room.
    const MetreVertices q = transformPolygon(r.vertices, placements.value(r.id), r.centroid());
    for (const QPointF& a : m)
      for (const QPointF& b : q)
        if (const double d = std::hypot(b.x() - a.x(), b.y() - a.y()); d < bestDistance) {
          best = SnapResult{b.x() - a.x(), b.y() - a.y(), r, b};
          bestDistance = d;
        }
  }
  return best;
}

// A level of many rooms of many corners: the same snap as every pair compared, ties and
// turned, mirrored and far rooms included, measuring only the pairs near the moving room.
TEST(AssemblySnapTest, SameSnapAsEveryPairMeasuringOnlyNearPairs) {
  // A fixed seed repeats the same trials on each run, so a failing trial number can be reproduced.
  QRandomGenerator rng(7);
  const int columns = 6, count = 30, corners = 120;
  QList<AssemblyRoom> rooms;
  QHash<QString, RoomPlacement> placed;
  for (int k = 0; k < count; ++k) {
    MetreVertices ring;
    for (int i = 0; i < corners; ++i) {
      const double a = 2 * M_PI * i / corners;
      // Corners on a 5 cm grid: many pairs at the same distance.
      ring << QPointF(std::round(20 * 1.5 * std::cos(a)) / 20, std::round(20 * 1.5 * std::sin(a)) / 20);
    }
    const QString id = QString::number(k);
    rooms << room(id, ring);
    // The rings are 3 m across and stand 3.05 m apart, which leaves gaps of about 5 cm between
    // neighbours. Some are turned a quarter and some mirrored, so that the search cannot rely on
    // untransformed corners.
    placed.insert(id, at(id, k % columns * 3.05, k / columns * 3.05, k % 4 == 1 ? 90 : 0, k % 5 == 2 ? -1 : 1));
  }
  placed[QString::number(count - 1)].translateX = 90000;  // far off
  int snapped = 0;
  qint64 measured = 0, everyPair = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // The upper bound is exclusive, so the last room, the distant one, is not picked as the moving
    // room.
    const AssemblyRoom& moving = rooms[rng.bounded(count - 1)];
    RoomPlacement p = placed.value(moving.id);
    // Shifts are whole multiples of 5 cm up to 20 cm either way, which keeps corners near the
    // common grid and distances tied.
    p.translateX += std::round(rng.generateDouble() * 8 - 4) / 20;
    p.translateZ += std::round(rng.generateDouble() * 8 - 4) / 20;
    const double threshold = trial % 3 == 0 ? 0.15 : trial % 3 == 1 ? 0.05 : 0.4;
    // Taking the difference around the call counts the pairs of this search alone.
    const qint64 before = snapPairsCompared();
    const auto fast = findBestSnap(moving, p, rooms, placed, threshold);
    measured += snapPairsCompared() - before;
    // 120 × 120 × 29 = 417,600 pairs a trial, the cost of comparing without any selection.
    everyPair += qint64(corners) * corners * (count - 1);
    const auto slow = snapOneByOne(moving, p, rooms, placed, threshold);
    // Fatal on purpose: both results are dereferenced below, and testing slow alone is enough once
    // they agree.
    ASSERT_EQ(fast.has_value(), slow.has_value()) << trial;
    if (!slow) continue;
    ++snapped;
    EXPECT_EQ(fast->target.id, slow->target.id) << trial;
    // Compared exactly, so the fast search has to pick the same pair in a tie and compute the
    // offset the same way.
    EXPECT_EQ(fast->dx, slow->dx) << trial;
    EXPECT_EQ(fast->dz, slow->dz) << trial;
    EXPECT_EQ(fast->targetVertex, slow->targetVertex) << trial;
  }
  // Guards against a run where hardly any trial snaps and the comparisons above prove little.
  EXPECT_GT(snapped, 20);
  EXPECT_LT(measured * 100, everyPair) << measured << " of " << everyPair;
  // No threshold, no snap; an infinite one takes the closest pair of all.
  EXPECT_FALSE(findBestSnap(rooms[0], placed.value("0"), rooms, placed, 0).has_value());
  // A comparison with NaN is false, so no distance can count as under the threshold.
  EXPECT_FALSE(findBestSnap(rooms[0], placed.value("0"), rooms, placed, NAN).has_value());
  const auto anywhere = findBestSnap(rooms[0], placed.value("0"), rooms, placed, INFINITY);
  const auto anywhereSlow = snapOneByOne(rooms[0], placed.value("0"), rooms, placed, INFINITY);
  ASSERT_TRUE(anywhere && anywhereSlow);
  EXPECT_EQ(anywhere->target.id, anywhereSlow->target.id);
  EXPECT_EQ(anywhere->targetVertex, anywhereSlow->targetVertex);
}

TEST(AssemblyAlignTest, FacingWallsOnlyMoveAndTheMagnetHoldsTheLine) {
  const AssemblyRoom a = room("A", square(0, 0, 2));
  const AssemblyRoom b = room("B", square(0, 0, 2));
  const RoomPlacement pa = at("A");
  // A's wall 1 runs down x = 2; B's wall 3 runs up x = 3: they already face each other.
  const WallAlignment facing = computeWallAlignment(pa, a, 1, at("B", 3, 0.5), b, 3);
  // Wall midpoints are (2, 1) for A and (3, 1.5) for B. Bringing them together moves B by (-1,
  // -0.5), from (3, 0.5) to (2, 0), with no turn.
  EXPECT_NEAR(facing.rotation, 0, 1e-12);
  EXPECT_NEAR(facing.translateX, 2, 1e-12);
  EXPECT_NEAR(facing.translateZ, 0, 1e-12);
  EXPECT_EQ(facing.constraint.roomA, QString("A"));
  EXPECT_EQ(facing.constraint.roomB, QString("B"));
  EXPECT_EQ(facing.constraint.wallA, 1);
  EXPECT_EQ(facing.constraint.wallB, 3);
  // The normal points from the wall at x = 2 into room A.
  expectNear(facing.constraint.normalA, {-1, 0});

  RoomPlacement pb = at("B", facing.translateX, facing.translateZ, facing.rotation);
  pb.translateZ += 0.7;  // along A's wall: kept
  pb.translateX += 0.3;  // away from it: undone
  // The correction acts along the normal alone: x goes from 2.3 back to 2, while the slide of 0.7
  // along the wall stays.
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
  // The turn added to the initial 30° lies above -180 and at most 180, so the shorter way round is
  // taken and the result is not brought back to a fixed range.
  EXPECT_GT(turned.rotation, -180 + 30);
  EXPECT_LE(turned.rotation, 180 + 30);
}

TEST(AssemblyHitTest, WallsWithinAQuarterMetreAndPointsInside) {
  const AssemblyRoom small = room("s", square(0, 0, 0.5));
  // The middle of a 0.5 m room is exactly 0.25 m from its four walls, which is already too far.
  EXPECT_EQ(hitTestWall({0.25, 0.25}, small, at("s")), -1);
  EXPECT_EQ(hitTestWall({0.25, 0.05}, small, at("s")), 0);
  EXPECT_EQ(hitTestWall({0.45, 0.25}, small, at("s")), 1);
  EXPECT_EQ(hitTestWall({10.25, 0.55}, small, at("s", 10)), 2);
  // The same point beside an unmoved room would hit wall 2; the room now stands 10 m away.
  EXPECT_EQ(hitTestWall({0.25, 0.55}, small, at("s", 10)), -1);

  // A segment of no length is treated as a point, without dividing by its length.
  EXPECT_DOUBLE_EQ(pointToSegmentDistance({3, 4}, {0, 0}, {0, 0}), 5);
  // The foot of the perpendicular falls before the start, so the distance is taken to the end
  // point: 3, 4, 5.
  EXPECT_DOUBLE_EQ(pointToSegmentDistance({-3, 4}, {0, 0}, {10, 0}), 5);
  EXPECT_DOUBLE_EQ(pointToSegmentDistance({5, -2}, {0, 0}, {10, 0}), 2);

  const MetreVertices unit = square(0, 0, 1);
  // A point on the left edge counts as inside and one on the right edge does not, so an edge hit
  // depends on the side.
  const struct {
    QPointF p;
    bool inside;
  } cases[] = {{{0.5, 0.5}, true}, {{0, 0.5}, true}, {{1, 0.5}, false}, {{2, 0.5}, false}, {{0.5, 1.5}, false}};
  for (const auto& c : cases) EXPECT_EQ(pointInPolygon(c.p, unit), c.inside) << c.p.x() << "," << c.p.y();
  EXPECT_FALSE(pointInPolygon({0, 0}, {}));
}

}  // namespace
