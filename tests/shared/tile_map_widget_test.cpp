/*
 * Drives a map widget through painting, wheel, drag and long press, and checks the result in
 * grabbed pixels, recorded HTTP requests and geographic positions. The fixture answers tile
 * requests from a local server with one flat-coloured PNG, so a painted tile is recognised by a
 * single colour. The widget draws from a tile store over a temporary cache folder, and most tests
 * share a 600 × 400 view at zoom 12, whose centre is the widget point (300, 200).
 */
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "shared/tile_map_widget.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

class TileMapWidgetTest : public ::testing::Test {
 protected:
  // The order matters: the tile bytes, the server's handler and the service address are all ready
  // before the layer is set and the widget shown, so no tile request can go out ahead of them.
  void SetUp() override {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QBuffer buffer(&tilePng);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.setHandler([this](const LocalHttpServer::Request&) {
      return LocalHttpServer::Response{200, tilePng, "image/png"};
    });
    ServiceUrls::write(ServiceUrls::kPlanTilesKey, server.baseUrl());
    store = std::make_unique<TileStore>(cache.path());
    map = std::make_unique<TileMapWidget>(store.get());
    map->setLayer(map_tiles::plan());
    map->resize(600, 400);
    map->moveTo({48.8566, 2.3522}, 12);
    map->show();
  }
  // Members are destroyed in reverse order: the widget goes before the store it points to, and the
  // store before the server and the cache folder.
  TempDocuments docs;
  QTemporaryDir cache;
  QByteArray tilePng;
  LocalHttpServer server;
  std::unique_ptr<TileStore> store;
  std::unique_ptr<TileMapWidget> map;
};

TEST_F(TileMapWidgetTest, PaintsTheTilesOfTheViewAndItsMarkers) {
  map->grab();
  // 600 × 400 at a whole zoom spans 3 or 4 columns and 2 or 3 rows.
  EXPECT_EVENTUALLY_TRUE(server.requests.size() >= 6);
  // The path starts with the zoom, so a request for a tile of another level would fail here.
  for (const auto& r : server.requests) EXPECT_TRUE(r.url.path().startsWith("/12/")) << r.target.toStdString();
  // Tiles arrive after the first paint, so the view is grabbed again until the colour shows.
  EXPECT_EVENTUALLY_TRUE(map->grab().toImage().pixelColor(300, 100) == QColor(10, 120, 200));
  const int asked = server.requests.size();
  map->grab();
  EXPECT_EQ(server.requests.size(), asked) << "tiles seen come from the cache";

  // The marker sits on the view's centre, so its point is at (300, 200) in the image.
  map->setMarkers({{{48.8566, 2.3522}, "Carotte 01", QColor("#E53935")}});
  const QImage withMarker = map->grab().toImage();
  // The pin stands just above the point, in its colour.
  bool red = false;
  // One exact match in the 20 × 15 pixels above the point is enough, which leaves the pin's
  // outline and smoothed edges free to change.
  for (int y = 185; y < 200 && !red; ++y)
    for (int x = 290; x < 310 && !red; ++x) red = withMarker.pixelColor(x, y) == QColor("#E53935");
  EXPECT_TRUE(red);
}

TEST_F(TileMapWidgetTest, WheelZoomsAboutThePointerAndDragPans) {
  // Off the centre on purpose: zooming about the centre instead would double the offset (150,
  // -100) and send this point to (600, 0).
  const QPointF pointer(450, 100);
  const GeoPoint under = map->pointAt(pointer);
  // An angle delta of 120 is one wheel notch, which takes the zoom from 12 to 13.
  QWheelEvent wheel(pointer, map->mapToGlobal(pointer), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(map.get(), &wheel);
  EXPECT_EQ(map->zoom(), 13);
  const QPointF after = map->positionOf(under);
  EXPECT_NEAR(after.x(), pointer.x(), 1e-6);
  EXPECT_NEAR(after.y(), pointer.y(), 1e-6);

  const GeoPoint before = map->center();
  // The drag goes 40 to the right and 30 down, so the centre at (300, 200) must end at (340, 230).
  QTest::mousePress(map.get(), Qt::LeftButton, {}, QPoint(300, 200));
  QTest::mouseMove(map.get(), QPoint(340, 230));
  QTest::mouseRelease(map.get(), Qt::LeftButton, {}, QPoint(340, 230));
  const QPointF moved = map->positionOf(before);
  EXPECT_NEAR(moved.x(), 340, 1e-6) << "the old centre follows the pointer";
  EXPECT_NEAR(moved.y(), 230, 1e-6);

  map->moveTo(map->center(), 40);
  EXPECT_EQ(map->zoom(), 19) << "the layer's closest zoom";
}

TEST_F(TileMapWidgetTest, ALongPressNamesThePointButADragDoesNot) {
  QSignalSpy pressed(map.get(), &TileMapWidget::longPressed);
  const GeoPoint expected = map->pointAt(QPointF(120, 80));
  QTest::mousePress(map.get(), Qt::LeftButton, {}, QPoint(120, 80));
  // The button is still down while this waits, so the signal comes from the delay and not from the
  // release. It is an assertion because takeFirst() below needs an entry.
  ASSERT_TRUE(waitFor([&] { return pressed.size() == 1; }));
  QTest::mouseRelease(map.get(), Qt::LeftButton, {}, QPoint(120, 80));
  // Taking the signal out also empties the spy, so the final count covers the second gesture
  // alone.
  const GeoPoint got = pressed.takeFirst().at(0).value<GeoPoint>();
  EXPECT_NEAR(got.lat, expected.lat, 1e-9);
  EXPECT_NEAR(got.lng, expected.lng, 1e-9);

  QTest::mousePress(map.get(), Qt::LeftButton, {}, QPoint(120, 80));
  QTest::mouseMove(map.get(), QPoint(160, 80));
  // The condition is never true, so the wait runs its full length, 200 ms past the long-press
  // delay, with the button held after a 40 pixel move.
  waitFor([] { return false; }, TileMapWidget::kLongPressMs + 200);
  QTest::mouseRelease(map.get(), Qt::LeftButton, {}, QPoint(160, 80));
  EXPECT_EQ(pressed.size(), 0);
}

TEST_F(TileMapWidgetTest, LinesUnderNumberedDiscs) {
  // Both points share a latitude, so the line is horizontal. At zoom 12, 0.1° of longitude is
  // about 291 pixels, which puts the ends near x = 154 and x = 446, inside the 600 pixel view.
  const GeoPoint west{48.8566, 2.30}, east{48.8566, 2.40};
  // With tiles refused and a separate cache folder, the plain background is all that lies under
  // the drawings.
  server.setHandler([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{.status = 404}; });
  TileStore emptyStore(cache.path() + "/none");
  TileMapWidget bare(&emptyStore);
  bare.resize(600, 400);
  bare.moveTo({48.8566, 2.35}, 12);
  bare.setBackground(QColor("#E0E0E0"));
  bare.setPolylines({{{west, east}, QColor("#E74C3C"), 4}});
  bare.setMarkers({{east, "7", QColor("#4CAF50"), MapMarker::Style::disc}});
  const QImage image = bare.grab().toImage();
  const QPointF a = bare.positionOf(west), b = bare.positionOf(east);
  EXPECT_EQ(image.pixelColor(5, 5), QColor("#E0E0E0"));
  // Halfway along the line, its colour; the disc is centred on its point, the label white inside.
  EXPECT_EQ(image.pixelColor(int((a.x() + b.x()) / 2), int(a.y())), QColor("#E74C3C"));
  // Nine pixels left of the centre is inside the disc but clear of the digit. The line reaches the
  // point from that same side, so green here also proves that the disc is painted over it.
  EXPECT_EQ(image.pixelColor(int(b.x()) - 9, int(b.y())), QColor("#4CAF50"));
  bool white = false;
  for (int y = int(b.y()) - 6; y < b.y() + 6 && !white; ++y)
    for (int x = int(b.x()) - 5; x < b.x() + 5 && !white; ++x) white = image.pixelColor(x, y) == QColor(Qt::white);
  EXPECT_TRUE(white);
  EXPECT_EQ(image.pixelColor(int(b.x()) + 20, int(b.y()) - 20), QColor("#E0E0E0")) << "nothing beyond the disc";
}

}  // namespace
