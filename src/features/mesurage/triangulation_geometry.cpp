/*
 * Cuts a polygon into triangles and rebuilds its shape from measured lengths. triangulatePolygon()
 * clips ears and lists the triangles and the diagonals they need; reconstructPolygon() then places
 * one vertex per triangle by circleIntersection(), from lengths stored under segKey(). The sketch
 * gives only the side on which each vertex falls, not its distances. Sketch, triangles and lengths
 * must share the same vertex numbering.
 */
#include "features/mesurage/triangulation_geometry.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace triangulation {

namespace {

// Twice the signed area of the triangle o, u, v: (0,0), (1,0), (0,1) gives 1, swapping the last
// two gives -1, and aligned points give 0.
double cross(QPointF o, QPointF u, QPointF v) {
  return (u.x() - o.x()) * (v.y() - o.y()) - (u.y() - o.y()) * (v.x() - o.x());
}

// On an edge or a vertex counts as inside.
bool pointInTriangle(QPointF p, QPointF a, QPointF b, QPointF c) {
  const double d1 = cross(p, a, b);
  const double d2 = cross(p, b, c);
  const double d3 = cross(p, c, a);
  // Zeros count for neither sign, which lets edges in; testing both signs makes the winding of a,
  // b, c irrelevant.
  const bool hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(hasNegative && hasPositive);
}

}  // namespace

// The smaller index comes first, so 3,1 and 1,3 both give "1-3".
QString segKey(int a, int b) { return QString::number(std::min(a, b)) + '-' + QString::number(std::max(a, b)); }

// Signed shoelace sum: (0,0), (2,0), (2,1), (0,1) gives 2, and the same points in reverse order
// give -2.
double polygonArea(const QList<QPointF>& points) {
  const qsizetype n = points.size();
  double sum = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF& p = points[i];
    const QPointF& q = points[(i + 1) % n];
    sum += p.x() * q.y() - q.x() * p.y();
  }
  return sum / 2;
}

Triangulation triangulatePolygon(const QList<QPointF>& points) {
  const int n = int(points.size());
  QList<int> remaining;
  for (int i = 0; i < n; ++i) remaining << i;
  // Puts the indexes in positive order, so that a positive cross product below means a convex
  // corner.
  if (polygonArea(points) < 0) std::reverse(remaining.begin(), remaining.end());

  Triangulation result;
  // Each pass removes one vertex. In a square 0 to 3, the ear at 0 gives {3, 0, 1}, then 1, 2, 3
  // remain as the last triangle and 1-3 is the only diagonal. A pass that finds no ear ends the
  // loop, and the result then covers just the part already cut.
  for (int guard = 0; remaining.size() > 3 && guard < 10000; ++guard) {
    const int m = int(remaining.size());
    bool clipped = false;
    for (int i = 0; i < m && !clipped; ++i) {
      const int prev = remaining[(i - 1 + m) % m];
      const int cur = remaining[i];
      const int next = remaining[(i + 1) % m];
      const QPointF a = points[prev], b = points[cur], c = points[next];
      if (cross(a, b, c) <= 0) continue;  // collinear or reflex
      bool ear = true;
      for (int other : remaining) {
        if (other == prev || other == cur || other == next) continue;
        if (pointInTriangle(points[other], a, b, c)) {
          ear = false;
          break;
        }
      }
      if (!ear) continue;
      result.triangles << Triangle{prev, cur, next};
      remaining.removeAt(i);
      clipped = true;
    }
    if (!clipped) break;
  }
  if (remaining.size() == 3) result.triangles << Triangle{remaining[0], remaining[1], remaining[2]};

  QSet<QString> seen;
  for (const Triangle& t : result.triangles) {
    for (auto [u, v] : {std::pair{t[0], t[1]}, std::pair{t[1], t[2]}, std::pair{t[2], t[0]}}) {
      const int lo = std::min(u, v), hi = std::max(u, v);
      if (hi - lo == 1 || (lo == 0 && hi == n - 1)) continue;  // a side
      const QString key = segKey(lo, hi);
      // A diagonal belongs to the two triangles it separates, so it is met twice and kept once.
      if (seen.contains(key)) continue;
      seen.insert(key);
      result.diagPairs << Diagonal{lo, hi};
    }
  }
  return result;
}

std::optional<std::array<QPointF, 2>> circleIntersection(QPointF c0, double r0, QPointF c1, double r1) {
  const double dx = c1.x() - c0.x();
  const double dy = c1.y() - c0.y();
  const double d = std::sqrt(dx * dx + dy * dy);
  // No single pair of points exists for concentric circles, circles too far apart, or one inside
  // the other, as happens when measured lengths cannot form a triangle.
  if (d == 0 || d > r0 + r1 || d < std::abs(r0 - r1)) return std::nullopt;
  // a is the distance from c0 to the chord, h half the chord. Radii 3 and 4 with centres (0,0) and
  // (5,0) give a = 1.8 and h = 2.4, so the points are (1.8, 2.4) and (1.8, -2.4).
  const double a = (r0 * r0 - r1 * r1 + d * d) / (2 * d);
  const double h2 = r0 * r0 - a * a;
  if (h2 < 0) return std::nullopt;
  const double h = std::sqrt(h2);
  const double mx = c0.x() + a * dx / d;
  const double my = c0.y() + a * dy / d;
  return std::array<QPointF, 2>{QPointF(mx - dy * h / d, my + dx * h / d), QPointF(mx + dy * h / d, my - dx * h / d)};
}

std::optional<QList<QPointF>> reconstructPolygon(const Lengths& lengths, const QList<QPointF>& sketch,
                                                 const QList<Triangle>& triangles) {
  const int n = int(sketch.size());
  const auto base = lengths.constFind(segKey(0, 1));
  if (base == lengths.constEnd() || n < 2) return std::nullopt;
  QList<std::optional<QPointF>> placed(n);
  // Fixes the frame: vertex 0 at the origin and vertex 1 on the positive x axis, so the sketch's
  // position and rotation are not kept.
  placed[0] = QPointF(0, 0);
  placed[1] = QPointF(*base, 0);
  int count = 2;

  bool changed = true;
  // Triangles come in any order, so one may have to wait for a vertex placed by a later one;
  // passes repeat until all are placed or one adds nothing.
  for (int passes = 0; count < n && changed && passes < 500; ++passes) {
    changed = false;
    for (const Triangle& t : triangles) {
      QList<int> in, out;
      for (int v : t) (v >= 0 && v < n && placed[v] ? in : out) << v;
      if (in.size() != 2 || out.size() != 1) continue;
      const int a = in[0], b = in[1], c = out[0];
      if (c < 0 || c >= n) continue;
      const auto dAC = lengths.constFind(segKey(a, c));
      const auto dBC = lengths.constFind(segKey(b, c));
      if (dAC == lengths.constEnd() || dBC == lengths.constEnd()) continue;
      const auto candidates = circleIntersection(*placed[a], *dAC, *placed[b], *dBC);
      if (!candidates) continue;
      // Both circle points fit the lengths; the one kept lies on the same side of a-b as in the
      // sketch, which is what keeps a reflex corner reflex.
      const bool sketchSide = cross(sketch[a], sketch[b], sketch[c]) >= 0;
      const bool candidateSide = cross(*placed[a], *placed[b], (*candidates)[0]) >= 0;
      placed[c] = sketchSide == candidateSide ? (*candidates)[0] : (*candidates)[1];
      ++count;
      changed = true;
    }
  }
  // A missing or impossible length leaves vertices unplaced, and no partial outline is returned.
  if (count < n) return std::nullopt;
  QList<QPointF> out;
  for (const auto& p : placed) out << *p;
  return out;
}

}  // namespace triangulation
