#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "features/metre_laser/metre_repository.h"

class QPainter;

// The outline moved by `distance` along the normals (c.z − p.z, p.x − c.x) of its walls,
// each corner mitered; corners sharper than about 37° are moved by the distance alone.
MetreVertices offsetPolygon(const MetreVertices& polygon, double distance);
// The walls at least 0.15 m long: only they carry a dimension.
QList<int> dimensionedWalls(const MetreVertices& polygon);

// One room drawn to fit its canvas: the room outline, a hatched wall band 0.2 m thick
// outside it, the length of each wall, and the label and area at its centre.
class FloorPlanPainter {
 public:
  static constexpr double kWallThickness = 0.2;
  static constexpr double kMinDimensionedWall = 0.15;

  FloorPlanPainter(MetreVertices vertices, QString label, double surface, bool dimensions, bool dark)
      : vertices_(std::move(vertices)), label_(std::move(label)), surface_(surface), dimensions_(dimensions),
        dark_(dark) {}

  // The outer outline of the wall band, whatever the direction of the outline.
  static MetreVertices outerOutline(const MetreVertices& vertices);
  void paint(QPainter& painter, QSizeF size) const;

 private:
  MetreVertices vertices_;
  QString label_;
  double surface_;
  bool dimensions_;
  bool dark_;
};

// A room's drawing as a widget, following the theme. Drawn once into a picture for its size
// and theme; the outline may come later (read off the window's thread).
class RoomPlanDrawing : public QWidget {
  Q_OBJECT
 public:
  RoomPlanDrawing(MetreVertices vertices, QString label, double surface, bool dimensions, QWidget* parent = nullptr);

  void setVertices(MetreVertices vertices);
  bool hasVertices() const { return vertices_.size() >= 3; }
  // How many times the room was drawn into the picture.
  int renders() const { return renders_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MetreVertices vertices_;
  QString label_;
  double surface_;
  bool dimensions_;
  QPixmap picture_;
  bool pictureDark_ = false;
  int renders_ = 0;
};
