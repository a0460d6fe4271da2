#pragma once

#include <QList>
#include <QPointF>
#include <QSize>

#include "platform/geo_point.h"

// The square Web-Mercator projection of the tile services: at zoom z the world is
// 256 × 2^z pixels, x growing eastwards from longitude -180, y southwards from the
// northern limit.
namespace web_mercator {

constexpr int kTileSize = 256;
constexpr double kMaxLatitude = 85.0511287798066;

// Pixel of the world at that (possibly fractional) zoom.
QPointF project(const GeoPoint& point, double zoom);
GeoPoint unproject(const QPointF& pixel, double zoom);
// The tile (column, row) holding the point at a whole zoom.
QPoint tileOf(const GeoPoint& point, int zoom);

struct Camera {
  GeoPoint center;
  double zoom = 0;
};
// The camera that shows every point inside a viewport less the padding on each side,
// as close as maxZoom allows. Empty points give the default camera.
Camera fit(const QList<GeoPoint>& points, const QSize& viewport, int padding, double maxZoom);

}  // namespace web_mercator
