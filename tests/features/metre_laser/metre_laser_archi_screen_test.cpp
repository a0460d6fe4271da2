/*
 * Checks the plan of a level from stored rows to pixels. layoutArchiRooms turns rows and saved
 * placements into rooms, ArchiPlanView pictures them in the background, and the screen adds a
 * subtitle and the reasons why a room is left out. The layout test works on bare values, the view
 * test compares grabbed frames with a reference drawn by drawnStraight, and the screen tests write
 * to the database before they open the page. Work done on the window thread is measured by static
 * counters that other drawings also move, so the tests compare differences and not absolute
 * values.
 */
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/mesurage/mesurage_fixture.h"
#include "features/metre_laser/metre_laser_archi_screen.h"
#include "features/metre_laser/floor_plan_painter.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"
#include "support/pixels.h"
#include "support/wait_for.h"

namespace {

// The id doubles as the name, so a check on nom tells which row a room came from. The outline goes
// through the repository's own encoding, the form the layout has to decode.
QVariantMap archiRow(const QString& id, const MetreVertices& vertices) {
  return {{"id", id}, {"nom", id}, {"surface_sol", 1.0}, {"vertices_json", MetreRepository::encodeVertices(vertices)}};
}

TEST(ArchiLayoutTest, UnplacedRoomsStandInARowHalfAMetreApart) {
  const MetreVertices rect{{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  const MetreVertices shifted{{1, 2}, {3, 2}, {3, 5}, {1, 5}};
  // Room "c" has two corners and is dropped, hence two rooms out of three rows. "a" keeps 0 to 4;
  // "b" is 2 wide and starts at 4 + 0.5 = 4.5, its own origin (1, 2) being brought back to the
  // row.
  const auto rooms = layoutArchiRooms({archiRow("a", rect), archiRow("b", shifted), archiRow("c", {{0, 0}, {1, 0}})}, {});
  ASSERT_EQ(rooms.size(), 2);
  EXPECT_EQ(rooms[0].placed, rect);
  EXPECT_EQ(rooms[1].placed, (MetreVertices{{4.5, 0}, {6.5, 0}, {6.5, 3}, {4.5, 3}}));
  EXPECT_FALSE(rooms[0].fromAssembly);

  RoomPlacement turned;
  turned.pieceId = "b";
  turned.rotation = 90;
  turned.translateX = 10;
  // The rows come as a, b, but the room with a placement is listed first. The row of unplaced
  // rooms still starts at 0, without regard to where "b" stands.
  const auto mixed = layoutArchiRooms({archiRow("a", rect), archiRow("b", shifted)}, {{"b", turned}});
  ASSERT_EQ(mixed.size(), 2);
  EXPECT_EQ(mixed[0].nom, QString("b"));
  EXPECT_TRUE(mixed[0].fromAssembly);
  EXPECT_EQ(mixed[0].placed, transformPolygon(shifted, turned, computeCentroid(shifted)));
  EXPECT_EQ(mixed[1].placed, rect);
}

// What the view shows, as a drawing of the plan straight into the view would show it. Drawn
// with room around it: a line cut at the edge of an image is laid a fraction of a pixel
// aside.
QImage drawnStraight(const ArchiPlanView& view, const QList<ArchiRoom>& rooms) {
  constexpr int kRoom = 300;
  QImage image(view.size() + QSize(2 * kRoom, 2 * kRoom), QImage::Format_ARGB32_Premultiplied);
  image.fill(view.palette().color(view.backgroundRole()));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(view.font());
  // Translation comes before scale, so the offset counts in pixels of the view. The margin is
  // added to it and cut away again by the copy below, which puts pixel (300, 300) of the image at
  // the view's origin.
  p.translate(view.offset() + QPointF(kRoom, kRoom));
  p.scale(view.scale(), view.scale());
  // The size handed over is the view's and not the larger image's, so that the painter works from
  // the same size as in the view.
  ArchiPlanView::paintPlan(p, rooms, view.size(), appTheme().isDark());
  p.end();
  return image.copy(QRect(QPoint(kRoom, kRoom), view.size()));
}

// Even rooms are rectangles whose depth grows with k (3 m, 3.4 m, 3.8 m); odd ones are wavy closed
// curves of 300 points. The mix gives the comparison both straight edges and slanted ones that
// depend on antialiasing.
QList<ArchiRoom> archiLevel(int count) {
  QList<QVariantMap> rows;
  for (int k = 0; k < count; ++k) {
    MetreVertices outline;
    if (k % 2 == 0) {
      outline = {{0, 0}, {4, 0}, {4, 3 + k * 0.2}, {0, 3 + k * 0.2}};
    } else {
      for (int i = 0; i < 300; ++i) {
        const double a = 2 * M_PI * i / 300;
        outline << QPointF(2 * std::cos(a), 2 * std::sin(a) * (1 + 0.1 * std::sin(5 * a)));
      }
    }
    rows << archiRow(QStringLiteral("Pièce %1").arg(k + 1), outline);
  }
  return layoutArchiRooms(rows, {});
}

// The plan is pictured off the window thread: the first frame shows nothing and draws no
// room; a zoom, a pan past the picture, a resize, other rooms and the other theme draw no
// room on the window thread either, the last picture standing in its place meanwhile; a
// frame of the same view and a pan within the picture ask for none. Each picture shown is
// what a drawing straight into the view gives, within 2 a channel, wherever the zoom puts
// the drawing between two pixels.
TEST(ArchiPlanViewTest, ThePlanIsPicturedOffTheWindowThreadAsADrawingStraightIntoTheView) {
  LightThemeScope light;
  QList<ArchiRoom> rooms = archiLevel(6);
  ArchiPlanView view;
  view.resize(480, 320);
  view.setRooms(rooms);
  view.show();
  // The rooms painted on the window thread by the view, the test's own drawings left out.
  qint64 painted = 0;
  // The counter is read just before and just after the grab, because drawnStraight paints rooms on
  // this same thread and would otherwise be charged to the view.
  const auto grabbed = [&view, &painted] {
    const qint64 before = FloorPlanPainter::windowThreadPaints();
    QImage image = view.grab().toImage();
    painted += FloorPlanPainter::windowThreadPaints() - before;
    return image;
  };
  // Counts the pixels that differ from the same view drawn without rooms. Zero means that no room
  // shows, and a few hundred that some do.
  const auto inked = [&view](const QImage& shown) { return pixelsDiffering(shown, drawnStraight(view, {})); };

  struct Step {
    const char* what;
    std::function<void()> change;
    bool drawn;  // a new picture
  };
  // The steps run in this order on one view, each from the zoom, offset and rooms the one before
  // left. The pan by (30, 10) thus happens at the fractional offset of the zoom, and whole pixels
  // keep that fraction, so the picture still fits. The "other rooms" step also assigns the local
  // list, which the reference drawing reads afterwards.
  const Step steps[] = {
      {"shown", [] {}, true},
      {"painted again", [&] { view.update(); }, false},
      {"panned within the picture", [&] { view.panBy(QPointF(40, -25)); }, false},
      {"zoomed between two pixels", [&] { view.zoomAt(QPointF(123.4, 87.6), 1.7); }, true},
      {"panned by whole pixels", [&] { view.panBy(QPointF(30, 10)); }, false},
      {"panned past the picture", [&] { view.panBy(QPointF(-400, 0)); }, true},
      {"resized", [&] { view.resize(560, 360); }, true},
      {"other rooms", [&] { view.setRooms(rooms = archiLevel(3)); }, true},
      {"dark theme", [] { AppThemeController::instance().apply(Brightness::Dark); }, true},
      {"recentred", [&] { view.resetView(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int pictures = view.pictures();
    step.change();
    // This first grab comes before the wait: painting the frame is what asks for a picture, so
    // drawing() has a meaning only after it.
    const QImage meanwhile = grabbed();
    EXPECT_EQ(painted, 0);
    EXPECT_EQ(view.drawing(), step.drawn);
    // The count of pictures was taken before the change, so zero here singles out the very first
    // step, when there is no older picture to stand in.
    if (pictures == 0) EXPECT_EQ(inked(meanwhile), 0) << "nothing before the first picture";
    else if (step.drawn && std::string(step.what) != "dark theme")
      EXPECT_GT(inked(meanwhile), 500) << "the last picture stands for the next";
    // Rooms painted while the events of the wait are handled count too, so that a finished picture
    // cannot be made up on the window thread unnoticed.
    const qint64 before = FloorPlanPainter::windowThreadPaints();
    if (step.drawn) ASSERT_TRUE(QTest::qWaitFor([&] { return !view.drawing(); }, 60000));
    painted += FloorPlanPainter::windowThreadPaints() - before;
    const QImage shown = grabbed();
    EXPECT_EQ(painted, 0);
    // A step that needs no picture must leave the count as it was, and one that does must add
    // exactly one, which also rules out a second drawing of the same view.
    EXPECT_EQ(view.pictures(), pictures + (step.drawn ? 1 : 0));
    EXPECT_GT(inked(shown), 500);
    EXPECT_EQ(pixelsDiffering(shown, drawnStraight(view, rooms)), 0);
  }

  // Two zooms in a row: the picture of the first, asked before the second, is never shown.
  const int pictures = view.pictures();
  view.zoomAt(QPointF(200, 150), 1.3);
  // Grabbing between the zooms makes the view ask for the first picture. Without it both zooms
  // would fall into one request and nothing would be outdated.
  grabbed();
  view.zoomAt(QPointF(200, 150), 1.3);
  grabbed();
  const qint64 before = FloorPlanPainter::windowThreadPaints();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.drawing(); }, 60000));
  painted += FloorPlanPainter::windowThreadPaints() - before;
  // Two pictures were asked for, yet the count rises by one: the outdated one is not counted as
  // shown.
  EXPECT_EQ(view.pictures(), pictures + 1);
  EXPECT_EQ(pixelsDiffering(grabbed(), drawnStraight(view, rooms)), 0);
  EXPECT_EQ(painted, 0);
}

TEST(ArchiScreenTest, SaysWhetherTheAssemblyWasSaved) {
  MesurageFixture f;
  MetreRepository repo(*f.scope.read(driftDbProvider));
  const QString id = repo.insertPiece("n1", "Séjour", {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2.5, 12, 14, 0);
  repo.insertPiece("n1", "Cuisine", {{0, 0}, {2, 0}, {2, 3}, {0, 3}}, 2.5, 6, 10, 1);
  const QString base = "/missions/" + f.missionId + "/metre-laser/archi?niveauId=n1&bienId=b1";
  auto* s = f.open<MetreLaserArchiScreen>(base);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->subtitle(), QString("2 pièce(s) · disposition automatique (assemble d'abord !)"));
  // The first page is left and its events handled before the same address is opened again, so that
  // the second subtitle comes from a page built after the save.
  f.router->pop();
  QApplication::processEvents();

  // The assembly places one room out of two and leaves the placement at its defaults. The subtitle
  // still counts both rooms, and the placed one is expected first.
  RoomPlacement p;
  p.pieceId = id;
  repo.saveAssembly(f.missionId, "b1", QString::fromStdString(Json::array({p.toJson()}).dump()), "{}");
  s = f.open<MetreLaserArchiScreen>(base);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->subtitle(), QString("2 pièce(s) · assemblage sauvé"));
  EXPECT_EVENTUALLY_EQ(s->rooms().size(), 2);
  // The expectation above does not stop the test when it fails; this one does, before the list is
  // indexed.
  ASSERT_EQ(s->rooms().size(), 2);
  EXPECT_TRUE(s->rooms()[0].fromAssembly);
}

TEST(ArchiScreenTest, NamesTheRoomsItCannotDraw) {
  MesurageFixture f;
  MetreRepository repo(*f.scope.read(driftDbProvider));
  repo.insertPiece("n1", "Séjour", {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2.5, 12, 14, 0);
  const QString cuisine = repo.insertPiece("n1", "Cuisine", {{0, 0}, {2, 0}, {2, 3}, {0, 3}}, 2.5, 6, 10, 1);
  const QString base = "/missions/" + f.missionId + "/metre-laser/archi?niveauId=n1&bienId=b1";
  auto* s = f.open<MetreLaserArchiScreen>(base);
  ASSERT_NE(s, nullptr);
  EXPECT_EVENTUALLY_EQ(s->rooms().size(), 2);
  // isVisibleTo asks whether the label would show if the screen did, so the answer does not depend
  // on the window being on display.
  EXPECT_FALSE(s->findChild<QLabel*>("piecesIllisibles")->isVisibleTo(s));
  f.router->pop();
  QApplication::processEvents();

  // Written by SQL, past the repository's encoder. 1e300 is a valid finite number, so the outline
  // parses and is refused for its range, with the value quoted in the reason.
  f.scope.read(driftDbProvider)->db().execute("UPDATE metre_pieces SET vertices_json = ? WHERE id = ?",
                                              {R"([{"x":0,"z":0},{"x":1e300},{"x":4,"z":3}])", cuisine});
  s = f.open<MetreLaserArchiScreen>(base);
  ASSERT_NE(s, nullptr);
  auto* unreadable = s->findChild<QLabel*>("piecesIllisibles");
  EXPECT_EVENTUALLY_TRUE(unreadable->isVisibleTo(s));
  EXPECT_EQ(unreadable->text(),
            QString("« Cuisine » non dessinée — Contour illisible : coordonnée hors limites (x = 1e+300)."));
  EXPECT_EQ(s->rooms().size(), 1);
}

// A level of long outlines is read and decoded once, off the window's thread; the view draws
// every room it can, in the assembly's place or in a row.
TEST(ArchiScreenTest, OutlinesAreReadAndDecodedOnceOffTheWindowThread) {
  MesurageFixture f;
  MetreRepository repo(*f.scope.read(driftDbProvider));
  QString first;
  for (int k = 0; k < 12; ++k) {
    MetreVertices outline;
    for (int i = 0; i < 400; ++i) {
      const double a = 2 * M_PI * i / 400;
      // At i = 0 the point is at x = 2.5 and at i = 200 at x = -2.5, the left end. Each outline is
      // therefore 5 m wide, which the expected positions below build on.
      outline << QPointF(2.5 * std::cos(a), 2.5 * std::sin(a) * (1 + 0.1 * std::sin(7 * a)));
    }
    const QString id = repo.insertPiece("n1", QStringLiteral("Pièce %1").arg(k), outline, 2.5, 19, 16, k);
    if (k == 0) first = id;
  }
  // An empty list is sound JSON but has no corners. The subtitle goes on counting this twelfth
  // room while the drawing holds eleven.
  f.scope.read(driftDbProvider)->db().execute("UPDATE metre_pieces SET vertices_json = '[]' WHERE nom = 'Pièce 11'");
  RoomPlacement p;
  p.pieceId = first;
  p.translateX = -20;
  repo.saveAssembly(f.missionId, "b1", QString::fromStdString(Json::array({p.toJson()}).dump()), "{}");
  // The counters are noted after the inserts and before the page opens, so that what the setup did
  // is left out.
  const qint64 decodes = MetreRepository::windowThreadDecodes();
  const qint64 reads = MetreRepository::windowThreadOutlineReads();
  const qint64 connections = MetreRepository::outlineConnectionsOpened();
  const qint64 painted = FloorPlanPainter::windowThreadPaints();
  auto* s = f.open<MetreLaserArchiScreen>("/missions/" + f.missionId + "/metre-laser/archi?niveauId=n1&bienId=b1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->subtitle(), QString("12 pièce(s) · assemblage sauvé"));
  EXPECT_EVENTUALLY_EQ(s->rooms().size(), 11);
  // Forces a frame once the rooms are there, since a frame is what asks for the picture awaited
  // next.
  s->view()->repaint();
  EXPECT_EVENTUALLY_EQ(s->view()->pictures(), 1);
  EXPECT_FALSE(s->view()->drawing());
  EXPECT_EQ(FloorPlanPainter::windowThreadPaints(), painted) << "the rooms drawn off the window thread";
  EXPECT_EQ(MetreRepository::windowThreadDecodes(), decodes);
  EXPECT_EQ(MetreRepository::windowThreadOutlineReads(), reads);
  EXPECT_EQ(MetreRepository::outlineConnectionsOpened(), connections + 1) << "one read for the rooms and the reasons";
  ASSERT_EQ(s->rooms().size(), 11);
  EXPECT_TRUE(s->rooms()[0].fromAssembly);
  EXPECT_EQ(s->rooms()[0].nom, QString("Pièce 0"));
  // Corner 0 lies at x = 2.5 in the stored outline, and the saved shift of -20 brings it to -17.5.
  EXPECT_NEAR(s->rooms()[0].placed[0].x(), -17.5, 1e-9);
  EXPECT_EQ(s->rooms()[1].placed.size(), 400);
  // The others in a row, half a metre apart.
  EXPECT_NEAR(s->rooms()[2].placed[200].x() - s->rooms()[1].placed[200].x(), 5.5, 1e-9);
  EXPECT_EQ(s->findChild<QLabel*>("piecesIllisibles")->text(),
            QString("« Pièce 11 » non dessinée — Contour illisible : moins de 3 angles."));
}

TEST(ArchiScreenTest, AForgedAssemblyOfTooManyPlacementsIsRefusedWithItsReason) {
  MesurageFixture f;
  MetreRepository repo(*f.scope.read(driftDbProvider));
  const QString id = repo.insertPiece("n1", "Séjour", {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2.5, 12, 14, 0);
  RoomPlacement p;
  p.pieceId = id;
  Json list = Json::array({p.toJson()});
  // With the real room already in the list, the loop ends one placement above the limit: 10001 for
  // 10000.
  for (int i = 0; i < kMetreMaxPlacements; ++i) {
    p.pieceId = QString("forgee-%1").arg(i);
    list.push_back(p.toJson());
  }
  repo.saveAssembly(f.missionId, "b1", QString::fromStdString(list.dump()), "{}");
  auto* s = f.open<MetreLaserArchiScreen>("/missions/" + f.missionId + "/metre-laser/archi?niveauId=n1&bienId=b1");
  ASSERT_NE(s, nullptr);
  QStringList texts;
  for (const QLabel* label : s->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Erreur : Plan illisible : plus de 10000 pièces placées dans l'assemblage."))
      << texts.join(" | ").toStdString();
  // The plan is refused whole. It is not cut down to the limit, and even the real room, first in
  // the list, is not drawn.
  EXPECT_TRUE(s->rooms().isEmpty());
}

}  // namespace
