#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

// The geometry of a room measured by triangulation: the hand-drawn outline is cut into
// triangles, and the true outline is rebuilt from the measured lengths of its sides and
// diagonals alone. Sketch points are canvas positions (y downwards); rebuilt points are in
// metres, vertex 0 at the origin and vertex 1 on the positive x axis.
namespace triangulation {

using Triangle = std::array<int, 3>;  // (previous, ear, next) as clipped
using Diagonal = std::array<int, 2>;  // (smaller, larger)
// Segment key -> measured length.
using Lengths = QHash<QString, double>;

struct Triangulation {
  QList<Triangle> triangles;
  QList<Diagonal> diagPairs;
};

// "1-3" for (3, 1) and for (1, 3).
QString segKey(int a, int b);
// Shoelace area, signed by the vertex order; 0 for no point.
double polygonArea(const QList<QPointF>& points);
// Ear clipping, always walked with a positive signed area. Stops at the first pass without
// an ear, leaving the rest of the polygon uncovered; diagonals are the triangle edges that
// are not sides, each once.
Triangulation triangulatePolygon(const QList<QPointF>& points);
// The two meeting points of two circles (equal when they touch), or nothing.
std::optional<std::array<QPointF, 2>> circleIntersection(QPointF c0, double r0, QPointF c1, double r1);
// The outline rebuilt from the lengths, each new vertex on the same side of its base as
// in the sketch; nothing when "0-1" or a needed length is missing, when two lengths cannot
// close a triangle or when the triangles do not reach every vertex.
std::optional<QList<QPointF>> reconstructPolygon(const Lengths& lengths, const QList<QPointF>& sketch,
                                                 const QList<Triangle>& triangles);

}  // namespace triangulation
