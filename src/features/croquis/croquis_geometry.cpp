/*
 * Turns sketch elements into points and segments and answers the editor's questions about them:
 * what a drawn point attaches to, which room encloses a point, what the eraser touches. snapPoints
 * reads the raw fields, and rectangleEdges, wallSegments and snap build on it or on parsed paths.
 * For tracing, wallSegments feeds traceRoomPolygon, which asks rayHit for the nearest wall along
 * each ray. The functions keep no state between calls, so the order of calls is free.
 */
#include "features/croquis/croquis_geometry.h"

#include <QLineF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "features/croquis/croquis_painter.h"

// Projects p on the line through a and b and clamps the share t to the segment. With a (0,0) and b
// (10,0), p (5,3) gives t 0.5 and distance 3, while p (14,3) gives t 1.4, clamped to 1, and
// distance 5 to b.
double distToSegmentLocal(QPointF p, QPointF a, QPointF b) {
  const QPointF e = b - a;
  const double len2 = QPointF::dotProduct(e, e);
  // Coinciding ends would make the division below 0 / 0.
  if (len2 == 0) return QLineF(p, a).length();
  const double t = std::clamp(QPointF::dotProduct(p - a, e) / len2, 0.0, 1.0);
  return QLineF(p, a + t * e).length();
}

namespace croquis_geometry {

namespace {

// Signed area spanned by u and v, zero when they are parallel: rayHit relies on both facts.
double cross(QPointF u, QPointF v) { return u.x() * v.y() - u.y() * v.x(); }

}  // namespace

bool inLayer(const Annotation& a, const QString& layer) {
  return a.diagType == QLatin1String(kCroquisBaseLayer) || a.diagType == layer;
}

QList<QPointF> snapPoints(const Annotation& a) {
  const QString& t = a.typeElement;
  if (t == "PATH") return parsePathD(a.s("d"));
  if (t == "RECTANGLE") {
    const double x = a.d("x"), y = a.d("y"), w = a.d("w"), h = a.d("h");
    // rectangleEdges indexes this corner order, so the two change together.
    return {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
  }
  if (t == "DOOR" || t == "DOUBLE_DOOR" || t == "WINDOW") return {{a.d("x1"), a.d("y1")}, {a.d("x2"), a.d("y2")}};
  if (t == "MARKER") return {{a.d("cx"), a.d("cy")}};
  return {};
}

QPointF roundToGrid(QPointF p) {
  // 29 / 20 is 1.45 and gives 20; 30 / 20 is 1.5 and gives 40; -30 gives -40.
  return {std::round(p.x() / kGridStep) * kGridStep, std::round(p.y() / kGridStep) * kGridStep};
}

QPointF snap(QPointF p, const QList<Annotation>& elements, const QString& layer, double zoom, bool gridSnap,
             std::optional<QPointF>* hint) {
  // The screen reach in page pixels: at zoom 2 it is 11. It shrinks to the distance of the best
  // point so far, and the strict comparison leaves out a point exactly at the limit. zoom must not
  // be zero.
  double best = kSnapScreenPixels / zoom;
  std::optional<QPointF> found;
  for (const Annotation& a : elements) {
    if (!inLayer(a, layer)) continue;
    for (const QPointF& c : snapPoints(a)) {
      const double d = QLineF(p, c).length();
      if (d < best) {
        best = d;
        found = c;
      }
    }
  }
  // Written even when nothing was found, which clears an earlier hint. Rounding to the grid is not
  // reported.
  if (hint) *hint = found;
  if (found) return *found;
  return gridSnap ? roundToGrid(p) : p;
}

QList<Segment> rectangleEdges(const Annotation& a) {
  // Only for a RECTANGLE: other types yield other numbers of points, and the indexes below would
  // run past the end.
  const QList<QPointF> c = snapPoints(a);  // top left, top right, bottom left, bottom right
  // 0, 1, 3, 2 walks round the perimeter; the stored order would draw the diagonals.
  return {{c[0], c[1]}, {c[1], c[3]}, {c[3], c[2]}, {c[2], c[0]}};
}

QList<Segment> wallSegments(const QList<Annotation>& elements) {
  QList<Segment> out;
  for (const Annotation& a : elements) {
    if (a.diagType != QLatin1String(kCroquisBaseLayer)) continue;
    if (a.typeElement == "PATH") {
      const QList<QPointF> pts = parsePathD(a.s("d"));
      for (int i = 0; i + 1 < pts.size(); ++i) out.append({pts[i], pts[i + 1]});
    } else if (a.typeElement == "RECTANGLE") {
      out.append(rectangleEdges(a));
    }
  }
  return out;
}

std::optional<double> rayHit(QPointF origin, QPointF direction, const Segment& s) {
  const QPointF e = s.b - s.a;
  // Solves origin + t * direction = s.a + u * e; crossing both sides with e isolates t, with
  // direction isolates u. From (0,0) along (1,0) to the segment (5,-5)-(5,5): denominator 10, t 5,
  // u 0.5.
  const double denominator = cross(direction, e);
  if (std::abs(denominator) < 1e-9) return std::nullopt;
  const QPointF w = s.a - origin;
  const double t = cross(w, e) / denominator;
  const double u = cross(w, direction) / denominator;
  // The lower bound on t skips a wall the origin lies on; the slack on u keeps a ray from slipping
  // between two walls that meet at a corner.
  if (t >= 0.001 && u >= -0.000001 && u <= 1.000001) return t;
  return std::nullopt;
}

std::optional<QList<QPointF>> traceRoomPolygon(QPointF p, const QList<Segment>& segments) {
  if (segments.isEmpty()) return std::nullopt;
  QList<QPointF> taken;
  for (int k = 0; k < kTraceRays; ++k) {
    // 96 rays stand 3.75 degrees apart, so a corner between two rays is cut off.
    const double theta = double(k) / kTraceRays * 2 * std::numbers::pi;
    const QPointF d(std::cos(theta), std::sin(theta));
    std::optional<double> nearest;
    for (const Segment& s : segments) {
      const auto t = rayHit(p, d, s);
      if (t && (!nearest || *t < *nearest)) nearest = t;
    }
    if (!nearest) return std::nullopt;
    const QPointF hit = p + d * *nearest;
    // Neighbouring rays that hit almost the same spot add one point. Only the previous point is
    // compared, not the first.
    if (taken.isEmpty() || QLineF(hit, taken.last()).length() > 1.0) taken.append(hit);
  }
  if (taken.size() < 3) return std::nullopt;
  return taken;
}

// Shoelace sum, taken without its sign so that either winding works. A 10 by 10 square sums to 200
// and gives 100; an empty polygon gives 0.
double polyArea(const QList<QPointF>& polygon) {
  double sum = 0;
  for (int i = 0; i < polygon.size(); ++i) {
    const QPointF& a = polygon[i];
    const QPointF& b = polygon[(i + 1) % polygon.size()];
    sum += a.x() * b.y() - b.x() * a.y();
  }
  return std::abs(sum / 2);
}

bool pointInPolygon(QPointF p, const QList<QPointF>& polygon) {
  bool inside = false;
  for (int i = 0, j = int(polygon.size()) - 1; i < polygon.size(); j = i++) {
    const QPointF& pi = polygon[i];
    const QPointF& pj = polygon[j];
    // Counts the edges crossed to the right of p. The uneven comparison counts a shared vertex
    // once and skips horizontal edges, which would divide by zero.
    if ((pi.y() > p.y()) != (pj.y() > p.y()) &&
        p.x() < (pj.x() - pi.x()) * (p.y() - pi.y()) / (pj.y() - pi.y()) + pi.x())
      inside = !inside;
  }
  return inside;
}

bool isClosedOutline(const QList<QPointF>& points) {
  return points.size() >= 3 && QLineF(points.first(), points.last()).length() <= 1.0;
}

bool rectContains(const QRectF& r, QPointF p) {
  return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

bool eraserHits(const Annotation& a, QPointF p) {
  const QString& t = a.typeElement;
  if (t == "PATH") {
    const QList<QPointF> pts = parsePathD(a.s("d"));
    // A path of fewer than two points has no segment and cannot be hit.
    for (int i = 0; i + 1 < pts.size(); ++i)
      if (distToSegmentLocal(p, pts[i], pts[i + 1]) < kEraseReach) return true;
    return false;
  }
  if (t == "DOOR" || t == "DOUBLE_DOOR" || t == "WINDOW")
    return distToSegmentLocal(p, {a.d("x1"), a.d("y1")}, {a.d("x2"), a.d("y2")}) < kEraseReach;
  if (t == "RECTANGLE") {
    for (const Segment& s : rectangleEdges(a))
      if (distToSegmentLocal(p, s.a, s.b) < kEraseReach) return true;
    return false;
  }
  if (t == "MARKER") return QLineF(p, {a.d("cx"), a.d("cy")}).length() < kEraseReach;
  if (t == "TEXT" || t == "SYMBOL") {
    const auto b = annotationBounds(a);
    // The bounds grow by 10 on each side: a text's 80 by 24 box takes taps over 100 by 44.
    return b && rectContains(b->adjusted(-10, -10, 10, 10), p);
  }
  return false;  // no tool writes any other type: nothing to erase by hand
}

}  // namespace croquis_geometry
