/*
 * Checks how map layers build their tile addresses and how TileStore fetches, keeps and reuses
 * tiles. A local server answers the requests and records them, so the tests can count what was
 * really asked. The stores share one cache folder, which shows what survives from one store to the
 * next. Addresses come from the preferences, so they are written before the layer that uses them
 * is made.
 */
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

using Response = LocalHttpServer::Response;

// One plain colour in a lossless format, so a pixel of the fetched tile can be compared exactly.
QByteArray png(const QColor& color) {
  QImage image(256, 256, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(MapTilesTest, LayersTakeTheirAddressesFromThePreferences) {
  TempDocuments docs;
  EXPECT_EQ(map_tiles::plan().tileUrl(3, 1, 5), QUrl("https://tile.openstreetmap.org/3/1/5.png"));
  ServiceUrls::write(ServiceUrls::kSatelliteTilesKey, "http://127.0.0.1:9/");
  const TileLayer satellite = map_tiles::satellite();
  EXPECT_EQ(satellite.tileUrl(3, 1, 5),
            QUrl("http://127.0.0.1:9/ArcGIS/rest/services/World_Imagery/MapServer/tile/3/5/1"))
      << "row before column";
  // Plain http is accepted here because the host is 127.0.0.1.
  EXPECT_TRUE(satellite.isUsable());
  ServiceUrls::write(ServiceUrls::kPlanTilesKey, "http://tiles.example.org");
  EXPECT_FALSE(map_tiles::plan().isUsable()) << "plain http only for this machine";
}

TEST(MapTilesTest, TilesAreFetchedOnceThenReadFromTheDisk) {
  TempDocuments docs;
  QTemporaryDir cache;
  const QByteArray tile = png(Qt::darkGreen);
  LocalHttpServer server([&](const LocalHttpServer::Request& r) {
    // Two kinds of failure: tile 9/9/9 is a 404, while 8/8/8 succeeds with a body that is not an
    // image.
    if (r.url.path().endsWith("/9/9/9")) return Response{404, "absent", "text/plain"};
    if (r.url.path().endsWith("/8/8/8")) return Response{200, "<html>pas une image</html>", "text/html"};
    return Response{200, tile, "image/png"};
  });
  ServiceUrls::write(ServiceUrls::kSatelliteTilesKey, server.baseUrl());
  const TileLayer satellite = map_tiles::satellite();
  {
    // The inner scope destroys this store before the next one is made, so later cannot draw on its
    // memory.
    TileStore store(cache.path());
    EXPECT_TRUE(store.tile(satellite, 3, 1, 5).isNull()) << "asked, not there yet";
    // Asking again while the first request is pending must not send a second one; the count below
    // confirms it.
    EXPECT_TRUE(store.tile(satellite, 3, 1, 5).isNull());
    EXPECT_EVENTUALLY_TRUE(!store.tile(satellite, 3, 1, 5).isNull());
    EXPECT_EQ(store.tile(satellite, 3, 1, 5).toImage().pixelColor(10, 10), QColor(Qt::darkGreen));
    ASSERT_EQ(server.requests.size(), 1) << "queued once";
    EXPECT_EQ(server.requests[0].url.path(), QString("/ArcGIS/rest/services/World_Imagery/MapServer/tile/3/5/1"));
    EXPECT_TRUE(server.requests[0].headers.value("user-agent").startsWith("Tarvelinko/"));

    for (int z : {9, 8}) store.tile(satellite, z, z, z);
    EXPECT_EVENTUALLY_EQ(server.requests.size(), 3);
    // The condition is never true, so this simply waits 200 ms and gives an unwanted repeat time
    // to show up.
    waitFor([] { return false; }, 200);
    for (int z : {9, 8}) EXPECT_TRUE(store.tile(satellite, z, z, z).isNull()) << z;
    EXPECT_EQ(server.requests.size(), 3) << "a failed tile is not asked again";
  }
  TileStore later(cache.path());
  EXPECT_FALSE(later.tile(satellite, 3, 1, 5).isNull()) << "from the disk";
  EXPECT_TRUE(later.tile(satellite, 8, 8, 8).isNull()) << "what did not read was not kept";
  waitFor([] { return false; }, 200);
  // Failures are remembered per store: this one asks for 8/8/8 again, which takes the server from
  // 3 requests to 4, while 3/1/5 costs none.
  EXPECT_EQ(later.requestsSent(), 1);
  EXPECT_EQ(server.requests.size(), 4);

  ServiceUrls::write(ServiceUrls::kSatelliteTilesKey, server.baseUrl() + "/autre");
  TileStore other(cache.path());
  // Same folder and same coordinates, but the tile cached for the earlier address must not be
  // served for this one.
  EXPECT_TRUE(other.tile(map_tiles::satellite(), 3, 1, 5).isNull()) << "another address, other tiles";
}

}  // namespace
