/*
 * Checks how the floor area of a room is split around the 1.80 m height limit, and how slopes are
 * found from wall heights. Each table row goes through calculateCarrezSplit or the detection
 * functions and is compared with worked values. Both tables rest on the 4 × 3 m room of
 * scan_fixtures.h, so changing that room changes the areas expected here.
 */
#include <gtest/gtest.h>

#include "features/lidar/carrez_split.h"
#include "scan_fixtures.h"

namespace {

// A room row holding the given surfaces, zones and parts.
SqlRow room(QVariant nette, QVariant brute, const QString& zones, const QString& parties) {
  SqlRow row;
  row.names = {"surface_nette", "surface_brute", "rampant_zones_json", "parties_json"};
  row.values = {nette, brute, zones, parties};
  return row;
}

// The scan part of a room whose walls are 4 m long (the room of the fixture).
QString scanParties() {
  Json part = Json::object();
  part["surface"] = 12.0;
  part["type"] = "lidar_scan";
  part["result"] = scan_fixtures::rectangle();
  return json::dump(Json::array({part}));
}

// arg() drops empty decimals, so a run of 2.0 is written as 2 and is parsed as a JSON integer.
QString zone(int wall, double low, double high, double run) {
  return QStringLiteral(R"([{"wallIndex":%1,"heightLow":%2,"heightHigh":%3,"runDistance":%4}])")
      .arg(wall).arg(low).arg(high).arg(run);
}

// The heights replace those of the first walls, in order; walls beyond the list keep the fixture's
// own.
Json walls(std::initializer_list<double> heights) {
  Json out = scan_fixtures::rectangle()["murs"];
  size_t i = 0;
  for (double h : heights) out[i++]["hauteur"] = h;
  return out;
}

}  // namespace

TEST(CarrezSplit, SurfaceUnderLowCeilingsIsExcluded) {
  // In the first case the slope climbs from 1.2 to 2.4 m over a run of 2 m: (1.8 - 1.2) / 1.2 is
  // half of its 2 × 4 = 8 m², so 4 m² are lost and 16 remain. A run of 9 m would take off 36 m²,
  // which is capped at the room's 3 m².
  const struct {
    const char* name;
    SqlRow row;
    CarrezSplit expected;
  } cases[] = {
      {"half of a 2 m slope on a 4 m wall", room(20.0, 20.0, zone(0, 1.2, 2.4, 2.0), scanParties()), {16, true, 4, 20}},
      {"slope wholly under 1.80 m", room(20.0, 20.0, zone(0, 0.6, 1.6, 2.0), scanParties()), {12, true, 8, 20}},
      {"net 0 falls back to gross", room(0.0, 12.5, "[]", scanParties()), {12.5, false, 0, 12.5}},
      {"net null falls back to gross", room(QVariant(), 9.0, zone(0, 1.2, 2.4, 2.0), scanParties()), {5, true, 4, 9}},
      {"no valid zone: rounded base", room(12.3456, 0.0, zone(9, 1.2, 2.4, 2.0) , scanParties()), {12.35, true, 0, 12.3456}},
      {"foot at 1.80 m is ignored", room(20.0, 0.0, zone(0, 1.8, 2.4, 2.0), scanParties()), {20, true, 0, 20}},
      {"no scan: zones do nothing", room(20.0, 20.0, zone(0, 1.2, 2.4, 2.0), R"([{"surface":20}])"), {20, false, 0, 20}},
      {"deeper than the room", room(3.0, 3.0, zone(0, 0.5, 1.0, 9.0), scanParties()), {0, true, 3, 3}},
      {"unreadable columns", room(7.0, 7.0, "{oops", "not json"), {7, false, 0, 7}},
  };
  for (const auto& c : cases) {
    const CarrezSplit s = calculateCarrezSplit(c.row);
    EXPECT_DOUBLE_EQ(s.carrez, c.expected.carrez) << c.name;
    EXPECT_EQ(s.hasRampantes, c.expected.hasRampantes) << c.name;
    EXPECT_DOUBLE_EQ(s.horsCarrez, c.expected.horsCarrez) << c.name;
    // The base stays unrounded here: 12.3456 is kept while carrez gives 12.35.
    EXPECT_DOUBLE_EQ(s.surfaceSol, c.expected.surfaceSol) << c.name;
  }
}

TEST(CarrezSplit, CeilingPlaneAndSuggestedZoneFromWallHeights) {
  const struct {
    const char* name;
    Json walls;
    int planes;
    QString suggestion;
  } cases[] = {
      {"slope over wall 0, partner the opposite wall", walls({1.1, 2.5, 2.6, 2.5}), 1,
       R"([{"wallIndex":0,"heightLow":1.1,"heightHigh":2.6,"runDistance":3.0}])"},
      {"heights spread by 0.25 m", walls({2.5, 2.5, 2.3, 2.55}), 0, "[]"},
      {"low wall at 1.85 m", walls({1.85, 2.5, 2.6, 2.5}), 1, "[]"},
      {"one wall", Json::array({walls({1.1})[0]}), 0, "[]"},
  };
  // A low wall at 1.85 m still yields a plane, as the heights differ by 0.75 m, but no zone,
  // because the foot of the slope is above 1.80 m.
  for (const auto& c : cases) {
    const QList<CeilingPlane> planes = extractCeilingsFromWalls(c.walls);
    EXPECT_EQ(planes.size(), c.planes) << c.name;
    EXPECT_EQ(json::dump(suggestRampantZones(c.walls)), c.suggestion) << c.name;
  }
  const CeilingPlane plane = extractCeilingsFromWalls(walls({1.1, 2.5, 2.6, 2.5})).front();
  EXPECT_EQ(plane.wallIndex, 0);
  EXPECT_DOUBLE_EQ(plane.heightHigh, 2.6);
  EXPECT_DOUBLE_EQ(plane.runDistance, 3.0);
}
