#pragma once

#include <QPointF>
#include <QWidget>

class QPainter;

// A drawing that zooms (wheel, pinch, touchpad) around the pointer and pans (a drag with
// the pan buttons, two fingers). A click or a one-finger tap without a drag reports where
// it fell, in the drawing's own coordinates. A view that draws with the pointer takes
// left-button and one-finger drags for itself while drawsOnDrag() says so.
class ZoomPanView : public QWidget {
  Q_OBJECT
 public:
  ZoomPanView(double minScale, double maxScale, Qt::MouseButtons panButtons, QWidget* parent = nullptr);

  double scale() const { return scale_; }
  QPointF offset() const { return offset_; }
  void resetView();
  // From now on a click is a press whose pointer never strays `pixels` or more (straight
  // line) from where it went down, and it is reported where it went down.
  void setTapSlop(double pixels) { tapSlop_ = pixels; }
  QPointF toDrawing(QPointF widgetPos) const { return (widgetPos - offset_) / scale_; }
  // Multiplies the zoom, within its bounds, keeping the drawing point under widgetPos still.
  void zoomAt(QPointF widgetPos, double factor);
  void panBy(QPointF delta);
  // Places the drawing: drawing point (0, 0) at offset, scale screen pixels per unit.
  void setView(double scale, QPointF offset);

 Q_SIGNALS:
  void tapped(QPointF drawingPos);
  // A drag that draws: where it was pressed, each step, its end.
  void dragStarted(QPointF drawingPos);
  void dragMoved(QPointF drawingPos);
  void dragEnded();

 protected:
  // Paints the drawing in its own coordinates; the painter already carries the view.
  virtual void paintDrawing(QPainter& painter) = 0;
  // Paints under the drawing, in widget coordinates.
  virtual void paintBackground(QPainter& painter);
  // Where panning may take the drawing: the offset asked for, moved back within the
  // view's bounds (none by default).
  virtual QPointF boundedOffset(QPointF offset) const { return offset; }
  // Asked when a left button or one finger goes down: whether its drag draws instead of panning.
  virtual bool drawsOnDrag() const { return false; }

  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void touch(QEvent* event);
  // A move of the pointer that went down at pressPos_: a drag once past the start distance.
  void pointerMoved(QPointF pos, bool pans);
  void pointerReleased(QPointF pos, bool tapButton);
  bool movedTooFar(QPointF pos) const;
  QPointF tapPosition(QPointF releasePos) const { return tapSlop_ > 0 ? pressPos_ : releasePos; }

  double minScale_;
  double maxScale_;
  Qt::MouseButtons panButtons_;
  double tapSlop_ = 0;  // 0: the platform's drag distance
  double scale_ = 1;
  QPointF offset_;
  // The press that may still be a tap, and where the last drag step ended.
  bool pressed_ = false;
  bool dragged_ = false;
  bool drawing_ = false;  // this press draws
  QPointF pressPos_;
  QPointF lastPos_;
  // Two fingers: their centre and spread at the last step.
  bool pinching_ = false;
  QPointF lastCentre_;
  double lastSpread_ = 0;
};
