#include "features/lidar/floor_plan_view.h"

#include <QPainter>

#include <algorithm>

#include "features/lidar/lidar_scan_map.h"
#include "shared/text_format.h"
#include "shared/theme.h"

using lidar::number;

FloorPlanView::FloorPlanView(const Json& scan, Style style, QWidget* parent)
    : ZoomPanView(1.0, style == Style::RoomSection ? 4.0 : 1.0,
                  style == Style::RoomSection ? Qt::LeftButton | Qt::RightButton | Qt::MiddleButton : Qt::NoButton,
                  parent),
      scan_(scan),
      style_(style) {
  setObjectName("planPiece");
  setFixedHeight(style == Style::RoomSection ? 260 : 300);
}

QColor FloorPlanView::doorColour() { return appTheme().semantic.onWarningContainer; }
QColor FloorPlanView::windowColour() { return appTheme().semantic.info; }

void FloorPlanView::paintBackground(QPainter& painter) {
  painter.fillRect(rect(), appTheme().scheme.surfaceContainerLow);
}

void FloorPlanView::paintDrawing(QPainter& painter) {
  const Json walls = lidar::listOf(scan_, "murs");
  if (walls.empty()) return;
  double minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  bool first = true;
  for (const Json& w : walls) {
    for (auto [x, z] : {std::pair{number(w, "start_x"), number(w, "start_z")}, std::pair{number(w, "end_x"), number(w, "end_z")}}) {
      if (first) {
        minX = maxX = x;
        minZ = maxZ = z;
        first = false;
      }
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minZ = std::min(minZ, z);
      maxZ = std::max(maxZ, z);
    }
  }
  const double span = std::max({maxX - minX, maxZ - minZ, 0.5});
  const double margin = 0.12 * span;
  const double full = span + 2 * margin;
  const double scale = std::min(width(), height()) / full;
  const double offsetX = (width() - full * scale) / 2;
  const double offsetZ = (height() - full * scale) / 2;
  auto at = [&](double x, double z) {
    return QPointF((x - minX + margin) * scale + offsetX, (z - minZ + margin) * scale + offsetZ);
  };

  const AppTheme& theme = appTheme();
  const bool result = style_ == Style::ResultPage;
  QPen wallPen(theme.scheme.onSurface, result ? 4 : 3.5);
  wallPen.setCapStyle(Qt::RoundCap);
  QFont font = painter.font();
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  for (size_t i = 0; i < walls.size(); ++i) {
    const Json& w = walls[i];
    const QPointF a = at(number(w, "start_x"), number(w, "start_z"));
    const QPointF b = at(number(w, "end_x"), number(w, "end_z"));
    painter.setPen(wallPen);
    painter.drawLine(a, b);
    const QString text = QStringLiteral("M%1").arg(i + 1) +
                         (result ? QStringLiteral(" · ") + text_format::french(number(w, "longueur"), 2) + " m" : QString());
    const QRectF box = QFontMetricsF(font).boundingRect(text).adjusted(-3, -1, 3, 1);
    const QRectF placed = box.translated((a + b) / 2 - box.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.cardColor);
    painter.drawRoundedRect(placed, 3, 3);
    painter.setPen(theme.scheme.primary);
    painter.drawText(placed, Qt::AlignCenter, text);
  }
  const double radius = result ? 6 : 5;
  painter.setPen(Qt::NoPen);
  for (const Json& o : lidar::listOf(scan_, "ouvertures")) {
    painter.setBrush(json::getString(o, "type") == QLatin1String("porte") ? doorColour() : windowColour());
    painter.drawEllipse(at(number(o, "position_x"), number(o, "position_z")), radius, radius);
  }
}
