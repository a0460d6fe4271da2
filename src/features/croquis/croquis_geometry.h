#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

#include "features/croquis/annotation.h"

// Page geometry of the sketch editor, in page pixels: snapping, the walls of the base
// plan, tracing the closed room around a point, and the eraser's hit tests.
namespace croquis_geometry {

struct Segment {
  QPointF a;
  QPointF b;
};

// The grid the painter draws and free points round to.
inline constexpr double kGridStep = 20;
// How far a drawn point reaches for an existing point, in screen pixels.
inline constexpr double kSnapScreenPixels = 22;
// Tracing: number of rays, and the smallest room worth hatching (square page pixels).
inline constexpr int kTraceRays = 96;
inline constexpr double kMinTracedArea = 200;
// How near the eraser must fall to a line or a marker.
inline constexpr double kEraseReach = 30;

// Whether an element belongs to the base plan or to the layer being drawn.
bool inLayer(const Annotation& a, const QString& layer);

// The nearest point of the base plan and of the layer within kSnapScreenPixels / zoom
// (first of equally near ones), else the point itself rounded to the grid when gridSnap
// is on. hint receives the point attached to, or nothing.
QPointF snap(QPointF p, const QList<Annotation>& elements, const QString& layer, double zoom, bool gridSnap,
             std::optional<QPointF>* hint = nullptr);
// Each coordinate to the nearest multiple of the grid step, halves away from zero.
QPointF roundToGrid(QPointF p);

// The points of an element that drawing attaches to (none for texts and symbols).
QList<QPointF> snapPoints(const Annotation& a);
// The four sides of a RECTANGLE element.
QList<Segment> rectangleEdges(const Annotation& a);
// Walls of the base plan, whatever the layer drawn: the edges of its paths and rooms.
QList<Segment> wallSegments(const QList<Annotation>& elements);

// Distance along a ray (unit direction) to a segment, or nothing when it misses.
std::optional<double> rayHit(QPointF origin, QPointF direction, const Segment& s);
// The outline seen from p by kTraceRays rays, or nothing when one escapes or too few
// distinct points remain.
std::optional<QList<QPointF>> traceRoomPolygon(QPointF p, const QList<Segment>& segments);
double polyArea(const QList<QPointF>& polygon);
// Even–odd rule.
bool pointInPolygon(QPointF p, const QList<QPointF>& polygon);
// A path whose first and last points meet (within one page pixel) and that has three points or more.
bool isClosedOutline(const QList<QPointF>& points);

// Left and top edges in, right and bottom out, as the rectangle stands (not normalised).
bool rectContains(const QRectF& r, QPointF p);
// Whether a tap of the eraser at p hits the element.
bool eraserHits(const Annotation& a, QPointF p);

}  // namespace croquis_geometry

// Distance from p to the segment from a to b (to a when they coincide).
double distToSegmentLocal(QPointF p, QPointF a, QPointF b);
