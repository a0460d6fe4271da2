#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>

#include "features/metre_laser/metre_repository.h"
#include "shared/json.h"

// Where a captured room lies on the level: mirrored first (across the vertical line
// through its centroid), then turned about its centroid, then moved. Metres and degrees
// on the floor plane (x right, z down: a positive angle turns clockwise on screen).
struct RoomPlacement {
  QString pieceId;
  double translateX = 0;
  double translateZ = 0;
  double rotation = 0;  // not normalised
  int scaleX = 1;       // -1 when mirrored
  bool locked = false;

  // Absent members take their defaults; a member of the wrong type throws.
  static RoomPlacement fromJson(const Json& json);
  Json toJson() const;
  RoomPlacement copy() const { return *this; }
  bool operator==(const RoomPlacement&) const = default;
};

// The placements of an assembly's JSON array by room id. Text that is no array gives
// none; an unreadable element throws, the ones before it already read. A list longer than
// kMetreMaxPlacements throws before any is read.
void readPlacements(const QString& placementsJson, QHash<QString, RoomPlacement>& into);

// A room as the assembly and the views see it, in its own frame.
struct AssemblyRoom {
  QString id;
  QString nom;
  double surface = 0;
  QColor colour;
  MetreVertices vertices;
  QPointF centroid() const;
};

// The move that brings a vertex of the moving room onto a vertex of another.
struct SnapResult {
  double dx = 0;
  double dz = 0;
  AssemblyRoom target;
  QPointF targetVertex;
};

// Wall j of room B stays against the line of wall i of room A.
struct MagnetConstraint {
  QString roomA;
  QString roomB;
  int wallA = 0;
  int wallB = 0;
  QPointF normalA;  // unit normal of wall A, world frame
};

struct WallAlignment {
  MagnetConstraint constraint;
  double rotation = 0;
  double translateX = 0;
  double translateZ = 0;
};

// The plain mean of the vertices (not the area centroid); (0, 0) for none.
QPointF computeCentroid(const MetreVertices& points);
QPointF transformPoint(QPointF point, const RoomPlacement& placement, QPointF pivot);
MetreVertices transformPolygon(const MetreVertices& points, const RoomPlacement& placement, QPointF pivot);
// The world ends of wall i (vertex i to vertex i + 1, wrapping).
std::pair<QPointF, QPointF> transformedWall(const AssemblyRoom& room, int wall, const RoomPlacement& placement);
// The closest vertex pair (strictly under the threshold) between the moving room and
// the other placed rooms; the first pair wins a tie.
std::optional<SnapResult> findBestSnap(const AssemblyRoom& moving, const RoomPlacement& placement,
                                       const QList<AssemblyRoom>& rooms,
                                       const QHash<QString, RoomPlacement>& placements, double threshold = 0.15);
// How many vertex pairs findBestSnap has measured, on every thread.
qint64 snapPairsCompared();
// Turns and moves B so that its wall j runs against wall i of A, midpoints together.
WallAlignment computeWallAlignment(const RoomPlacement& placementA, const AssemblyRoom& roomA, int wallA,
                                   const RoomPlacement& placementB, const AssemblyRoom& roomB, int wallB);
// Brings B's wall back onto the line of A's wall; B keeps its slide along it.
void applyMagnetConstraint(const RoomPlacement& placementA, const AssemblyRoom& roomA,
                           const MagnetConstraint& constraint, RoomPlacement& placementB, const AssemblyRoom& roomB);
double pointToSegmentDistance(QPointF p, QPointF a, QPointF b);
// The nearest wall strictly within 0.25 m of the world point, or -1.
int hitTestWall(QPointF point, const AssemblyRoom& room, const RoomPlacement& placement);
// Even-odd rule; a point on a left edge is inside, on a right edge outside.
bool pointInPolygon(QPointF point, const MetreVertices& polygon);
