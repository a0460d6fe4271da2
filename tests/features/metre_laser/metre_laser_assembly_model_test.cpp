/*
 * Drives AssemblyEditorModel without a widget, through the calls a canvas makes: rooms are set,
 * laid out, then moved by gestures given in screen points. The helpers state positions in world
 * metres and convert them with toScreen, and read results back as boxes of the transformed
 * outlines. The tests cover the default row, snapping, turning, locking, undo, the magnet between
 * two walls, and the saved form of the placements and the view. Most start from TwoRooms, whose
 * positions (A at 0 to 4, B at 5 to 8) are behind the numbers used.
 */
#include <gtest/gtest.h>

#include <QLineF>

#include <cmath>

#include "features/metre_laser/metre_laser_assembly_model.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/json.h"

namespace {

QVariantMap pieceRow(const QString& id, const MetreVertices& vertices, int closed = 1, double surface = 0) {
  return {{"id", id},
          {"nom", "Pièce " + id},
          {"closed", closed},
          {"surface_sol", surface},
          {"vertices_json", MetreRepository::encodeVertices(vertices)}};
}

// Corners run from the top left to the right, down and back, so wall 1, from corner 1 to corner 2,
// is the right side. The magnet test relies on that order.
MetreVertices rect(double x, double z, double w, double h) { return {{x, z}, {x + w, z}, {x + w, z + h}, {x, z + h}}; }

// The room must be known and already placed, as neither pointer is checked. The outline is turned
// and mirrored about the room's own centroid, as given to transformPolygon.
MetreVertices worldOf(const AssemblyEditorModel& m, const QString& id) {
  const AssemblyRoom* room = m.room(id);
  return transformPolygon(room->vertices, *m.placement(id), room->centroid());
}

QRectF boxOf(const MetreVertices& points) { return QPolygonF(points).boundingRect(); }

// Two rooms laid out by default: A over [0, 4] × [0, 3], B over [5, 8] × [0, 2].
struct TwoRooms {
  TwoRooms() {
    m.setRooms({pieceRow("A", rect(0, 0, 4, 3), 1, 12), pieceRow("B", rect(0, 0, 3, 2), 1, 6)});
    m.layoutUnplaced();
    m.setCanvasSize(QSizeF(800, 600));
  }
  // One drag of the mouse, world points in, as the canvas feeds them.
  void drag(QPointF from, QPointF to, bool release = true) {
    m.gestureStart(m.toScreen(from));
    m.gestureUpdate(m.toScreen(to));
    // Without the release the gesture stays open, which lets a test read the snap preview before
    // the drop settles the room.
    if (release) m.gestureEnd();
  }
  AssemblyEditorModel m;
};

TEST(AssemblyEditorModelTest, KeepsClosedOutlinesAndLaysNewRoomsOutInARow) {
  AssemblyEditorModel m;
  // "open" is not closed and "flat" has two corners, so both are dropped. Colours follow the rank
  // among the rooms kept: C, fifth in the rows, gets the third colour.
  m.setRooms({pieceRow("A", rect(2, 5, 4, 3)), pieceRow("open", rect(0, 0, 1, 1), 0),
              pieceRow("flat", {{0, 0}, {1, 0}}), pieceRow("B", rect(0, 0, 3, 2)), pieceRow("C", rect(0, 0, 1, 1))});
  ASSERT_EQ(m.rooms().size(), 3);
  EXPECT_EQ(m.rooms()[1].id, QString("B"));
  EXPECT_EQ(m.rooms()[2].colour, AssemblyEditorModel::palette()[2]);
  m.layoutUnplaced();
  // A is brought from (2, 5) to the origin, and each next room starts 1 m after the last: 4 + 1 =
  // 5 for B, then 5 + 3 + 1 = 9 for C. This automatic layout is no change to save.
  EXPECT_EQ(boxOf(worldOf(m, "A")), QRectF(0, 0, 4, 3));
  EXPECT_EQ(boxOf(worldOf(m, "B")), QRectF(5, 0, 3, 2));
  EXPECT_EQ(boxOf(worldOf(m, "C")), QRectF(9, 0, 1, 1));
  EXPECT_FALSE(m.dirty());

  // Rooms already placed stay; a new one lines up 1 m right of the plan.
  AssemblyEditorModel placed;
  placed.setRooms({pieceRow("A", rect(0, 0, 4, 3)), pieceRow("B", rect(0, 0, 3, 2))});
  // A's centre (2, 1.5) moves to (12, -0.5), and the quarter turn makes it 3 wide, from 10.5 to
  // 13.5. B should thus start at 14.5, with its top at 0 whatever A's height.
  placed.readAssembly({{"placements_json", R"([{"pieceId":"A","translateX":10,"translateZ":-2,"rotation":90},
                                              {"pieceId":"gone","translateX":1}])"}});
  placed.layoutUnplaced();
  const QRectF a = boxOf(worldOf(placed, "A"));
  EXPECT_NEAR(boxOf(worldOf(placed, "B")).left(), a.right() + 1, 1e-9);
  EXPECT_EQ(boxOf(worldOf(placed, "B")).top(), 0);
  // The placement of a room deleted since is kept for the next save.
  EXPECT_TRUE(placed.placementsJson().contains("\"gone\""));
}

TEST(AssemblyEditorModelTest, CornersSnapOnReleaseWithinFifteenCentimetres) {
  for (const auto& c : {std::pair{0.1, true}, std::pair{0.2, false}}) {
    TwoRooms t;
    // B's top left corner (5, 0) is brought to c.first metres right of A's corner (4, 0).
    const QPointF grab(6.5, 1), to = grab + QPointF(4 + c.first - 5, 0);
    t.drag(grab, to, false);
    EXPECT_EQ(t.m.selected(), QString("B"));
    // The preview reaches farther than the snap: at 0.2 m the target is already shown, but the
    // release leaves the corner at 4.2.
    ASSERT_TRUE(t.m.snapPreview()) << c.first;
    EXPECT_EQ(t.m.snapPreview()->targetVertex, QPointF(4, 0));
    t.m.gestureEnd();
    EXPECT_FALSE(t.m.snapPreview());
    const QPointF corner = boxOf(worldOf(t.m, "B")).topLeft();
    if (c.second) {
      EXPECT_NEAR(corner.x(), 4, 1e-12);
      EXPECT_NEAR(corner.y(), 0, 1e-12);
    } else {
      EXPECT_NEAR(corner.x(), 4.2, 1e-9);
    }
    EXPECT_TRUE(t.m.dirty());
    // The whole drag, snap included, makes one step to undo.
    EXPECT_EQ(t.m.undoDepth(), 1);
  }
  // Farther than 0.45 m: no preview.
  TwoRooms far;
  // The corner goes from 5 to 4.5, which is 0.5 m from A's.
  far.drag({6.5, 1}, {6.0, 1}, false);
  EXPECT_FALSE(far.m.snapPreview());
  // A press beside every room pans the view instead: the touched point stays under the pointer.
  TwoRooms pan;
  const QPointF press = pan.m.toScreen({20, 20});
  pan.m.gestureStart(press);
  pan.m.gestureUpdate(press + QPointF(100, -50));
  EXPECT_TRUE(pan.m.selected().isEmpty());
  // At zoom 1 a metre is 50 pixels, and the offset moves against the pointer: (100, -50) pixels
  // give (-2, 1) metres.
  EXPECT_EQ(pan.m.offset(), QPointF(-2, 1));
  EXPECT_FALSE(pan.m.dirty());
}

TEST(AssemblyEditorModelTest, TurnsSettleNearMultiplesOfFortyFiveDegrees) {
  // 47 is 2 degrees from 45 and -42 is 3 from -45, so both settle; 51 is 6 away and stays.
  // Negative turns keep their sign and are not brought to 315.
  for (const auto& c : {std::pair{47.0, 45.0}, std::pair{51.0, 51.0}, std::pair{-42.0, -45.0}}) {
    TwoRooms t;
    t.drag({6.5, 1}, {6.5, 1});  // selects B, no move
    t.m.setMode(AssemblyEditorModel::Mode::Rotate);
    const QPointF pivot(6.5, 1);  // B's centre
    const double a = c.first * M_PI / 180;
    // The press is at x = 8.5, outside B, which ends at 8. In this mode the selected room turns
    // all the same, by the angle swept around its centre.
    t.m.gestureStart(t.m.toScreen(pivot + QPointF(2, 0)));
    t.m.gestureUpdate(t.m.toScreen(pivot + QPointF(2 * std::cos(a), 2 * std::sin(a))));
    t.m.gestureEnd();
    EXPECT_NEAR(t.m.placement("B")->rotation, c.second, 1e-9) << c.first;
  }
  TwoRooms q;
  q.m.readAssembly({{"placements_json", R"([{"pieceId":"B","translateX":5,"rotation":300}])"}});
  q.drag({6.5, 1}, {6.5, 1});
  q.m.quarterTurn();
  // 300 + 90 = 390, brought back under a full turn.
  EXPECT_DOUBLE_EQ(q.m.placement("B")->rotation, 30);
  q.m.mirror();
  EXPECT_EQ(q.m.placement("B")->scaleX, -1);
  q.m.mirror();
  EXPECT_EQ(q.m.placement("B")->scaleX, 1);
}

TEST(AssemblyEditorModelTest, ALockedRoomStaysPutUntilUnlocked) {
  TwoRooms t;
  t.drag({6.5, 1}, {6.5, 1});
  const int depth = t.m.undoDepth();
  t.m.toggleLock();
  EXPECT_TRUE(t.m.placement("B")->locked);
  EXPECT_EQ(t.m.undoDepth(), depth);
  // A copy, not the pointer, so that the later comparison is with the state before the attempts.
  const RoomPlacement before = *t.m.placement("B");

  t.m.quarterTurn();
  t.m.mirror();
  t.m.setMode(AssemblyEditorModel::Mode::Rotate);
  t.drag({8, 1}, {6.5, 3});
  t.m.setMode(AssemblyEditorModel::Mode::Drag);
  t.drag({6.5, 1}, {7.5, 2});
  t.m.setMode(AssemblyEditorModel::Mode::Magnet);
  // B's left wall is at x = 5, so this tap would pick it if the room were free.
  t.drag({5.02, 1}, {5.02, 1});
  EXPECT_FALSE(t.m.firstPick());
  EXPECT_EQ(*t.m.placement("B"), before);
  EXPECT_EQ(t.m.undoDepth(), depth);

  // A press on it still chooses it, so that the lock tool can free it.
  t.m.setMode(AssemblyEditorModel::Mode::Drag);
  // A is chosen first, otherwise the selection of B checked next would merely be left over from
  // before.
  t.drag({0.5, 0.5}, {0.5, 0.5});
  t.drag({6.5, 1}, {6.5, 1});
  EXPECT_EQ(t.m.selected(), QString("B"));
  t.m.toggleLock();
  t.drag({6.5, 1}, {7.5, 1});
  EXPECT_NEAR(boxOf(worldOf(t.m, "B")).left(), 6, 1e-9);
}

TEST(AssemblyEditorModelTest, UndoKeepsThirtySnapshots) {
  TwoRooms t;
  // Undoing with an empty history must neither fail nor mark the plan as changed. Choosing a room,
  // just below, adds no step either.
  t.m.undo();  // nothing to undo
  EXPECT_EQ(t.m.undoDepth(), 0);
  EXPECT_FALSE(t.m.dirty());
  t.drag({6.5, 1}, {6.5, 1});
  t.m.undo();
  for (int i = 0; i < 31; ++i) t.m.quarterTurn();
  EXPECT_EQ(t.m.undoDepth(), 30);
  for (int i = 0; i < 30; ++i) t.m.undo();
  EXPECT_EQ(t.m.undoDepth(), 0);
  // The snapshot taken before the first turn is gone: the oldest left is after it.
  EXPECT_DOUBLE_EQ(t.m.placement("B")->rotation, 90);
  EXPECT_TRUE(t.m.dirty());
}

TEST(AssemblyEditorModelTest, TheMagnetGluesTwoWallsAndHoldsThemTogether) {
  TwoRooms t;
  t.m.setMode(AssemblyEditorModel::Mode::Magnet);
  EXPECT_EQ(t.m.hint(), QString("Tapez un mur de la 1ère pièce"));
  // The tap lies 5 cm inside the wall at x = 4; a wall need not be hit exactly.
  t.drag({3.95, 1.5}, {3.95, 1.5});  // A's right wall
  ASSERT_TRUE(t.m.firstPick());
  EXPECT_EQ(t.m.firstPick()->wall, 1);
  EXPECT_EQ(t.m.hint(), QString("Tapez un mur de la 2ème pièce"));
  t.drag({3, 1.5}, {3, 1.5});  // the same room again: nothing
  EXPECT_EQ(t.m.firstPick()->room, QString("A"));
  t.drag({5.05, 1}, {5.05, 1});  // B's left wall
  EXPECT_EQ(t.m.mode(), AssemblyEditorModel::Mode::Drag);
  ASSERT_TRUE(t.m.constraint());
  EXPECT_EQ(t.m.undoDepth(), 1);
  EXPECT_EQ(t.m.hint(), QString("Glissez la pièce · Murs collés 🧲"));
  // B is moved so that its left wall lies on A's right one with the middles together: A's wall
  // runs from 0 to 3, hence the centre at 1.5.
  const QRectF glued = boxOf(worldOf(t.m, "B"));
  EXPECT_NEAR(glued.left(), 4, 1e-9);
  EXPECT_NEAR(glued.center().y(), 1.5, 1e-9);

  // Dragged away, B slides along A's wall line and shows no snap.
  t.drag({5, 1.5}, {6, 2.2}, false);
  EXPECT_FALSE(t.m.snapPreview());
  t.m.gestureEnd();
  const QRectF slid = boxOf(worldOf(t.m, "B"));
  EXPECT_NEAR(slid.left(), 4, 1e-9);
  EXPECT_NEAR(slid.center().y(), 2.2, 1e-9);
}

TEST(AssemblyEditorModelTest, ViewSavesAndReadsBackWithItsZoomBounded) {
  TwoRooms t;
  t.m.zoomAt(QPointF(400, 300), 100);
  EXPECT_EQ(t.m.zoom(), 5.0);
  t.m.zoomAt(QPointF(0, 0), 1e-3);
  EXPECT_EQ(t.m.zoom(), 0.2);
  t.m.recentre();
  EXPECT_EQ(t.m.zoom(), 1.0);
  EXPECT_EQ(t.m.offset(), QPointF());
  // A pinch that would multiply the zoom by 30 is held to the same bound as zoomAt.
  t.m.gestureStart(QPointF(100, 100), 2);
  t.m.gestureUpdate(QPointF(100, 100), 2, 30);
  EXPECT_EQ(t.m.zoom(), 5.0);

  AssemblyEditorModel read;
  // Placements that do not parse must not keep the view from being read. The absent offsetZ counts
  // as 0, and the scale is raised to the lower bound, which is also what gets written back.
  read.readAssembly({{"placements_json", "pas du json"}, {"viewport_json", R"({"offsetX":2.5,"scale":0.01})"}});
  EXPECT_EQ(read.offset(), QPointF(2.5, 0));
  EXPECT_EQ(read.zoom(), 0.2);
  EXPECT_EQ(Json::parse(read.viewportJson().toStdString()), Json::parse(R"({"offsetX":2.5,"offsetZ":0.0,"scale":0.2})"));
  // An unreadable element keeps the placements read before it.
  AssemblyEditorModel partial;
  partial.readAssembly({{"placements_json", R"([{"pieceId":"A","translateX":3},{"pieceId":"B","rotation":"x"}])"},
                        {"viewport_json", R"({"scale":2})"}});
  EXPECT_EQ(partial.placement("A")->translateX, 3);
  // B's id is readable but its rotation is text, so the element is dropped whole and not kept with
  // a default.
  EXPECT_FALSE(partial.placement("B"));
  EXPECT_EQ(partial.zoom(), 2.0);
}

}  // namespace
