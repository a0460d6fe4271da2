#include "shared/web_mercator.h"

#include <QPoint>

#include <algorithm>
#include <cmath>

namespace web_mercator {

namespace {
double worldSize(double zoom) { return kTileSize * std::exp2(zoom); }
}  // namespace

QPointF project(const GeoPoint& point, double zoom) {
  const double size = worldSize(zoom);
  const double lat = std::clamp(point.lat, -kMaxLatitude, kMaxLatitude) * M_PI / 180.0;
  const double x = (point.lng + 180.0) / 360.0 * size;
  const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * size;
  return {x, y};
}

GeoPoint unproject(const QPointF& pixel, double zoom) {
  const double size = worldSize(zoom);
  const double lng = pixel.x() / size * 360.0 - 180.0;
  const double n = M_PI * (1.0 - 2.0 * pixel.y() / size);
  const double lat = std::atan(std::sinh(n)) * 180.0 / M_PI;
  return {lat, lng};
}

QPoint tileOf(const GeoPoint& point, int zoom) {
  const QPointF p = project(point, zoom);
  const int last = (1 << zoom) - 1;
  return {std::clamp(int(std::floor(p.x() / kTileSize)), 0, last),
          std::clamp(int(std::floor(p.y() / kTileSize)), 0, last)};
}

Camera fit(const QList<GeoPoint>& points, const QSize& viewport, int padding, double maxZoom) {
  if (points.isEmpty()) return {};
  QPointF low = project(points.first(), 0), high = low;
  for (const GeoPoint& p : points) {
    const QPointF q = project(p, 0);
    low = {std::min(low.x(), q.x()), std::min(low.y(), q.y())};
    high = {std::max(high.x(), q.x()), std::max(high.y(), q.y())};
  }
  const double width = std::max(1.0, double(viewport.width() - 2 * padding));
  const double height = std::max(1.0, double(viewport.height() - 2 * padding));
  const double spanX = high.x() - low.x(), spanY = high.y() - low.y();
  double zoom = maxZoom;
  if (spanX > 0) zoom = std::min(zoom, std::log2(width / spanX));
  if (spanY > 0) zoom = std::min(zoom, std::log2(height / spanY));
  return {unproject((low + high) / 2, 0), zoom};
}

}  // namespace web_mercator
