/*
 * Paints the triangulation model in two views: a zoomable canvas for the sketch or the segments to
 * measure, and a fixed-height plan of the rebuilt zone. Both keep a reference to the model and
 * read it at each paint, so the model must outlive them, and a change shows only at the next
 * repaint. In each view, vertex dots are painted last so that lines and labels do not cover them.
 */
#include "features/mesurage/triangulation_canvas.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "features/mesurage/triangulation_model.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

QColor alpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

void vertex(QPainter& painter, QPointF at, int index, double radius, int fontSize, const QColor& colour) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(at, radius, radius);
  QFont font = painter.font();
  font.setPixelSize(fontSize);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(colour);
  // The text starts 2 beyond the dot, up and to the right: for a radius of 8 its baseline begins
  // 10 right of and 10 above the centre.
  painter.drawText(at + QPointF(radius + 2, -radius - 2), TriangulationModel::label(index));
}

void label(QPainter& painter, QPointF at, const QString& text, int fontSize, bool bold, const QColor& colour) {
  QFont font = painter.font();
  font.setPixelSize(fontSize);
  font.setBold(bold);
  painter.setFont(font);
  // The font's rectangle is relative to the baseline origin, not centred on it, so the shift
  // subtracts its centre to bring the middle of the text onto the given point.
  const QRectF box = QFontMetricsF(font).boundingRect(text).adjusted(-3, -1, 3, 1);
  QRectF placed = box.translated(at - box.center());
  painter.setPen(Qt::NoPen);
  // A nearly opaque plate in the card colour keeps the figure readable over the line it sits on.
  painter.setBrush(alpha(appTheme().cardColor, 0.85));
  painter.drawRoundedRect(placed, 3, 3);
  painter.setPen(colour);
  painter.drawText(placed, Qt::AlignCenter, text);
}

}  // namespace

TriangulationCanvas::TriangulationCanvas(const TriangulationModel& model, QWidget* parent)
    : ZoomPanView(0.3, 8.0, Qt::RightButton | Qt::MiddleButton, parent), model_(model) {
  setObjectName("canvas");
  setMinimumHeight(260);
  setCursor(Qt::CrossCursor);
}

void TriangulationCanvas::paintBackground(QPainter& painter) { painter.fillRect(rect(), appTheme().cardColor); }

void TriangulationCanvas::paintDrawing(QPainter& painter) {
  if (model_.step() == TriangulationModel::Step::Mesures)
    paintMeasures(painter);
  else
    paintSketch(painter);
}

void TriangulationCanvas::paintSketch(QPainter& painter) {
  const QColor primary = appTheme().scheme.primary;
  const QList<QPointF>& points = model_.points();
  // A single point gets neither polygon nor polyline, just its dot.
  if (model_.closed()) {
    painter.setBrush(alpha(primary, 0.2));
    painter.setPen(QPen(primary, 2.5));
    painter.drawPolygon(QPolygonF(points));
  } else if (points.size() > 1) {
    QPen dashed(alpha(primary, 0.6), 2.5);
    // Qt counts dashes in pen widths, hence the division: 4.8 widths of 2.5 make 12. Another pen
    // width needs its divisors changed too.
    dashed.setDashPattern({12 / 2.5, 12 / 2.5});  // 12 drawn, 12 skipped
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF(points));
  }
  for (int i = 0; i < points.size(); ++i) vertex(painter, points[i], i, 8, 26, primary);
}

void TriangulationCanvas::paintMeasures(QPainter& painter) {
  const AppTheme& theme = appTheme();
  const QColor primary = theme.scheme.primary;
  const QColor highlight = theme.semantic.onWarningContainer;
  const QList<QPointF>& points = model_.points();
  painter.setPen(Qt::NoPen);
  painter.setBrush(alpha(primary, 0.06));
  painter.drawPolygon(QPolygonF(points));
  const auto& measures = model_.measures();
  for (int i = 0; i < measures.size(); ++i) {
    const TriangulationMeasure& m = measures[i];
    // A measure that names a point past the end of the list is skipped, here and in the label
    // pass.
    if (m.a >= points.size() || m.b >= points.size()) continue;
    // The current segment is tested first, so it keeps the highlight even when it is already done.
    QPen pen = i == model_.current() ? QPen(highlight, 5)
               : m.done              ? QPen(primary, 4)
                                     : QPen(alpha(primary, 0.5), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(points[m.a], points[m.b]);
  }
  // A second pass, so that no segment is drawn across a label placed earlier.
  for (const TriangulationMeasure& m : measures)
    if (m.done && m.a < points.size() && m.b < points.size())
      label(painter, (points[m.a] + points[m.b]) / 2, m.value + " m", 22, true, primary);
  for (int i = 0; i < points.size(); ++i) vertex(painter, points[i], i, 6, 24, primary);
}

TriangulationPlanView::TriangulationPlanView(const TriangulationModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("planReconstruit");
  setFixedHeight(280);
}

void TriangulationPlanView::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(QPen(theme.cardLine, 1));
  painter.setBrush(theme.cardColor);
  painter.drawRoundedRect(area, 12, 12);
  // Without a rebuilt zone the empty card remains; past this line pts[0] exists.
  if (!model_.reconstructed() || model_.reconstructed()->isEmpty()) return;
  const QList<QPointF>& pts = *model_.reconstructed();

  double minX = pts[0].x(), maxX = minX, minY = pts[0].y(), maxY = minY;
  for (const QPointF& p : pts) {
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
  }
  // The floor of 1.0 keeps the scale finite when the points coincide. A 4 by 3 zone has extent 4,
  // margin 0.6 and span 5.2; in a view at least as wide as it is high, the 278 pixels of inner
  // height give a scale of about 53.5.
  const double extent = std::max({maxX - minX, maxY - minY, 1.0});
  const double margin = 0.15 * extent;
  const double span = extent + 2 * margin;
  const double scale = std::min(area.width(), area.height()) / span;
  // Chosen so that at() sends the middle of the bounding box to the middle of the card: for x from
  // 0 to 4, x = 2 lands on area.center().x().
  const QPointF origin(area.center().x() - (minX + maxX) / 2 * scale, area.center().y() - (minY + maxY) / 2 * scale);
  auto at = [&](QPointF p) { return origin + p * scale; };
  QPolygonF outline;
  // Same indexes as pts, so the diagonal pairs and the sides below can address either list.
  for (const QPointF& p : pts) outline << at(p);

  const QColor primary = theme.scheme.primary;
  painter.setPen(QPen(primary, 2));
  painter.setBrush(alpha(primary, 0.15));
  painter.drawPolygon(outline);
  QPen dashed(alpha(primary, 0.4), 1.5);
  dashed.setStyle(Qt::DashLine);
  painter.setPen(dashed);
  for (const auto& d : model_.triangulation().diagPairs)
    if (d[0] < pts.size() && d[1] < pts.size()) painter.drawLine(outline[d[0]], outline[d[1]]);
  for (int i = 0; i < pts.size(); ++i) {
    // The modulo closes the outline: with 4 points the last side joins 3 to 0. The length is taken
    // from the unscaled points, while the label is placed with the scaled ones.
    const QPointF a = pts[i], b = pts[(i + 1) % pts.size()];
    const double length = std::hypot(a.x() - b.x(), a.y() - b.y());
    label(painter, (outline[i] + outline[(i + 1) % pts.size()]) / 2, text_format::french(length, 2) + " m", 11, false,
          theme.scheme.onSurface);
  }
  for (int i = 0; i < pts.size(); ++i) vertex(painter, outline[i], i, 4, 12, primary);
}
