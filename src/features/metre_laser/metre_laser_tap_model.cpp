/*
 * Runs the capture of a room as a state machine: tap() collects corners, closeAndMeasure()
 * triangulates them and starts the walls, submit() steps through walls and then diagonals, and
 * rebuild() turns the lengths into an outline. phase_ and index_ together name the segment the
 * next length belongs to, and lengths are filed under its two corner indices. The corners must
 * therefore stay unchanged while measuring.
 */
#include "features/metre_laser/metre_laser_tap_model.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/text_format.h"

std::pair<int, int> MetreLaserTapModel::currentSegment() const {
  if (phase_ == Phase::MeasuringDiagonals && index_ < diagonals_.size())
    return {diagonals_[index_][0], diagonals_[index_][1]};
  // The modulo makes the last wall end at the first corner: with 4 corners, index 3 gives {3, 0}.
  const int n = wallCount();
  return {index_, n > 0 ? (index_ + 1) % n : 0};
}

std::optional<MetreLaserTapModel::Alert> MetreLaserTapModel::tap(QPointF world, double scale) {
  if (phase_ != Phase::PlacingCorners) return std::nullopt;
  // The closing distance is in pixels and the corners in metres, so the reach shrinks as the zoom
  // grows: 35 / 50 is 0.7 m, 35 / 250 only 0.14 m.
  if (corners_.size() >= 3 && QLineF(world, corners_.first()).length() < kCloseDistance / scale)
    return closeAndMeasure();
  corners_ << world;
  return std::nullopt;
}

std::optional<MetreLaserTapModel::Alert> MetreLaserTapModel::closeAndMeasure() {
  if (corners_.size() < 3)
    return Alert{QStringLiteral("Pas assez de coins"), QStringLiteral("Pose au moins 3 coins pour former une pièce.")};
  const triangulation::Triangulation cut = triangulation::triangulatePolygon(corners_);
  if (cut.triangles.isEmpty())
    return Alert{QStringLiteral("Polygone invalide"), QStringLiteral("Les coins ne forment pas un polygone simple.")};
  // State changes only from here on, so a refused closing keeps the corners and the phase. Old
  // lengths are dropped because their keys are corner indices of the former outline.
  triangles_ = cut.triangles;
  diagonals_ = cut.diagPairs;
  lengths_.clear();
  index_ = 0;
  clearInput();
  phase_ = Phase::MeasuringWalls;
  return std::nullopt;
}

void MetreLaserTapModel::undoCorner() {
  if (!corners_.isEmpty()) corners_.removeLast();
}

void MetreLaserTapModel::clearCorners() { corners_.clear(); }

void MetreLaserTapModel::pressKey(const QString& key) {
  if (key == QStringLiteral("⌫")) {
    input_.chop(1);
  } else if (key == QStringLiteral(".")) {
    if (input_.contains('.')) return;
    input_ = input_.isEmpty() ? QStringLiteral("0.") : input_ + '.';
  } else if (input_.size() < kMaxInput) {
    input_ += key;
  }
}

void MetreLaserTapModel::putLaserReading(double u) {
  const double hundredths = std::round(900 * u + 1);
  input_ = text_format::fixed(hundredths / 100, 2);
}

MetreLaserTapModel::Alert MetreLaserTapModel::invalidMeasure() {
  return {QStringLiteral("Mesure invalide"), QStringLiteral("Entre une longueur en mètres (ex: 3.42).")};
}

MetreLaserTapModel::Submit MetreLaserTapModel::submit() {
  if (!measuring()) return Submit::Refused;
  const double value = text_format::parseDecimal(input_).value_or(0);
  // The negated test refuses NaN as well, and unreadable text counts as 0. A refusal keeps the
  // input.
  if (!(value > 0.01)) return Submit::Refused;
  const auto [a, b] = currentSegment();
  lengths_.insert(triangulation::segKey(a, b), value);
  clearInput();
  // With 4 corners and one diagonal, lengths 1 to 3 advance the wall, the 4th switches to the
  // diagonal and the 5th returns Finalize, leaving phase and index on that last segment.
  if (phase_ == Phase::MeasuringWalls) {
    if (index_ < wallCount() - 1) {
      ++index_;
      return Submit::Next;
    }
    if (diagonals_.isEmpty()) return Submit::Finalize;
    phase_ = Phase::MeasuringDiagonals;
    index_ = 0;
    return Submit::Next;
  }
  if (index_ < diagonals_.size() - 1) {
    ++index_;
    return Submit::Next;
  }
  return Submit::Finalize;
}

// Goes from the first diagonal to the last wall, and from the first wall to the corners, which are
// kept. Recorded lengths stay in lengths_, but the input is emptied, so the value must be entered
// again.
void MetreLaserTapModel::back() {
  if (index_ > 0) {
    --index_;
  } else if (phase_ == Phase::MeasuringDiagonals) {
    phase_ = Phase::MeasuringWalls;
    index_ = wallCount() - 1;
  } else {
    phase_ = Phase::PlacingCorners;
  }
  clearInput();
}

std::optional<MetreLaserTapModel::Room> MetreLaserTapModel::rebuild() const {
  const auto points = triangulation::reconstructPolygon(lengths_, corners_, triangles_);
  if (!points || points->isEmpty()) return std::nullopt;
  double minX = std::numeric_limits<double>::infinity();
  double minZ = minX;
  for (const QPointF& p : *points) {
    minX = std::min(minX, p.x());
    minZ = std::min(minZ, p.y());
  }
  Room room;
  // An outline with x from -1.2 to 2.8 is moved to 0 to 4; its lengths and area do not change.
  for (const QPointF& p : *points) room.vertices << QPointF(p.x() - minX, p.y() - minZ);
  room.surface = std::abs(triangulation::polygonArea(room.vertices));
  for (qsizetype i = 0; i < room.vertices.size(); ++i)
    room.perimetre += QLineF(room.vertices[i], room.vertices[(i + 1) % room.vertices.size()]).length();
  return room;
}

// Corners, triangles and recorded lengths are kept; only the position goes back to the first wall.
void MetreLaserTapModel::correct() {
  phase_ = Phase::MeasuringWalls;
  index_ = 0;
}

QString MetreLaserTapModel::hint(int count) const {
  const int n = wallCount();
  switch (phase_) {
    case Phase::MeasuringWalls:
      return QStringLiteral("Mur %1 / %2. Vert sur le croquis.").arg(index_ + 1).arg(n);
    case Phase::MeasuringDiagonals:
      return QStringLiteral("Diagonale %1 / %2. Orange sur le croquis.").arg(index_ + 1).arg(diagonals_.size());
    case Phase::PlacingCorners:
      break;
  }
  if (n == 0) return QStringLiteral("Tape pour poser le 1er coin de la pièce %1.").arg(count + 1);
  if (n < 3) return QStringLiteral("%1 coin(s) posé(s). Continue.").arg(n);
  return QStringLiteral("%1 coins. Tape \"Fermer + Mesurer\" ou tape sur le coin 1 (vert) pour fermer.").arg(n);
}

QString MetreLaserTapModel::status(int count) const {
  return QStringLiteral("%1 pièce(s) verrouillée(s) — ").arg(count) + hint(count);
}

QString MetreLaserTapModel::roomName(int count) { return QStringLiteral("Pièce %1").arg(count + 1); }

double MetreLaserTapModel::ceilingHeight(const QString& text) {
  return std::clamp(text_format::parseDecimal(text).value_or(2.5), 1.5, 5.0);
}
