/*
 * Turns mouse, wheel, touch and native zoom events into one scale and one offset: a widget
 * position is the drawing position times scale_, plus offset_. Mouse and one-finger input share
 * pointerMoved() and pointerReleased(), which tell a tap from a drag by the state set at the
 * press. Two fingers drop that press and go through panBy() and zoomAt(). paintEvent() translates
 * before it scales, to match the formula toDrawing() inverts.
 */
#include "shared/zoom_pan_view.h"

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ZoomPanView::ZoomPanView(double minScale, double maxScale, Qt::MouseButtons panButtons, QWidget* parent)
    : QWidget(parent), minScale_(minScale), maxScale_(maxScale), panButtons_(panButtons) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setMouseTracking(false);
}

void ZoomPanView::resetView() {
  scale_ = 1;
  offset_ = {};
  update();
}

bool ZoomPanView::movedTooFar(QPointF pos) const {
  if (tapSlop_ > 0) return QLineF(pos, pressPos_).length() >= tapSlop_;
  return (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance();
}

void ZoomPanView::zoomAt(QPointF widgetPos, double factor) {
  const double next = std::clamp(scale_ * factor, minScale_, maxScale_);
  if (next == scale_) return;
  const QPointF anchor = toDrawing(widgetPos);
  scale_ = next;
  // Solves the view formula for the offset that keeps the anchor under the pointer. From scale 1
  // and offset (0, 0), a factor of 2 at (100, 50) gives the offset (-100, -50), if the bounds
  // allow scale 2.
  offset_ = widgetPos - anchor * scale_;
  update();
}

void ZoomPanView::panBy(QPointF delta) {
  offset_ = boundedOffset(offset_ + delta);
  update();
}

void ZoomPanView::setView(double scale, QPointF offset) {
  scale_ = scale;
  offset_ = offset;
  update();
}

void ZoomPanView::paintBackground(QPainter&) {}

void ZoomPanView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintBackground(painter);
  painter.translate(offset_);
  painter.scale(scale_, scale_);
  paintDrawing(painter);
}

void ZoomPanView::wheelEvent(QWheelEvent* event) {
  // Qt counts the wheel in eighths of a degree, 120 for a usual notch: one notch zooms by 1.15,
  // one notch back by 1/1.15.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return event->ignore();
  zoomAt(event->position(), std::pow(1.15, steps));
  event->accept();
}

void ZoomPanView::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  dragged_ = false;
  drawing_ = event->button() == Qt::LeftButton && drawsOnDrag();
  pressPos_ = lastPos_ = event->position();
  event->accept();
}

void ZoomPanView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  pointerMoved(event->position(), bool(event->buttons() & panButtons_));
}

void ZoomPanView::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return;
  pointerReleased(event->position(), event->button() == Qt::LeftButton);
}

void ZoomPanView::pointerMoved(QPointF pos, bool pans) {
  if (!dragged_ && movedTooFar(pos)) {
    dragged_ = true;
    if (drawing_) Q_EMIT dragStarted(toDrawing(pressPos_));
  }
  if (drawing_) {
    if (dragged_) Q_EMIT dragMoved(toDrawing(pos));
  } else if (pans) {
    // Panning does not wait for dragged_: a move below the drag distance already shifts the view,
    // and its release can still be a tap.
    panBy(pos - lastPos_);
  }
  lastPos_ = pos;
}

void ZoomPanView::pointerReleased(QPointF pos, bool tapButton) {
  pressed_ = false;
  if (drawing_ && dragged_) Q_EMIT dragEnded();
  else if (tapButton && !dragged_) Q_EMIT tapped(toDrawing(tapPosition(pos)));
  drawing_ = false;
}

bool ZoomPanView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      touch(event);
      event->accept();
      return true;
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        zoomAt(gesture->position(), 1 + gesture->value());
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::event(event);
}

void ZoomPanView::touch(QEvent* event) {
  auto* t = static_cast<QTouchEvent*>(event);
  const QList<QEventPoint>& points = t->points();
  if (event->type() == QEvent::TouchCancel || points.size() >= 2) {
    // A drawing drag ends where it was when the gesture is cancelled or a second finger comes.
    if (pressed_ && drawing_ && dragged_) Q_EMIT dragEnded();
    drawing_ = false;
  }
  if (event->type() == QEvent::TouchCancel) {
    pressed_ = pinching_ = false;
    return;
  }
  if (points.size() >= 2) {
    // Two fingers never place a point: they zoom by their spread and pan by their centre.
    pressed_ = false;
    const QPointF a = points[0].position(), b = points[1].position();
    const QPointF centre = (a + b) / 2;
    const double spread = QLineF(a, b).length();
    // The first step with two fingers only records their centre and spread, as there is nothing
    // yet to compare them with. A zero spread is skipped too: it would divide by zero or ask for a
    // zoom of 0.
    if (pinching_ && lastSpread_ > 0 && spread > 0) {
      panBy(centre - lastCentre_);
      zoomAt(centre, spread / lastSpread_);
    }
    pinching_ = event->type() != QEvent::TouchEnd;
    lastCentre_ = centre;
    lastSpread_ = spread;
    return;
  }
  if (points.isEmpty()) return;
  const QPointF pos = points[0].position();
  if (event->type() == QEvent::TouchBegin) {
    pressed_ = true;
    dragged_ = pinching_ = false;
    drawing_ = drawsOnDrag();
    pressPos_ = lastPos_ = pos;
    return;
  }
  // The finger left after a pinch has no press any more, so it neither pans nor taps until a new
  // touch begins.
  if (!pressed_) {
    if (event->type() == QEvent::TouchEnd) pinching_ = false;
    return;
  }
  pointerMoved(pos, bool(panButtons_ & Qt::LeftButton));
  if (event->type() == QEvent::TouchEnd) pointerReleased(pos, true);
}
