/*
 * Holds the state behind assembling a level: rooms with their outlines, a placement for each room
 * id, the view, and the gesture in progress. Rooms are set first, then the saved assembly is read,
 * and then the rooms still without a placement are laid out, since that last step needs both. A
 * gesture records its start, recomputes from that start at each update, and settles by glue or
 * snap at its end. Edits that move, turn or mirror a room first save all the placements for undo,
 * which also marks the model dirty.
 */
#include "features/metre_laser/metre_laser_assembly_model.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "features/metre_laser/metre_repository.h"
#include "shared/json.h"

namespace {

// Degrees from -180 to 180, growing from +x towards +z, which is clockwise on screen because
// toScreen does not flip z. From (0, 0) to (0, 2) the angle is 90.
double assemblyAngle(QPointF from, QPointF to) {
  return std::atan2(to.y() - from.y(), to.x() - from.x()) * 180 / std::numbers::pi;
}

// A number member of the saved view, or 0.
double viewportNumber(const Json& json, const char* key, double fallback) {
  // A missing member or one that is not a number gives the fallback, so a damaged view still opens
  // at offset 0 and scale 1.
  const auto found = json.find(key);
  return found != json.end() && found->is_number() ? found->get<double>() : fallback;
}

}  // namespace

const QList<QColor>& AssemblyEditorModel::palette() {
  static const QList<QColor> colours{QColor("#4A90D9"), QColor("#E67E22"), QColor("#2ECC71"), QColor("#E74C3C"),
                                     QColor("#9B59B6"), QColor("#1ABC9C"), QColor("#F39C12"), QColor("#34495E"),
                                     QColor("#E91E63"), QColor("#00BCD4"), QColor("#8BC34A"), QColor("#FF5722")};
  return colours;
}

void AssemblyEditorModel::setRooms(const QList<QVariantMap>& pieceRows) {
  rooms_.clear();
  for (const QVariantMap& row : pieceRows) {
    // Rooms that are not closed or have fewer than 3 corners are left out, so the code that fills
    // polygons or averages corners can count on at least 3.
    if (row.value("closed").toInt() != 1) continue;
    const MetreVertices vertices = MetreRepository::decodeVertices(row.value("vertices_json").toString());
    if (vertices.size() < 3) continue;
    AssemblyRoom room;
    room.id = row.value("id").toString();
    room.nom = row.value("nom").toString();
    room.surface = row.value("surface_sol").toDouble();
    // The index counts the rooms kept so far, not the rows read; with 12 colours, the thirteenth
    // room takes the first colour again.
    room.colour = palette()[rooms_.size() % palette().size()];
    room.vertices = vertices;
    rooms_ << room;
  }
}

void AssemblyEditorModel::readAssembly(const QVariantMap& assemblyRow) {
  try {
    readPlacements(assemblyRow.value("placements_json").toString(), placements_);
  } catch (const std::exception&) {
    // A damaged row: the rooms it did not place get the default layout.
  }
  // The view is read apart from the placements, so damage to one does not lose the other. If it is
  // not an object, the current offset and zoom stay; a saved scale is clamped to the same limits
  // as live zooming.
  const Json viewport = json::tryParse(assemblyRow.value("viewport_json").toString());
  if (viewport.is_object()) {
    offset_ = QPointF(viewportNumber(viewport, "offsetX", 0), viewportNumber(viewport, "offsetZ", 0));
    zoom_ = std::clamp(viewportNumber(viewport, "scale", 1), kMinZoom, kMaxZoom);
  }
}

void AssemblyEditorModel::layoutUnplaced() {
  // The cursor starts at the rightmost x reached by a placed room, or at 0 if none goes beyond it,
  // so new rooms go to the right of the existing plan.
  double cursor = 0;
  for (const AssemblyRoom& room : rooms_) {
    const auto p = placements_.constFind(room.id);
    if (p == placements_.cend()) continue;
    for (const QPointF& v : transformPolygon(room.vertices, *p, room.centroid())) cursor = std::max(cursor, v.x());
  }
  if (cursor > 0) cursor += kRoomGap;
  for (const AssemblyRoom& room : rooms_) {
    if (placements_.contains(room.id)) continue;
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minZ = minX;
    for (const QPointF& v : room.vertices) {
      minX = std::min(minX, v.x());
      maxX = std::max(maxX, v.x());
      minZ = std::min(minZ, v.y());
    }
    RoomPlacement p;
    p.pieceId = room.id;
    // The shift brings the outline's left edge to the cursor and its smallest z to 0. An outline
    // spanning x from 1 to 4 with the cursor at 10 moves by 9, and the cursor then becomes 13 +
    // kRoomGap.
    p.translateX = cursor - minX;
    p.translateZ = -minZ;
    placements_.insert(room.id, p);
    cursor += (maxX - minX) + kRoomGap;
  }
}

QString AssemblyEditorModel::placementsJson() const {
  // Rooms of the level first, in their order, then what is left of rooms gone since:
  // the same placements always give the same text.
  Json list = Json::array();
  QSet<QString> written;
  for (const AssemblyRoom& room : rooms_) {
    const auto p = placements_.constFind(room.id);
    if (p == placements_.cend()) continue;
    list.push_back(p->toJson());
    written.insert(room.id);
  }
  QStringList others;
  for (auto it = placements_.cbegin(); it != placements_.cend(); ++it)
    if (!written.contains(it.key())) others << it.key();
  // Sorting makes the result independent of the container's order: rooms B, A with leftover ids D,
  // C are written as B, A, C, D.
  others.sort();
  for (const QString& id : others) list.push_back(placements_.value(id).toJson());
  return json::dump(list);
}

QString AssemblyEditorModel::viewportJson() const {
  Json view = Json::object();
  // These keys are the ones readAssembly looks for; offsetZ holds the point's y, since plan points
  // keep z in y.
  view["offsetX"] = offset_.x();
  view["offsetZ"] = offset_.y();
  view["scale"] = zoom_;
  return json::dump(view);
}

// The pointer aims into rooms_, so it must not be kept across setRooms. It is null for an unknown
// id.
const AssemblyRoom* AssemblyEditorModel::room(const QString& id) const {
  for (const AssemblyRoom& r : rooms_)
    if (r.id == id) return &r;
  return nullptr;
}

std::optional<RoomPlacement> AssemblyEditorModel::placement(const QString& id) const {
  const auto p = placements_.constFind(id);
  if (p == placements_.cend()) return std::nullopt;
  return *p;
}

QString AssemblyEditorModel::hint() const {
  switch (mode_) {
    case Mode::Magnet:
      return firstPick_ ? QStringLiteral("Tapez un mur de la 2ème pièce") : QStringLiteral("Tapez un mur de la 1ère pièce");
    case Mode::Rotate:
      return QStringLiteral("Glissez pour tourner la pièce");
    case Mode::Drag:
      break;
  }
  return constraint_ ? QStringLiteral("Glissez la pièce · Murs collés 🧲")
                     : QStringLiteral("Glissez une pièce · 2 doigts pour zoomer");
}

// offset_ is the world point shown at the middle of the canvas. toWorld is the exact inverse, and
// the two must change together or taps would miss what is drawn.
QPointF AssemblyEditorModel::toScreen(QPointF world) const {
  return (world - offset_) * pixelsPerMetre() + QPointF(canvas_.width() / 2, canvas_.height() / 2);
}

QPointF AssemblyEditorModel::toWorld(QPointF screen) const {
  return (screen - QPointF(canvas_.width() / 2, canvas_.height() / 2)) / pixelsPerMetre() + offset_;
}

void AssemblyEditorModel::zoomAt(QPointF anchor, double factor) {
  // The offset moves by however far the point under the anchor drifted, so that point stays put.
  // With a 400 px wide canvas, offset 0 and 40 px/m becoming 80, an anchor at x = 300 reads 2.5 m
  // before and 1.25 m after; the offset becomes 1.25 and 2.5 m is again at 300. A clamped zoom
  // works too, as the drift is measured afterwards.
  const QPointF before = toWorld(anchor);
  zoom_ = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
  offset_ += before - toWorld(anchor);
}

QString AssemblyEditorModel::hitRoom(QPointF world, bool lockedToo) const {
  // Goes from last to first because later rooms are painted over earlier ones. Unless lockedToo is
  // set, locked rooms are passed over, so an unlocked room beneath one can still be hit. An empty
  // id means no room.
  for (auto it = rooms_.crbegin(); it != rooms_.crend(); ++it) {
    const auto p = placements_.constFind(it->id);
    if (p == placements_.cend() || (p->locked && !lockedToo)) continue;
    if (pointInPolygon(world, transformPolygon(it->vertices, *p, it->centroid()))) return it->id;
  }
  return {};
}

void AssemblyEditorModel::gestureStart(QPointF focal, int pointers) {
  zoomAtStart_ = zoom_;
  startWorld_ = toWorld(focal);
  startFocal_ = focal;
  offsetAtStart_ = offset_;
  draggingRoom_ = false;
  startAngle_.reset();
  // With two pointers or more nothing is picked or moved: the values saved above are enough for
  // the zoom.
  if (pointers >= 2) return;
  switch (mode_) {
    case Mode::Drag: {
      selected_ = hitRoom(*startWorld_);
      if (selected_.isEmpty()) {
        // A locked room is not dragged, but it can be chosen again, to be unlocked.
        selected_ = hitRoom(*startWorld_, true);
        return;
      }
      // Saved before the first move, so one undo takes back the whole drag.
      pushUndo();
      dragStart_ = placements_.value(selected_);
      draggingRoom_ = true;
      return;
    }
    case Mode::Rotate: {
      if (!canTransformSelected()) return;
      const RoomPlacement& p = placements_[selected_];
      // The pivot is the centroid where the translation puts it. It is fixed for the whole
      // gesture, so the angles are all measured from the same point.
      pivot_ = room(selected_)->centroid() + QPointF(p.translateX, p.translateZ);
      startAngle_ = assemblyAngle(pivot_, *startWorld_);
      startRotation_ = p.rotation;
      pushUndo();
      return;
    }
    case Mode::Magnet:
      magnetTap(*startWorld_);
      return;
  }
}

void AssemblyEditorModel::gestureUpdate(QPointF focal, int pointers, double scale) {
  if (pointers >= 2) {
    // The scale is applied to the zoom at the start, so it counts from the beginning of the
    // gesture, not from the previous update.
    zoom_ = std::clamp(zoomAtStart_ * scale, kMinZoom, kMaxZoom);
    return;
  }
  if (!startWorld_) return;
  const QPointF w = toWorld(focal);
  if (draggingRoom_) {
    RoomPlacement& p = placements_[selected_];
    // The movement is added to the placement at the start of the drag, not to the last one, so
    // corrections made by the glue do not pile up from one update to the next.
    p.translateX = dragStart_.translateX + (w.x() - startWorld_->x());
    p.translateZ = dragStart_.translateZ + (w.y() - startWorld_->y());
    const AssemblyRoom* moving = room(selected_);
    // When the dragged room is the constraint's roomB, the constraint decides its place and no
    // corner snap is sought, as a snap could pull the glued walls apart.
    if (constraint_ && constraint_->roomB == selected_ && room(constraint_->roomA) &&
        placements_.contains(constraint_->roomA)) {
      applyMagnetConstraint(placements_.value(constraint_->roomA), *room(constraint_->roomA), *constraint_, p,
                            *moving);
      snapPreview_.reset();
    } else {
      snapPreview_ = findBestSnap(*moving, p, rooms_, placements_, kPreviewSnap);
    }
    return;
  }
  if (mode_ == Mode::Rotate && startAngle_) {
    // The angle may jump by 360 where atan2 wraps: from 170 to -170 the difference is -340, which
    // is the same orientation as +20.
    double rotation = startRotation_ + (assemblyAngle(pivot_, w) - *startAngle_);
    // Settles on the nearest multiple of 45 when close enough: 130 rounds to 135, 5 degrees away,
    // and takes it only if kAngleSettle is above 5. Since the angle is recomputed from the start,
    // pulling further leaves the settled value.
    const double r45 = std::round(rotation / 45) * 45;
    if (std::abs(rotation - r45) < kAngleSettle) rotation = r45;
    placements_[selected_].rotation = rotation;
    return;
  }
  // With no room held, the drag pans: the content follows the pointer, so the offset moves the
  // opposite way.
  offset_ = offsetAtStart_ - (focal - startFocal_) / pixelsPerMetre();
}

void AssemblyEditorModel::gestureEnd() {
  if (draggingRoom_ && placements_.contains(selected_)) {
    RoomPlacement& p = placements_[selected_];
    const AssemblyRoom* moving = room(selected_);
    if (constraint_ && constraint_->roomB == selected_ && room(constraint_->roomA) &&
        placements_.contains(constraint_->roomA)) {
      applyMagnetConstraint(placements_.value(constraint_->roomA), *room(constraint_->roomA), *constraint_, p,
                            *moving);
    } else if (const auto snap = findBestSnap(*moving, p, rooms_, placements_)) {
      p.translateX += snap->dx;
      p.translateZ += snap->dz;
    }
  }
  snapPreview_.reset();
  draggingRoom_ = false;
  // Without a start point, single-pointer updates do nothing until the next gestureStart.
  startWorld_.reset();
  startAngle_.reset();
}

void AssemblyEditorModel::magnetTap(QPointF world) {
  const QString id = hitRoom(world);
  if (id.isEmpty()) return;
  const AssemblyRoom* tapped = room(id);
  const int wall = hitTestWall(world, *tapped, placements_.value(id));
  if (wall < 0) return;
  if (!firstPick_) {
    firstPick_ = WallPick{id, wall};
    selected_ = id;
    return;
  }
  // A room cannot be glued to itself; the first pick stays, waiting for a wall of another room.
  if (firstPick_->room == id) return;
  const AssemblyRoom* first = room(firstPick_->room);
  if (!first || !placements_.contains(first->id)) {
    firstPick_ = WallPick{id, wall};
    selected_ = id;
    return;
  }
  // The snapshot must come before the reference below is taken: Qt containers share their data on
  // copy, and writing through an older reference would alter the saved placements too.
  pushUndo();
  RoomPlacement& b = placements_[id];
  const WallAlignment aligned = computeWallAlignment(placements_.value(first->id), *first, firstPick_->wall, b,
                                                     *tapped, wall);
  b.rotation = aligned.rotation;
  b.translateX = aligned.translateX;
  b.translateZ = aligned.translateZ;
  constraint_ = aligned.constraint;
  firstPick_.reset();
  selected_ = id;
  mode_ = Mode::Drag;
}

void AssemblyEditorModel::setMode(Mode mode) {
  // Rotating needs a selected room, so without one the request is ignored and the mode stays as it
  // was.
  if (mode == Mode::Rotate && selected_.isEmpty()) return;
  mode_ = mode;
  if (mode != Mode::Magnet) firstPick_.reset();
}

// Callers rely on this before using placements_[selected_], which would otherwise insert a default
// placement for an unknown id.
bool AssemblyEditorModel::canTransformSelected() const {
  const auto p = placements_.constFind(selected_);
  return !selected_.isEmpty() && p != placements_.cend() && !p->locked && room(selected_);
}

void AssemblyEditorModel::quarterTurn() {
  if (!canTransformSelected()) return;
  pushUndo();
  RoomPlacement& p = placements_[selected_];
  // fmod keeps the sign, and a free rotation can leave a negative angle: -120 + 90 gives -30,
  // brought back to 330, while 270 + 90 gives 0.
  p.rotation = std::fmod(p.rotation + 90, 360);
  if (p.rotation < 0) p.rotation += 360;
}

void AssemblyEditorModel::mirror() {
  if (!canTransformSelected()) return;
  pushUndo();
  RoomPlacement& p = placements_[selected_];
  p.scaleX = p.scaleX == 1 ? -1 : 1;
}

void AssemblyEditorModel::toggleLock() {
  const auto p = placements_.find(selected_);
  if (selected_.isEmpty() || p == placements_.end()) return;
  p->locked = !p->locked;
}

void AssemblyEditorModel::undo() {
  if (undo_.isEmpty()) return;
  placements_ = undo_.takeLast();
}

void AssemblyEditorModel::recentre() {
  offset_ = QPointF();
  zoom_ = 1.0;
}

// Call this before changing a placement, since it stores the placements as they are now. Beyond
// kUndoLimit the oldest snapshots are dropped.
void AssemblyEditorModel::pushUndo() {
  undo_ << placements_;
  while (undo_.size() > kUndoLimit) undo_.removeFirst();
  dirty_ = true;
}
