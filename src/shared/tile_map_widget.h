#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

#include "shared/tile_store.h"
#include "shared/web_mercator.h"

// A point of interest on the map: a pin in its colour under a label box, or a disc in
// its colour centred on the point with a short label inside (a stop's number).
struct MapMarker {
  enum class Style { pin, disc };
  GeoPoint position;
  QString label;
  QColor color;
  Style style = Style::pin;
};

// A line through points, drawn over the tiles and under the markers with round ends and joints.
struct MapPolyline {
  QList<GeoPoint> points;
  QColor color;
  double width = 3;
};

// An area on the map: its outline in a colour and width, filled with a colour at an opacity.
struct MapPolygon {
  QList<GeoPoint> points;
  QColor border;
  double borderWidth = 1;
  QColor fill;
  double fillOpacity = 0;
};

// A slippy map of 256-pixel tiles: wheel to zoom about the pointer, drag to pan, a long
// press (or a right click) names a point, a tap (press and release without moving) gives
// the point under it. Polygons, lines and markers are drawn over the tiles with the tile
// service's attribution in the bottom right corner.
class TileMapWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLongPressMs = 500;
  static constexpr double kMinZoom = 1;
  static constexpr QSize kMarkerSize{120, 58};
  static constexpr int kDiscSize = 26;

  // The store is shared when given; otherwise the widget keeps its own.
  explicit TileMapWidget(TileStore* store = nullptr, QWidget* parent = nullptr);

  // The tiles shown; none until a layer is set.
  void setLayer(const TileLayer& layer);
  const TileLayer& layer() const { return layer_; }
  TileStore* store() const { return store_; }

  void moveTo(const GeoPoint& center, double zoom);
  // Shows every point with at least padding pixels to the edges.
  void fitPoints(const QList<GeoPoint>& points, int padding);
  GeoPoint center() const { return center_; }
  double zoom() const { return zoom_; }
  // Past the layer's own maximum its deepest tiles are drawn larger.
  double maxZoom() const { return maxZoom_ > 0 ? maxZoom_ : double(layer_.maxZoom); }
  double minZoom() const { return minZoom_; }
  // The zoom stays within these bounds (and the layer's own maximum).
  void setZoomLimits(double minZoom, double maxZoom);

  void setMarkers(const QList<MapMarker>& markers);
  const QList<MapMarker>& markers() const { return markers_; }
  void setPolygons(const QList<MapPolygon>& polygons);
  const QList<MapPolygon>& polygons() const { return polygons_; }
  void setPolylines(const QList<MapPolyline>& lines);
  const QList<MapPolyline>& polylines() const { return polylines_; }
  // Shown where no tile has arrived yet; the theme's own shade when invalid.
  void setBackground(const QColor& color);

  // The geographic point under a widget position, and back.
  GeoPoint pointAt(const QPointF& pos) const;
  QPointF positionOf(const GeoPoint& point) const;

  QSize sizeHint() const override { return {640, 480}; }

 Q_SIGNALS:
  void longPressed(const GeoPoint& point);
  void tapped(const GeoPoint& point);
  void cameraChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void renderMarkers();
  QPixmap markerPixmap(const MapMarker& marker) const;

  TileStore* store_;
  TileLayer layer_;
  GeoPoint center_{46.5, 2.5};
  double zoom_ = 6;
  QList<MapMarker> markers_;
  QList<MapPolygon> polygons_;
  double minZoom_ = kMinZoom;
  double maxZoom_ = 0;  // 0: the layer's maximum
  QList<MapPolyline> polylines_;
  QColor background_;
  QList<QPixmap> markerPixmaps_;
  QTimer longPress_;
  std::optional<QPointF> pressPos_;
  QPointF pressCenter_;  // world pixel of the centre when the press began
  bool dragging_ = false;
  bool longPressed_ = false;
};
