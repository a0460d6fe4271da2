#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>

#include "features/mesurage/triangulation_geometry.h"
#include "features/metre_laser/metre_repository.h"

// The capture of one room, without its widgets: the corners tapped on the sketch (metres,
// z downwards), then the length of every wall and of each diagonal the triangulation asks,
// then the true outline rebuilt from those lengths.
class MetreLaserTapModel {
 public:
  enum class Phase { PlacingCorners, MeasuringWalls, MeasuringDiagonals };
  struct Alert {
    QString title;
    QString message;
  };
  enum class Submit { Refused, Next, Finalize };
  // The room as it is stored: smallest x and z at 0.
  struct Room {
    MetreVertices vertices;
    double surface = 0;
    double perimetre = 0;
  };

  // Pixels per metre of the sketch, and the pointer rules in pixels.
  static constexpr double kInitialScale = 50;
  static constexpr double kMinScale = 15;
  static constexpr double kMaxScale = 250;
  static constexpr double kTapSlop = 14;
  static constexpr double kCloseDistance = 35;
  static constexpr int kMaxInput = 7;

  Phase phase() const { return phase_; }
  const QList<QPointF>& corners() const { return corners_; }
  const QList<triangulation::Triangle>& triangles() const { return triangles_; }
  const QList<triangulation::Diagonal>& diagonals() const { return diagonals_; }
  const triangulation::Lengths& lengths() const { return lengths_; }
  int index() const { return index_; }
  const QString& input() const { return input_; }
  int wallCount() const { return int(corners_.size()); }
  bool measuring() const { return phase_ != Phase::PlacingCorners; }
  // The two corners of the wall or diagonal being measured.
  std::pair<int, int> currentSegment() const;

  // A tap on the sketch at that many pixels per metre: closes the room when it falls
  // near corner 1 (from 3 corners), else adds a corner. An alert when closing fails.
  std::optional<Alert> tap(QPointF world, double scale);
  std::optional<Alert> closeAndMeasure();
  void undoCorner();
  void clearCorners();

  // Keypad keys "0"…"9", "." and "⌫".
  void pressKey(const QString& key);
  void setInput(const QString& text) { input_ = text; }
  // A simulated reading for u in [0, 1): 0.01 to 9.01 m.
  void putLaserReading(double u);
  // Records the input as the current length and moves on; refused (with
  // invalidMeasure()) when it is not above 0.01 m.
  Submit submit();
  static Alert invalidMeasure();
  void back();

  // The outline rebuilt from the lengths, or nothing when they cannot close it.
  std::optional<Room> rebuild() const;
  // After a failed rebuild: start the sketch again, or correct the lengths.
  void clearRoom() { clearCorners(); phase_ = Phase::PlacingCorners; }
  void correct();
  void reset() { clearRoom(); }

  QString hint(int count) const;
  QString status(int count) const;
  static QString roomName(int count);
  // The typed ceiling height, within 1.5 to 5.0 m; 2.5 when unreadable.
  static double ceilingHeight(const QString& text);

 private:
  void clearInput() { input_.clear(); }

  Phase phase_ = Phase::PlacingCorners;
  QList<QPointF> corners_;
  QList<triangulation::Triangle> triangles_;
  QList<triangulation::Diagonal> diagonals_;
  triangulation::Lengths lengths_;
  int index_ = 0;
  QString input_;
};
