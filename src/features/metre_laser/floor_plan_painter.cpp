/*
 * Draws one room to scale on a canvas of any size. paint() fits the corners, given in metres, to
 * the canvas, gets the outer face of the walls from outerOutline() and offsetPolygon(), and lays
 * down hatching, outlines, wall lengths and the central texts in that order. Geometry is worked
 * out in metres first and turned into pixels by a single mapping, so the lengths printed come from
 * the room and not from the screen. The only shared state is an atomic counter of paints made on
 * the application's own thread.
 */
#include "features/metre_laser/floor_plan_painter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "features/mesurage/triangulation_geometry.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

constexpr double kPlanMargin = 68;  // pixels kept around the drawing, both sides together
constexpr double kPlanHatchGap = 7;
constexpr double kPlanTiny = 1e-9;

std::atomic<qint64> paintedOnWindowThread{0};

// A vector too short to have a direction comes back as it is, which avoids dividing by zero when
// two corners coincide.
QPointF planUnit(QPointF v) {
  const double length = std::hypot(v.x(), v.y());
  return length > kPlanTiny ? v / length : v;
}

QColor planInk(bool dark, double alpha) {
  QColor c = dark ? QColor(Qt::white) : QColor(Qt::black);
  c.setAlphaF(float(alpha));
  return c;
}

}  // namespace

MetreVertices offsetPolygon(const MetreVertices& polygon, double distance) {
  MetreVertices out;
  const qsizetype n = polygon.size();
  out.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF p = polygon[(i - 1 + n) % n], c = polygon[i], q = polygon[(i + 1) % n];
    // u is the normal of the wall arriving at this corner and w that of the wall leaving it.
    const QPointF u = planUnit(QPointF(c.y() - p.y(), p.x() - c.x()));
    const QPointF w = planUnit(QPointF(q.y() - c.y(), c.x() - q.x()));
    QPointF m = u + w;
    const double mLength = std::hypot(m.x(), m.y());
    // Opposite normals cancel out and leave no bisector, so the corner then follows the arriving
    // wall's normal.
    m = mLength >= kPlanTiny ? m / mLength : u;
    // k is the squared cosine of half the angle between the normals. At a right angle k = 0.5, so
    // a distance of 0.2 becomes 0.2 / 0.707 = 0.283 along the diagonal, which keeps both walls
    // exactly 0.2 away.
    const double k = (1 + u.x() * w.x() + u.y() * w.y()) / 2;
    const double length = k > 0.1 ? distance / std::sqrt(k) : distance;
    out << c + m * length;
  }
  return out;
}

// Returns wall indexes: wall i runs from corner i to the next, and the last one closes the
// outline.
QList<int> dimensionedWalls(const MetreVertices& polygon) {
  QList<int> walls;
  for (int i = 0; i < polygon.size(); ++i)
    if (QLineF(polygon[i], polygon[(i + 1) % polygon.size()]).length() >= FloorPlanPainter::kMinDimensionedWall)
      walls << i;
  return walls;
}

MetreVertices FloorPlanPainter::outerOutline(const MetreVertices& vertices) {
  // With these normals a positive area has them pointing out of the room.
  const double d = triangulation::polygonArea(vertices) > 0 ? kWallThickness : -kWallThickness;
  return offsetPolygon(vertices, d);
}

qint64 FloorPlanPainter::windowThreadPaints() { return paintedOnWindowThread; }

void FloorPlanPainter::paint(QPainter& painter, QSizeF size) const {
  if (vertices_.size() < 3) return;
  if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    ++paintedOnWindowThread;
  double minX = vertices_[0].x(), maxX = minX, minZ = vertices_[0].y(), maxZ = minZ;
  for (const QPointF& v : vertices_) {
    minX = std::min(minX, v.x());
    maxX = std::max(maxX, v.x());
    minZ = std::min(minZ, v.y());
    maxZ = std::max(maxZ, v.y());
  }
  // The 0.5 m floor keeps the divisions below finite for a flat outline.
  const double w = std::max(maxX - minX, 0.5), h = std::max(maxZ - minZ, 0.5);
  const double s = std::min((size.width() - kPlanMargin) / w, (size.height() - kPlanMargin) / h);
  const QPointF origin((size.width() - w * s) / 2, (size.height() - h * s) / 2);
  auto toScreen = [&](QPointF p) { return (p - QPointF(minX, minZ)) * s + origin; };
  QPolygonF inner, outer;
  for (const QPointF& v : vertices_) inner << toScreen(v);
  for (const QPointF& v : outerOutline(vertices_)) outer << toScreen(v);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath band;
  band.setFillRule(Qt::OddEvenFill);
  band.addPolygon(outer);
  band.addPolygon(inner);
  // This inner save limits the clip to the hatching; the outlines and texts that follow must not
  // be cut by it.
  painter.save();
  painter.setClipPath(band);
  painter.setPen(QPen(planInk(dark_, 0.38), 1));
  const QRectF box = outer.boundingRect();
  // Lines rise at 45°, so they start one box height left of the box; otherwise its upper left
  // corner would stay bare.
  for (double x = box.left() - box.height(); x < box.right(); x += kPlanHatchGap)
    painter.drawLine(QPointF(x, box.bottom()), QPointF(x + box.height(), box.top()));
  painter.restore();
  painter.setPen(QPen(dark_ ? QColor(Qt::white) : QColor(Qt::black), 1.4));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolygon(outer);
  painter.drawPolygon(inner);

  QPointF centre;
  for (const QPointF& p : inner) centre += p;
  centre /= double(inner.size());
  if (dimensions_) {
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(planInk(dark_, dark_ ? 0.70 : 0.87));
    const QFontMetricsF metrics(font);
    for (int i : dimensionedWalls(vertices_)) {
      const QPointF a = inner[i], b = inner[(i + 1) % inner.size()];
      const QPointF mid = (a + b) / 2;
      QPointF normal = planUnit(QPointF(b.y() - a.y(), a.x() - b.x()));
      // The normal is turned away from the average of the corners, so the outline's direction
      // doesn't matter here.
      if ((mid - centre).x() * normal.x() + (mid - centre).y() * normal.y() < 0) normal = -normal;
      const QPointF at = mid + normal * (kWallThickness * s + 12);
      const QString text = text_format::french(QLineF(vertices_[i], vertices_[(i + 1) % vertices_.size()]).length(), 2) +
                           QStringLiteral(" m");
      const QRectF r(at.x() - metrics.horizontalAdvance(text) / 2 - 1, at.y() - metrics.height() / 2,
                     metrics.horizontalAdvance(text) + 2, metrics.height());
      painter.drawText(r, Qt::AlignCenter, text);
    }
  }

  const QColor text = dark_ ? QColor(Qt::white) : QColor(Qt::black);
  painter.setPen(text);
  QFont font = painter.font();
  if (!label_.isEmpty()) {
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    // The label ends 8 pixels above the centre and the area starts 8 pixels below it, so the two
    // can't overlap.
    painter.drawText(QRectF(centre.x() - 200, centre.y() - 8 - 20, 400, 20), Qt::AlignHCenter | Qt::AlignBottom,
                     label_);
  }
  font.setPixelSize(11);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRectF(centre.x() - 200, centre.y() + 8, 400, 20), Qt::AlignHCenter | Qt::AlignTop,
                   text_format::french(surface_, 2) + QStringLiteral(" m²"));
  painter.restore();
}
