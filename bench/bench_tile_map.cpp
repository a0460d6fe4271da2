// One repaint of a 1280 × 800 map whose tiles are all cached, with 100 markers, against
// the same tile pixmaps and 100 marker shapes drawn with bare QPainter calls onto an
// image of the same size (the floor any map widget pays). A frame at 60 Hz is 16 ms.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "shared/material_icons.h"
#include "shared/tile_map_widget.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"
#include "qt_benchmark_main.h"

namespace {

constexpr QSize kView(1280, 800);
constexpr int kZoom = 17;
const GeoPoint kCentre{43.8367, 4.3601};

QByteArray tilePng(int i) {
  QImage image(256, 256, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((i * 37) % 360, 60, 230));
  QPainter p(&image);
  p.drawLine(0, 0, 255, 255);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A map with every visible tile fetched once from a local server and 100 markers in view.
struct MapScene {
  MapScene() {
    server.setHandler([this](const LocalHttpServer::Request&) {
      return LocalHttpServer::Response{200, tilePng(served++), "image/png"};
    });
    ServiceUrls::write(ServiceUrls::kPlanTilesKey, server.baseUrl());
    store = std::make_unique<TileStore>(cache.path());
    map = std::make_unique<TileMapWidget>(store.get());
    map->setLayer(map_tiles::plan());
    map->resize(kView);
    map->moveTo(kCentre, kZoom);
    QList<MapMarker> markers;
    for (int i = 0; i < 100; ++i) {
      const QPointF at(60 + (i % 10) * 116, 70 + (i / 10) * 72);
      markers << MapMarker{map->pointAt(at), QString("Carotte %1").arg(i + 1, 2, 10, QChar('0')), QColor("#1E88E5")};
    }
    map->setMarkers(markers);
    // Paint until a frame asks for nothing more: every visible tile is then in the cache.
    QImage warm(kView, QImage::Format_ARGB32_Premultiplied);
    int sent = -1;
    while (sent != store->requestsSent()) {
      sent = store->requestsSent();
      map->render(&warm);
      waitFor([] { return false; }, 50);
      waitFor([&] { return served == store->requestsSent(); }, 30000);
      waitFor([] { return false; }, 100);
    }
  }
  TempDocuments docs;
  QTemporaryDir cache;
  LocalHttpServer server;
  int served = 0;
  std::unique_ptr<TileStore> store;
  std::unique_ptr<TileMapWidget> map;
};

// Kept to the end of the run: widgets may not outlive the application object.
MapScene& scene() {
  static MapScene* s = new MapScene;
  return *s;
}

void BM_MapRepaint(benchmark::State& state) {
  MapScene& s = scene();
  QImage target(kView, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    s.map->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["tiles"] = s.store->requestsSent();
}
BENCHMARK(BM_MapRepaint)->Unit(benchmark::kMillisecond);

// The same tile pixmaps at the same places, and 100 label boxes with text and pins.
void BM_BarePainter(benchmark::State& state) {
  MapScene& s = scene();
  const TileLayer layer = map_tiles::plan();
  const QPointF origin = web_mercator::project(kCentre, kZoom) - QPointF(kView.width() / 2.0, kView.height() / 2.0);
  QList<QPair<QPoint, QPixmap>> tiles;
  for (int y = int(std::floor(origin.y() / 256)); y <= int(std::floor((origin.y() + kView.height()) / 256)); ++y)
    for (int x = int(std::floor(origin.x() / 256)); x <= int(std::floor((origin.x() + kView.width()) / 256)); ++x)
      tiles << qMakePair(QPoint(int(std::lround(x * 256 - origin.x())), int(std::lround(y * 256 - origin.y()))),
                         s.store->tile(layer, kZoom, x, y));
  QImage target(kView, QImage::Format_ARGB32_Premultiplied);
  QFont font;
  font.setPointSize(10);
  font.setBold(true);
  const QFont pinFont = MaterialIcons::font(30);
  const QString pin = MaterialIcons::glyph("place");
  for (auto _ : state) {
    QPainter p(&target);
    p.fillRect(target.rect(), QColor(0xe5, 0xe3, 0xdf));
    for (const auto& [at, pixmap] : tiles) p.drawPixmap(at, pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    for (const MapMarker& m : s.map->markers()) {
      const QPointF at = s.map->positionOf(m.position);
      QPainterPath box;
      box.addRoundedRect(QRectF(at.x() - 40, at.y() - 55, 80, 20), 6, 6);
      p.fillPath(box, Qt::white);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(QRectF(at.x() - 40, at.y() - 55, 80, 20), Qt::AlignCenter, m.label);
      p.setFont(pinFont);
      p.setPen(m.color);
      p.drawText(QRectF(at.x() - 15, at.y() - 30, 30, 30), Qt::AlignCenter, pin);
    }
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["tiles"] = tiles.size();
}
BENCHMARK(BM_BarePainter)->Unit(benchmark::kMillisecond);

}  // namespace

QT_WIDGETS_BENCHMARK_MAIN()
