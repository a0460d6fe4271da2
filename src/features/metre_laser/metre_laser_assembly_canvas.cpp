/*
 * Turns mouse, wheel and pinch input into calls on the assembly model and paints the level from
 * what the model answers. The widget keeps no plan data of its own: the input handlers change the
 * model and then call update(), and painting reads rooms, placements, picks, glue and snap back
 * from it. Positions are passed in widget pixels, which the model converts using the canvas size
 * handed over on resize. Painting goes from back to front: grid, rooms, green walls, then the snap
 * preview.
 */
#include "features/metre_laser/metre_laser_assembly_canvas.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

#include "features/metre_laser/metre_laser_assembly_model.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

const QColor kGlueGreen("#22C55E");
const QColor kSnapGreen("#27AE60");

// A dashed segment with dashes and gaps measured on the plan, in pixels.
void assemblyDashes(QPainter& painter, QPointF from, QPointF to, double dash, double gap) {
  const QPointF d = to - from;
  const double length = std::hypot(d.x(), d.y());
  // The length guard avoids dividing by zero for a segment with no direction; a dash of zero or
  // less is refused because the loop might then never advance.
  if (length < 1e-6 || dash <= 0) return;
  const QPointF unit = d / length;
  // The last dash is cut at the end of the segment: with length 10, dash 4 and gap 3, the strokes
  // run from 0 to 4 and from 7 to 10.
  for (double at = 0; at < length; at += dash + gap)
    painter.drawLine(from + unit * at, from + unit * std::min(at + dash, length));
}

QColor assemblyAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

}  // namespace

// The model is held by reference, so it must outlive the widget.
AssemblyCanvas::AssemblyCanvas(AssemblyEditorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("assemblageCanevas");
  setMouseTracking(false);
  setMinimumHeight(160);
}

void AssemblyCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The model puts its offset at the middle of the canvas, so a stale size would shift both the
  // drawing and the hit tests.
  model_.setCanvasSize(QSizeF(size()));
}

void AssemblyCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  model_.gestureStart(event->position());
  update();
  // A press alone can alter the selection or, in magnet mode, glue two walls, so listeners are
  // told here as well as on release. Moves only repaint.
  Q_EMIT changed();
}

void AssemblyCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  model_.gestureUpdate(event->position());
  update();
}

void AssemblyCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  model_.gestureEnd();
  update();
  Q_EMIT changed();
}

void AssemblyCanvas::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units, so two notches give a factor of 1.15² = 1.3225. A purely
  // horizontal scroll gives 0 steps and leaves the zoom alone.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  model_.zoomAt(event->position(), std::pow(1.15, steps));
  update();
  event->accept();
}

bool AssemblyCanvas::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture's value is an increment since the previous event: 0.1 becomes a factor of 1.1
      // on the current zoom.
      model_.zoomAt(gesture->position(), 1 + gesture->value());
      update();
      return true;
    }
  }
  return QWidget::event(event);
}

void AssemblyCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme();
  const bool dark = theme.isDark();
  const double k = model_.pixelsPerMetre();

  // The metre grid, on the world origin.
  painter.setPen(QPen(dark ? assemblyAlpha(Qt::white, 0.10) : QColor(0xE0, 0xE0, 0xE0), 1));
  const QPointF topLeft = model_.toWorld(QPointF(0, 0));
  const QPointF bottomRight = model_.toWorld(QPointF(width(), height()));
  // Starting at the floor keeps the lines on whole metres: a left edge at -2.3 starts at -3, just
  // outside the view.
  for (double x = std::floor(topLeft.x()); x <= bottomRight.x(); x += 1) {
    const double sx = model_.toScreen(QPointF(x, 0)).x();
    painter.drawLine(QPointF(sx, 0), QPointF(sx, height()));
  }
  for (double z = std::floor(topLeft.y()); z <= bottomRight.y(); z += 1) {
    const double sz = model_.toScreen(QPointF(0, z)).y();
    painter.drawLine(QPointF(0, sz), QPointF(width(), sz));
  }

  // The selected room on top.
  QList<const AssemblyRoom*> order;
  const AssemblyRoom* selected = nullptr;
  for (const AssemblyRoom& room : model_.rooms()) {
    if (room.id == model_.selected()) selected = &room;
    else order << &room;
  }
  if (selected) order << selected;

  // Gives nothing when the room or its placement is missing, so a pick or glue that names such a
  // room is skipped instead of dereferenced.
  auto screenWall = [&](const QString& roomId, int wall) -> std::optional<QLineF> {
    const AssemblyRoom* room = model_.room(roomId);
    const auto placement = model_.placement(roomId);
    if (!room || !placement) return std::nullopt;
    const auto [a, b] = transformedWall(*room, wall, *placement);
    return QLineF(model_.toScreen(a), model_.toScreen(b));
  };

  const QColor ink = theme.scheme.onSurface;
  for (const AssemblyRoom* room : order) {
    const auto placement = model_.placement(room->id);
    if (!placement) continue;
    QPolygonF polygon;
    for (const QPointF& p : transformPolygon(room->vertices, *placement, room->centroid()))
      polygon << model_.toScreen(p);
    painter.setBrush(assemblyAlpha(room->colour, room == selected ? 0.25 : 0.12));
    painter.setPen(QPen(room->colour, 0.06 * k, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPolygon(polygon);
    painter.setBrush(Qt::NoBrush);

    // The labels are centred on the mean of the corners in pixels, not on the centre of area.
    // Their font sizes are fixed, so they stay the same size at any zoom.
    QPointF centre;
    for (const QPointF& p : polygon) centre += p;
    centre /= double(polygon.size());
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(centre.x() - 150, centre.y() - 6 - 20, 300, 20), Qt::AlignHCenter | Qt::AlignBottom,
                     room->nom);
    font.setBold(false);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(assemblyAlpha(ink, 0.7));
    QString area = text_format::french(room->surface, 1) + QStringLiteral(" m²");
    if (placement->locked) area += QStringLiteral(" 🔒");
    painter.drawText(QRectF(centre.x() - 150, centre.y() - 4, 300, 18), Qt::AlignHCenter | Qt::AlignTop, area);
  }

  // Glued walls and the first wall picked, in green.
  painter.setPen(QPen(kGlueGreen, 0.10 * k, Qt::SolidLine, Qt::SquareCap));
  if (const auto& pick = model_.firstPick())
    if (const auto wall = screenWall(pick->room, pick->wall)) painter.drawLine(*wall);
  if (const auto& glue = model_.constraint()) {
    const auto a = screenWall(glue->roomA, glue->wallA);
    const auto b = screenWall(glue->roomB, glue->wallB);
    if (a) painter.drawLine(*a);
    if (b) painter.drawLine(*b);
    if (a && b) {
      painter.setPen(QPen(kGlueGreen, 0.04 * k, Qt::SolidLine, Qt::RoundCap));
      assemblyDashes(painter, a->center(), b->center(), 0.08 * k, 0.06 * k);
    }
  }

  // The corner about to snap onto another room's corner.
  if (const auto& snap = model_.snapPreview()) {
    const QPointF target = model_.toScreen(snap->targetVertex);
    // Taking the shift away from the target gives the moving corner's present position: target (5,
    // 2) with a shift of (0.2, -0.1) starts at (4.8, 2.1).
    const QPointF from = model_.toScreen(snap->targetVertex - QPointF(snap->dx, snap->dz));
    painter.setPen(QPen(kSnapGreen, 0.03 * k, Qt::SolidLine, Qt::RoundCap));
    assemblyDashes(painter, from, target, 0.08 * k, 0.06 * k);
    painter.setPen(Qt::NoPen);
    painter.setBrush(assemblyAlpha(kSnapGreen, 0.5));
    painter.drawEllipse(from, 0.06 * k, 0.06 * k);
    painter.setBrush(kSnapGreen);
    painter.drawEllipse(target, 0.06 * k, 0.06 * k);
  }
}
