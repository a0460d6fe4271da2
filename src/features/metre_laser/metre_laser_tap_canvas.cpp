/*
 * Paints the room sketch straight from the model: a background grid, the filled outline, the
 * edges, the dashed diagonals, then the numbered corner discs on top. The widget keeps no copy of
 * the model, so whoever changes the model must call update(). Corners are in metres and go through
 * toScreen(), which applies the scale and offset of ZoomPanView. The model's phase and index
 * choose the highlighted wall or diagonal.
 */
#include "features/metre_laser/metre_laser_tap_canvas.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "features/metre_laser/metre_laser_tap_model.h"
#include "shared/theme.h"

namespace {

using TapPhase = MetreLaserTapModel::Phase;

const QColor kTapFill(0x3B, 0x82, 0xF6);
const QColor kTapWall(0x10, 0xB9, 0x81);
const QColor kTapDiagonal(0xF5, 0x9E, 0x0B);
const QColor kTapCorner(0x1E, 0x40, 0xAF);
const QColor kTapEdgeLight(0x33, 0x41, 0x55);
constexpr double kTapGrid = 20;
constexpr double kTapDash = 8;
constexpr double kTapGap = 6;

QColor tapCanvasAlpha(QColor colour, double alpha) {
  colour.setAlphaF(float(alpha));
  return colour;
}

// Places each dash in pixels along the unit vector from a to b and cuts the last one at b: a
// length of 30 gives 0-8, 14-22 and 28-30. Points that nearly coincide are skipped, as the step
// divides by their distance.
void tapDashedLine(QPainter& painter, QPointF a, QPointF b) {
  const double length = QLineF(a, b).length();
  if (length < 1e-6) return;
  const QPointF step = (b - a) / length;
  for (double at = 0; at < length; at += kTapDash + kTapGap)
    painter.drawLine(a + step * at, a + step * std::min(at + kTapDash, length));
}

}  // namespace

MetreLaserTapCanvas::MetreLaserTapCanvas(const MetreLaserTapModel& model, QWidget* parent)
    : ZoomPanView(MetreLaserTapModel::kMinScale, MetreLaserTapModel::kMaxScale, Qt::LeftButton, parent),
      model_(model) {
  setObjectName("tapCanvas");
  setTapSlop(MetreLaserTapModel::kTapSlop);
  setView(MetreLaserTapModel::kInitialScale, {});
  setMinimumHeight(160);
}

void MetreLaserTapCanvas::resizeEvent(QResizeEvent* event) {
  ZoomPanView::resizeEvent(event);
  // The origin is centred once, at the first size that is not empty; later resizes do not centre
  // it again, which would undo a pan.
  if (laidOut_ || event->size().isEmpty()) return;
  laidOut_ = true;
  setView(scale(), QPointF(event->size().width() / 2.0, event->size().height() / 2.0));
}

void MetreLaserTapCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = appTheme().isDark();

  painter.setPen(QPen(dark ? tapCanvasAlpha(Qt::white, 0.10) : tapCanvasAlpha(Qt::black, 0.12), 0.5));
  // The grid is a fixed backdrop in pixels: it follows neither pan nor zoom.
  for (double x = 0; x <= width(); x += kTapGrid) painter.drawLine(QPointF(x, 0), QPointF(x, height()));
  for (double y = 0; y <= height(); y += kTapGrid) painter.drawLine(QPointF(0, y), QPointF(width(), y));

  const QList<QPointF>& world = model_.corners();
  if (world.isEmpty()) return;
  QList<QPointF> corners;
  for (const QPointF& p : world) corners << toScreen(p);
  const qsizetype n = corners.size();
  const TapPhase phase = model_.phase();
  const bool closed = phase != TapPhase::PlacingCorners;

  if (n >= 3) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tapCanvasAlpha(kTapFill, 0.12));
    painter.drawPolygon(QPolygonF(corners));
    painter.setBrush(Qt::NoBrush);
  }

  const QPen edgePen(dark ? tapCanvasAlpha(Qt::white, 0.70) : kTapEdgeLight, 3, Qt::SolidLine, Qt::RoundCap);
  // An open outline has n - 1 edges, so a lone corner draws none; once closed, the modulo joins
  // the last corner to the first.
  for (qsizetype i = 0; i < (closed ? n : n - 1); ++i) {
    const bool current = phase == TapPhase::MeasuringWalls && i == model_.index();
    painter.setPen(current ? QPen(kTapWall, 5, Qt::SolidLine, Qt::RoundCap) : edgePen);
    painter.drawLine(corners[i], corners[(i + 1) % n]);
  }

  if (closed) {
    // Read only once closed: back() leaves the old diagonals in the model, and their indices could
    // point past corners removed since.
    const auto& diagonals = model_.diagonals();
    for (qsizetype d = 0; d < diagonals.size(); ++d) {
      const bool current = phase == TapPhase::MeasuringDiagonals && d == model_.index();
      painter.setPen(current ? QPen(kTapDiagonal, 4) : QPen(tapCanvasAlpha(kTapDiagonal, 0.40), 2));
      tapDashedLine(painter, corners[diagonals[d][0]], corners[diagonals[d][1]]);
    }
  }

  QFont font = painter.font();
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  for (qsizetype i = 0; i < n; ++i) {
    const double radius = i == 0 ? 11 : 9;
    painter.setPen(Qt::NoPen);
    painter.setBrush(i == 0 ? kTapWall : kTapCorner);
    painter.drawEllipse(corners[i], radius, radius);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(corners[i].x() - radius, corners[i].y() - radius, 2 * radius, 2 * radius),
                     Qt::AlignCenter, QString::number(i + 1));
  }
}
