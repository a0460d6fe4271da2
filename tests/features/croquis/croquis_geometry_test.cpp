/*
 * Exercises snapping, distances, ray hits, areas and room tracing, first as plain functions on
 * literal points, then through an editor model that works on a test database. The editor tests
 * share one path: elements are added to the harness, open gives a model for one layer, a tap or a
 * resize acts on it, and stored reads the rows back while messages holds what the user was told.
 * Rows come back in the order they were added, so checks by index such as stored[4] depend on the
 * order of the add calls.
 */
#include <gtest/gtest.h>

#include <QLineF>

#include <cmath>

#include "features/croquis/croquis_editor_harness.h"
#include "features/croquis/croquis_geometry.h"

namespace {

// Its ends at (200,200) and (400,200) are the points that snapping can reach.
const char* const kBaseWall = R"({"d":"M200,200 L400,200","stroke":"#000000","strokeWidth":3})";

TEST(CroquisGeometryTest, SnapReachesTwentyTwoScreenPixelsThenTheGrid) {
  // The calls below snap on layer AMIANTE, so the base elements count and the GAZ marker does not.
  // The four lower elements lie 100 apart, well past the widest reach used (44), so a case tests
  // one element only.
  QList<Annotation> elements{
      {"w", "BASE", "PATH", Json::parse(kBaseWall)},
      {"t", "BASE", "TEXT", Json::parse(R"({"x":600,"y":600,"text":"Cuisine"})")},
      {"s", "BASE", "SYMBOL", Json::parse(R"({"x":600,"y":700,"label":"WC"})")},
      {"m", "BASE", "MARKER", Json::parse(R"({"cx":600,"cy":800})")},
      {"g", "GAZ", "MARKER", Json::parse(R"({"cx":600,"cy":900})")},
  };
  // The reach is 22 divided by the zoom, in page units: 11 at zoom 2, 44 at zoom 0.5. An element's
  // point wins over the grid: (240,200) is itself on the grid, yet goes to the wall end 40 away.
  // Otherwise the grid rounds each coordinate to a multiple of 20, so 211 / 20 = 10.55 gives 220,
  // and the hint stays empty.
  const struct {
    QPointF p;
    double zoom;
    bool grid;
    QPointF expected;
    bool hint;
  } cases[] = {
      {{210, 200}, 2, true, {200, 200}, true},     // 10 < 22 / 2
      {{211, 200}, 2, true, {220, 200}, false},    // 11 is not nearer than 11
      {{211, 200}, 2, false, {211, 200}, false},
      {{240, 200}, 0.5, true, {200, 200}, true},   // 40 < 22 / 0.5
      {{245, 200}, 0.5, false, {245, 200}, false},
      {{605, 600}, 1, false, {605, 600}, false},   // texts never attract
      {{605, 700}, 1, false, {605, 700}, false},   // nor symbols
      {{605, 800}, 1, false, {600, 800}, true},    // a marker's centre does
      {{605, 900}, 1, false, {605, 900}, false},   // another diagnostic's marker is not there
      {{29, 31}, 1, true, {20, 40}, false},
      {{30, 50}, 1, true, {40, 60}, false},        // halves away from zero
      {{-30, -10}, 1, true, {-40, -20}, false},
  };
  for (const auto& tc : cases) {
    // Declared per case, so a hint left by an earlier case can't satisfy a later one.
    std::optional<QPointF> hint;
    const QPointF got = croquis_geometry::snap(tc.p, elements, "AMIANTE", tc.zoom, tc.grid, &hint);
    EXPECT_EQ(got, tc.expected) << tc.p.x() << "," << tc.p.y() << " zoom " << tc.zoom;
    EXPECT_EQ(hint.has_value(), tc.hint) << tc.p.x() << "," << tc.p.y();
  }
  // Of equally near points the first drawn wins.
  QList<Annotation> twins{{"a", "BASE", "MARKER", Json::parse(R"({"cx":100,"cy":90})")},
                          {"b", "BASE", "MARKER", Json::parse(R"({"cx":100,"cy":110})")}};
  // Both markers are 10 away and the point is itself on the grid, yet the first marker is taken.
  // The hint argument can be left out.
  EXPECT_EQ(croquis_geometry::snap({100, 100}, twins, "BASE", 1, true), QPointF(100, 90));
}

TEST(CroquisGeometryTest, DistancesRaysAndPolygons) {
  EXPECT_DOUBLE_EQ(distToSegmentLocal({5, 5}, {0, 0}, {10, 0}), 5);
  // The foot of the perpendicular falls before the start here and past the end in the next case,
  // so the nearest end counts: 3 along x and 4 along y from it, hence 5.
  EXPECT_DOUBLE_EQ(distToSegmentLocal({-3, 4}, {0, 0}, {10, 0}), 5);
  EXPECT_DOUBLE_EQ(distToSegmentLocal({13, 4}, {0, 0}, {10, 0}), 5);
  // A segment of no length has no direction to project on; the result must be the distance to its
  // point, not the outcome of a division by zero.
  EXPECT_DOUBLE_EQ(distToSegmentLocal({3, 4}, {0, 0}, {0, 0}), 5);

  const croquis_geometry::Segment wall{{10, -5}, {10, 5}};
  // The result is how far along the ray the wall is met, here 10 for a direction of length 1; a
  // miss gives an empty value.
  EXPECT_EQ(croquis_geometry::rayHit({0, 0}, {1, 0}, wall), 10.0);
  EXPECT_FALSE(croquis_geometry::rayHit({0, 0}, {-1, 0}, wall)) << "behind the origin";
  EXPECT_FALSE(croquis_geometry::rayHit({0, 0}, {0, 1}, wall)) << "parallel";
  EXPECT_FALSE(croquis_geometry::rayHit({0, 6}, {1, 0}, wall)) << "beside the wall";

  const QList<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_DOUBLE_EQ(croquis_geometry::polyArea(square), 100);
  EXPECT_TRUE(croquis_geometry::pointInPolygon({5, 5}, square));
  EXPECT_FALSE(croquis_geometry::pointInPolygon({15, 5}, square));
  EXPECT_FALSE(croquis_geometry::traceRoomPolygon({5, 5}, {}));
}

// Four separate walls around (100..300, 100..300) of the base plan.
void addFourWalls(CroquisEditorHarness& h) {
  // Each wall is its own one-segment path and ends where the next begins, so only the four
  // together close the room and no single path encloses anything.
  for (const char* d : {"M100,100 L300,100", "M300,100 L300,300", "M300,300 L100,300", "M100,300 L100,100"})
    h.add("BASE", "PATH", QStringLiteral(R"({"d":"%1","stroke":"#000000","strokeWidth":3})").arg(d).toUtf8());
}

TEST(CroquisGeometryTest, HatchTracesARoomOfSeparateWallsThenChangesIt) {
  CroquisEditorHarness h;
  addFourWalls(h);
  CroquisEditorModel& m = h.open("BASE");
  m.hatchColor = QColor("#1E4D8C");
  m.hatch({150, 220});
  QList<Annotation> stored = h.stored();
  // Four walls plus the new outline, which comes last.
  ASSERT_EQ(stored.size(), 5);
  const Annotation traced = stored[4];
  EXPECT_EQ(traced.typeElement, "PATH");
  EXPECT_EQ(traced.diagType, "BASE");
  // The outline has no visible line of its own, so the walls keep their look. The test set no
  // hatch type before the tap, so the one below is the model's default.
  EXPECT_EQ(traced.s("stroke"), "transparent");
  EXPECT_EQ(traced.s("hatchType"), "DIAGONAL_RIGHT");
  EXPECT_EQ(traced.s("hatchColor"), "#1E4D8C");
  EXPECT_EQ(traced.s("autoHatch"), "true");
  const QList<QPointF> pts = parsePathD(traced.s("d"));
  EXPECT_LE(pts.size(), 97);
  EXPECT_GE(pts.size(), 4);
  // The painter leaves an outline with ends 1 px apart unhatched, so the last point has to come
  // back to the first.
  EXPECT_LE(QLineF(pts.first(), pts.last()).length(), 1.0) << "closed by its first point";
  for (const QPointF& p : pts) {
    // One coordinate on a wall line is enough. Path text keeps one decimal, an error of up to
    // 0.05, which the tolerance of 0.1 allows for.
    const bool onWall = std::abs(p.x() - 100) < 0.1 || std::abs(p.x() - 300) < 0.1 ||
                        std::abs(p.y() - 100) < 0.1 || std::abs(p.y() - 300) < 0.1;
    EXPECT_TRUE(onWall) << p.x() << "," << p.y();
  }
  // Points on the walls could still skip part of the room, so the area is checked too. 1 % of
  // 40000 is 400: one corner cut by 20 along each wall (200) passes, one cut by 30 (450) does not.
  EXPECT_NEAR(croquis_geometry::polyArea(pts), 200 * 200, 200 * 200 * 0.01);

  m.hatchColor = QColor("#DC2626");
  m.hatchType = "CROSS";
  // Another point of the same room, now inside the outline from the first tap, which has to be
  // found before a new one is traced.
  m.hatch({250, 150});
  stored = h.stored();
  ASSERT_EQ(stored.size(), 5) << "the traced outline changes, no second one";
  EXPECT_EQ(stored[4].s("hatchColor"), "#DC2626");
  EXPECT_EQ(stored[4].s("hatchType"), "CROSS");
  EXPECT_TRUE(h.messages.isEmpty());
}

TEST(CroquisGeometryTest, HatchRefusesAnOpenZone) {
  CroquisEditorHarness h;
  // The last wall stops at (100,200), leaving the left side open from there up to (100,100).
  for (const char* d : {"M100,100 L300,100", "M300,100 L300,300", "M300,300 L100,300", "M100,300 L100,200"})
    h.add("BASE", "PATH", QStringLiteral(R"({"d":"%1"})").arg(d).toUtf8());
  // A closet of 10 × 10 traces but is too small to hatch.
  for (const char* d : {"M500,500 L510,500", "M510,500 L510,510", "M510,510 L500,510", "M500,510 L500,500"})
    h.add("BASE", "PATH", QStringLiteral(R"({"d":"%1"})").arg(d).toUtf8());
  CroquisEditorModel& m = h.open("BASE");
  m.hatch({200, 200});
  m.hatch({505, 505});
  // The eight walls and no outline: the closet, 100 in area, gets the same message as the open
  // room.
  EXPECT_EQ(h.stored().size(), 8);
  const QString refusal = "La zone n'est pas fermée — dessinez une pièce ou fermez le mur continu avant de hachurer.";
  EXPECT_EQ(h.messages, QStringList({refusal, refusal}));
}

TEST(CroquisGeometryTest, HatchInALayerLeavesBaseRoomsAsDrawn) {
  CroquisEditorHarness h;
  const QString room = h.add("BASE", "RECTANGLE", R"({"x":100,"y":100,"w":200,"h":150,"stroke":"#000000"})");
  // A closed triangle on the side where x is greater than y, so the later taps at (550,450) fall
  // inside it.
  const QString outline = h.add("BASE", "PATH", R"({"d":"M400,400 L600,400 L600,600 L400,400"})");
  // This rectangle also holds (150,150) and is newer than the base room, so a search that took in
  // other diagnostics' layers would pick it.
  h.add("GAZ", "RECTANGLE", R"({"x":90,"y":90,"w":250,"h":200})");
  CroquisEditorModel& m = h.open("AMIANTE");
  m.hatch({150, 150});
  QList<Annotation> stored = h.stored();
  ASSERT_EQ(stored.size(), 4);
  EXPECT_EQ(stored[3].diagType, "AMIANTE");
  // The exact text is compared, so the order of the keys and the form of the numbers (100.0 but 0)
  // count as well. Hatch type and colour are the model's defaults here.
  EXPECT_EQ(QString::fromStdString(stored[3].data.dump()),
            R"({"x":100.0,"y":100.0,"w":200.0,"h":150.0,"strokeColor":"transparent","stroke":"transparent",)"
            R"("strokeWidth":0,"hatchType":"DIAGONAL_RIGHT","hatchColor":"#EF4444","fill":"none"})");
  const auto refRow = h.db.db().selectOne("SELECT element_reference_id FROM croquis_annotations WHERE id = ?",
                                          {stored[3].id});
  EXPECT_EQ(refRow->value("element_reference_id").toString(), room);
  EXPECT_FALSE(stored[0].has("hatchType")) << "the base room is untouched";

  m.hatchType = "CROSS";
  // The same tap now lies in both the base room and the layer's copy of it; the copy must win, or
  // each tap would add another.
  m.hatch({150, 150});
  stored = h.stored();
  ASSERT_EQ(stored.size(), 4) << "the layer's own rectangle changes";
  EXPECT_EQ(stored[3].s("hatchType"), "CROSS");

  // A closed base outline gets a hatched copy in the layer, referring to it.
  m.hatch({550, 450});
  stored = h.stored();
  ASSERT_EQ(stored.size(), 5);
  EXPECT_EQ(stored[4].diagType, "AMIANTE");
  EXPECT_EQ(stored[4].s("d"), "M400,400 L600,400 L600,600 L400,400");
  EXPECT_EQ(stored[4].s("stroke"), "transparent");
  EXPECT_EQ(h.db.db()
                .selectOne("SELECT element_reference_id FROM croquis_annotations WHERE id = ?", {stored[4].id})
                ->value("element_reference_id")
                .toString(),
            outline);
  EXPECT_FALSE(stored[1].has("hatchType")) << "the base outline is untouched";
  m.hatch({550, 450});
  EXPECT_EQ(h.stored().size(), 5) << "the copy is found first next time";
}

TEST(CroquisGeometryTest, EraserRefusesBaseElementsFromALayer) {
  CroquisEditorHarness h;
  h.add("PLOMB", "MARKER", R"({"cx":200,"cy":110,"r":8})");
  // Newer than the marker and just as near to the first tap: y 105 is 5 from this line and 5 from
  // the marker's centre at y 110.
  const QString wall = h.add("BASE", "PATH", R"({"d":"M100,100 L300,100"})");
  const QString plombText = h.add("PLOMB", "TEXT", R"({"x":600,"y":600,"text":"Salon"})");
  h.add("BASE", "RECTANGLE", R"({"x":500,"y":500,"w":200,"h":200})");
  h.add("PLOMB", "SYMBOL", R"({"x":600,"y":700,"label":"WC"})");
  CroquisEditorModel& m = h.open("PLOMB");
  m.setTool(EditorMode::erase);
  m.tapUp({200, 105});  // the newest hit is the base wall, over an older marker
  // The refusal ends the tap: it does not go on to the older marker, although that one belongs to
  // the open layer.
  EXPECT_EQ(h.stored().size(), 5);
  EXPECT_EQ(h.messages,
            QStringList{"Action impossible — les éléments du plan de base ne peuvent pas être effacés depuis ce calque."});
  m.tapUp({600, 600});  // the text, inside the base room far from its edges
  EXPECT_EQ(h.stored().size(), 4);
  for (const Annotation& a : h.stored()) EXPECT_NE(a.id, plombText);

  CroquisEditorModel& base = h.open("BASE");
  base.setTool(EditorMode::erase);
  // 29 from the wall is still a hit. The marker's centre is nearer, 19 away, but older, and the
  // final count of 3 shows that it stays.
  base.tapUp({200, 129});
  QStringList ids;
  for (const Annotation& a : h.stored()) ids << a.id;
  EXPECT_FALSE(ids.contains(wall)) << "the base plan erases its own walls";
  // 50 from the nearest edges, the right and the bottom one at 700.
  base.tapUp({650, 650});  // deep inside a room: nothing
  EXPECT_EQ(h.stored().size(), 3);
}

TEST(CroquisGeometryTest, ResizeDoublesThenHalvesEverything) {
  CroquisEditorHarness h;
  h.add("BASE", "PATH", R"({"d":"M100,100 L300,100 L300,300","strokeWidth":3})");
  h.add("BASE", "RECTANGLE", R"({"x":120,"y":140,"w":100,"h":60,"strokeWidth":2})");
  h.add("BASE", "DOOR", R"({"x1":150,"y1":100,"x2":190,"y2":100,"strokeWidth":5})");
  h.add("AMIANTE", "MARKER", R"({"cx":250,"cy":250,"r":8})");
  h.add("BASE", "TEXT", R"({"x":200,"y":200,"text":"Séjour","fontSize":14})");
  h.add("GAZ", "SYMBOL", R"({"x":280,"y":120,"label":"Chaudière"})");
  const QList<Annotation> before = h.stored();
  CroquisEditorModel& m = h.open("BASE");
  // Every layer is scaled, not just the open one: doubled[3] is on AMIANTE and doubled[5] on GAZ.
  m.rescaleAnnotations(2.0);
  const QList<Annotation> doubled = h.stored();
  EXPECT_DOUBLE_EQ(doubled[0].d("strokeWidth"), 6);
  EXPECT_DOUBLE_EQ(doubled[1].d("w"), 200);
  EXPECT_DOUBLE_EQ(doubled[3].d("r"), 16);
  EXPECT_DOUBLE_EQ(doubled[4].d("fontSize"), 28);
  // The symbol was stored without scaleX, which counts as 1 before doubling.
  EXPECT_DOUBLE_EQ(doubled[5].d("scaleX"), 2);
  m.rescaleAnnotations(0.5);
  const QList<Annotation> back = h.stored();
  ASSERT_EQ(back.size(), before.size());
  for (int i = 0; i < back.size(); ++i) {
    // A key that an element lacks reads as 0 on both sides, so one list serves all the types.
    for (const char* key : {"x", "y", "w", "h", "x1", "y1", "x2", "y2", "cx", "cy", "r", "strokeWidth", "fontSize"})
      EXPECT_NEAR(back[i].d(key), before[i].d(key), 1e-9) << back[i].typeElement.toStdString() << " " << key;
    EXPECT_DOUBLE_EQ(back[i].d("scaleX", 1), 1);
  }
  // Path text is rounded to one decimal, which these whole coordinates survive unchanged. The
  // model's own copy must agree with the rows.
  EXPECT_EQ(back[0].s("d"), "M100,100 L300,100 L300,300");
  EXPECT_EQ(m.elements()[0].s("d"), "M100,100 L300,100 L300,300");

  // None of these may touch the sketch. NaN needs care because an ordered comparison with it is
  // false, so a test for factor <= 0 alone would let it through.
  for (double ignored : {1.0, 0.0, -2.0, std::nan("")}) m.rescaleAnnotations(ignored);
  EXPECT_EQ(h.stored()[1].d("x"), 120);
}

TEST(CroquisGeometryTest, ResizeIsAllOrNothing) {
  CroquisEditorHarness h;
  h.add("BASE", "MARKER", R"({"cx":100,"cy":100,"r":8})");
  const QString last = h.add("BASE", "MARKER", R"({"cx":300,"cy":100,"r":8})");
  CroquisEditorModel& m = h.open("BASE");
  // The failure is put on the second marker, so that the first one's update has something to lose
  // when the error comes.
  h.failWrites("UPDATE", last);
  m.rescaleAnnotations(2.0);
  EXPECT_EQ(h.stored()[0].d("cx"), 100) << "the first marker's change is rolled back";
  // The model in memory must keep the old positions as well; doubling would have given 200 and
  // 600.
  EXPECT_EQ(m.elements()[0].d("cx"), 100);
  EXPECT_EQ(m.elements()[1].d("cx"), 300);
  ASSERT_EQ(h.messages.size(), 1);
  EXPECT_TRUE(h.messages[0].startsWith("Enregistrement impossible : "));

  // With no elements there is nothing to write and nothing to report.
  CroquisEditorHarness empty;
  empty.open("BASE").rescaleAnnotations(2.0);
  EXPECT_TRUE(empty.messages.isEmpty());
}

}  // namespace
