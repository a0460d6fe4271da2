#pragma once

#include <QSizeF>
#include <QString>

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
  // Rooms painted on the window thread since the program started.
  static qint64 windowThreadPaints();

 private:
  MetreVertices vertices_;
  QString label_;
  double surface_;
  bool dimensions_;
  bool dark_;
};
