#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "features/croquis/croquis_painter.h"
#include "platform/background_pool.h"
#include "support/held_pool.h"

namespace {

Annotation element(const QString& id, const QString& layer, const QString& type, Json data) {
  Annotation a;
  a.id = id;
  a.diagType = layer;
  a.typeElement = type;
  a.data = std::move(data);
  return a;
}

QImage render(const CroquisPainter& painter) {
  QImage img(int(kCroquisPageWidth), int(kCroquisPageHeight), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  painter.paint(p);
  p.end();
  return img;
}

bool isWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }
bool isDark(QRgb c) { return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90; }
bool isRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 110 && qBlue(c) < 110; }

// Pixels of the area that satisfy the test.
int count(const QImage& img, QRect area, bool (*test)(QRgb)) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += test(img.pixel(x, y)) ? 1 : 0;
  return n;
}

TEST(CroquisPainterTest, ThickWallsSpareTheSideTwoRoomsShare) {
  CroquisPainter painter;
  painter.thick = true;
  painter.annotations = {
      element("a", "BASE", "RECTANGLE", {{"x", 100}, {"y", 100}, {"w", 200}, {"h", 200}, {"strokeWidth", 3}}),
      element("b", "BASE", "RECTANGLE", {{"x", 300}, {"y", 100}, {"w", 200}, {"h", 200}, {"strokeWidth", 3}}),
  };
  const QImage img = render(painter);
  // Outer sides: at least 7 wide about the outline.
  EXPECT_TRUE(isDark(img.pixel(97, 200)));
  EXPECT_TRUE(isDark(img.pixel(102, 200)));
  EXPECT_TRUE(isDark(img.pixel(200, 102)));
  EXPECT_TRUE(isDark(img.pixel(497, 200)));
  EXPECT_TRUE(isDark(img.pixel(400, 302)));
  // Shared side: the plain 3 px outline only.
  EXPECT_TRUE(isDark(img.pixel(300, 200)));
  EXPECT_TRUE(isWhite(img.pixel(302, 200)));
  EXPECT_TRUE(isWhite(img.pixel(297, 200)));

  painter.thick = false;
  EXPECT_TRUE(isWhite(render(painter).pixel(102, 200))) << "thin outline without the thick option";
}

TEST(CroquisPainterTest, TransparentHatchedOutlineShowsOnlyItsHatching) {
  CroquisPainter painter;
  painter.dims = true;
  painter.ppm = 50;
  const char* square = "M100,100 L200,100 L200,200 L100,200 L100,100";
  painter.annotations = {element("h", "BASE", "PATH",
                                 {{"d", square}, {"stroke", "transparent"}, {"strokeWidth", 0},
                                  {"hatchType", "DIAGONAL_RIGHT"}, {"hatchColor", "#FF0000"}})};
  const QImage img = render(painter);
  EXPECT_GT(count(img, QRect(102, 102, 96, 96), isRed), 500);
  EXPECT_EQ(count(img, QRect(80, 80, 140, 140), isDark), 0) << "no outline, no dimension label";
  EXPECT_EQ(count(img, QRect(80, 80, 140, 17), isRed) + count(img, QRect(203, 80, 17, 140), isRed), 0)
      << "the hatching stays inside the outline";

  // An open outline (ends 1 px apart or more) is not hatched.
  painter.annotations[0].data["d"] = "M100,100 L200,100 L200,200 L100,200 L100,101";
  EXPECT_EQ(count(render(painter), QRect(102, 102, 96, 96), isRed), 0);
}

TEST(CroquisPainterTest, WallLengthsOnlyOnBasePathsWithAScale) {
  auto darkNearLabel = [](const char* layer, std::optional<double> ppm) {
    CroquisPainter painter;
    painter.dims = true;
    painter.ppm = ppm;
    painter.annotations = {element("w", layer, "PATH", {{"d", "M100,300 L300,300"}, {"strokeWidth", 2}})};
    // The label sits 14 px below the middle of a wall drawn left to right.
    return count(render(painter), QRect(180, 308, 40, 14), isDark) > 0;
  };
  EXPECT_TRUE(darkNearLabel("BASE", 50.0));
  EXPECT_FALSE(darkNearLabel("BASE", std::nullopt));
  EXPECT_FALSE(darkNearLabel("ELEC", 50.0));
}

TEST(CroquisPainterTest, OtherLayersAreNeverDrawnEvenSelected) {
  CroquisPainter blank;
  blank.diag = "ELEC";
  CroquisPainter painter = blank;
  painter.annotations = {element("g", "GAZ", "MARKER", {{"cx", 400}, {"cy", 400}, {"label", "P1"}})};
  painter.selectedId = "g";
  EXPECT_EQ(render(painter), render(blank));

  painter.annotations[0].diagType = "ELEC";
  EXPECT_NE(render(painter), render(blank));
}

TEST(CroquisPainterTest, StairsStayBlackAndZeroScaleCountsAsOne) {
  CroquisPainter painter;
  painter.annotations = {
      element("s", "BASE", "SYMBOL", {{"label", "Escalier"}, {"x", 200}, {"y", 200}, {"color", "#FF0000"}}),
      element("r", "BASE", "SYMBOL",
              {{"label", "Radiateur"}, {"x", 500}, {"y", 200}, {"color", "#FF0000"}, {"scaleX", 0}}),
  };
  const QImage img = render(painter);
  const QRect stair(170, 170, 60, 60);
  EXPECT_EQ(count(img, stair, isRed), 0);
  EXPECT_GT(count(img, stair, isDark), 50);
  // The radiator is 30 wide at scale 1: its right side lies at x = 515.
  EXPECT_TRUE(isRed(img.pixel(515, 200)));
  EXPECT_GT(count(img, QRect(470, 210, 60, 20), isRed), 0) << "its name under it";
}

TEST(CroquisPainterTest, DashesAreCountedInPagePixels) {
  QPainterPath line;
  line.moveTo(0, 0);
  line.lineTo(100, 0);
  const QPainterPath dashes = CroquisPainter::_dashPath(line, 6, 4);
  const auto pieces = dashes.toSubpathPolygons();
  ASSERT_EQ(pieces.size(), 10);
  EXPECT_EQ(pieces[0].first(), QPointF(0, 0));
  EXPECT_EQ(pieces[0].last(), QPointF(6, 0));
  EXPECT_EQ(pieces[9].first(), QPointF(90, 0));
  EXPECT_EQ(pieces[9].last(), QPointF(96, 0));

  QPainterPath corner;  // a dash turns the corner of a polyline
  corner.moveTo(0, 0);
  corner.lineTo(4, 0);
  corner.lineTo(4, 10);
  const auto turned = CroquisPainter::_dashPath(corner, 6, 4).toSubpathPolygons();
  ASSERT_EQ(turned.size(), 2);
  EXPECT_EQ(turned[0], QPolygonF({QPointF(0, 0), QPointF(4, 0), QPointF(4, 2)}));
}

TEST(CroquisPainterTest, WallBetweenTwoRoomsIsInterior) {
  CroquisPainter painter;
  painter.annotations = {
      element("a", "BASE", "RECTANGLE", {{"x", 0}, {"y", 0}, {"w", 100}, {"h", 100}}),
      element("b", "BASE", "RECTANGLE", {{"x", 200}, {"y", 0}, {"w", 100}, {"h", 100}}),
      element("c", "ELEC", "RECTANGLE", {{"x", 400}, {"y", 0}, {"w", 100}, {"h", 100}}),
  };
  const struct {
    QList<QPointF> wall;
    bool interior;
  } cases[] = {
      {{{50, 50}, {250, 50}}, true},            // one end in each room
      {{{107, 50}, {150, 50}}, false},          // the first end in one grown box only
      {{{50, 50}, {60, 50}}, false},            // both ends in the same room count once
      {{{50, 50}, {150, 50}, {250, 50}}, false},  // three points: always exterior
      {{{-8, 50}, {192, 50}}, true},            // the grown box holds its left edge
      {{{108, 50}, {450, 50}}, false},          // the right edge is outside; diagnostic rooms never count
  };
  for (const auto& c : cases) EXPECT_EQ(painter._isInterior(c.wall), c.interior) << c.wall.first().x();

  painter.annotations.removeAt(1);
  EXPECT_FALSE(painter._isInterior({{50, 50}, {250, 50}})) << "fewer than two rooms";
}

TEST(CroquisPainterTest, BoundsOfEachElementType) {
  const struct {
    const char* type;
    Json data;
    std::optional<QRectF> bounds;
  } cases[] = {
      {"PATH", {{"d", "M10,20 L30,5 L-4,8"}}, QRectF(QPointF(-4, 5), QPointF(30, 20))},
      {"PATH", {{"d", ""}}, std::nullopt},
      {"PATH", {{"d", "M3,4"}}, QRectF(3, 4, 0, 0)},
      {"RECTANGLE", {{"x", 10}, {"y", 20}, {"w", -5}, {"h", 30}}, QRectF(10, 20, -5, 30)},
      {"DOOR", {{"x1", 50}, {"y1", 10}, {"x2", 10}, {"y2", 30}}, QRectF(10, 10, 40, 20)},
      {"WINDOW", {{"x1", 1}, {"y1", 1}, {"x2", 5}, {"y2", 1}}, QRectF(1, 1, 4, 0)},
      {"MARKER", {{"cx", 100}, {"cy", 100}}, QRectF(80, 80, 40, 40)},
      {"MARKER", {{"cx", 100}, {"cy", 100}, {"r", 3}}, QRectF(85, 85, 30, 30)},
      {"TEXT", {{"x", 100}, {"y", 100}}, QRectF(60, 88, 80, 24)},
      {"SYMBOL", {{"x", 100}, {"y", 100}, {"scaleX", 3}}, QRectF(75, 75, 50, 50)},
      {"SYMBOL", {{"label", "AmiantePrelevement"}, {"x1", 9}, {"y1", 9}, {"x2", 1}, {"y2", 2}}, QRectF(1, 2, 8, 7)},
      {"INCONNU", {{"x", 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = annotationBounds(element("e", "BASE", c.type, c.data));
    ASSERT_EQ(got.has_value(), c.bounds.has_value()) << c.type;
    if (got) EXPECT_EQ(*got, *c.bounds) << c.type << " " << c.data.dump();
  }
}

TEST(CroquisPainterTest, SelectionChainAndSnapHint) {
  CroquisPainter painter;
  painter.annotations = {element("t", "BASE", "TEXT", {{"x", 300}, {"y", 300}, {"text", "Salon"}})};
  painter.selectedId = "t";
  painter.chain = {{100, 600}, {300, 600}};
  painter.snapHint = QPointF(500, 800);
  const QImage img = render(painter);
  // Selection frame: text box (260..340, 288..312) grown by 8, dashed blue.
  EXPECT_GT(count(img, QRect(248, 279, 50, 3), [](QRgb c) { return qBlue(c) > qRed(c) + 40; }), 10);
  EXPECT_GT(count(img, QRect(290, 290, 20, 20), isDark), 0) << "the text";
  const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 80; };
  EXPECT_TRUE(blue(img.pixel(200, 600)));
  const auto amber = [](QRgb c) { return qRed(c) > 220 && qGreen(c) > 130 && qGreen(c) < 180 && qBlue(c) < 60; };
  EXPECT_TRUE(amber(img.pixel(510, 800)));
  EXPECT_TRUE(amber(img.pixel(109, 600)));
}

}  // namespace

namespace {

// The page drawn under the editor's transform, at that scale.
QImage renderScaled(const CroquisPainter& painter, double scale) {
  QImage img(int(kCroquisPageWidth * scale) + 1, int(kCroquisPageHeight * scale) + 1,
             QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.scale(scale, scale);
  painter.paint(p);
  p.end();
  return img;
}

// Pixels whose channels differ by more than 2 (rounding apart).
int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2)
        ++n;
    }
  return n;
}

}  // namespace

// The editor keeps the settled elements as one picture between frames: a frame over it
// looks as one drawn whole, and the picture is drawn again only when the elements, the
// layer, an option or the scale change.
TEST(CroquisPainterTest, TheEditorsPictureIsDrawnAgainOnlyWhenTheSketchChanges) {
  CroquisPainter painter;
  painter.grid = painter.dims = painter.thick = true;
  painter.ppm = 50;
  painter.annotations = {
      element("a", "BASE", "RECTANGLE", {{"x", 100}, {"y", 100}, {"w", 200}, {"h", 200}, {"strokeWidth", 3}}),
      element("w", "BASE", "PATH", {{"d", "M100,400 L300,400 L300,500"}, {"pattern", "DASHED"}}),
      element("m", "ELEC", "MARKER", {{"cx", 400}, {"cy", 400}, {"label", "P1"}}),
  };
  painter.diag = "ELEC";
  CroquisPaintCache cache;
  CroquisPainter cached = painter;
  cached.cache = &cache;
  for (const double scale : {1.0, 0.75}) {
    EXPECT_EQ(differing(renderScaled(cached, scale), renderScaled(painter, scale)), 0) << scale;
  }
  EXPECT_EQ(cache.renders(), 2);
  // A preview, a selection and a chain move over the picture kept.
  cached.preview = element("p", "BASE", "PATH", {{"d", "M500,100 L600,100"}});
  cached.selectedId = "a";
  cached.chain = {{500, 600}, {600, 650}};
  painter.preview = cached.preview;
  painter.selectedId = cached.selectedId;
  painter.chain = cached.chain;
  EXPECT_EQ(differing(renderScaled(cached, 0.75), renderScaled(painter, 0.75)), 0);
  EXPECT_EQ(cache.renders(), 2);

  // The elements changed, another layer shown, an option: drawn again, each once.
  cached.annotations[0].data["w"] = 150;
  renderScaled(cached, 0.75);
  renderScaled(cached, 0.75);
  EXPECT_EQ(cache.renders(), 3);
  // Another layer shown: the area of the elements it shows or hides only.
  cached.diag = "BASE";
  painter.annotations = cached.annotations;
  painter.diag = "BASE";
  EXPECT_EQ(differing(renderScaled(cached, 0.75), renderScaled(painter, 0.75)), 0);
  EXPECT_EQ(cache.renders(), 3);
  EXPECT_EQ(cache.areaRenders(), 1);
  cached.grid = false;
  renderScaled(cached, 0.75);
  EXPECT_EQ(cache.renders(), 4);
}

// A long freehand stroke is drawn with the points it needs at the scale shown, and keeps
// every turn: one that goes back along itself still reaches its farthest point.
TEST(CroquisPainterTest, ALongStrokeKeepsItsShapeAndItsTurnsBack) {
  QList<QPointF> points;
  for (int i = 0; i <= 4000; ++i) points << QPointF(100 + i * 0.1, 300 + 40 * std::sin(i / 400.0));
  points << QPointF(600, 600) << QPointF(700, 600) << QPointF(650, 600);
  CroquisPainter painter;
  painter.annotations = {element("s", "BASE", "PATH", {{"d", buildPathD(points).toStdString()}, {"strokeWidth", 3}})};
  const QImage img = render(painter);
  for (const int i : {0, 1000, 2000, 3000, 4000}) {
    const QPointF at = points[i];
    EXPECT_TRUE(isDark(img.pixel(at.toPoint()))) << i;
  }
  EXPECT_TRUE(isDark(img.pixel(698, 600))) << "the turn back at 700 is drawn";
  EXPECT_TRUE(isWhite(img.pixel(706, 600)));
}

namespace {

// A hand wandering over the page, 4 page pixels a step, shaking 5 pixels across it: no
// point can be left out at the scale drawn.
QList<QPointF> wander(int count, quint32 seed) {
  QList<QPointF> points;
  QPointF at(200 + seed * 40, 300);
  double heading = seed;
  quint32 state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1 << 24);
  };
  for (int i = 0; i < count; ++i) {
    heading += (next() - 0.5) * 0.5;
    at += QPointF(std::cos(heading), std::sin(heading)) * 4;
    if (at.x() < 20 || at.x() > 774 || at.y() < 20 || at.y() > 1103) heading += M_PI;
    const QPointF across(-std::sin(heading), std::cos(heading));
    points << at + across * (i % 2 ? 2.5 : -2.5);
  }
  return points;
}

QPainterPath wholeLine(const QList<QPointF>& points) {
  QPainterPath path(points.first());
  for (const QPointF& p : points.mid(1)) path.lineTo(p);
  return path;
}

QPen roundPen(const QColor& c, double width) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

}  // namespace

// Long strokes (drawn in pieces) look as each drawn whole, at two scales: a few edge
// pixels a little darker where pieces meet, hardly any far off.
TEST(CroquisPainterTest, LongStrokesLookAsTheyWouldDrawnWhole) {
  const QList<QPointF> solid = wander(3000, 1), twin = wander(3000, 3);
  CroquisPainter painter;
  painter.annotations = {
      element("s", "BASE", "PATH", {{"d", buildPathD(solid).toStdString()}, {"strokeWidth", 5}}),
      element("d", "BASE", "PATH",
              {{"d", buildPathD(twin).toStdString()}, {"strokeWidth", 5}, {"pattern", "DOUBLE"}, {"stroke", "#1E4D8C"}}),
  };
  for (const double scale : {1.0, 2.5}) {
    const QImage drawn = renderScaled(painter, scale);
    QImage whole(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    QPainter p(&whole);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.fillRect(QRectF(0, 0, kCroquisPageWidth, kCroquisPageHeight), Qt::white);
    p.setPen(roundPen(QColor(0x94, 0xA3, 0xB8), 1));
    p.drawRect(QRectF(0, 0, kCroquisPageWidth, kCroquisPageHeight));
    p.strokePath(wholeLine(solid), roundPen(Qt::black, 5));
    p.strokePath(wholeLine(twin), roundPen(QColor(0x1E, 0x4D, 0x8C), 7));
    p.strokePath(wholeLine(twin), roundPen(Qt::white, 3));
    p.end();
    int inked = 0, off = 0, farOff = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QRgb a = drawn.pixel(x, y), b = whole.pixel(x, y);
        const int gap = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
        inked += isWhite(b) ? 0 : 1;
        off += gap > 24 ? 1 : 0;
        farOff += gap > 96 ? 1 : 0;
      }
    EXPECT_GT(inked, 20000) << scale;
    EXPECT_LT(farOff, inked / 10000) << scale;
    EXPECT_LT(off, inked * 3 / 100) << scale;
  }
}

// An element added in the editor is drawn over the picture kept, not the whole sketch
// again, and the picture is then what a whole drawing gives.
TEST(CroquisPainterTest, AnElementAddedIsDrawnOverThePictureKept) {
  CroquisPainter painter;
  painter.grid = painter.dims = painter.thick = true;
  painter.ppm = 50;
  painter.diag = "ELEC";
  painter.annotations = {
      element("a", "BASE", "RECTANGLE", {{"x", 100}, {"y", 100}, {"w", 200}, {"h", 200}}),
      element("w", "BASE", "PATH", {{"d", buildPathD(wander(2000, 2)).toStdString()}, {"pattern", "DASHED"}}),
  };
  CroquisPaintCache cache;
  CroquisPainter cached = painter;
  cached.cache = &cache;
  renderScaled(cached, 1.5);
  EXPECT_EQ(cache.renders(), 1);
  const QList<Annotation> added{
      element("m", "ELEC", "MARKER", {{"cx", 400}, {"cy", 400}, {"label", "P1"}}),
      element("p", "BASE", "PATH", {{"d", buildPathD(wander(1500, 4)).toStdString()}, {"pattern", "DOUBLE"}}),
      element("h", "GAZ", "MARKER", {{"cx", 420}, {"cy", 400}}),
  };
  for (const Annotation& a : added) {
    cached.annotations << a;
    painter.annotations << a;
    EXPECT_EQ(differing(renderScaled(cached, 1.5), renderScaled(painter, 1.5)), 0) << a.id.toStdString();
    EXPECT_EQ(cache.renders(), 1) << a.id.toStdString();
  }
  // A room added or taken away changes the thickening of the others' walls: the sketch is
  // drawn whole again. An element changed is drawn again in its area.
  for (int step = 0; step < 3; ++step) {
    if (step == 0) cached.annotations << element("r", "BASE", "RECTANGLE", {{"x", 300}, {"y", 100}, {"w", 90}, {"h", 90}});
    if (step == 1) cached.annotations[1].data["pattern"] = "SOLID";
    if (step == 2) cached.annotations.removeLast();
    painter.annotations = cached.annotations;
    EXPECT_EQ(differing(renderScaled(cached, 1.5), renderScaled(painter, 1.5)), 0) << step;
    EXPECT_EQ(cache.renders(), step == 2 ? 3 : 2) << step;
    EXPECT_EQ(cache.areaRenders(), step == 0 ? 0 : 1) << step;
  }
}

namespace {

// The editor's view of the electricity layer, every option on.
CroquisPainter editorView() {
  CroquisPainter painter;
  painter.grid = painter.dims = painter.thick = true;
  painter.ppm = 50;
  painter.diag = "ELEC";
  return painter;
}

// A stroke going back and forth across the top of the page, count points.
QList<QPointF> zigzag(int count, double top) {
  QList<QPointF> points;
  for (int i = 0; i < count; ++i) points << QPointF(40 + (i % 60) * 12, top + (i % 2) * 9 + (i / 60) * 1.5);
  return points;
}

}  // namespace

// An element changed, moved or taken away, undone, or a layer shown instead of another:
// the editor draws again the area it covered and covers, with whatever reaches into it,
// and the picture is then the one a whole drawing gives. The paths are read once.
TEST(CroquisPainterTest, AChangeIsDrawnAgainInItsAreaOnly) {
  CroquisPainter painter = editorView();
  painter.annotations = {
      element("room", "BASE", "RECTANGLE", {{"x", 60}, {"y", 600}, {"w", 300}, {"h", 200}, {"hatchType", "CROSS"}}),
      element("z1", "BASE", "PATH", {{"d", buildPathD(zigzag(1200, 60)).toStdString()}, {"pattern", "DASHED"}}),
      element("z2", "ELEC", "PATH", {{"d", buildPathD(zigzag(800, 120)).toStdString()}, {"pattern", "HATCH"},
                                     {"stroke", "#2563EB"}}),
      element("z3", "BASE", "PATH", {{"d", buildPathD(zigzag(600, 200)).toStdString()}, {"pattern", "DOTTED"}}),
      element("door", "BASE", "DOOR", {{"x1", 60}, {"y1", 700}, {"x2", 60}, {"y2", 740}}),
      element("win", "BASE", "WINDOW", {{"x1", 200}, {"y1", 600}, {"x2", 260}, {"y2", 600}}),
      element("mk", "ELEC", "MARKER", {{"cx", 600}, {"cy", 950}, {"label", "Tableau"}}),
      element("tx", "BASE", "TEXT", {{"x", 200}, {"y", 700}, {"text", "Séjour"}}),
      element("sy", "ELEC", "SYMBOL", {{"x", 500}, {"y", 700}, {"label", "Escalier Colimaçon"}, {"rotation", 30}}),
      element("gz", "GAZ", "SYMBOL", {{"x", 650}, {"y", 800}, {"label", "Arrivée Gaz"}}),
      element("hz", "GAZ", "PATH", {{"d", "M500,1000 L560,1000 L560,1060 L500,1060 L500,1000"}, {"stroke", "transparent"},
                                    {"hatchType", "DIAGONAL_LEFT"}, {"hatchColor", "#EF4444"}}),
      // Long lines across the page, one translucent, near the marker and the symbol.
      element("x1", "BASE", "PATH", {{"d", "M20,20 L770,1100 L30,1050 L760,30"}, {"pattern", "DASHED"}}),
      element("x2", "ELEC", "PATH", {{"d", "M20,1100 L770,20 L700,1000"}, {"pattern", "BRICK"}, {"stroke", "#16A34A"}}),
  };
  CroquisPaintCache cache;
  CroquisPainter cached = painter;
  cached.cache = &cache;
  renderScaled(cached, 1.5);
  ASSERT_EQ(cache.renders(), 1);
  EXPECT_EQ(cache.parses(), 5) << "the paths shown";
  // What a whole drawing hands to Qt, to weigh the area drawn against.
  qint64 strokes = CroquisPainter::_strokes();
  renderScaled(painter, 1.5);
  const qint64 whole = CroquisPainter::_strokes() - strokes;
  ASSERT_GT(whole, 100);

  const Annotation door = cached.annotations[4];
  struct Step {
    const char* what;
    std::function<void(CroquisPainter&)> change;
    int renders, areaRenders, parses;
    bool fewStrokes;  // far from the long paths: a small part of a whole drawing's strokes
  };
  const Step steps[] = {
      {"marker moved", [](CroquisPainter& p) { p.annotations[6].data["cx"] = 680; }, 0, 1, 0, true},
      {"text written", [](CroquisPainter& p) { p.annotations[7].data["text"] = "Salle à manger"; }, 0, 1, 0, true},
      {"symbol turned", [](CroquisPainter& p) { p.annotations[8].data["rotation"] = 75; }, 0, 1, 0, true},
      {"door taken away", [](CroquisPainter& p) { p.annotations.removeAt(4); }, 0, 1, 0, true},
      {"door back (undo)", [&door](CroquisPainter& p) { p.annotations.insert(4, door); }, 0, 1, 0, true},
      {"window moved", [](CroquisPainter& p) { p.annotations[5].data["x1"] = 180; }, 0, 1, 0, false},
      {"long path restyled", [](CroquisPainter& p) { p.annotations[3].data["pattern"] = "DOUBLE"; }, 0, 1, 0, false},
      {"long path moved",
       [](CroquisPainter& p) { p.annotations[2].data["d"] = buildPathD(zigzag(800, 140)).toStdString(); }, 0, 1, 1,
       false},
      {"hidden layer's element changed", [](CroquisPainter& p) { p.annotations[9].data["x"] = 600; }, 0, 0, 0, true},
      {"another layer shown (a line across the page hidden)", [](CroquisPainter& p) { p.diag = "GAZ"; }, 1, 0, 1, false},
      {"a room changed in the thick view", [](CroquisPainter& p) { p.annotations[0].data["w"] = 320; }, 1, 0, 0, false},
      {"an option", [](CroquisPainter& p) { p.dims = false; }, 1, 0, 0, false},
  };
  for (const Step& step : steps) {
    step.change(cached);
    step.change(painter);
    const int renders = cache.renders(), areas = cache.areaRenders(), parses = cache.parses();
    strokes = CroquisPainter::_strokes();
    const QImage kept = renderScaled(cached, 1.5);
    const qint64 handed = CroquisPainter::_strokes() - strokes;
    EXPECT_EQ(differing(kept, renderScaled(painter, 1.5)), 0) << step.what;
    EXPECT_EQ(cache.renders() - renders, step.renders) << step.what;
    EXPECT_EQ(cache.areaRenders() - areas, step.areaRenders) << step.what;
    EXPECT_EQ(cache.parses() - parses, step.parses) << step.what;
    if (step.fewStrokes) EXPECT_LT(handed * 10, whole) << step.what << ": " << handed << " of " << whole;
  }
  // A zoom draws it whole again, from the points read before.
  const int parses = cache.parses();
  EXPECT_EQ(differing(renderScaled(cached, 0.8), renderScaled(painter, 0.8)), 0);
  EXPECT_EQ(cache.renders(), 5);
  EXPECT_EQ(cache.parses(), parses);
}

// In the editor, the first picture and a change that draws the picture whole (a zoom, an
// option, a long path restyled or moved, another layer shown) stroke nothing on the window
// thread: a blank page stands for the first, the last picture for the next, scaled, while a
// worker draws it; the new one is then what a whole drawing gives. A picture asked for
// before another is never shown.
TEST(CroquisPainterTest, APictureDrawnWholeIsDrawnOffTheWindowThread) {
  CroquisPainter painter = editorView();
  painter.annotations = {
      element("room", "BASE", "RECTANGLE", {{"x", 60}, {"y", 600}, {"w", 300}, {"h", 200}, {"hatchType", "CROSS"}}),
      element("w1", "BASE", "PATH", {{"d", buildPathD(wander(3000, 1)).toStdString()}, {"pattern", "DASHED"}}),
      element("w2", "ELEC", "PATH", {{"d", buildPathD(wander(3000, 3)).toStdString()}, {"pattern", "HATCH"},
                                     {"stroke", "#2563EB"}}),
      element("w3", "BASE", "PATH", {{"d", buildPathD(wander(3000, 5)).toStdString()}}),
      element("mk", "ELEC", "MARKER", {{"cx", 600}, {"cy", 950}, {"label", "Tableau"}}),
      element("gz", "GAZ", "SYMBOL", {{"x", 650}, {"y", 800}, {"label", "Arrivée Gaz"}}),
  };
  CroquisPaintCache cache;
  int ready = 0;
  cache.drawInBackground([&ready] { ++ready; });
  CroquisPainter cached = painter;
  cached.cache = &cache;
  double scale = 1.0;

  // Frames drawn meanwhile: the window thread's strokes and their points.
  struct Frame {
    qint64 strokes, points;
    QImage image;
  };
  const auto frame = [&] {
    const qint64 strokes = CroquisPainter::_foregroundStrokes(), points = CroquisPainter::_foregroundPoints();
    QImage image = renderScaled(cached, scale);
    return Frame{CroquisPainter::_foregroundStrokes() - strokes, CroquisPainter::_foregroundPoints() - points,
                 std::move(image)};
  };
  const auto pictureReady = [&ready](int before) {
    return QTest::qWaitFor([&] { return ready > before; }, 60000);
  };

  const Frame opened = frame();
  EXPECT_EQ(opened.strokes, 0);
  EXPECT_EQ(opened.points, 0);
  EXPECT_TRUE(cache.drawing());
  EXPECT_EQ(differing(opened.image, renderScaled(CroquisPainter(), scale)), 0) << "a blank page, nothing drawn on it";
  ASSERT_TRUE(pictureReady(0));
  const Frame first = frame();
  EXPECT_EQ(first.strokes, 0);
  EXPECT_EQ(cache.renders(), 1);
  EXPECT_EQ(cache.backgroundRenders(), 1);
  EXPECT_FALSE(cache.drawing());
  EXPECT_EQ(differing(first.image, renderScaled(painter, scale)), 0);

  struct Step {
    const char* what;
    std::function<void(CroquisPainter&)> change;
    double scale;
  };
  const Step steps[] = {
      {"zoom", [](CroquisPainter&) {}, 0.8},
      {"an option", [](CroquisPainter& p) { p.dims = false; }, 0.8},
      {"long path restyled", [](CroquisPainter& p) { p.annotations[1].data["pattern"] = "DOUBLE"; }, 0.8},
      {"long path moved",
       [](CroquisPainter& p) { p.annotations[3].data["d"] = buildPathD(wander(3000, 9)).toStdString(); }, 0.8},
      {"another layer shown", [](CroquisPainter& p) { p.diag = "GAZ"; }, 0.8},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(cached);
    step.change(painter);
    scale = step.scale;
    const int shown = cache.backgroundRenders(), before = ready;
    const Frame meanwhile = frame();
    EXPECT_EQ(meanwhile.strokes, 0);
    EXPECT_EQ(meanwhile.points, 0);
    EXPECT_TRUE(cache.drawing());
    EXPECT_GT(count(meanwhile.image, meanwhile.image.rect(), isDark), 1000) << "the last picture stands for it";
    EXPECT_EQ(frame().strokes, 0) << "a frame before the picture is ready";
    ASSERT_TRUE(pictureReady(before));
    const Frame next = frame();
    EXPECT_EQ(next.strokes, 0);
    EXPECT_FALSE(cache.drawing());
    EXPECT_EQ(cache.backgroundRenders(), shown + 1);
    EXPECT_EQ(differing(next.image, renderScaled(painter, scale)), 0);
  }

  // Two zooms in a row: the picture of the first, asked before the second, is never shown.
  const int shown = cache.backgroundRenders(), renders = cache.renders();
  scale = 0.9;
  EXPECT_EQ(frame().strokes, 0);
  scale = 0.7;
  EXPECT_EQ(frame().strokes, 0);
  ASSERT_TRUE(pictureReady(ready));
  const Frame last = frame();
  EXPECT_EQ(cache.backgroundRenders(), shown + 1);
  EXPECT_EQ(cache.renders(), renders + 1);
  EXPECT_EQ(differing(last.image, renderScaled(painter, 0.7)), 0);
}

namespace {

// What a view of size pixels shows of the page from the page point at, at scale (at × scale
// whole pixels).
QImage renderView(const CroquisPainter& painter, double scale, QPointF at, QSize size = {640, 480}) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.translate(-at * scale);
  p.scale(scale, scale);
  painter.paint(p);
  p.end();
  return img;
}

// Pixels of shown that are neither the sketch's (sketch) nor the blank page's (blank).
int misleading(const QImage& shown, const QImage& sketch, const QImage& blank) {
  const auto near = [](QRgb p, QRgb q) {
    return std::abs(qRed(p) - qRed(q)) <= 2 && std::abs(qGreen(p) - qGreen(q)) <= 2 &&
           std::abs(qBlue(p) - qBlue(q)) <= 2 && std::abs(qAlpha(p) - qAlpha(q)) <= 2;
  };
  int n = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb p = shown.pixel(x, y);
      if (!near(p, sketch.pixel(x, y)) && !near(p, blank.pixel(x, y))) ++n;
    }
  return n;
}

}  // namespace

// At a close zoom (a picture of the whole page would be more than 16 M pixels), the editor
// pictures what the view shows and as much around it, off the window thread: the first
// frame at that zoom, a pan past the picture and an option stroke nothing on the window
// thread and show meanwhile the last picture (scaled for a zoom) in its place, on the blank
// page where it does not reach: after a pan, nothing but the sketch's pixels and the blank
// page's. A pan within the picture draws nothing again. Each picture is then what a whole
// drawing of the view gives.
TEST(CroquisPainterTest, AtACloseZoomTheViewIsPicturedOffTheWindowThread) {
  CroquisPainter painter = editorView();
  painter.annotations = {
      element("room", "BASE", "RECTANGLE", {{"x", 160}, {"y", 260}, {"w", 300}, {"h", 200}, {"hatchType", "CROSS"}}),
      element("w1", "BASE", "PATH", {{"d", buildPathD(wander(3000, 1)).toStdString()}, {"pattern", "DASHED"}}),
      element("w2", "ELEC", "PATH", {{"d", buildPathD(wander(3000, 3)).toStdString()}, {"pattern", "HATCH"},
                                     {"stroke", "#2563EB"}}),
      element("w3", "BASE", "PATH", {{"d", buildPathD(wander(3000, 5)).toStdString()}}),
      element("mk", "ELEC", "MARKER", {{"cx", 520}, {"cy", 740}, {"label", "Tableau"}}),
      element("sy", "ELEC", "SYMBOL", {{"x", 250}, {"y", 340}, {"label", "Tableau Elec"}, {"rotation", 20}}),
  };
  CroquisPaintCache cache;
  int ready = 0;
  cache.drawInBackground([&ready] { ++ready; });
  CroquisPainter cached = painter;
  cached.cache = &cache;
  double scale = 2;
  QPointF at;
  struct Frame {
    qint64 strokes, points;
    QImage image;
  };
  const auto frame = [&] {
    const qint64 strokes = CroquisPainter::_foregroundStrokes(), points = CroquisPainter::_foregroundPoints();
    QImage image = renderView(cached, scale, at);
    return Frame{CroquisPainter::_foregroundStrokes() - strokes, CroquisPainter::_foregroundPoints() - points,
                 std::move(image)};
  };
  frame();
  ASSERT_TRUE(QTest::qWaitFor([&ready] { return ready > 0; }, 60000));
  EXPECT_EQ(differing(frame().image, renderView(painter, scale, at)), 0) << "the whole page pictured";

  struct Step {
    const char* what;
    std::function<void(CroquisPainter&)> change;
    double scale;
    QPointF at;
    bool drawn;  // a new picture
    bool pan;    // the sketch and the zoom unchanged
  };
  const Step steps[] = {
      {"zoomed close", [](CroquisPainter&) {}, 6, {200, 300}, true, false},
      {"panned within the picture", [](CroquisPainter&) {}, 6, {240, 330}, false, true},
      {"panned past the picture", [](CroquisPainter&) {}, 6, {440, 680}, true, true},
      {"an option", [](CroquisPainter& p) { p.dims = false; }, 6, {440, 680}, true, false},
      {"closer still", [](CroquisPainter&) {}, 10, {480, 700}, true, false},
      {"a long path restyled", [](CroquisPainter& p) { p.annotations[1].data["pattern"] = "DOUBLE"; }, 10,
       {480, 700}, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(cached);
    step.change(painter);
    scale = step.scale;
    at = step.at;
    const int pictures = cache.backgroundRenders(), before = ready;
    // The worker starts once this thread has drawn what it compares with: the two never
    // draw text at the same time.
    HeldPool held(backgroundPool());
    const Frame meanwhile = frame();
    const QImage whole = renderView(painter, scale, at);
    EXPECT_EQ(meanwhile.strokes, 0);
    EXPECT_EQ(meanwhile.points, 0);
    EXPECT_EQ(cache.drawing(), step.drawn);
    if (step.pan) EXPECT_EQ(misleading(meanwhile.image, whole, renderView(CroquisPainter(), scale, at)), 0);
    held.release();
    if (!step.drawn) {
      EXPECT_EQ(differing(meanwhile.image, whole), 0);
      EXPECT_EQ(cache.backgroundRenders(), pictures);
      continue;
    }
    if (step.pan) EXPECT_GT(differing(meanwhile.image, whole), 0) << "the picture past the last one is not there yet";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready > before; }, 60000));
    const Frame next = frame();
    EXPECT_EQ(next.strokes, 0);
    EXPECT_FALSE(cache.drawing());
    EXPECT_EQ(cache.backgroundRenders(), pictures + 1);
    EXPECT_EQ(differing(next.image, whole), 0);
  }
}
