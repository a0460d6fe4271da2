#include "shared/tile_map_widget.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "shared/material_icons.h"
#include "shared/theme.h"

namespace {

constexpr int kDragThreshold = 4;
constexpr int kPinSize = 30;
constexpr int kBarePinSize = 34;

}  // namespace

TileMapWidget::TileMapWidget(TileStore* store, QWidget* parent)
    : QWidget(parent), store_(store ? store : new TileStore(TileStore::defaultCacheDir(), nullptr, this)) {
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(store_, &TileStore::tileArrived, this, qOverload<>(&QWidget::update));
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMs);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    if (!pressPos_ || dragging_) return;
    longPressed_ = true;
    Q_EMIT longPressed(pointAt(*pressPos_));
  });
}

void TileMapWidget::setLayer(const TileLayer& layer) {
  layer_ = layer;
  zoom_ = std::min(zoom_, maxZoom());
  store_->dropQueued();
  update();
}

void TileMapWidget::moveTo(const GeoPoint& center, double zoom) {
  center_ = {std::clamp(center.lat, -web_mercator::kMaxLatitude, web_mercator::kMaxLatitude), center.lng};
  zoom_ = std::clamp(zoom, minZoom_, std::max(minZoom_, maxZoom()));
  update();
  Q_EMIT cameraChanged();
}

void TileMapWidget::setZoomLimits(double minZoom, double maxZoom) {
  minZoom_ = minZoom;
  maxZoom_ = maxZoom;
  moveTo(center_, zoom_);
}

void TileMapWidget::setPolygons(const QList<MapPolygon>& polygons) {
  polygons_ = polygons;
  update();
}

void TileMapWidget::fitPoints(const QList<GeoPoint>& points, int padding) {
  if (points.isEmpty()) return;
  const web_mercator::Camera camera = web_mercator::fit(points, size(), padding, int(maxZoom()));
  moveTo(camera.center, camera.zoom);
}

void TileMapWidget::setMarkers(const QList<MapMarker>& markers) {
  markers_ = markers;
  renderMarkers();
  update();
}

void TileMapWidget::setPolylines(const QList<MapPolyline>& lines) {
  polylines_ = lines;
  update();
}

void TileMapWidget::setBackground(const QColor& color) {
  background_ = color;
  update();
}

GeoPoint TileMapWidget::pointAt(const QPointF& pos) const {
  const QPointF c = web_mercator::project(center_, zoom_);
  return web_mercator::unproject(c + pos - QPointF(width() / 2.0, height() / 2.0), zoom_);
}

QPointF TileMapWidget::positionOf(const GeoPoint& point) const {
  const QPointF c = web_mercator::project(center_, zoom_);
  return web_mercator::project(point, zoom_) - c + QPointF(width() / 2.0, height() / 2.0);
}

QPixmap TileMapWidget::markerPixmap(const MapMarker& marker) const {
  const AppTheme& theme = appTheme();
  const qreal dpr = devicePixelRatioF();
  if (marker.style == MapMarker::Style::disc) {
    QPixmap pixmap(QSize(kDiscSize, kDiscSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(marker.color);
    p.drawEllipse(QRectF(0, 0, kDiscSize, kDiscSize));
    QFont font = this->font();
    font.setPointSize(11);
    font.setWeight(QFont::ExtraBold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, kDiscSize, kDiscSize), Qt::AlignCenter, marker.label);
    return pixmap;
  }
  QPixmap pixmap(kMarkerSize * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = this->font();
  font.setPointSize(10);
  font.setBold(true);
  p.setFont(font);
  // The pixmap's own metrics: a screen's resolution may differ from the pixmap's.
  const QFontMetrics fm = p.fontMetrics();
  const int textWidth = std::min(fm.horizontalAdvance(marker.label), kMarkerSize.width() - 12);
  const QRectF box((kMarkerSize.width() - textWidth - 12) / 2.0, 0, textWidth + 12, fm.height() + 4);
  // A marker without a label is its pin alone, drawn larger.
  if (!marker.label.isEmpty()) {
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, theme.scaffoldBackground);
    p.setPen(theme.scheme.onSurface);
    p.drawText(box, Qt::AlignCenter, fm.elidedText(marker.label, Qt::ElideRight, kMarkerSize.width() - 12));
  }
  const int pinSize = marker.label.isEmpty() ? kBarePinSize : kPinSize;
  const QRectF pin((kMarkerSize.width() - pinSize) / 2.0, kMarkerSize.height() - pinSize, pinSize, pinSize);
  MaterialIcons::paint(&p, pin, "place", marker.color);
  return pixmap;
}

void TileMapWidget::renderMarkers() {
  markerPixmaps_.clear();
  for (const MapMarker& m : markers_) markerPixmaps_ << markerPixmap(m);
}

void TileMapWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool dark = appTheme().scaffoldBackground.lightness() < 128;
  p.fillRect(rect(), background_.isValid() ? background_ : dark ? QColor(0x2b, 0x2d, 0x31) : QColor(0xe5, 0xe3, 0xdf));

  // Tiles of the nearest whole zoom, scaled to the fractional one.
  const int tileZoom = std::clamp(int(std::lround(zoom_)), 0, layer_.maxZoom);
  const double scale = std::exp2(zoom_ - tileZoom);
  const QPointF origin = web_mercator::project(center_, tileZoom) - QPointF(width() / 2.0, height() / 2.0) / scale;
  const double size = web_mercator::kTileSize;
  const int count = 1 << tileZoom;
  const int x0 = int(std::floor(origin.x() / size)), x1 = int(std::floor((origin.x() + width() / scale) / size));
  const int y0 = std::max(0, int(std::floor(origin.y() / size)));
  const int y1 = std::min(count - 1, int(std::floor((origin.y() + height() / scale) / size)));
  if (scale != 1.0) p.setRenderHint(QPainter::SmoothPixmapTransform);
  store_->dropQueued();
  for (int y = y0; y <= y1; ++y) {
    const int top = int(std::lround((y * size - origin.y()) * scale));
    const int bottom = int(std::lround(((y + 1) * size - origin.y()) * scale));
    for (int x = x0; x <= x1; ++x) {
      const int left = int(std::lround((x * size - origin.x()) * scale));
      const int right = int(std::lround(((x + 1) * size - origin.x()) * scale));
      const QPixmap tile = store_->tile(layer_, tileZoom, ((x % count) + count) % count, y);
      if (!tile.isNull()) p.drawPixmap(QRect(left, top, right - left, bottom - top), tile);
    }
  }

  if (!polygons_.isEmpty()) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const MapPolygon& polygon : polygons_) {
      QPolygonF outline;
      for (const GeoPoint& point : polygon.points) outline << positionOf(point);
      QColor fill = polygon.fill;
      fill.setAlphaF(float(std::clamp(polygon.fillOpacity, 0.0, 1.0)));
      p.setBrush(fill);
      p.setPen(QPen(polygon.border, polygon.borderWidth));
      p.drawPolygon(outline);
    }
    p.restore();
  }

  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  for (const MapPolyline& line : polylines_) {
    if (line.points.size() < 2) continue;
    QPolygonF polygon;
    for (const GeoPoint& point : line.points) polygon << positionOf(point);
    p.setPen(QPen(line.color, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(polygon);
  }
  p.restore();

  // A pin's tip stands on the point; a disc is centred on it.
  for (int i = 0; i < markers_.size() && i < markerPixmaps_.size(); ++i) {
    const QPointF at = positionOf(markers_[i].position);
    if (markers_[i].style == MapMarker::Style::disc)
      p.drawPixmap(QPointF(at.x() - kDiscSize / 2.0, at.y() - kDiscSize / 2.0), markerPixmaps_[i]);
    else
      p.drawPixmap(QPointF(at.x() - kMarkerSize.width() / 2.0, at.y() - kMarkerSize.height() + 3), markerPixmaps_[i]);
  }

  if (!layer_.attribution.isEmpty()) {
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    const QFontMetrics fm(small);
    const QRect box(width() - fm.horizontalAdvance(layer_.attribution) - 8, height() - fm.height() - 2,
                    fm.horizontalAdvance(layer_.attribution) + 8, fm.height() + 2);
    p.fillRect(box, QColor(255, 255, 255, 190));
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(box, Qt::AlignCenter, layer_.attribution);
  }
}

void TileMapWidget::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  const QPointF pos = event->position();
  const GeoPoint anchor = pointAt(pos);
  const double zoom = std::clamp(std::round(zoom_ + steps), minZoom_, std::max(minZoom_, maxZoom()));
  // The point under the pointer stays under it.
  const QPointF offset = pos - QPointF(width() / 2.0, height() / 2.0);
  moveTo(web_mercator::unproject(web_mercator::project(anchor, zoom) - offset, zoom), zoom);
  event->accept();
}

void TileMapWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressPos_ = event->position();
  pressCenter_ = web_mercator::project(center_, zoom_);
  dragging_ = false;
  longPressed_ = false;
  longPress_.start();
}

void TileMapWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!pressPos_ || longPressed_) return;
  const QPointF delta = event->position() - *pressPos_;
  if (!dragging_ && delta.manhattanLength() < kDragThreshold) return;
  dragging_ = true;
  longPress_.stop();
  setCursor(Qt::ClosedHandCursor);
  moveTo(web_mercator::unproject(pressCenter_ - delta, zoom_), zoom_);
}

void TileMapWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  longPress_.stop();
  if (pressPos_ && !dragging_ && !longPressed_) Q_EMIT tapped(pointAt(event->position()));
  pressPos_.reset();
  dragging_ = false;
  unsetCursor();
}

void TileMapWidget::contextMenuEvent(QContextMenuEvent* event) {
  longPress_.stop();
  Q_EMIT longPressed(pointAt(event->pos()));
  event->accept();
}

void TileMapWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
    renderMarkers();
    update();
  }
}
