#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "features/croquis/annotation.h"

// What the editor keeps between frames: the settled elements (page, grid and every
// element shown) drawn once at the view's scale into a picture, and each path's points
// read once. Elements added are drawn over the picture; an element changed, moved or
// taken away, or a layer shown instead of another, has only the area it covers drawn
// again; an option or the scale draws it whole. The pointer's frames (a preview, a chain,
// a selection) then draw one picture and what moves over it.
// Drawn in the background (the editor's), a picture to be drawn whole (the first one, a
// zoom, an option, a change over much of the page) is drawn on a worker thread while the
// last picture is shown, scaled, or a blank page before the first; a picture asked for
// before the last one was done is never shown. At a zoom where a picture of the whole page
// would be too large, the picture is of what the view shows and as much around it (a pan
// within it draws nothing again); a pan past it shows the last picture in its place and
// the blank page around it until the next one is drawn.
class CroquisPaintCache {
 public:
  // Whole pictures are then drawn off the calling thread; ready() is called on it when a
  // picture can be shown.
  void drawInBackground(std::function<void()> ready);
  // Whether a picture asked for is still being drawn off the thread.
  bool drawing() const;

  // How many times the settled elements were drawn whole into the picture.
  int renders() const { return renders_; }
  // How many times an area of the picture was drawn again.
  int areaRenders() const { return areaRenders_; }
  // How many path texts were read into points.
  int parses() const { return parses_; }
  // How many pictures drawn off the thread were shown.
  int backgroundRenders() const { return backgroundRenders_; }

 private:
  friend class CroquisPainter;
  struct Background;
  // A copy draws in the foreground: the worker's picture goes to the cache that asked.
  struct BackgroundHandle {
    std::shared_ptr<Background> background;
    BackgroundHandle() = default;
    BackgroundHandle(const BackgroundHandle&) {}
    BackgroundHandle& operator=(const BackgroundHandle&) {
      background.reset();
      return *this;
    }
  };
  // A path as read and as drawn at the last scale.
  struct Shape {
    QString d;
    bool read = false;
    QList<QPointF> points;
    QRectF bounds;
    double tolerance = -1;
    QPainterPath path;  // simplified to the tolerance
    double dash = -1, gap = -1;
    QPainterPath dashed;  // pieces of the simplified path
  };
  QHash<QString, Shape> shapes;   // by element id
  QHash<QString, QRectF> inks;    // what each element shown in the picture covers, page pixels
  // The page area the picture shows.
  QRectF pictured() const { return QRectF(origin, QSizeF(layer.size()) / (scale > 0 ? scale : 1)); }
  QList<Annotation> annotations;  // shares the painter's list while it is unchanged
  QString diag;
  bool grid = false, dims = false, thick = false;
  std::optional<double> ppm;
  double scale = 0;
  QFont font;
  QImage layer;
  QPointF origin;  // the page point at the picture's top left
  int renders_ = 0, areaRenders_ = 0, parses_ = 0, backgroundRenders_ = 0;
  BackgroundHandle background_;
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
  // Strokes handed to Qt by every painter since the program started.
  static qint64 _strokes();
  // Strokes, and the points of their paths, handed to Qt on threads other than the
  // background pictures' workers (the window thread).
  static qint64 _foregroundStrokes();
  static qint64 _foregroundPoints();

 private:
  friend struct CroquisPaintCache::Background;  // draws a picture on a worker
  struct BaseRoom {
    QString id;
    double l, t, r, b;
  };
  QList<BaseRoom> baseRooms() const;
  mutable QList<BaseRoom> rooms_;  // read once per frame, not once per wall and edge
  mutable bool roomsReady_ = false;

  bool visible(const Annotation& a) const;
  void paintPage(QPainter& p) const;
  void paintSettled(QPainter& p) const;
  bool paintCachedLayer(QPainter& p) const;
  // Draws the settled elements whole into the cache's picture, of size pixels from the page
  // point origin; only what reaches into it when it is part of the page.
  void drawWhole(QSize size, double scale, const QFont& font, QPainter::RenderHints hints, QPointF origin,
                 bool part) const;
  // Asks for the picture of what is shown now to be drawn off the thread.
  void askBackground(QSize size, double scale, const QFont& font, QPainter::RenderHints hints, QPointF origin,
                     bool part) const;
  // Whether the elements are those drawn before, in order, and more that change none of them.
  bool addedOnly(const QList<Annotation>& before) const;
  // The page area to draw again for what changed since the picture was drawn, or none when
  // the picture must be drawn whole (the order changed, a room of a thick view changed).
  std::optional<QRectF> changedArea(const QFont& font) const;
  void paintArea(QPainter& q, const QRectF& area) const;
  // What an element can ink, page pixels, with room for antialiasing.
  QRectF ink(const Annotation& a, const QFont& font) const;
  QRectF keptInk(const Annotation& a, const QFont& font) const;
  // The path's points and drawing: the cache's while its text is unchanged, else read into local.
  CroquisPaintCache::Shape& shape(const Annotation& a, CroquisPaintCache::Shape& local) const;
  void drawAnnotation(QPainter& p, const Annotation& a) const;
  void drawPath(QPainter& p, const Annotation& a) const;
  bool thickRoom(const Annotation& a) const;
  void drawRectangle(QPainter& p, const Annotation& a) const;
  void drawDoor(QPainter& p, const Annotation& a, bool twoLeaves) const;
  void drawWindow(QPainter& p, const Annotation& a) const;
  void drawMarker(QPainter& p, const Annotation& a) const;
  void drawSymbol(QPainter& p, const Annotation& a) const;
  void drawDimension(QPainter& p, QPointF a, QPointF b) const;
};

// Bounding rectangle of an element (not normalised for rectangles), or nothing.
std::optional<QRectF> annotationBounds(const Annotation& a);
