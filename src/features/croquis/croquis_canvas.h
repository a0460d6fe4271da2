#pragma once

#include "features/croquis/croquis_painter.h"
#include "shared/zoom_pan_view.h"

class CroquisEditorModel;

// The page of the sketch editor: the sheet drawn by the sketch painter in a view that
// zooms (wheel, pinch, buttons) and pans (a drag with the "Voir" tool and nothing
// selected); a click is a tap of the tool, any other drag draws or moves.
class CroquisCanvas : public ZoomPanView {
  Q_OBJECT
 public:
  explicit CroquisCanvas(CroquisEditorModel& model, QWidget* parent = nullptr);

  // Fits the page into the view, centred across and 20 pixels below the top.
  void autoCenter();
  // Zooms about the centre of the view.
  void zoomCentre(double factor);
  // The picture kept between frames.
  const CroquisPaintCache& cache() const { return cache_; }

 protected:
  void paintBackground(QPainter& painter) override;
  void paintDrawing(QPainter& painter) override;
  bool drawsOnDrag() const override;
  // The page never leaves a margin of 2000 page pixels around it.
  QPointF boundedOffset(QPointF offset) const override;
  void showEvent(QShowEvent* event) override;

 private:
  CroquisEditorModel& model_;
  CroquisPaintCache cache_;
  bool centred_ = false;
  bool fitted_ = false;  // fitted to the view once
};
