#pragma once

#include "shared/json.h"
#include "shared/zoom_pan_view.h"

// The floor plan of a scan: its walls numbered at their middle and its openings as dots
// (doors and windows in their own colours). The result page shows it fixed, with each
// wall's length; the room page lets the user zoom it up to 4× and drag it.
class FloorPlanView : public ZoomPanView {
  Q_OBJECT
 public:
  enum class Style { ResultPage, RoomSection };
  FloorPlanView(const Json& scan, Style style, QWidget* parent = nullptr);

  static QColor doorColour();
  static QColor windowColour();

 protected:
  void paintBackground(QPainter& painter) override;
  void paintDrawing(QPainter& painter) override;

 private:
  Json scan_;
  Style style_;
};
