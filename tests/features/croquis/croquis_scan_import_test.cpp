/*
 * Turns small hand-made room scans into stored sketches and checks the geometry that comes out.
 * The wall and opening tests build a scan in metres, pass it to createCroquisFromScans with a
 * fresh harness database, then read the annotations and the scale back from that database, so they
 * test what was written and not a value in memory. The multi flag selects the layout: false fits
 * one scan to the page, true stacks rooms at 100 pixels per metre. The last test covers the step
 * before the import, where lidarScansOf picks the usable scans out of the measured rooms.
 */
#include <gtest/gtest.h>

#include "features/croquis/croquis_editor_harness.h"
#include "features/croquis/croquis_scan_import.h"
#include "features/mesurage/mesurage_providers.h"
#include "support/dossier_screen_fixture.h"

namespace {

// Walls in metres, as [start_x, start_z, end_x, end_z] each.
Json scanOf(std::initializer_list<std::array<double, 4>> walls, Json openings = Json::array()) {
  Json murs = Json::array();
  for (const auto& w : walls) murs.push_back({{"start_x", w[0]}, {"start_z", w[1]}, {"end_x", w[2]}, {"end_z", w[3]}});
  return {{"murs", murs}, {"ouvertures", openings}};
}

// The stored result of one import: its elements in the order the repository returns them, and the
// pixels per metre kept on the croquis row.
struct ImportedSketch {
  QList<Annotation> elements;
  QVariant ppm;
};

ImportedSketch importInto(CroquisEditorHarness& h, const QList<CroquisScan>& scans, bool multi) {
  // The id returned here is the only link to the new sketch. Both reads below use it, because the
  // harness database already holds a sketch of its own.
  const QString id = createCroquisFromScans(h.db, "m1", "b1", "Plan", scans, multi);
  ImportedSketch out;
  for (const SqlRow& row : CroquisRepository(h.db).annotations(id)) out.elements << Annotation::fromRow(row);
  out.ppm = h.db.db().selectOne("SELECT pixels_per_meter FROM croquis WHERE id = ?", {id})->value("pixels_per_meter");
  return out;
}

TEST(CroquisScanImportTest, AWholeLevelIsFittedToThePage) {
  CroquisEditorHarness h;
  const ImportedSketch s = importInto(h, {{"", scanOf({{0, 0, 10, 0}, {10, 0, 10, 5}, {10, 5, 0, 5}, {0, 5, 0, 0}})}},
                                      false);
  ASSERT_EQ(s.elements.size(), 4);
  for (const Annotation& a : s.elements) {
    EXPECT_EQ(a.diagType, "BASE");
    EXPECT_EQ(a.typeElement, "PATH");
    EXPECT_EQ(a.s("stroke"), "#000000");
    EXPECT_EQ(a.s("pattern"), "SOLID");
    EXPECT_DOUBLE_EQ(a.d("strokeWidth"), 3);
  }
  // The level is 10 m by 5 m. The walls run from x 80 to 714, so 634 pixels cover 10 m and the
  // scale is 63.4. The height is then 5 × 63.4 = 317, centred on a page 1123 high: (1123 - 317) /
  // 2 = 403, ending at 720.
  EXPECT_EQ(s.elements[0].s("d"), "M80,403 L714,403");
  EXPECT_EQ(s.elements[1].s("d"), "M714,403 L714,720");
  EXPECT_DOUBLE_EQ(s.ppm.toDouble(), 63.4);

  // All on one line 4 m long: the height counts 0.5 m.
  const ImportedSketch line = importInto(h, {{"", scanOf({{0, 0, 4, 0}})}}, false);
  // 634 / 4 = 158.5. The assumed 0.5 m gives a height of 79.25, so the line lies at (1123 - 79.25)
  // / 2 = 521.875, written as 521.9. Without that minimum a flat scan would have a height of zero
  // to divide by.
  EXPECT_DOUBLE_EQ(line.ppm.toDouble(), 158.5);
  EXPECT_EQ(line.elements[0].s("d"), "M80,521.9 L714,521.9");
}

TEST(CroquisScanImportTest, RoomsAreStackedAtTrueScaleWithTheirNames) {
  CroquisEditorHarness h;
  const ImportedSketch s =
      importInto(h,
                 {{"Cuisine", scanOf({{2, 1, 6, 1}, {6, 1, 6, 4}})},
                  {"Vide", Json::object()},  // no walls: skipped, the cursor stays
                  {"", scanOf({{-1, -2, 2, -2}, {2, -2, 2, 0}})}},
                 true);
  ASSERT_EQ(s.elements.size(), 5);
  // The room's smallest x (2) and z (1) both move to 50, then each metre is 100 pixels: x 6
  // becomes 50 + 4 × 100 = 450, and z 4 becomes 350.
  EXPECT_EQ(s.elements[0].s("d"), "M50,50 L450,50");
  EXPECT_EQ(s.elements[1].s("d"), "M450,50 L450,350");
  EXPECT_EQ(s.elements[2].typeElement, "TEXT");
  // The name sits at the middle of the walls' bounding box: (50 + 450) / 2 = 250 and (50 + 350) /
  // 2 = 200. Comparing the dumped text also fixes the key order and the decimal form of the
  // numbers.
  EXPECT_EQ(QString::fromStdString(s.elements[2].data.dump()),
            R"({"x":250.0,"y":200.0,"text":"Cuisine","color":"#111827"})");
  // The second room: 150 below the first room's lowest point (350), left-most at 50, no name.
  EXPECT_EQ(s.elements[3].s("d"), "M50,500 L350,500");
  // Negative coordinates are shifted like the others: z runs from -2 to 0, so 2 m below 500 ends
  // at 700.
  EXPECT_EQ(s.elements[4].s("d"), "M350,500 L350,700");
  EXPECT_DOUBLE_EQ(s.ppm.toDouble(), 100);
}

TEST(CroquisScanImportTest, OpeningsLieAlongTheirNearestWall) {
  // With the walls' corner moved to (50, 50), the first door's centre (2, 0.1) becomes (250, 60).
  // Its 0.9 m is 45 pixels either way along a wall drawn leftwards, hence 295 to 205, and y stays
  // 60 instead of moving onto the wall at 50. A null width counts as 0.8 m: 200 ± 40. A wall of
  // zero length has no direction, so the door takes that of the vertical wall listed before it, or
  // lies horizontal when none came before.
  const struct {
    const char* name;
    Json walls;  // a scan's "murs"
    Json opening;
    const char* type;
    double x1, y1, x2, y2;
  } cases[] = {
      {"door on a right-to-left wall", scanOf({{4, 0, 0, 0}, {0, 0, 0, 3}})["murs"],
       {{"type", "porte"}, {"position_x", 2}, {"position_z", 0.1}, {"largeur", 0.9}}, "DOOR", 295, 60, 205, 60},
      {"window without a width", scanOf({{4, 0, 0, 0}, {0, 0, 0, 3}})["murs"],
       {{"type", "fenetre"}, {"position_x", 0}, {"position_z", 1.5}, {"largeur", nullptr}}, "WINDOW", 50, 160, 50,
       240},
      {"nearest wall of zero length after a vertical one", scanOf({{0, 0, 0, 3}, {3, 1, 3, 1}})["murs"],
       {{"type", "porte"}, {"position_x", 3}, {"position_z", 1}, {"largeur", 1}}, "DOOR", 350, 100, 350, 200},
      {"nearest wall of zero length first", scanOf({{3, 1, 3, 1}, {0, 0, 0, 3}})["murs"],
       {{"type", "porte"}, {"position_x", 3}, {"position_z", 1}, {"largeur", 1}}, "DOOR", 300, 150, 400, 150},
  };
  for (const auto& tc : cases) {
    CroquisEditorHarness h;
    const Json scan = {{"murs", tc.walls}, {"ouvertures", Json::array({tc.opening})}};
    const ImportedSketch s = importInto(h, {{"", scan}}, true);
    ASSERT_EQ(s.elements.size(), 3) << tc.name;
    // The two walls come first and the scan has no name, so the opening is the third element.
    const Annotation& o = s.elements[2];
    EXPECT_EQ(o.typeElement, tc.type) << tc.name;
    EXPECT_DOUBLE_EQ(o.d("strokeWidth"), o.typeElement == "DOOR" ? 5 : 8);
    EXPECT_NEAR(o.d("x1"), tc.x1, 1e-9) << tc.name;
    EXPECT_NEAR(o.d("y1"), tc.y1, 1e-9) << tc.name;
    EXPECT_NEAR(o.d("x2"), tc.x2, 1e-9) << tc.name;
    EXPECT_NEAR(o.d("y2"), tc.y2, 1e-9) << tc.name;
  }
}

TEST(CroquisScanImportTest, AWallEndThatIsNoNumberLeavesNoSketch) {
  CroquisEditorHarness h;
  Json bad = scanOf({{0, 0, 4, 0}, {4, 0, 4, 3}});
  // A number written as text is refused, not converted. The other scan has sound walls, but its
  // door lacks position_z.
  bad["murs"][1]["end_z"] = "3";
  Json noCentre = scanOf({{0, 0, 4, 0}}, Json::array({{{"type", "porte"}, {"position_x", 1}}}));
  for (const Json& scan : {bad, noCentre}) {
    EXPECT_THROW(createCroquisFromScans(h.db, "m1", "b1", "Plan", {{"Salon", scan}}, true), std::runtime_error);
    // Both scans run against the same database, so the counts after the second pass would also
    // show anything left by the first.
    EXPECT_EQ(h.db.db().selectOne("SELECT count(*) AS n FROM croquis WHERE mission_id = 'm1'")->value("n").toInt(), 1)
        << "only the harness's own sketch";
    EXPECT_EQ(h.db.db().selectOne("SELECT count(*) AS n FROM croquis_annotations")->value("n").toInt(), 0);
  }
}

TEST(CroquisScanImportTest, MeasuredRoomsGiveTheScanOfTheirFirstScannedPart) {
  DossierScreenFixture f;
  auto repo = f.scope.read(mesurageRepoProvider, QString("m1"));
  const Json scan = scanOf({{0, 0, 3, 0}});
  // Builds the JSON text of a room's parts. A null second part is dropped, so the list then holds
  // one part.
  auto parts = [](const Json& first, const Json& second) {
    Json list = Json::array({first});
    if (!second.is_null()) list.push_back(second);
    return QString::fromStdString(list.dump());
  };
  repo->insert({{"nom", "Cuisine"}, {"niveau", "RDC"}, {"methode", "lidar"},
                {"parties_json", parts({{"surface", 12}, {"type", "manuel"}},
                                       {{"surface", 3}, {"type", "lidar_scan"}, {"result", scan}})}});
  repo->insert({{"nom", "Salon"}, {"methode", "simple"},
                {"parties_json", parts({{"surface", 20}, {"type", "lidar_scan"}, {"result", scan}}, nullptr)}});
  // The first lidar_scan part decides: it has no result, so the room is left out although its
  // second part has one.
  repo->insert({{"nom", "Cave"}, {"methode", "lidar"},
                {"parties_json", parts({{"surface", 5}, {"type", "lidar_scan"}}, {{"type", "lidar_scan"}, {"result", scan}})}});
  repo->insert({{"nom", ""}, {"methode", "lidar"},
                {"parties_json", parts({{"surface", 5}, {"type", "lidar_scan"}, {"result", scan}}, nullptr)}});
  const QList<CroquisScan> scans = lidarScansOf(*repo);
  ASSERT_EQ(scans.size(), 2) << "a simple room and a scanned part without its result are left out";
  EXPECT_EQ(scans[0].name, "Cuisine");
  EXPECT_EQ(scans[0].scan, scan);
  // An empty room name does not exclude the scan; it is passed on empty, and the import then
  // writes no text for it.
  EXPECT_EQ(scans[1].name, "");
}

}  // namespace
