/*
 * Checks how measured rooms are encoded, compared and stored. The plain tests need no database:
 * they decode outlines from JSON, reduce them to their wall corners and count the walls that rooms
 * share, comparing that count with an exhaustive one on generated storeys. The fixture's tests
 * work on a database of their own, where they write through the repository, or by direct SQL for
 * states the repository refuses or does not produce, then read the rows back. An outline that
 * cannot be drawn gives the same reason whether it is decoded, inserted or read in bulk.
 */
#include <gtest/gtest.h>

#include <QLineF>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "data/db/drift_db.h"
#include "features/metre_laser/metre_repository.h"
#include "support/main_db_fixture.h"

namespace {

// The order of the members matters: the database file must exist before `drift` opens it, and
// `repo` works through `drift`. They are destroyed in reverse, so the connection closes before the
// file's fixture goes.
class MetreRepositoryTest : public ::testing::Test {
 protected:
  MainDbFixture main;
  DriftDb drift{main.path()};
  MetreRepository repo{drift};

  int count(const QString& sql, const QVariantList& params = {}) {
    return drift.db().scalar(sql, params).toInt();
  }
  // Inserts a door by SQL, on wall 0 of room `a`. `b` is the room on the other side, or a null
  // QVariant for a door that leads to no room. The static counter keeps the ids distinct within a
  // run.
  QString door(const QString& niveau, const QString& a, const QVariant& b) {
    static int next = 0;
    const QString id = QStringLiteral("door-%1").arg(++next);
    drift.db().execute(
        "INSERT INTO metre_doors (id, updated_at, niveau_id, piece_a_id, piece_a_wall_idx, piece_b_id) "
        "VALUES (?, '2026-01-01T00:00:00.000000Z', ?, ?, 0, ?)",
        {id, niveau, a, b});
    return id;
  }
  // Removal only stamps `deleted_at`, so the row is still there to be asked.
  bool doorDeleted(const QString& id) {
    return !drift.db().scalar("SELECT deleted_at FROM metre_doors WHERE id = ?", {id}).isNull();
  }
};

// Starts at (x, z) and goes round by way of (x + w, z), so wall 1 is the side at x + w and wall 3
// the one at x. The shared wall of two neighbours is thus walked in opposite directions.
MetreVertices rectangle(double x, double z, double w, double h) {
  return {{x, z}, {x + w, z}, {x + w, z + h}, {x, z + h}};
}

TEST(MetreVerticesTest, DecodesWhatIsReadableAndNothingElse) {
  // A missing coordinate counts as 0, but one of the wrong type, or a single entry that is not an
  // object, empties the whole outline: a room is never drawn with some of its corners dropped. The
  // bounds of 100000 are themselves accepted.
  const struct {
    std::optional<QString> text;
    MetreVertices expected;
  } cases[] = {
      {std::nullopt, {}},
      {"[]", {}},
      {R"([{"x":1}])", {{1, 0}}},
      {R"([{"x":1.5,"z":-2},{"z":3}])", {{1.5, -2}, {0, 3}}},
      {R"([{"x":"1","z":2}])", {}},
      {R"([{"x":1,"z":2},{"x":null}])", {}},
      {R"([{"x":1,"z":2},[1,2]])", {}},
      {R"({"x":1,"z":2})", {}},
      {"pas du JSON", {}},
      {R"([{"x":true}])", {}},
      // Beyond the bounds: damaged data, not a room.
      {R"([{"x":1e300,"z":2}])", {}},
      {R"([{"x":1,"z":-100000.5}])", {}},
      {R"([{"x":-100000,"z":100000}])", {{-100000, 100000}}},
      // Spaced, or written otherwise than the program writes it: read alike.
      {" [ { \"x\" : 1.25 , \"z\" :\n-2 } ,\t{\"x\":3,\"z\":4} ]\r\n", {{1.25, -2}, {3, 4}}},
      {R"([{"z":2,"x":1},{"x":1,"z":2,"y":9}])", {{1, 2}, {1, 2}}},
      {R"([{"x":1E2,"z":2.5e-1},{"x":-0.125e+1,"z":0}])", {{100, 0.25}, {-1.25, 0}}},
      // Numbers JSON does not allow, or a list left open.
      {R"([{"x":01,"z":2}])", {}},
      {R"([{"x":1.,"z":2}])", {}},
      {R"([{"x":.5,"z":2}])", {}},
      {R"([{"x":+1,"z":2}])", {}},
      {R"([{"x":1e,"z":2}])", {}},
      {R"([{"x":-,"z":2}])", {}},
      {R"([{"x":inf,"z":2}])", {}},
      {R"([{"x":1,"z":2},])", {}},
      {R"([{"x":1,"z":2}] [])", {}},
      {R"([{"x":1,"z":2})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MetreRepository::decodeVertices(c.text), c.expected) << c.text.value_or("null").toStdString();

  // An integer's zero has no sign, as the JSON reader makes it; a decimal's keeps it.
  const MetreVertices zeros = MetreRepository::decodeVertices(QString(R"([{"x":-0,"z":-0.0}])"));
  // 0.0 and -0.0 compare equal, so only the sign bit tells them apart.
  ASSERT_EQ(zeros.size(), 1);
  EXPECT_FALSE(std::signbit(zeros[0].x()));
  EXPECT_TRUE(std::signbit(zeros[0].y()));

  // An outline of more than 1000 points is not read (200,000 would stall every drawing).
  MetreVertices many;
  // Exactly at the bound the outline comes back whole; the single point added afterwards empties
  // it instead of being cut off.
  for (int i = 0; i < kMetreMaxVertices; ++i) many << QPointF(i % 7, i % 5);
  EXPECT_EQ(MetreRepository::decodeVertices(MetreRepository::encodeVertices(many)).size(), kMetreMaxVertices);
  many << QPointF(1, 1);
  EXPECT_TRUE(MetreRepository::decodeVertices(MetreRepository::encodeVertices(many)).isEmpty());
}

TEST(MetreVerticesTest, SaysWhyAnOutlineCannotBeDrawn) {
  QString thousandAndOne = "[";
  // `<=` gives one point more than the bound. Every point is valid by itself, so the number of
  // points is the only possible reason.
  for (int i = 0; i <= kMetreMaxVertices; ++i)
    thousandAndOne += QStringLiteral("%1{\"x\":%2,\"z\":0}").arg(i ? "," : "").arg(i);
  thousandAndOne += "]";
  // The order of the cases' reasons matters too: one point out of bounds, or one altered point, is
  // reported as such and not as too few corners. Corners with a missing coordinate are no fault,
  // so the first case has no reason.
  const struct {
    std::optional<QString> text;
    QString why;
  } cases[] = {
      {R"([{"x":0,"z":0},{"x":4},{"x":4,"z":3}])", {}},
      {thousandAndOne, "Contour illisible : plus de 1000 points."},
      {R"([{"x":0,"z":0},{"x":1e300},{"x":4,"z":3}])", "Contour illisible : coordonnée hors limites (x = 1e+300)."},
      {R"([{"x":0,"z":-100001}])", "Contour illisible : coordonnée hors limites (z = -100001)."},
      {R"([{"x":"1"}])", "Contour illisible : données altérées."},
      {"pas du JSON", "Contour illisible : données altérées."},
      {R"([{"x":0,"z":0},{"x":1}])", "Contour illisible : moins de 3 angles."},
      {std::nullopt, "Contour illisible : moins de 3 angles."},
  };
  for (const auto& c : cases) {
    // A new string for each case, so that a reason left by the one before cannot pass for this
    // one's.
    QString why;
    MetreRepository::decodeVertices(c.text, &why);
    EXPECT_EQ(why, c.why) << c.text.value_or("null").left(60).toStdString();
  }

  // Only closed rooms are named, by their name, in order.
  const auto row = [](const QString& nom, const QString& vertices, int closed) {
    return QVariantMap{{"nom", nom}, {"vertices_json", vertices}, {"closed", closed}};
  };
  // Four rooms, two lines: "Séjour" can be drawn, and "Ouverte" has no corners yet but is not
  // closed. "[1,2]" is valid JSON whose entries are not points, so it counts as altered.
  EXPECT_EQ(unreadableRoomLines({row("Séjour", MetreRepository::encodeVertices(rectangle(0, 0, 4, 3)), 1),
                                 row("Cuisine", thousandAndOne, 1), row("Ouverte", "[]", 0),
                                 row("Cellier", "[1,2]", 1)}),
            (QStringList{"« Cuisine » non dessinée — Contour illisible : plus de 1000 points.",
                         "« Cellier » non dessinée — Contour illisible : données altérées."}));
}

TEST(MetreVerticesTest, RoundTripKeepsEveryBit) {
  // Values that a short decimal form would change: 0.1 + 0.2 is not the double nearest to 0.3, and
  // one third needs 16 digits or more.
  const MetreVertices points{{0.1 + 0.2, 1.0 / 3}, {-1e-9, 12345.678901234567}, {3, 0}};
  const MetreVertices back = MetreRepository::decodeVertices(MetreRepository::encodeVertices(points));
  ASSERT_EQ(back.size(), points.size());
  for (qsizetype i = 0; i < points.size(); ++i) {
    // Compared one coordinate at a time because QPointF's own == is approximate and would hide a
    // lost bit.
    EXPECT_EQ(back[i].x(), points[i].x());
    EXPECT_EQ(back[i].y(), points[i].y());
  }
  // Whole numbers are written with ".0".
  EXPECT_EQ(MetreRepository::encodeVertices({{1, 2}}), QString(R"([{"x":1.0,"z":2.0}])"));
}

TEST(SharedWallsTest, CountsWallsWhoseEndsMeet) {
  // Both ends must lie within 0.35 m of the other wall's ends: a slide of 0.3 m still matches and
  // one of 0.4 m does not. The same room twice shares its four walls, while a room alone or
  // without corners shares none.
  const MetreVertices unit = rectangle(0, 0, 1, 1);
  EXPECT_EQ(computeSharedWalls({unit, rectangle(1, 0, 1, 1)}), 1);
  EXPECT_EQ(computeSharedWalls({unit, rectangle(1, 0.3, 1, 1)}), 1);
  EXPECT_EQ(computeSharedWalls({unit, rectangle(1, 0.4, 1, 1)}), 0);
  EXPECT_EQ(computeSharedWalls({rectangle(0, 0, 4, 3), rectangle(0, 0, 4, 3)}), 4);
  EXPECT_EQ(computeSharedWalls({unit}), 0);
  EXPECT_EQ(computeSharedWalls({{}, {}, unit}), 0);
}

// Each side of the rectangle cut into `cuts` stretches, the ring starting `start` corners
// in, every corner moved by `off` (cycled).
MetreVertices cutRectangle(double x, double z, double w, double h, int cuts, int start = 0,
                           const QList<QPointF>& off = {{0, 0}}) {
  // With 10 cuts the unit square has 40 points, (0, 0), (0.1, 0), (0.2, 0) and so on. A side's end
  // is left to the next side, so no corner appears twice.
  const QPointF ends[4] = {{x, z}, {x + w, z}, {x + w, z + h}, {x, z + h}};
  MetreVertices ring;
  for (int k = 0; k < 4; ++k)
    for (int s = 0; s < cuts; ++s) ring << ends[k] + (ends[(k + 1) % 4] - ends[k]) * (double(s) / cuts);
  // `start` may not exceed the number of points, 4 × cuts. Starting at 5 with 10 cuts puts the
  // first point in the middle of the first side, so no real corner opens the ring.
  std::rotate(ring.begin(), ring.begin() + start, ring.end());
  // Moved after the rotation, so the same offsets fall on different points of the wall when two
  // rings start at different places.
  for (qsizetype k = 0; k < ring.size(); ++k) ring[k] += off[k % off.size()];
  return ring;
}

TEST(SharedWallsTest, AWallMeasuredInStretchesIsOneWall) {
  const QList<QPointF> noise{{0.03, -0.02}, {-0.04, 0.05}, {0.0, 0.04}, {0.05, -0.05}, {-0.02, 0.0}};
  // The count must not depend on how finely a side was measured. Comparing stretches one by one
  // would find many matches along a single shared side, and none reliably where 7 stretches face a
  // whole wall.
  const struct {
    const char* what;
    QList<MetreVertices> rooms;
    qint64 walls;
  } cases[] = {
      {"two squares sharing one side, each side cut into 10", {cutRectangle(0, 0, 1, 1, 10), cutRectangle(1, 0, 1, 1, 10)}, 1},
      {"the same, their rings starting mid-wall", {cutRectangle(0, 0, 1, 1, 10, 5), cutRectangle(1, 0, 1, 1, 10, 13)}, 1},
      {"the same, corners off by up to 5 cm", {cutRectangle(0, 0, 1, 1, 10, 3, noise), cutRectangle(1, 0, 1, 1, 10, 0, noise)}, 1},
      {"shifted by 0.3 m along the shared side", {cutRectangle(0, 0, 1, 1, 10), cutRectangle(1, 0.3, 1, 1, 10)}, 1},
      {"shifted by 0.4 m", {cutRectangle(0, 0, 1, 1, 10), cutRectangle(1, 0.4, 1, 1, 10)}, 0},
      {"one side cut into 7, the other whole", {cutRectangle(0, 0, 4, 3, 7), rectangle(4, 0, 2, 3)}, 1},
      {"the same room twice, cut differently", {cutRectangle(0, 0, 4, 3, 7, 2), cutRectangle(0, 0, 4, 3, 3)}, 4},
      {"three in a row, cut into 250", {cutRectangle(0, 0, 3.5, 4, 250, 0, noise), cutRectangle(3.5, 0, 3.5, 4, 250, 9, noise),
                                        cutRectangle(7, 0, 3.5, 4, 250, 77, noise)}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(computeSharedWalls(c.rooms), c.walls) << c.what;

  // A level at the bounds: 200 rooms of 1000 corners on a grid of 20 columns share 370 sides,
  // every corner off by up to 5 or 10 cm each way.
  for (const auto& [seed, error] : {std::pair{3, 0.05}, {2, 0.05}, {1, 0.10}}) {
    // The seed fixes the offsets, so a failure can be replayed from its message.
    QRandomGenerator rng(seed);
    QList<MetreVertices> level;
    for (int i = 0; i < 200; ++i) {
      QList<QPointF> off;
      for (int k = 0; k < 1000; ++k) {
        // Drawn in a statement of its own: C++ does not fix the order in which arguments are
        // evaluated, and the seed would otherwise give different corners with different compilers.
        const double x = (rng.generateDouble() * 2 - 1) * error;
        off << QPointF(x, (rng.generateDouble() * 2 - 1) * error);
      }
      // The integer quotient i / 20 is the row, so the 200 rooms fill 10 rows. Points are only 1.4
      // or 1.6 cm apart, less than the error, so a measured wall can run backwards in places and
      // still has to count as one.
      level << cutRectangle(i % 20 * 3.5, i / 20 * 4.0, 3.5, 4.0, 250, i, off);
    }
    // 19 shared sides in each of 10 rows, plus 20 between each of the 9 pairs of adjacent rows:
    // 190 + 180 = 370.
    EXPECT_EQ(computeSharedWalls(level), 19 * 10 + 20 * 9) << "seed " << seed << ", off by up to " << error << " m";
  }
}

TEST(SharedWallsTest, WallCornersAreWhereTheOutlineTurns) {
  // A point 5 cm off a straight wall is measuring error and goes, while a recess of 30 cm is real
  // and stays. A point where the wall turns back also stays, although it lies on the same line.
  // Past the coordinate bounds the outline comes back unreduced: (1, 0) is kept between two points
  // in line with it.
  const struct {
    const char* what;
    MetreVertices outline;
    MetreVertices corners;
  } cases[] = {
      {"sides cut into 10, starting mid-wall", cutRectangle(0, 0, 2, 1, 10, 4), rectangle(0, 0, 2, 1)},
      {"a corner 5 cm off the wall", {{0, 0}, {1, 0.05}, {2, 0}, {2, 1}, {0, 1}}, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
      {"a recess 30 cm deep",
       {{0, 0}, {1, 0}, {1, 0.3}, {1.5, 0.3}, {1.5, 0}, {3, 0}, {3, 2}, {0, 2}},
       {{0, 0}, {1, 0}, {1, 0.3}, {1.5, 0.3}, {1.5, 0}, {3, 0}, {3, 2}, {0, 2}}},
      {"a wall that turns back on its line", {{0, 0}, {2, 0}, {1, 0}, {1, 1}}, {{0, 0}, {2, 0}, {1, 0}, {1, 1}}},
      {"a triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}},
      {"beyond the bounds", {{0, 0}, {1, 0}, {2e5, 0}, {0, 1}}, {{0, 0}, {1, 0}, {2e5, 0}, {0, 1}}},
  };
  for (const auto& c : cases) {
    MetreVertices corners = wallCorners(c.outline);
    // The ring may start at any of its corners.
    const auto start = std::find(corners.begin(), corners.end(), c.corners.first());
    // When the first expected corner is missing the ring is left as it is, and the comparison
    // below reports it.
    if (start != corners.end()) std::rotate(corners.begin(), start, corners.end());
    EXPECT_EQ(corners, c.corners) << c.what;
  }
}

// Every wall of every room against every wall of every other room: what the count must
// equal, whatever index finds the candidates.
int sharedWallsOneByOne(const QList<MetreVertices>& measured) {
  // The distance is measured straight across, not per axis, and the tolerance is included: 0.3 m
  // off both ways is 0.42 m and does not match.
  const auto near = [](QPointF a, QPointF b) { return QLineF(a, b).length() <= 0.35; };
  QList<MetreVertices> polygons;
  for (const MetreVertices& outline : measured) polygons << wallCorners(outline);
  int count = 0;
  // Each pair of rooms is taken once and a room is never compared with itself. The result counts
  // matching pairs of walls, so three copies of one wall count 3.
  for (qsizetype i = 0; i < polygons.size(); ++i)
    for (qsizetype j = i + 1; j < polygons.size(); ++j) {
      const MetreVertices& p = polygons[i];
      const MetreVertices& q = polygons[j];
      for (qsizetype a = 0; a < p.size(); ++a)
        for (qsizetype b = 0; b < q.size(); ++b) {
          // The last corner joins back to the first. The remainder is never taken by zero, since a
          // room without corners does not enter these loops.
          const QPointF a1 = p[a], a2 = p[(a + 1) % p.size()], b1 = q[b], b2 = q[(b + 1) % q.size()];
          // Either way round, because neighbours drawn in the same sense follow their common wall
          // in opposite directions.
          if ((near(a1, b1) && near(a2, b2)) || (near(a1, b2) && near(a2, b1))) ++count;
        }
    }
  return count;
}

// A storey as a laser measures it: rooms side by side on a grid, each wall cut into
// several measured stretches, the corners off by up to `jitter` metres.
QList<MetreVertices> measuredStorey(int columns, int rows, int cuts, double jitter, quint32 seed) {
  QRandomGenerator rng(seed);
  // From -jitter up to jitter on each axis. Two rooms draw separately for the corner they share,
  // so with 0.2 their versions can be 0.4 m apart on one axis, past the tolerance.
  const auto off = [&] { return (rng.generateDouble() * 2 - 1) * jitter; };
  QList<MetreVertices> rooms;
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) {
      const double x = c * 3.5, y = r * 4.0;
      const QPointF corners[4] = {{x, y}, {x + 3.5, y}, {x + 3.5, y + 4.0}, {x, y + 4.0}};
      MetreVertices room;
      // As in cutRectangle, each side leaves its end to the next one, giving 4 × cuts points for a
      // room.
      for (int k = 0; k < 4; ++k)
        for (int s = 0; s < cuts; ++s) {
          const QPointF p = corners[k] + (corners[(k + 1) % 4] - corners[k]) * (double(s) / cuts);
          const double x = off();
          room << p + QPointF(x, off());
        }
      rooms << room;
    }
  return rooms;
}

TEST(SharedWallsTest, SameCountAsEveryWallAgainstEveryOther) {
  // Columns, rows, stretches per wall, then jitter. The large jitters make some neighbours miss
  // each other and bend the walls, so no simple formula gives the count; only agreement with the
  // exhaustive one is asked.
  const struct {
    int columns, rows, cuts;
    double jitter;
  } storeys[] = {{4, 3, 1, 0.0},     {4, 3, 1, 0.2},  {5, 4, 3, 0.15},   {6, 5, 5, 0.3},
                 {3, 3, 8, 0.4},     {10, 10, 2, 0.25}, {6, 2, 60, 0.05}, {3, 2, 120, 0.0}};
  quint32 seed = 7;
  for (const auto& s : storeys) {
    // The seed moves on with each storey, so their noise differs but every run sees the same.
    QList<MetreVertices> rooms = measuredStorey(s.columns, s.rows, s.cuts, s.jitter, seed++);
    // A room measured twice, one drawn the other way round, a corridor's stray point, and
    // outlines with one or two corners.
    rooms << rooms.first();
    // Needs a second room; the smallest storey here has six.
    MetreVertices reversed = rooms[1];
    std::reverse(reversed.begin(), reversed.end());
    rooms << reversed << MetreVertices{{0.1, 0.1}} << MetreVertices{{3.5, 0}, {3.5, 4}} << MetreVertices{};
    const int expected = sharedWallsOneByOne(rooms);
    EXPECT_EQ(computeSharedWalls(rooms), expected) << s.columns << "x" << s.rows << " cuts " << s.cuts;
    // Without jitter neighbours meet exactly, so a count of zero would mean that both methods find
    // nothing and agree for no reason.
    if (s.jitter == 0) EXPECT_GT(expected, 0);
  }
  // Walls ending exactly at the tolerance, or a hair beyond it.
  const MetreVertices unit = rectangle(0, 0, 1, 1);
  // The last bit of the shift decides whether a wall matches, and the arithmetic on the corners
  // can round it again. The expected value is therefore computed and not written down. One
  // neighbour slides along the unit's side at x = 1, the other along its side at z = 1.
  for (const double shift : {0.35, std::nextafter(0.35, 1.0), 0.7 - 0.35, 0.1 + 0.25, 0.35 - 1e-12})
    EXPECT_EQ(computeSharedWalls({unit, rectangle(1, shift, 1, 1), rectangle(shift, 1, 1, 1)}),
              sharedWallsOneByOne({unit, rectangle(1, shift, 1, 1), rectangle(shift, 1, 1, 1)}))
        << shift;
  // A heap of short walls drawn every way round in a few square metres: each matches many.
  QRandomGenerator rng(11);
  // 12 rooms of 40 points make 66 pairs of rooms and up to 105,600 pairs of walls, in a square
  // only 1.5 m wide.
  QList<MetreVertices> heap;
  for (int r = 0; r < 12; ++r) {
    MetreVertices room;
    for (int c = 0; c < 40; ++c) {
      const double x = rng.generateDouble() * 1.5;
      room << QPointF(x, rng.generateDouble() * 1.5);
    }
    heap << room;
  }
  const int heaped = sharedWallsOneByOne(heap);
  // Makes sure the heap is as dense as intended, so that the comparison below covers walls with
  // several partners.
  EXPECT_GT(heaped, 1000);
  EXPECT_EQ(computeSharedWalls(heap), heaped);
  // The same storey far from the origin, where midpoints round by more.
  QList<MetreVertices> far = measuredStorey(4, 3, 6, 0.3, 5);
  // Near 7e12 neighbouring doubles are about a millimetre apart, so the shift itself rounds the
  // corners. The expected count is taken on the shifted rooms for that reason.
  for (MetreVertices& room : far)
    for (QPointF& p : room) p += QPointF(3e9, -7e12);
  EXPECT_EQ(computeSharedWalls(far), sharedWallsOneByOne(far));

  // Outlines far apart, at the bounds of a coordinate, and beyond them: nothing shared there.
  const MetreVertices edge{{-1e5, -1e5}, {1e5, -1e5}, {1e5, 1e5}};
  // Infinity minus infinity is NaN, and NaN <= 0.35 is false: a wall that touches such a corner
  // does not match even its own copy, while the one from (0, 0) to (0, 1) does.
  const MetreVertices infinite{{qInf(), 0}, {0, 0}, {0, 1}};
  // The distance between opposite corners overflows to infinity, which is simply beyond the
  // tolerance; identical corners still differ by 0.
  const MetreVertices huge{{1e308, 1e308}, {-1e308, 1e308}, {1e308, -1e308}};
  EXPECT_EQ(computeSharedWalls({edge, edge, infinite, infinite, huge, huge}),
            sharedWallsOneByOne({edge, edge, infinite, infinite, huge, huge}));
}

TEST_F(MetreRepositoryTest, EnsureNiveauCreatesRdcOnceThenReadsTheFirstLevel) {
  const QVariantMap created = repo.ensureNiveau("bien-1");
  EXPECT_EQ(created.value("nom").toString(), QString("RDC"));
  EXPECT_EQ(created.value("ordre").toInt(), 0);
  EXPECT_EQ(created.value("hauteur_sous_plafond_default").toDouble(), 2.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM metre_niveaux WHERE bien_id = 'bien-1' AND sync_status = 'local_only'"), 1);
  // A second call finds the level of the first and creates no other.
  EXPECT_EQ(repo.ensureNiveau("bien-1").value("id"), created.value("id"));

  drift.db().execute(
      "INSERT INTO metre_niveaux (id, updated_at, bien_id, nom, ordre) VALUES "
      "('n-haut', 'x', 'bien-2', 'Étage', 1), ('n-bas', 'x', 'bien-2', 'Sous-sol', -1)");
  // A snapshot of ids and timestamps: finding an existing level must neither add a row nor touch
  // one.
  const QString before = drift.db().scalar("SELECT group_concat(id || updated_at) FROM metre_niveaux").toString();
  // The lowest `ordre` wins, here the basement at -1, although the upper floor was inserted first.
  EXPECT_EQ(repo.ensureNiveau("bien-2").value("id").toString(), QString("n-bas"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM metre_niveaux"), 3);
  EXPECT_EQ(drift.db().scalar("SELECT group_concat(id || updated_at) FROM metre_niveaux").toString(), before);
  EXPECT_EQ(repo.niveaux("bien-2").size(), 2);
}

TEST_F(MetreRepositoryTest, RoomsAreWrittenUpdatedAndReadInEntryOrder) {
  // Entered in the reverse of the expected order, so the list can come out right only by its order
  // number and not by insertion.
  const QString second = repo.insertPiece("n1", "Pièce 2", rectangle(0, 0, 2, 2), 2.5, 4, 8, 1);
  const QString first = repo.insertPiece("n1", "Pièce 1", rectangle(0, 0, 4, 3), 2.7, 12, 14, 0);
  const auto rooms = repo.pieces("n1");
  ASSERT_EQ(rooms.size(), 2);
  EXPECT_EQ(rooms[0].value("id").toString(), first);
  EXPECT_EQ(rooms[0].value("closed").toInt(), 1);
  EXPECT_EQ(rooms[0].value("sync_status").toString(), QString("pending_sync"));
  EXPECT_EQ(rooms[0].value("surface_sol").toDouble(), 12);
  EXPECT_EQ(rooms[0].value("perimetre").toDouble(), 14);
  EXPECT_EQ(MetreRepository::decodeVertices(rooms[0].value("vertices_json").toString()), rectangle(0, 0, 4, 3));

  // Marked as synced first, to show that an update puts the row back among those to send.
  drift.db().execute("UPDATE metre_pieces SET sync_status = 'synced' WHERE id = ?", {first});
  repo.updatePiece(first, {{"nom", "Salon"}, {"hauteur_sous_plafond", 2.4}});
  const QVariantMap salon = repo.pieces("n1")[0];
  EXPECT_EQ(salon.value("nom").toString(), QString("Salon"));
  EXPECT_EQ(salon.value("hauteur_sous_plafond").toDouble(), 2.4);
  EXPECT_EQ(salon.value("sync_status").toString(), QString("pending_sync"));

  const QString rowBefore = drift.db().scalar("SELECT nom || updated_at FROM metre_pieces WHERE id = ?", {second}).toString();
  // One unknown key refuses the whole update, the valid `nom` beside it included. `surface_sol` is
  // a real column, filled at insertion, but updatePiece does not let it be changed.
  EXPECT_THROW(repo.updatePiece(second, {{"nom", "Cuisine"}, {"niveau_id = 'x', nom", "y"}}), std::invalid_argument);
  EXPECT_THROW(repo.updatePiece(second, {{"surface_sol", 99}}), std::invalid_argument);
  // Name and timestamp are both as before, so neither call wrote part of its changes.
  EXPECT_EQ(drift.db().scalar("SELECT nom || updated_at FROM metre_pieces WHERE id = ?", {second}).toString(), rowBefore);

  // An outline that would not read back is refused before anything is written.
  MetreVertices tooMany;
  for (int i = 0; i <= kMetreMaxVertices; ++i) tooMany << QPointF(i % 7, i % 5);
  // Insertion gives the reasons that decoding gives, after a prefix. The second outline has three
  // corners and fails only on its coordinate; the third fails only on its number of corners.
  const struct {
    MetreVertices vertices;
    const char* refusal;
  } refused[] = {{tooMany, "Pièce refusée — Contour illisible : plus de 1000 points."},
                 {{{0, 0}, {1e6, 0}, {0, 1}}, "Pièce refusée — Contour illisible : coordonnée hors limites (x = 1e+06)."},
                 {{{0, 0}, {1, 0}}, "Pièce refusée — Contour illisible : moins de 3 angles."}};
  for (const auto& r : refused) {
    try {
      repo.insertPiece("n1", "Refusée", r.vertices, 2.5, 1, 1, 2);
      // Reached only when the insertion did not throw.
      ADD_FAILURE() << r.refusal;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(r.refusal));
    }
  }
  EXPECT_EQ(repo.pieces("n1").size(), 2);
}

TEST_F(MetreRepositoryTest, RemovingARoomSoftDeletesTheDoorsOnEitherSide) {
  const QString a = repo.insertPiece("n1", "A", rectangle(0, 0, 1, 1), 2.5, 1, 4, 0);
  const QString b = repo.insertPiece("n1", "B", rectangle(1, 0, 1, 1), 2.5, 1, 4, 1);
  const QString c = repo.insertPiece("n1", "C", rectangle(2, 0, 1, 1), 2.5, 1, 4, 2);
  // The four doors cover both columns that can name room A, a door between two other rooms, and
  // one with no room behind it.
  const QString onA = door("n1", a, b);
  const QString onBSide = door("n1", c, a);
  const QString elsewhere = door("n1", b, c);
  const QString outside = door("n1", c, QVariant());

  repo.removePiece(a);
  EXPECT_TRUE(doorDeleted(onA));
  EXPECT_TRUE(doorDeleted(onBSide));
  EXPECT_FALSE(doorDeleted(elsewhere));
  EXPECT_EQ(repo.pieces("n1").size(), 2);
  EXPECT_EQ(repo.doors("n1").size(), 2);
  // The removed room keeps its row, marked to be sent, so that the removal can be synchronised
  // too.
  EXPECT_EQ(drift.db().scalar("SELECT sync_status FROM metre_pieces WHERE id = ?", {a}).toString(),
            QString("pending_sync"));

  repo.insertPiece("n2", "Autre niveau", rectangle(0, 0, 1, 1), 2.5, 1, 4, 0);
  repo.removeAllPieces("n1");
  EXPECT_TRUE(repo.pieces("n1").isEmpty());
  // This door names a single room and has a null on its other side, and it must still go with the
  // level.
  EXPECT_TRUE(doorDeleted(outside));
  EXPECT_TRUE(repo.doors("n1").isEmpty());
  EXPECT_EQ(repo.pieces("n2").size(), 1);
}

TEST_F(MetreRepositoryTest, RemovingARoomWritesNothingWhenTheDoorsCannotBeWritten) {
  const QString a = repo.insertPiece("n1", "A", rectangle(0, 0, 1, 1), 2.5, 1, 4, 0);
  // The trigger below fires once per updated row, so without a door nothing would fail.
  door("n1", a, QVariant());
  drift.db().exec(
      "CREATE TRIGGER refuse_doors BEFORE UPDATE ON metre_doors BEGIN SELECT RAISE(ABORT, 'refusé'); END");
  // The doors' failure must undo the room's removal as well, or the room would be gone with its
  // door left behind. The room still being listed shows that the two are written together or not
  // at all.
  EXPECT_THROW(repo.removePiece(a), SqliteError);
  EXPECT_EQ(repo.pieces("n1").size(), 1);
  EXPECT_THROW(repo.removeAllPieces("n1"), SqliteError);
  EXPECT_EQ(repo.pieces("n1").size(), 1);
}

TEST_F(MetreRepositoryTest, SavingTheAssemblyTwiceKeepsOneRowAndItsIds) {
  EXPECT_FALSE(repo.loadAssembly("m1", "b1").has_value());
  repo.saveAssembly("m1", "b1", "[]", "{}");
  const QVariantMap first = *repo.loadAssembly("m1", "b1");
  // Puts the row in the state it has after a synchronisation, with a server id that the next save
  // must not lose.
  drift.db().execute("UPDATE plan_assemblies SET server_id = 'srv-9', sync_status = 'synced'");

  repo.saveAssembly("m1", "b1", R"([{"pieceId":"p"}])", R"({"scale":2})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM plan_assemblies"), 1);
  const QVariantMap second = *repo.loadAssembly("m1", "b1");
  // Saving again updates the row in place: a new row, or a new id, would no longer be tied to its
  // copy on the server. Only the contents change, and the status returns to pending.
  EXPECT_EQ(second.value("id"), first.value("id"));
  EXPECT_EQ(second.value("server_id").toString(), QString("srv-9"));
  EXPECT_EQ(second.value("sync_status").toString(), QString("pending_sync"));
  EXPECT_EQ(second.value("placements_json").toString(), QString(R"([{"pieceId":"p"}])"));
  EXPECT_EQ(second.value("viewport_json").toString(), QString(R"({"scale":2})"));

  // The row belongs to the pair of ids, so the same first id with another second one gets a row of
  // its own.
  repo.saveAssembly("m1", "b2", "[]", "{}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM plan_assemblies"), 2);
}

}  // namespace

namespace {

// n rows of a table for one parent, written by SQLite itself: a forged plan.
void forge(SqliteDb& db, int n, const QString& insertSelect) {
  // `i` holds the numbers 1 to n, and `insertSelect` must be an INSERT that selects from it. Its
  // only parameter is n, so the text cannot have placeholders of its own. Going through SQL skips
  // the limits that insertPiece applies.
  db.execute("WITH RECURSIVE i(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM i WHERE k < ?) " + insertSelect, {n});
}

}  // namespace

// The outlines for a worker come in the order asked, each decoded from the stored bytes as
// the stored text would be, with the reason one cannot be drawn; a room gone since has none.
TEST_F(MetreRepositoryTest, OutlinesAreReadInTheOrderAskedWithTheirReasons) {
  const QString room = repo.insertPiece("n1", "Séjour", rectangle(1, 2, 4, 3), 2.5, 12, 14, 0);
  // "spaced" swaps the keys and adds blanks, and "accented" holds an unknown key whose value takes
  // more bytes than characters in UTF-8, which would throw off a reader that mixed up the two
  // lengths.
  const struct {
    const char* id;
    QVariant stored;
  } cases[] = {
      {"empty", ""},
      {"two", R"([{"x":0,"z":0},{"x":1,"z":1}])"},
      {"altered", R"([{"x":0,"z":0},{"x":"1","z":1},{"x":2,"z":0}])"},
      {"spaced", R"( [ {"z": 1, "x": 2}, {"x":0,"z":0}, {"x":3,"z":0} ] )"},
      {"accented", R"([{"x":0,"z":0,"n":"Séjour"},{"x":1,"z":1},{"x":2,"z":0}])"},
  };
  // The first id has no row, so a reader that dropped missing rooms would shift all the others by
  // one place.
  QStringList ids{"gone", room};
  for (const auto& c : cases) {
    // Written by SQL because insertPiece refuses an outline that cannot be drawn.
    drift.db().execute(
        "INSERT INTO metre_pieces (id, updated_at, niveau_id, nom, vertices_json, closed) "
        "VALUES (?, '2026-01-01T00:00:00.000000Z', 'n1', ?, ?, 1)",
        {c.id, c.id, c.stored});
    ids << c.id;
  }
  // Given a connection of its own on the same file, as a worker would have, so it sees only what
  // has been written there.
  const MetreOutlines read = readOutlines(std::make_shared<DriftDb>(main.path()), "n1", ids);
  ASSERT_EQ(read.outlines.size(), ids.size());
  ASSERT_EQ(read.unreadable.size(), ids.size());
  EXPECT_TRUE(read.outlines[0].isEmpty());
  EXPECT_TRUE(read.unreadable[0].isEmpty()) << "a room gone since says nothing";
  EXPECT_EQ(read.outlines[1], rectangle(1, 2, 4, 3));
  EXPECT_TRUE(read.unreadable[1].isEmpty());
  for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
    QString why;
    const QString stored = cases[i].stored.toString();
    // Decoding the stored text gives the expected result, so the two ways of reading cannot drift
    // apart.
    const MetreVertices expected = MetreRepository::decodeVertices(stored, &why);
    EXPECT_EQ(read.outlines[i + 2], expected) << cases[i].id;
    EXPECT_EQ(read.unreadable[i + 2], why) << cases[i].id;
  }
  // Written out as well, in case both ways were wrong alike. An empty text counts as altered data,
  // unlike an absent one, which has too few corners.
  EXPECT_EQ(read.unreadable[2], QString("Contour illisible : données altérées."));
  EXPECT_EQ(read.unreadable[3], QString("Contour illisible : moins de 3 angles."));
  EXPECT_EQ(read.unreadable[4], QString("Contour illisible : données altérées."));
  EXPECT_EQ(read.outlines[5], (MetreVertices{{2, 1}, {0, 0}, {3, 0}}));
  EXPECT_EQ(read.outlines[6].size(), 3);
}

TEST_F(MetreRepositoryTest, LevelsRoomsAndDoorsAreBoundedWhenRead) {
  const QString rooms = "INSERT INTO metre_pieces (id, updated_at, niveau_id, nom, closed) "
                        "SELECT 'p' || k, 'x', 'n1', 'Pièce ' || k, 1 FROM i";
  // Exactly the bound, with ids p1 to p200: a full level can still be read.
  forge(drift.db(), kMetreMaxRoomsPerLevel, rooms);
  EXPECT_EQ(repo.pieces("n1").size(), kMetreMaxRoomsPerLevel);
  // A full level takes no more room, and says so.
  try {
    repo.insertPiece("n1", "De trop", rectangle(0, 0, 1, 1), 2.5, 1, 4, 0);
    ADD_FAILURE() << "a room beyond the bound was stored";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QString("Ce niveau compte déjà 200 pièces, le maximum."));
  }
  // The refused room left no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM metre_pieces WHERE niveau_id = 'n1'"), kMetreMaxRoomsPerLevel);
  // Deleted rooms do not count.
  drift.db().execute("UPDATE metre_pieces SET deleted_at = 'x' WHERE id = 'p1'");
  // Removing p1 leaves 199 rooms that count, so this insertion must go through without an
  // exception.
  repo.insertPiece("n1", "Remplaçante", rectangle(0, 0, 1, 1), 2.5, 1, 4, 0);

  // Each case fills a parent of its own, so one overfull list cannot set off another's refusal.
  // Levels are tried through both calls that read them: ensureNiveau refuses too, and does not
  // settle for the first level it finds.
  const struct {
    const char* forged;
    int bound;
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {"INSERT INTO metre_pieces (id, updated_at, niveau_id, nom) SELECT 'q' || k, 'x', 'n2', 'P' FROM i",
       kMetreMaxRoomsPerLevel, [&] { repo.pieces("n2"); }, "Plan illisible : plus de 200 pièces sur ce niveau."},
      {"INSERT INTO metre_niveaux (id, updated_at, bien_id, nom) SELECT 'n' || k, 'x', 'b9', 'N' FROM i",
       kMetreMaxLevels, [&] { repo.niveaux("b9"); }, "Plan illisible : plus de 50 niveaux pour ce bien."},
      {"INSERT INTO metre_niveaux (id, updated_at, bien_id, nom) SELECT 'm' || k, 'x', 'b8', 'N' FROM i",
       kMetreMaxLevels, [&] { repo.ensureNiveau("b8"); }, "Plan illisible : plus de 50 niveaux pour ce bien."},
      {"INSERT INTO metre_doors (id, updated_at, niveau_id, piece_a_id, piece_a_wall_idx) "
       "SELECT 'd' || k, 'x', 'n3', 'p1', 0 FROM i",
       kMetreMaxDoorsPerLevel, [&] { repo.doors("n3"); }, "Plan illisible : plus de 1000 portes sur ce niveau."},
  };
  for (const auto& c : cases) {
    // One row past the bound, the smallest number that must be refused. The list is rejected as a
    // whole and not cut short, which would hide rooms without saying so.
    forge(drift.db(), c.bound + 1, c.forged);
    try {
      c.read();
      ADD_FAILURE() << c.forged;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), QString(c.message));
    }
  }
  // A forged level of many more rooms is refused the same, reading one row past the bound.
  forge(drift.db(), 20000,
        "INSERT INTO metre_pieces (id, updated_at, niveau_id, nom) SELECT 'r' || k, 'x', 'n4', 'P' FROM i");
  EXPECT_THROW(repo.pieces("n4"), std::runtime_error);
}
