#pragma once

#include <QWidget>

#include "shared/zoom_pan_view.h"

class TriangulationModel;

// The sketch of the triangulation screen: the outline being drawn, or the segments to
// measure with the current one highlighted. A click places a point; the wheel or two
// fingers zoom (0.3 to 8); a right- or middle-button drag or two fingers pan.
class TriangulationCanvas : public ZoomPanView {
  Q_OBJECT
 public:
  explicit TriangulationCanvas(const TriangulationModel& model, QWidget* parent = nullptr);

 protected:
  void paintBackground(QPainter& painter) override;
  void paintDrawing(QPainter& painter) override;

 private:
  void paintSketch(QPainter& painter);
  void paintMeasures(QPainter& painter);
  const TriangulationModel& model_;
};

// The rebuilt zone drawn to scale, with its side lengths and dashed diagonals.
class TriangulationPlanView : public QWidget {
  Q_OBJECT
 public:
  explicit TriangulationPlanView(const TriangulationModel& model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TriangulationModel& model_;
};
