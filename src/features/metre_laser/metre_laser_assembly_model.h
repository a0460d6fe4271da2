#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "features/metre_laser/assembly_geometry.h"

// The state of the level assembly editor, without its widgets: the rooms of the level,
// where each one lies, the undo history, the tool in use and the view. Gestures arrive in
// canvas pixels; at zoom 1 a metre is 50 pixels and the view's world centre is `offset`.
class AssemblyEditorModel {
 public:
  enum class Mode { Drag, Rotate, Magnet };
  struct WallPick {
    QString room;
    int wall = 0;
  };

  static constexpr double kPixelsPerMetre = 50;
  static constexpr double kMinZoom = 0.2;
  static constexpr double kMaxZoom = 5.0;
  static constexpr int kUndoLimit = 30;
  static constexpr double kPreviewSnap = 0.45;  // while dragging; the release snaps at 0.15 m
  static constexpr double kRoomGap = 1.0;       // between rooms laid out by default
  static constexpr double kAngleSettle = 5.0;   // degrees from a multiple of 45°

  // The n-th kept room takes colour n modulo 12.
  static const QList<QColor>& palette();

  // The closed rooms of 3 corners or more, in order, each with its colour.
  void setRooms(const QList<QVariantMap>& pieceRows);
  // The saved placements and view of an assembly row. What cannot be read is skipped;
  // what was read before it is kept.
  void readAssembly(const QVariantMap& assemblyRow);
  // Rooms without a placement line up to the right of the placed ones, tops at z = 0,
  // 1 m apart.
  void layoutUnplaced();

  // What a save writes: every placement held (also of rooms gone since), and the view.
  QString placementsJson() const;
  QString viewportJson() const;
  void markSaved() { dirty_ = false; }

  const QList<AssemblyRoom>& rooms() const { return rooms_; }
  const AssemblyRoom* room(const QString& id) const;
  const QHash<QString, RoomPlacement>& placements() const { return placements_; }
  std::optional<RoomPlacement> placement(const QString& id) const;
  bool dirty() const { return dirty_; }
  Mode mode() const { return mode_; }
  const QString& selected() const { return selected_; }
  const std::optional<WallPick>& firstPick() const { return firstPick_; }
  const std::optional<MagnetConstraint>& constraint() const { return constraint_; }
  const std::optional<SnapResult>& snapPreview() const { return snapPreview_; }
  int undoDepth() const { return int(undo_.size()); }
  // The line under the canvas that says what a gesture will do.
  QString hint() const;

  // The view: screen = (world − offset) × k + half the canvas, k = zoom × 50.
  double zoom() const { return zoom_; }
  QPointF offset() const { return offset_; }
  double pixelsPerMetre() const { return zoom_ * kPixelsPerMetre; }
  void setCanvasSize(QSizeF size) { canvas_ = size; }
  QPointF toScreen(QPointF world) const;
  QPointF toWorld(QPointF screen) const;
  // Multiplies the zoom, within its bounds, keeping the world point under the anchor still.
  void zoomAt(QPointF anchor, double factor);

  // One gesture on the canvas: its focal point in canvas pixels and its pointer count.
  void gestureStart(QPointF focal, int pointers = 1);
  void gestureUpdate(QPointF focal, int pointers = 1, double scale = 1);
  void gestureEnd();

  // The tools under the canvas.
  void setMode(Mode mode);
  bool canTransformSelected() const;  // a selected, unlocked room
  void quarterTurn();
  void mirror();
  void toggleLock();
  void undo();
  void recentre();

 private:
  // The unlocked room (or any room) under a world point, the last drawn first.
  QString hitRoom(QPointF world, bool lockedToo = false) const;
  void magnetTap(QPointF world);
  void pushUndo();

  QList<AssemblyRoom> rooms_;
  QHash<QString, RoomPlacement> placements_;
  QList<QHash<QString, RoomPlacement>> undo_;
  bool dirty_ = false;
  Mode mode_ = Mode::Drag;
  QString selected_;
  std::optional<WallPick> firstPick_;
  std::optional<MagnetConstraint> constraint_;
  std::optional<SnapResult> snapPreview_;
  double zoom_ = 1.0;
  QPointF offset_;
  QSizeF canvas_;

  // The gesture under way.
  std::optional<QPointF> startWorld_;
  QPointF startFocal_;
  QPointF offsetAtStart_;
  double zoomAtStart_ = 1.0;
  bool draggingRoom_ = false;
  RoomPlacement dragStart_;
  QPointF pivot_;
  std::optional<double> startAngle_;
  double startRotation_ = 0;
};
