#pragma once

#include "shared/zoom_pan_view.h"

class MetreLaserTapModel;

// The sketch of a room on a grid, 50 pixels per metre at first (15 to 250), the world
// origin in the middle. A click places a corner (a press that moves less than 14 pixels);
// a drag pans and the wheel zooms about the pointer. The wall or diagonal being measured
// stands out in green or orange.
class MetreLaserTapCanvas : public ZoomPanView {
  Q_OBJECT
 public:
  explicit MetreLaserTapCanvas(const MetreLaserTapModel& model, QWidget* parent = nullptr);

  QPointF toScreen(QPointF world) const { return world * scale() + offset(); }

 protected:
  // Line widths and discs keep their size in pixels at any zoom: everything is drawn
  // in widget coordinates.
  void paintEvent(QPaintEvent* event) override;
  void paintDrawing(QPainter&) override {}
  void resizeEvent(QResizeEvent* event) override;

 private:
  const MetreLaserTapModel& model_;
  bool laidOut_ = false;
};
