/*
 * Drives the tap model through its three phases without a window: corners are tapped on a sketch,
 * the walls are measured in order, then the diagonals that split the outline into triangles. One
 * helper brings a model to its first wall and another types and submits a length, so a test starts
 * at the phase it checks. Submitting the last length answers Finalize, and a separate rebuild call
 * then turns the lengths into a room. The order matters: lengths are entered after the outline is
 * closed, and rebuild comes after the last one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "features/metre_laser/metre_laser_tap_model.h"

namespace {

using Phase = MetreLaserTapModel::Phase;
using Submit = MetreLaserTapModel::Submit;

// A model with these sketch corners, closed and ready for the first wall.
MetreLaserTapModel closedOn(const QList<QPointF>& corners) {
  // Corners must lie far enough from the first one at 50 px per metre, or a tap from the fourth on
  // would close the outline early. closeAndMeasure returns a message when it refuses, so an empty
  // result means the walls can be measured.
  MetreLaserTapModel m;
  for (const QPointF& p : corners) m.tap(p, 50);
  EXPECT_FALSE(m.closeAndMeasure().has_value());
  return m;
}

// Sets the text whole instead of pressing keys, so texts the keypad could not produce, such as
// "abc", reach submit too.
Submit enter(MetreLaserTapModel& m, const QString& text) {
  m.setInput(text);
  return m.submit();
}

const QList<QPointF> kTriangle{{0, 0}, {3, 0}, {0, 4}};
const QList<QPointF> kQuad{{0, 0}, {4, 0}, {4, 3}, {0, 3}};

TEST(MetreLaserTapModelTest, EachOutlineAsksItsWallsThenItsDiagonals) {
  // An outline of n corners asks n walls and n - 3 diagonals: 5 corners give 5 + 2 = 7 lengths.
  const struct {
    QList<QPointF> corners;
    int walls;
    int diagonals;
  } cases[] = {{kTriangle, 3, 0}, {kQuad, 4, 1}, {{{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}}, 5, 2}};
  for (const auto& c : cases) {
    MetreLaserTapModel m = closedOn(c.corners);
    ASSERT_EQ(m.diagonals().size(), c.diagonals);
    QStringList asked;
    Submit last = Submit::Next;
    for (int step = 0; step < c.walls + c.diagonals; ++step) {
      ASSERT_EQ(last, Submit::Next);
      EXPECT_EQ(m.phase(), step < c.walls ? Phase::MeasuringWalls : Phase::MeasuringDiagonals);
      EXPECT_EQ(m.index(), step < c.walls ? step : step - c.walls);
      const auto [a, b] = m.currentSegment();
      asked << triangulation::segKey(a, b);
      // The same length everywhere is enough here: submit does not check that the lengths fit
      // together, rebuild does.
      last = enter(m, "2");
    }
    EXPECT_EQ(last, Submit::Finalize) << c.walls;
    EXPECT_EQ(m.lengths().size(), c.walls + c.diagonals);
    // Keys put the smaller corner first, so the closing wall from corner 3 to corner 0 is "0-3".
    // The diagonal "1-3" comes after the walls.
    if (c.walls == 4) EXPECT_EQ(asked, (QStringList{"0-1", "1-2", "2-3", "0-3", "1-3"}));
  }
}

TEST(MetreLaserTapModelTest, StepsBackThroughThePhases) {
  MetreLaserTapModel m = closedOn(kQuad);
  for (const char* v : {"4", "3", "4", "3"}) enter(m, v);
  ASSERT_EQ(m.phase(), Phase::MeasuringDiagonals);
  // A half-typed diagonal is dropped by stepping back, while the wall length already stored stays
  // until a new one replaces it.
  m.setInput("1.2");
  m.back();
  EXPECT_EQ(m.phase(), Phase::MeasuringWalls);
  EXPECT_EQ(m.index(), 3);
  EXPECT_TRUE(m.input().isEmpty());
  EXPECT_EQ(m.lengths().value("0-3"), 3.0);
  EXPECT_EQ(enter(m, "3.5"), Submit::Next);
  EXPECT_EQ(m.lengths().value("0-3"), 3.5);
  EXPECT_EQ(m.phase(), Phase::MeasuringDiagonals);

  // From the diagonal, two steps back reach wall 3 then wall 2; three more pass walls 1 and 0 and
  // return to the corners, which are kept.
  m.back();
  m.back();
  EXPECT_EQ(m.index(), 2);
  m.back();
  m.back();
  m.back();
  EXPECT_EQ(m.phase(), Phase::PlacingCorners);
  EXPECT_EQ(m.corners().size(), 4);
}

TEST(MetreLaserTapModelTest, RefusesTooShortOrUnreadableLengths) {
  MetreLaserTapModel m = closedOn(kQuad);
  // A refusal leaves the step and the typed text as they were, so the user can correct it. The
  // limit falls between 0.01, refused, and 0.02, accepted.
  for (const char* bad : {"0.01", "0", "abc", "-3", "."}) {
    EXPECT_EQ(enter(m, bad), Submit::Refused) << bad;
    EXPECT_EQ(m.index(), 0);
    EXPECT_EQ(m.input(), QString(bad));
  }
  EXPECT_TRUE(m.lengths().isEmpty());
  EXPECT_EQ(enter(m, "0.02"), Submit::Next);
  EXPECT_EQ(enter(m, "3,42"), Submit::Next);
  EXPECT_EQ(m.lengths().value("1-2"), 3.42);
  EXPECT_EQ(MetreLaserTapModel::invalidMeasure().title, QString("Mesure invalide"));
}

TEST(MetreLaserTapModelTest, KeypadRules) {
  MetreLaserTapModel m;
  m.pressKey(".");
  EXPECT_EQ(m.input(), QString("0."));
  m.pressKey(".");
  EXPECT_EQ(m.input(), QString("0."));
  // The text holds at most 7 characters, the point included: "0." takes five more digits and the 6
  // is dropped.
  for (const char* k : {"1", "2", "3", "4", "5", "6"}) m.pressKey(k);
  EXPECT_EQ(m.input(), QString("0.12345"));
  m.pressKey("7");
  EXPECT_EQ(m.input(), QString("0.12345"));
  m.pressKey(QStringLiteral("⌫"));
  m.pressKey(QStringLiteral("⌫"));
  EXPECT_EQ(m.input(), QString("0.123"));
  // Five characters remain, so the last three erasures act on an empty text and change nothing.
  for (int i = 0; i < 8; ++i) m.pressKey(QStringLiteral("⌫"));
  EXPECT_EQ(m.input(), QString());
  for (const char* k : {"1", "2", "3", "4", "5", "6", "7", "8"}) m.pressKey(k);
  EXPECT_EQ(m.input(), QString("1234567"));
}

TEST(MetreLaserTapModelTest, SimulatedLaserReadingsStayBetweenOneCentimetreAndNineMetres) {
  MetreLaserTapModel m;
  const struct {
    double u;
    const char* text;
  } cases[] = {{0, "0.01"}, {0.5, "4.51"}, {0.9999999, "9.01"}, {0.00055, "0.01"}, {0.00056, "0.02"}};
  // The cases fit 0.01 + 9u rounded to centimetres: 0.00055 gives 0.01495, shown as 0.01, and
  // 0.00056 gives 0.01504, shown as 0.02.
  for (const auto& c : cases) {
    m.putLaserReading(c.u);
    EXPECT_EQ(m.input(), QString(c.text)) << c.u;
  }
}

TEST(MetreLaserTapModelTest, TapsCloseNearTheFirstCornerOnly) {
  const double scale = 50;  // 34 px = 0.68 m, 36 px = 0.72 m
  MetreLaserTapModel m;
  m.tap({0, 0}, scale);
  m.tap({0.68, 0}, scale);
  EXPECT_EQ(m.corners().size(), 2);  // with two corners a tap never closes
  m.tap({4, 0}, scale);
  m.tap({4, 3}, scale);
  EXPECT_EQ(m.corners().size(), 4);
  // A copy, so that the far tap and the near tap both start from the same four corners.
  MetreLaserTapModel far = m;
  far.tap({0, 0.72}, scale);
  EXPECT_EQ(far.corners().size(), 5);
  EXPECT_EQ(far.phase(), Phase::PlacingCorners);
  // The closing tap adds no corner of its own: four remain and the walls begin.
  m.tap({0, 0.68}, scale);
  EXPECT_EQ(m.corners().size(), 4);
  EXPECT_EQ(m.phase(), Phase::MeasuringWalls);
  // At another zoom the same 35 pixels are another distance.
  MetreLaserTapModel zoomed;
  for (const QPointF& p : kQuad) zoomed.tap(p, 200);
  // 0.18 m at 200 px per metre is 36 px, just too far to close; at 50 it would be 9 px.
  zoomed.tap({0.18, 0}, 200);
  EXPECT_EQ(zoomed.corners().size(), 5);
}

TEST(MetreLaserTapModelTest, ClosingNeedsASimpleOutlineOfThreeCorners) {
  MetreLaserTapModel m;
  m.tap({0, 0}, 50);
  m.tap({1, 0}, 50);
  const auto few = m.closeAndMeasure();
  ASSERT_TRUE(few.has_value());
  EXPECT_EQ(few->title, QString("Pas assez de coins"));
  // Four corners in a line leave no ear to cut.
  m.tap({2, 0}, 50);
  m.tap({3, 0}, 50);
  const auto flat = m.closeAndMeasure();
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(flat->title, QString("Polygone invalide"));
  EXPECT_EQ(m.phase(), Phase::PlacingCorners);
  // A refused closing keeps the corners, so undoing two leaves (0, 0) and (1, 0), and a third one
  // off their line makes a triangle.
  m.undoCorner();
  m.undoCorner();
  m.tap({1, 1}, 50);
  EXPECT_FALSE(m.closeAndMeasure().has_value());
  EXPECT_EQ(m.phase(), Phase::MeasuringWalls);
}

TEST(MetreLaserTapModelTest, RebuildsTheMeasuredRoomInItsOwnFrame) {
  // Sketched crooked; the measures make it 4 × 3.
  MetreLaserTapModel m = closedOn({{-2, -1}, {1.5, -1.2}, {1.8, 2}, {-2.2, 1.7}});
  // The last length is the diagonal of a 4 × 3 rectangle, √(16 + 9) = 5.
  for (const char* v : {"4", "3", "4", "3", "5"}) enter(m, v);
  const auto room = m.rebuild();
  ASSERT_TRUE(room.has_value());
  ASSERT_EQ(room->vertices.size(), 4);
  double minX = 1e9, minZ = 1e9;
  for (const QPointF& p : room->vertices) {
    minX = std::min(minX, p.x());
    minZ = std::min(minZ, p.y());
  }
  // Exact equality holds because the room is shifted by its own smallest coordinates; the area and
  // perimeter go through computed corners and get a tolerance.
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(minZ, 0);
  EXPECT_NEAR(room->surface, 12, 1e-9);
  EXPECT_NEAR(room->perimetre, 14, 1e-9);

  // Lengths that cannot close a triangle: nothing, then corrected from the first wall.
  MetreLaserTapModel bad = closedOn(kQuad);
  // Two walls of 1 cannot span a diagonal of 5, since 1 + 1 < 5. Each length is valid alone, so
  // the failure shows at rebuild.
  for (const char* v : {"1", "1", "1", "1", "5"}) enter(bad, v);
  EXPECT_FALSE(bad.rebuild().has_value());
  bad.correct();
  EXPECT_EQ(bad.phase(), Phase::MeasuringWalls);
  EXPECT_EQ(bad.index(), 0);
  // Correcting returns to the first wall with the five lengths kept, whereas clearing the room
  // also drops its corners.
  EXPECT_EQ(bad.lengths().size(), 5);
  bad.clearRoom();
  EXPECT_EQ(bad.phase(), Phase::PlacingCorners);
  EXPECT_TRUE(bad.corners().isEmpty());
}

TEST(MetreLaserTapModelTest, TextsAndCeilingHeights) {
  MetreLaserTapModel m;
  EXPECT_EQ(m.status(2), QString("2 pièce(s) verrouillée(s) — Tape pour poser le 1er coin de la pièce 3."));
  m.tap({0, 0}, 50);
  EXPECT_EQ(m.hint(0), QString("1 coin(s) posé(s). Continue."));
  m.tap({4, 0}, 50);
  m.tap({4, 3}, 50);
  EXPECT_EQ(m.hint(0),
            QString("3 coins. Tape \"Fermer + Mesurer\" ou tape sur le coin 1 (vert) pour fermer."));
  m.tap({0, 3}, 50);
  m.closeAndMeasure();
  EXPECT_EQ(m.hint(0), QString("Mur 1 / 4. Vert sur le croquis."));
  for (const char* v : {"4", "3", "4", "3"}) enter(m, v);
  EXPECT_EQ(m.hint(0), QString("Diagonale 1 / 1. Orange sur le croquis."));
  // The index counts from zero, so 2 names the third room.
  EXPECT_EQ(MetreLaserTapModel::roomName(2), QString("Pièce 3"));

  const struct {
    const char* text;
    double height;
  } heights[] = {{"7", 5.0}, {"1", 1.5}, {"", 2.5}, {"haut", 2.5}, {"2,7", 2.7}, {"2.50", 2.5}};
  // Heights outside 1.5 to 5 are brought to the nearest bound, so 7 gives 5; an empty or
  // unreadable text gives 2.5.
  for (const auto& h : heights) EXPECT_EQ(MetreLaserTapModel::ceilingHeight(h.text), h.height) << h.text;
}

}  // namespace
