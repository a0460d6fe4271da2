#pragma once

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

#include "features/croquis/annotation.h"

class QPainter;

// What the editor keeps between frames: the settled elements (page, grid and every
// element shown) drawn once at the view's scale into a picture, drawn again only when
// the elements, the layer shown, an option or the scale change; elements added are drawn
// over it. The pointer's frames (a preview, a chain, a selection) then draw one picture
// and what moves over it.
class CroquisPaintCache {
 public:
  // How many times the settled elements were drawn into the picture.
  int renders() const { return renders_; }

 private:
  friend class CroquisPainter;
  QList<Annotation> annotations;  // shares the painter's list while it is unchanged
  QString diag;
  bool grid = false, dims = false, thick = false;
  std::optional<double> ppm;
  double scale = 0;
  QImage layer;
  int renders_ = 0;
};

// Draws one sketch page (794 × 1123 page pixels) on any painter: the editor's
// canvas or an image. Holds no state of its own beyond what the editor gives it.
class CroquisPainter {
 public:
  QList<Annotation> annotations;  // every layer, creation order
  QString diag = kCroquisBaseLayer;
  std::optional<Annotation> preview;
  QList<QPointF> chain;
  bool grid = false;
  bool dims = false;
  bool thick = false;
  std::optional<double> ppm;  // only a number above 0
  std::optional<QPointF> snapHint;
  QString selectedId;
  // The editor's cache between frames, or none (each frame draws everything).
  CroquisPaintCache* cache = nullptr;

  void paint(QPainter& p) const;
  bool shouldRepaint() const { return true; }

  // Whether a two-point base wall joins two rooms (its thickening is then skipped).
  bool _isInterior(const QList<QPointF>& points) const;
  // Whether an edge of a base room lies along another base room.
  bool _edgeShared(QPointF p1, QPointF p2, const QString& ownId) const;
  // Pieces of the path's contours, dash long, every dash + gap, in page pixels.
  static QPainterPath _dashPath(const QPainterPath& path, double dash, double gap);

 private:
  struct BaseRoom {
    QString id;
    double l, t, r, b;
  };
  QList<BaseRoom> baseRooms() const;
  mutable QList<BaseRoom> rooms_;  // read once per frame, not once per wall and edge
  mutable bool roomsReady_ = false;

  bool visible(const Annotation& a) const;
  void paintSettled(QPainter& p) const;
  bool paintCachedLayer(QPainter& p) const;
  // Whether the elements are those drawn before, in order, and more that change none of them.
  bool addedOnly(const QList<Annotation>& before) const;
  void drawAnnotation(QPainter& p, const Annotation& a) const;
  void drawPath(QPainter& p, const Annotation& a) const;
  void drawRectangle(QPainter& p, const Annotation& a) const;
  void drawDoor(QPainter& p, const Annotation& a, bool twoLeaves) const;
  void drawWindow(QPainter& p, const Annotation& a) const;
  void drawMarker(QPainter& p, const Annotation& a) const;
  void drawSymbol(QPainter& p, const Annotation& a) const;
  void drawDimension(QPainter& p, QPointF a, QPointF b) const;
};

// Bounding rectangle of an element (not normalised for rectangles), or nothing.
std::optional<QRectF> annotationBounds(const Annotation& a);
