/*
 * Places captured rooms on a shared floor plane and computes how one room snaps to, aligns with or
 * slides along another. World positions come from transformPoint, with the room's vertex mean as
 * pivot, so turning or mirroring leaves that centre where it is and only the translation moves it.
 * The snap and alignment functions return a move or new values for the caller to apply, while
 * applyMagnetConstraint edits the placement it is given. The one piece of shared state is an
 * atomic count of compared vertex pairs.
 */
#include "features/metre_laser/assembly_geometry.h"

#include <QLineF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>
#include <vector>
#include <numbers>
#include <stdexcept>

namespace {

constexpr double kWallHitDistance = 0.25;
// Compared with a length in computeWallAlignment but with a squared length in
// pointToSegmentDistance, where it amounts to a segment of about 1e-6.
constexpr double kTinyLength = 1e-12;
std::atomic<qint64> snapPairs{0};

// A number member, or its default when absent or null; any other type is refused.
double placementNumber(const Json& json, const char* key, double fallback) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return fallback;
  if (!found->is_number())
    throw std::invalid_argument(std::string("Placement de pièce illisible : ") + key + " n'est pas un nombre");
  // A plan is metres wide, turned by degrees: anything far beyond is damaged data that
  // would throw every drawing off.
  const double value = found->get<double>();
  // NaN fails every comparison, so the range test alone would let it through.
  if (!std::isfinite(value) || std::fabs(value) > kMetreMaxCoordinate)
    throw std::invalid_argument(std::string("Placement de pièce illisible : ") + key + " hors limites");
  return value;
}

QPointF wallMidpoint(const std::pair<QPointF, QPointF>& wall) { return (wall.first + wall.second) / 2; }

double placementDot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

}  // namespace

RoomPlacement RoomPlacement::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("Placement de pièce illisible");
  RoomPlacement p;
  const auto id = json.find("pieceId");
  // Ids become text whatever their JSON type: 12 gives "12". Elements without an id share the key
  // "null".
  if (id == json.end() || id->is_null()) p.pieceId = QStringLiteral("null");
  else p.pieceId = id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString::fromStdString(id->dump());
  p.translateX = placementNumber(json, "translateX", 0);
  p.translateZ = placementNumber(json, "translateZ", 0);
  p.rotation = placementNumber(json, "rotation", 0);
  // Only the sign of the whole part counts: -1.5 mirrors, -0.5 does not.
  p.scaleX = std::trunc(placementNumber(json, "scaleX", 1)) < 0 ? -1 : 1;
  const auto locked = json.find("locked");
  // Unlike the numbers, a value of another type does not throw here; it counts as unlocked.
  p.locked = locked != json.end() && locked->is_boolean() && locked->get<bool>();
  return p;
}

Json RoomPlacement::toJson() const {
  Json json = Json::object();
  json["pieceId"] = pieceId.toStdString();
  json["translateX"] = translateX;
  json["translateZ"] = translateZ;
  json["rotation"] = rotation;
  json["scaleX"] = scaleX;
  json["locked"] = locked;
  return json;
}

// Adds to the map without clearing it; when an id comes twice, the later element wins.
void readPlacements(const QString& placementsJson, QHash<QString, RoomPlacement>& into) {
  const Json list = json::tryParse(placementsJson);
  if (!list.is_array()) return;
  if (list.size() > size_t(kMetreMaxPlacements))
    throw std::runtime_error(
        QStringLiteral("Plan illisible : plus de %1 pièces placées dans l'assemblage.").arg(kMetreMaxPlacements)
            .toStdString());
  for (const Json& item : list) {
    const RoomPlacement p = RoomPlacement::fromJson(item);
    into.insert(p.pieceId, p);
  }
}

QPointF AssemblyRoom::centroid() const { return computeCentroid(vertices); }

// Adding or removing a vertex shifts this pivot, and so moves a turned or mirrored room on the
// plan even with its placement unchanged.
QPointF computeCentroid(const MetreVertices& points) {
  if (points.isEmpty()) return {};
  QPointF sum;
  for (const QPointF& p : points) sum += p;
  return sum / double(points.size());
}

// The mirror must come before the turn, or a mirrored room would turn the other way. With pivot
// (2, 1), a turn of 90 and a translation of (5, 0), the point (3, 1) has offset (1, 0), which
// turns to (0, 1) and lands on (7, 2).
QPointF transformPoint(QPointF point, const RoomPlacement& placement, QPointF pivot) {
  const double dx = (point.x() - pivot.x()) * placement.scaleX;
  const double dz = point.y() - pivot.y();
  const double theta = placement.rotation * std::numbers::pi / 180;
  const double x = dx * std::cos(theta) - dz * std::sin(theta);
  const double z = dx * std::sin(theta) + dz * std::cos(theta);
  return {x + pivot.x() + placement.translateX, z + pivot.y() + placement.translateZ};
}

MetreVertices transformPolygon(const MetreVertices& points, const RoomPlacement& placement, QPointF pivot) {
  MetreVertices out;
  out.reserve(points.size());
  for (const QPointF& p : points) out << transformPoint(p, placement, pivot);
  return out;
}

std::pair<QPointF, QPointF> transformedWall(const AssemblyRoom& room, int wall, const RoomPlacement& placement) {
  const qsizetype n = room.vertices.size();
  if (n == 0) return {};
  const QPointF c = room.centroid();
  // The remainder of a negative number is negative in C++, hence the second step: with 4 vertices,
  // wall -1 becomes 3 and wall 4 becomes 0.
  const qsizetype i = ((wall % n) + n) % n;
  return {transformPoint(room.vertices[i], placement, c), transformPoint(room.vertices[(i + 1) % n], placement, c)};
}

// The result is the shift to add to the moving room's translation. A threshold that is zero,
// negative or NaN gives nothing.
std::optional<SnapResult> findBestSnap(const AssemblyRoom& moving, const RoomPlacement& placement,
                                       const QList<AssemblyRoom>& rooms,
                                       const QHash<QString, RoomPlacement>& placements, double threshold) {
  // A level at the bounds (200 rooms of 1000 corners) is looked at on every move of a
  // drag: only the vertices near the moving room's are compared. Its vertices are filed
  // in cells a little wider than the threshold, so a pair that snaps lies in neighbouring
  // cells; rooms whose reach does not come near its box are not placed at all.
  if (!(threshold > 0)) return std::nullopt;
  const MetreVertices m = transformPolygon(moving.vertices, placement, moving.centroid());
  // The small excess keeps rounding from putting a pair just under the threshold two cells apart.
  const double cell = threshold * (1 + 1e-6);
  // Floor, not truncation, so that -0.1 falls in cell -1 and not in 0 with the positives. The
  // clamp keeps the conversion to qint64 defined for huge coordinates.
  const auto cellOf = [cell](double v) { return qint64(std::clamp(std::floor(v / cell), -1e15, 1e15)); };
  const auto finite = [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
  struct Filed {
    qint64 x, z;
    qsizetype vertex;
    // Sorting by cell, then vertex, keeps the vertices of a cell side by side for the binary
    // search below.
    bool operator<(const Filed& o) const { return std::tie(x, z, vertex) < std::tie(o.x, o.z, o.vertex); }
  };
  std::vector<Filed> filed;
  filed.reserve(size_t(m.size()));
  double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
  for (qsizetype a = 0; a < m.size(); ++a) {
    if (!finite(m[a])) continue;
    filed.push_back({cellOf(m[a].x()), cellOf(m[a].y()), a});
    left = std::min(left, m[a].x());
    right = std::max(right, m[a].x());
    top = std::min(top, m[a].y());
    bottom = std::max(bottom, m[a].y());
  }
  if (filed.empty()) return std::nullopt;
  std::sort(filed.begin(), filed.end());
  // Once widened, the box holds every point that could lie within the threshold of a moving
  // vertex.
  left -= threshold;
  right += threshold;
  top -= threshold;
  bottom += threshold;

  std::optional<SnapResult> best;
  // The closest pair; on a tie, the first room, then the first vertex of each, as listed.
  double bestDistance = threshold;
  // List positions of the best pair. The scan goes by target vertex and cell, not in list order,
  // so ties have to be settled by comparing these.
  qsizetype bestRoom = 0, bestA = 0, bestB = 0;
  qint64 pairs = 0;
  for (qsizetype r = 0; r < rooms.size(); ++r) {
    const AssemblyRoom& room = rooms[r];
    if (room.id == moving.id) continue;
    const auto found = placements.constFind(room.id);
    if (found == placements.cend()) continue;
    const QPointF c = room.centroid();
    double reach = 0;
    for (const QPointF& v : room.vertices) reach = std::max(reach, std::hypot(v.x() - c.x(), v.y() - c.y()));
    // Turned and mirrored about its centre, a room stays within its reach of it.
    const QPointF centre = c + QPointF(found->translateX, found->translateZ);
    // The margin grows with the coordinates to absorb rounding, so a room right at the limit is
    // still examined.
    const double slack = reach + 1e-6 * (1 + reach + std::fabs(centre.x()) + std::fabs(centre.y()));
    if (centre.x() + slack < left || centre.x() - slack > right || centre.y() + slack < top ||
        centre.y() - slack > bottom)
      continue;
    const MetreVertices q = transformPolygon(room.vertices, *found, c);
    for (qsizetype b = 0; b < q.size(); ++b) {
      const QPointF p = q[b];
      if (!finite(p) || p.x() < left || p.x() > right || p.y() < top || p.y() > bottom) continue;
      const qint64 x = cellOf(p.x()), z = cellOf(p.y());
      for (qint64 cx = x - 1; cx <= x + 1; ++cx)
        for (qint64 cz = z - 1; cz <= z + 1; ++cz) {
          // Vertex 0 is the lowest possible entry of a cell, so the search lands on its first
          // vertex, or past the cell when it is empty.
          auto at = std::lower_bound(filed.begin(), filed.end(), Filed{cx, cz, 0});
          for (; at != filed.end() && at->x == cx && at->z == cz; ++at) {
            ++pairs;
            const QPointF d = p - m[at->vertex];
            const double distance = std::hypot(d.x(), d.y());
            const bool earlier = best && std::tie(r, at->vertex, b) < std::tie(bestRoom, bestA, bestB);
            // The tie branch needs an existing best; otherwise a pair exactly at the threshold
            // would be accepted.
            if (distance < bestDistance || (best && distance == bestDistance && earlier)) {
              best = SnapResult{d.x(), d.y(), room, p};
              bestDistance = distance;
              bestRoom = r;
              bestA = at->vertex;
              bestB = b;
            }
          }
        }
    }
  }
  // Added once per call, so the inner loop does not touch the shared counter for each pair.
  snapPairs += pairs;
  return best;
}

qint64 snapPairsCompared() { return snapPairs.load(); }

WallAlignment computeWallAlignment(const RoomPlacement& placementA, const AssemblyRoom& roomA, int wallA,
                                   const RoomPlacement& placementB, const AssemblyRoom& roomB, int wallB) {
  const auto [a1, a2] = transformedWall(roomA, wallA, placementA);
  const double length = QLineF(a1, a2).length();
  // A wall A of almost no length has no direction; the x axis stands in and avoids a division by
  // zero.
  const QPointF u = length < kTinyLength ? QPointF(1, 0) : (a2 - a1) / length;
  const auto [b1, b2] = transformedWall(roomB, wallB, placementB);
  // B's wall is to run opposite to A's, which puts two rooms with the same winding on the plan on
  // either side of the line.
  const double target = std::atan2(-u.y(), -u.x());
  const double current = std::atan2(b2.y() - b1.y(), b2.x() - b1.x());
  // The loops below bring this into (-pi, pi], so B turns the short way. With A along +x the
  // target is -pi; a wall of B along +z is at pi/2, and -3pi/2 becomes pi/2, a quarter turn.
  double delta = target - current;
  while (delta <= -std::numbers::pi) delta += 2 * std::numbers::pi;
  while (delta > std::numbers::pi) delta -= 2 * std::numbers::pi;

  WallAlignment out;
  RoomPlacement turned = placementB;
  // The turn is applied after the mirror, so this adds exactly delta to the wall's world direction
  // even for a mirrored B.
  turned.rotation = placementB.rotation + delta * 180 / std::numbers::pi;
  // Measured after the turn, because turning B about its centroid moves the midpoint of its wall.
  const QPointF shift = wallMidpoint({a1, a2}) - wallMidpoint(transformedWall(roomB, wallB, turned));
  out.rotation = turned.rotation;
  out.translateX = placementB.translateX + shift.x();
  out.translateZ = placementB.translateZ + shift.y();
  out.constraint = {roomA.id, roomB.id, wallA, wallB, QPointF(-u.y(), u.x())};
  return out;
}

// The stored normal is not recomputed, so it must still match A's wall: turning A calls for a new
// constraint. B's rotation is left alone.
void applyMagnetConstraint(const RoomPlacement& placementA, const AssemblyRoom& roomA,
                           const MagnetConstraint& constraint, RoomPlacement& placementB, const AssemblyRoom& roomB) {
  const QPointF mA = wallMidpoint(transformedWall(roomA, constraint.wallA, placementA));
  const QPointF mB = wallMidpoint(transformedWall(roomB, constraint.wallB, placementB));
  // Signed distance of B's midpoint from A's line. With normal (0, 1), mA (2, 0) and mB (3, 0.4)
  // it is 0.4: translateZ drops by 0.4 and the offset of 1 along the wall stays.
  const double s = placementDot(mB - mA, constraint.normalA);
  placementB.translateX -= constraint.normalA.x() * s;
  placementB.translateZ -= constraint.normalA.y() * s;
}

double pointToSegmentDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF v = b - a;
  const double squared = placementDot(v, v);
  if (squared < kTinyLength) return QLineF(p, a).length();
  // The clamp keeps the nearest point on the segment: for (0, 0) to (4, 0) and p (5, 0), 1.25
  // becomes 1 and the distance is 1.
  const double t = std::clamp(placementDot(p - a, v) / squared, 0.0, 1.0);
  return QLineF(p, a + v * t).length();
}

int hitTestWall(QPointF point, const AssemblyRoom& room, const RoomPlacement& placement) {
  int best = -1;
  double bestDistance = kWallHitDistance;
  for (int i = 0; i < room.vertices.size(); ++i) {
    const auto [a, b] = transformedWall(room, i, placement);
    const double distance = pointToSegmentDistance(point, a, b);
    // Strict, so at a corner shared by two walls equally near, the lower index wins.
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Counts the edges crossed by a ray going towards +x. The polygon must be in the same frame as the
// point; an empty one gives false.
bool pointInPolygon(QPointF point, const MetreVertices& polygon) {
  bool inside = false;
  const qsizetype n = polygon.size();
  // j trails i by one and starts at the last vertex, which covers the closing edge.
  for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
    const QPointF vi = polygon[i], vj = polygon[j];
    // An end level with the point counts as not below it, so a ray through a vertex is not counted
    // twice. Horizontal edges fail this test, so the division never meets a zero height.
    if ((vi.y() > point.y()) != (vj.y() > point.y()) &&
        point.x() < (vj.x() - vi.x()) * (point.y() - vi.y()) / (vj.y() - vi.y()) + vi.x())
      inside = !inside;
  }
  return inside;
}
