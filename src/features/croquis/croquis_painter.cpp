/*
 * Draws the sketch page while redrawing as little as it can. paint() lays down the settled
 * elements, from a picture kept in the CroquisPaintCache when the view allows it, then draws the
 * selection, preview, chain and snap hint live on top. paintCachedLayer reuses that picture, adds
 * to it, repairs one area or has it drawn whole, here or on a worker whose result a later paint
 * takes over. The repairs rest on ink(), which must enclose whatever drawAnnotation draws for an
 * element.
 */
#include "features/croquis/croquis_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "shared/text_format.h"
#include "platform/background_pool.h"

namespace {

// Must equal croquis_geometry's step, or rounded points would fall beside the drawn lines.
constexpr double kGridStep = 20;
constexpr double kNear = 8;  // how close two room sides must be to count as one wall

// The round caps are needed by strokeWith: they close the seams between the pieces of a long
// stroke.
QPen strokePen(const QColor& c, double width) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Atomic, because workers stroke as well. Only strokes that go through hand() count; line(),
// circle() and disc() draw directly.
std::atomic<qint64> strokesHanded{0};
std::atomic<qint64> foregroundStrokes{0}, foregroundPoints{0};
// Set while a worker draws a background picture.
thread_local bool drawingBackground = false;

void hand(QPainter& p, const QPainterPath& path, const QPen& pen) {
  ++strokesHanded;
  if (!drawingBackground) {
    ++foregroundStrokes;
    foregroundPoints += path.elementCount();
  }
  p.strokePath(path, pen);
}

// How far from its line a stroke of this width can ink, antialiasing included, in the
// painter's units.
double reachOf(const QPainter& p, double width) {
  // The square root of the determinant is the mean scale of the two axes. A width of 3 at scale 2
  // reaches 1.5 + 2 + 1 = 4.5 units.
  const double scale = std::sqrt(std::fabs(p.deviceTransform().determinant()));
  return width / 2 + 2 + (scale > 0 ? 2 / scale : 0);
}

// Whether a stroke of this width around these bounds can touch the painter's clip: what
// lies outside it is not handed to Qt, which would outline it whole before clipping.
bool reachesClip(const QPainter& p, const QRectF& bounds, double width) {
  if (!p.hasClipping()) return true;
  // The margin also gives a flat, horizontal or vertical path some thickness, without which
  // intersects() would report no contact.
  const double m = reachOf(p, width);
  return bounds.adjusted(-m, -m, m, m).intersects(p.clipBoundingRect());
}

void stroke(QPainter& p, const QPainterPath& path, const QPen& pen) {
  if (!reachesClip(p, path.controlPointRect(), pen.widthF())) return;
  hand(p, path, pen);
}

// The segments of a line path that reach into r, whole (a segment cut at r's side would
// have its edges rounded otherwise): a stroke of them inks inside r what the whole path's
// stroke inks there when r is the area drawn grown by more than half the width (the ends
// and caps of the runs lie outside the area). One path still, so that a translucent
// stroke covers its crossings once, as it did.
QPainterPath cutTo(const QPainterPath& path, const QRectF& r) {
  // For line paths only: a curve's control points would be read as corners. strokeWith sends paths
  // with curves another way.
  QPainterPath out;
  bool open = false;  // the last segment was kept: a next one kept goes on with its run
  QPointF last;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QPointF to = e;
    if (e.isMoveTo()) {
      open = false;
      last = to;
      continue;
    }
    // Liang-Barsky: whether a share [t0, t1] of the segment lies inside r.
    const QPointF d = to - last;
    double t0 = 0, t1 = 1;
    // One entry per side of r: left, right, top, bottom. For r from 0 to 10 on both axes and a
    // segment (-10,5)-(30,5), the left side gives t0 = 10/40 = 0.25 and the right t1 = 20/40 =
    // 0.5; 0.25 <= 0.5, so the segment is kept.
    const double ps[4] = {-d.x(), d.x(), -d.y(), d.y()};
    const double qs[4] = {last.x() - r.left(), r.right() - last.x(), last.y() - r.top(), r.bottom() - last.y()};
    bool inside = true;
    for (int k = 0; k < 4 && inside; ++k) {
      // Parallel to this side: no crossing to compute, only whether the segment lies on the inner
      // side.
      if (ps[k] == 0) {
        inside = qs[k] >= 0;
      } else {
        const double t = qs[k] / ps[k];
        if (ps[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        inside = t0 <= t1;
      }
    }
    if (inside) {
      if (!open) out.moveTo(last);
      out.lineTo(to);
      open = true;
    } else {
      open = false;
    }
    // Moves on for dropped segments too, since the next one starts here.
    last = to;
  }
  return out;
}

// A line path stroked, only what can reach the painter's clip: a line across the page is
// not outlined whole for the few pixels drawn again.
void strokeLines(QPainter& p, const QPainterPath& path, const QPen& pen) {
  if (p.hasClipping()) {
    const double m = reachOf(p, pen.widthF());
    const QRectF reach = p.clipBoundingRect().adjusted(-m, -m, m, m);
    // A path wholly within reach goes on uncut, which saves the copy.
    if (!reach.contains(path.controlPointRect())) {
      const QPainterPath cut = cutTo(path, reach);
      if (cut.isEmpty()) return;
      hand(p, cut, pen);
      return;
    }
  }
  stroke(p, path, pen);
}

// A long stroke is drawn in pieces of a few dozen segments: Qt fills the outline of a
// whole long line (thousands of round joins) several times slower than its pieces, whose
// round ends cover what the joins would. Only in an opaque colour, which overlapping pieces
// do not darken. The pieces are the same whatever area is drawn, so that an area drawn
// again matches the whole drawing.
void strokeWith(QPainter& p, const QPainterPath& path, const QColor& c, double width) {
  // A path of 100 elements, one move and 99 lines, is drawn as pieces of 32, 32, 32 and 3
  // segments.
  constexpr int kPiece = 32;
  const QPen pen = strokePen(c, width);
  const int elements = path.elementCount();
  for (int i = 0; i < elements; ++i)
    if (path.elementAt(i).isCurveTo()) {
      stroke(p, path, pen);
      return;
    }
  // Short paths gain nothing from being split, and a translucent one would show darker spots where
  // the pieces overlap.
  if (elements <= 2 * kPiece || c.alpha() != 255) {
    strokeLines(p, path, pen);
    return;
  }
  QPainterPath piece;
  int segments = 0;
  QPointF last;
  for (int i = 0; i < elements; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo()) {
      piece.moveTo(e);
    } else {
      // A fresh piece starts where the last one ended, so the line has no gap. Moves within a
      // piece do not reset the count: many short dashes share one piece.
      if (segments == 0) piece.moveTo(last);
      piece.lineTo(e);
      if (++segments == kPiece) {
        strokeLines(p, piece, pen);
        piece = QPainterPath();
        segments = 0;
      }
    }
    last = e;
  }
  if (segments > 0) strokeLines(p, piece, pen);
}

void line(QPainter& p, QPointF a, QPointF b, const QColor& c, double width) {
  p.setPen(strokePen(c, width));
  p.drawLine(a, b);
}

// Dashes are cut in page units and stroked as ordinary lines, so they keep their lengths whatever
// the pen width.
void dashedLine(QPainter& p, const QPainterPath& path, double dash, double gap, const QColor& c, double width) {
  strokeWith(p, CroquisPainter::_dashPath(path, dash, gap), c, width);
}

void circle(QPainter& p, QPointF c, double r, const QColor& colour, double width) {
  p.setPen(strokePen(colour, width));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r, r);
}

void disc(QPainter& p, QPointF c, double r, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(c, r, r);
  // The brush is taken off again so that shapes drawn next are not filled by accident.
  p.setBrush(Qt::NoBrush);
}

void text(QPainter& p, const QString& s, QPointF centre, const QColor& c, double size, int weight) {
  QFont f = p.font();
  // Qt refuses a pixel size of zero or less, hence the floor of 1. Size and weight are both set
  // here, so what an earlier text left in the painter's font does not matter.
  f.setPixelSize(std::max(1, int(std::lround(size))));
  f.setWeight(QFont::Weight(weight));
  p.setFont(f);
  const QFontMetricsF fm(f);
  const QSizeF box(fm.horizontalAdvance(s), fm.height());
  p.setPen(c);
  p.drawText(QRectF(centre - QPointF(box.width() / 2, box.height() / 2), box), Qt::AlignCenter, s);
}

QPainterPath polyline(const QList<QPointF>& pts) {
  QPainterPath path;
  if (pts.isEmpty()) return path;
  path.moveTo(pts[0]);
  for (int i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
  return path;
}

// The polyline with the points dropped that lie less than tolerance off the segment
// between the points kept around them (Douglas-Peucker): what a long freehand stroke
// looks like at the scale it is drawn, in a fraction of its points.
QList<QPointF> simplified(const QList<QPointF>& pts, double tolerance) {
  if (pts.size() < 3) return pts;
  std::vector<bool> keep(size_t(pts.size()), false);
  keep.front() = keep.back() = true;
  // Spans wait on an explicit stack, so a stroke of many thousand points cannot exhaust the call
  // stack.
  std::vector<std::pair<qsizetype, qsizetype>> spans{{0, pts.size() - 1}};
  while (!spans.empty()) {
    const auto [first, last] = spans.back();
    spans.pop_back();
    const QPointF a = pts[first], d = pts[last] - a;
    const double squared = QPointF::dotProduct(d, d);
    double farthest = -1;
    qsizetype at = -1;
    for (qsizetype i = first + 1; i < last; ++i) {
      // Off the segment, not the line: a stroke that turns back keeps its turn.
      const QPointF v = pts[i] - a;
      // A span whose ends coincide, as in a closed outline, measures the plain distance to that
      // point and so does not collapse.
      const double t = squared > 0 ? std::clamp(QPointF::dotProduct(v, d) / squared, 0.0, 1.0) : 0.0;
      const QPointF gap = v - d * t;
      const double off = std::hypot(gap.x(), gap.y());
      if (off > farthest) {
        farthest = off;
        at = i;
      }
    }
    // at is still -1 when the span has no inner point. With tolerance 0.25, (0,0) (5,0.1) (10,0)
    // loses its middle point, while (5,3) in the middle stays and splits the span in two.
    if (at < 0 || farthest <= tolerance) continue;
    keep[size_t(at)] = true;
    spans.push_back({first, at});
    spans.push_back({at, last});
  }
  QList<QPointF> out;
  for (qsizetype i = 0; i < pts.size(); ++i)
    if (keep[size_t(i)]) out << pts[i];
  return out;
}

// A quarter of a device pixel, in page pixels, under the painter's transform.
double quarterPixel(const QPainter& p) {
  // At scale 2 this gives 0.125 page pixels; a collapsed transform falls back to 0.25.
  const double scale = std::sqrt(std::fabs(p.deviceTransform().determinant()));
  return scale > 0 ? 0.25 / scale : 0.25;
}

// The sheet without anything on it: where no picture of the sketch is ready yet.
void blankPage(QPainter& p) {
  const QRectF page(0, 0, kCroquisPageWidth, kCroquisPageHeight);
  p.fillRect(page, Qt::white);
  p.setPen(strokePen(QColor(0x94, 0xA3, 0xB8), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(page);
}

// Whether a picture of that page area shows all of shown (its edges rounded to pixels).
bool covers(const QRectF& pictured, const QRectF& shown) {
  // Areas go through divisions by the scale, so equal edges can differ in the last digits.
  constexpr double kSlack = 1e-6;
  return pictured.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(shown);
}

bool hatched(const QString& hatchType) { return !hatchType.isEmpty() && hatchType != "NONE"; }

void fillHatch(QPainter& p, const QPainterPath& outline, const QString& type, const QColor& c) {
  p.save();
  // Intersected with the clip in force, so that a hatch drawn during an area repair stays inside
  // that area. restore() takes it off.
  p.setClipPath(outline, Qt::IntersectClip);
  const QRectF b = outline.boundingRect();
  const double h = b.height();
  const bool right = type == "DIAGONAL_RIGHT" || type == "CROSS";
  const bool left = type == "DIAGONAL_LEFT" || type == "CROSS";
  if (right || left) {
    QPainterPath lines;
    // Lines run at 45 degrees and so move h sideways over the height; starting h to the left fills
    // the near corner. A box 100 wide and 50 high from x 0 gets starts from -50 to 90, 15 lines
    // each way.
    for (double x = b.left() - h; x < b.right(); x += 10) {
      if (right) {
        lines.moveTo(x, b.bottom());
        lines.lineTo(x + h, b.top());
      }
      if (left) {
        lines.moveTo(x, b.top());
        lines.lineTo(x + h, b.bottom());
      }
    }
    strokeWith(p, lines, c, 1.5);
  }
  p.restore();
}

// dashes(dash, gap): the path's dashes, made once while the path and the lengths stay.
template <typename Dashes>
void strokePattern(QPainter& p, const QPainterPath& path, const QString& pattern, const QColor& c, double w,
                   Dashes dashes) {
  // Lengths grow with the width, and the round caps lengthen each dash by w. At w 3 the dash is 6
  // and the gap 4, of which 1 stays visible.
  if (pattern == "DASHED") {
    strokeWith(p, dashes(std::max(6.0, 2 * w), std::max(4.0, w)), c, w);
  } else if (pattern == "DOTTED") {
    strokeWith(p, dashes(std::max(1.0, 0.5 * w), std::max(3.0, 1.2 * w)), c, w);
  } else if (pattern == "DOUBLE") {
    // A wide stroke with a white one inside leaves two lines: at w 5, 7 wide with 3 white in the
    // middle shows 2 on each side.
    strokeWith(p, path, c, w + 2);
    strokeWith(p, path, Qt::white, std::max(1.0, w - 2));
  } else if (pattern == "HATCH" || pattern == "BRICK") {
    const double m = std::max(w, 8.0);
    QColor band = c;
    // Translucent, so strokeWith draws the band as one path and its crossings stay even.
    band.setAlphaF(band.alphaF() * 0.35);
    strokeWith(p, path, band, m + 1);
    strokeWith(p, path, c, 0.4 * m);
  } else {
    strokeWith(p, path, c, w);
  }
}

// Dashed arc about c from `from` to `to`, the short way round.
void arcDash(QPainter& p, QPointF c, QPointF from, double r, QPointF to) {
  const double a0 = std::atan2(from.y() - c.y(), from.x() - c.x());
  const double a1 = std::atan2(to.y() - c.y(), to.x() - c.x());
  // atan2 jumps at half a turn, so the raw difference may go the long way round; the loops bring
  // it within half a turn.
  double sweep = a1 - a0;
  while (sweep > M_PI) sweep -= 2 * M_PI;
  while (sweep < -M_PI) sweep += 2 * M_PI;
  QPainterPath arc;
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // QPainterPath angles run counter-clockwise on a y-down page.
  arc.arcMoveTo(box, -a0 * 180 / M_PI);
  // Both signs flip: from the right of c to below it, atan2 gives +90 degrees and arcTo is told
  // -90, which runs clockwise on the page.
  arc.arcTo(box, -a0 * 180 / M_PI, -sweep * 180 / M_PI);
  dashedLine(p, arc, 4, 4, Qt::black, 2);
}

struct Box {
  double l, t, r, b;
};

// Sides stand as stored: a negative w puts l to the right of r. drawRectangle and ink normalise
// where they need them in order.
Box rectBox(const Annotation& a) {
  const double x = a.d("x"), y = a.d("y");
  return {x, y, x + a.d("w"), y + a.d("h")};
}

// Draws around (0,0); drawSymbol has already moved, turned and scaled the painter. A shape must
// stay within 30 units of the origin, the box ink() reserves, or a repaired area would leave
// traces of it.
void symbolShape(QPainter& p, const QString& label, const QColor& c) {
  const QColor black(Qt::black);
  auto rect = [&](double w, double h, QPointF centre, const QColor& col, double width) {
    p.setPen(strokePen(col, width));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h));
  };
  if (label == "Radiateur") {
    rect(30, 12, {0, 0}, c, 2);
    for (double x : {-12, -6, 0, 6, 12}) line(p, {x, -6}, {x, 6}, c, 1.5);
  } else if (label == "WC") {
    rect(16, 8, {0, -6}, c, 2);
    p.setPen(strokePen(c, 2));
    p.drawEllipse(QPointF(0, 6), 9, 8);
  } else if (label == "VMC") {
    circle(p, {0, 0}, 10, c, 2);
    line(p, {-7, -7}, {7, 7}, c, 1.5);
    line(p, {-7, 7}, {7, -7}, c, 1.5);
  } else if (label == "Escalier") {
    rect(24, 40, {0, 0}, black, 2);
    for (double y : {-12, -4, 4, 12}) line(p, {-12, y}, {12, y}, black, 1.5);
    line(p, {0, 16}, {0, -16}, black, 1.5);
    line(p, {0, -16}, {-4, -10}, black, 1.5);
    line(p, {0, -16}, {4, -10}, black, 1.5);
  } else if (label == "Escalier Colimaçon") {
    circle(p, {0, 0}, 16, black, 2);
    for (int k = 0; k < 8; ++k) {
      const double a = k * M_PI / 4;
      line(p, {0, 0}, {16 * std::cos(a), 16 * std::sin(a)}, black, 1);
    }
  } else if (label == "Prise Elec") {
    circle(p, {0, 0}, 8, c, 2);
    line(p, {-3, -2}, {-3, 2}, c, 1.5);
    line(p, {3, -2}, {3, 2}, c, 1.5);
  } else if (label == "Interrupteur") {
    circle(p, {0, 0}, 7, c, 2);
    line(p, {0, 0}, {7, -9}, c, 1.5);
  } else if (label == "Tableau Elec") {
    rect(20, 26, {0, 0}, c, 2);
    for (double y : {-7, 0, 7}) line(p, {-6, y}, {6, y}, c, 1.5);
  } else if (label == "Arrivée Gaz") {
    circle(p, {0, 0}, 8, c, 2);
    text(p, "G", {0, 0}, c, 11, 700);
  } else if (label == "Chaudière") {
    rect(24, 30, {0, 0}, c, 2);
    circle(p, {0, -4}, 6, c, 1.5);
  } else if (label == "Baignoire") {
    p.setPen(strokePen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-20, -9, 40, 18), 8, 8);
    circle(p, {-14, 0}, 2, c, 1.5);
  } else if (label == "Douche") {
    rect(24, 24, {0, 0}, c, 2);
    line(p, {-12, -12}, {12, 12}, c, 1.5);
    circle(p, {0, 0}, 3, c, 1.5);
  } else if (label == "Amiante") {
    const QColor red(0xDC, 0x26, 0x26);
    QPainterPath tri;
    tri.moveTo(0, -10);
    tri.lineTo(10, 8);
    tri.lineTo(-10, 8);
    tri.closeSubpath();
    strokeWith(p, tri, red, 2);
    text(p, "a", {0, 1}, red, 10, 700);
  } else {
    // A label without a shape of its own still shows, as a circle with its name below.
    circle(p, {0, 0}, 8, c, 2);
  }
  if (label != "Escalier" && label != "Escalier Colimaçon" && label != "Amiante")
    text(p, label, {0, 22}, c, 9, 400);
}

}  // namespace

qint64 CroquisPainter::_strokes() { return strokesHanded; }
qint64 CroquisPainter::_foregroundStrokes() { return foregroundStrokes; }
qint64 CroquisPainter::_foregroundPoints() { return foregroundPoints; }

// The pictures asked of the workers, one drawn at a time: one asked while another is drawn
// waits, and replaces any that waited; a picture is shown only if none was asked after it.
struct CroquisPaintCache::Background {
  // Carries whatever the worker needs, by value, so that it reads nothing from the cache or the
  // painter on screen.
  struct Job {
    quint64 generation = 0;
    CroquisPainter painter;  // the settled elements and options
    // In device pixels, whereas origin is in page pixels.
    QSize size;
    double scale = 1;
    QPointF origin;
    bool part = false;
    QString font;  // described: a font's shared innards are not for two threads
    QPainter::RenderHints hints;
    QHash<QString, Shape> shapes;  // the points read so far, not read again
  };
  // Where a worker leaves its picture; closed when the cache goes.
  struct Mailbox {
    // Held both by the worker while it posts and by the destructor while it clears receiver, so a
    // picture is not posted to an object being destroyed.
    std::mutex mutex;
    QObject* receiver = nullptr;
  };

  std::function<void()> ready;
  // A QObject belongs to the thread that makes it, and the queued call runs on that thread: this
  // is what brings a result back to the cache's side.
  std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
  // Shared with the worker, which may still be drawing after the Background is gone.
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  // asked runs ahead of shown while a picture is on its way; they are equal when nothing is
  // awaited.
  quint64 asked = 0, shown = 0;  // generations
  bool running = false;
  // At most one job waits. With 1 being drawn, job 2 waits and job 3 replaces it; 1 is dropped on
  // arrival and 3 is drawn next.
  std::optional<Job> waiting;
  std::optional<CroquisPaintCache> done;  // the newest picture, for the next frame to take
  quint64 doneGeneration = 0;
  // What the newest picture asked for shows.
  QList<Annotation> annotations;
  QString diag;
  bool grid = false, dims = false, thick = false;
  std::optional<double> ppm;
  double scale = 0;
  QFont font;
  QRectF area;  // of the page

  Background() { mailbox->receiver = receiver.get(); }
  ~Background() {
    // A picture finished from now on is left unread; one already posted goes with the receiver.
    std::lock_guard lock(mailbox->mutex);
    mailbox->receiver = nullptr;
  }

  bool asks(const CroquisPainter& p, double s, const QFont& f, const QRectF& shown) const {
    // Compares the list's shared storage, not its contents: cheap, and an edited list has detached
    // from the one asked with.
    return annotations.isSharedWith(p.annotations) && diag == p.diag && grid == p.grid && dims == p.dims &&
           thick == p.thick && ppm == p.ppm && scale == s && font == f && covers(area, shown);
  }

  // Called on the cache's thread, where running is read and written without a lock.
  void start(Job job) {
    running = true;
    // The worker only carries the pointer this along; the members are touched in the posted call,
    // back on the cache's thread. What the worker uses itself is its own job and the shared
    // mailbox.
    backgroundPool()->start([this, job = std::move(job), mailbox = mailbox]() mutable {
      // A cache of the worker's own: drawWhole fills it, and the finished picture travels back
      // inside it.
      CroquisPaintCache picture;
      picture.shapes = std::move(job.shapes);
      job.painter.cache = &picture;
      QFont font;
      font.fromString(job.font);
      drawingBackground = true;
      job.painter.drawWhole(job.size, job.scale, font, job.hints, job.origin, job.part);
      drawingBackground = false;
      std::lock_guard lock(mailbox->mutex);
      if (!mailbox->receiver) return;
      // Runs on the cache's thread, while the receiver (and so this) is there.
      QMetaObject::invokeMethod(
          mailbox->receiver,
          [this, generation = job.generation, picture = std::move(picture)]() mutable {
            running = false;
            // A result overtaken by a later request is dropped. When one waits, it starts now and
            // ready stays quiet until the newest has come.
            if (generation == asked) {
              done = std::move(picture);
              doneGeneration = generation;
            }
            if (waiting) {
              Job next = std::move(*waiting);
              waiting.reset();
              start(std::move(next));
            } else if (ready) {
              ready();
            }
          },
          Qt::QueuedConnection);
    });
  }
};

// Turns background drawing on for this cache; without it, whole pictures are drawn during paint. A
// second call replaces the callback and leaves any running work alone.
void CroquisPaintCache::drawInBackground(std::function<void()> ready) {
  if (!background_.background) background_.background = std::make_shared<Background>();
  background_.background->ready = std::move(ready);
}

bool CroquisPaintCache::drawing() const {
  const Background* b = background_.background.get();
  return b && b->shown != b->asked;
}

QPainterPath CroquisPainter::_dashPath(const QPainterPath& path, double dash, double gap) {
  QPainterPath out;
  // Also what keeps the loop below finite: a step of zero or less would not advance.
  if (dash <= 0 || dash + gap <= 0) return out;
  // Curves come out as short straight pieces, so arcs can be dashed as well. The pattern starts
  // afresh on each contour.
  for (const QPolygonF& contour : path.toSubpathPolygons()) {
    // Cumulative lengths along the contour.
    QList<double> at{0};
    for (int i = 1; i < contour.size(); ++i)
      at << at.last() + QLineF(contour[i - 1], contour[i]).length();
    const double total = at.last();
    auto pointAt = [&](double s) {
      // Finds the first point at or past s; the clamp makes s = 0 use the first segment instead of
      // index -1. It is called only when total is above 0, so there are at least two points.
      const auto it = std::lower_bound(at.begin(), at.end(), s);
      const int i = std::clamp(int(it - at.begin()), 1, int(contour.size()) - 1);
      const double segment = at[i] - at[i - 1];
      const double t = segment > 0 ? (s - at[i - 1]) / segment : 0;
      return contour[i - 1] + (contour[i] - contour[i - 1]) * t;
    };
    // Over a length of 25 with dash 6 and gap 4, the dashes are 0-6, 10-16 and 20-25, the last cut
    // at the end.
    for (double s = 0; s < total; s += dash + gap) {
      const double e = std::min(s + dash, total);
      out.moveTo(pointAt(s));
      // Contour points inside the dash are added, so that a dash bends round a corner and does not
      // cut across it.
      for (int i = 0; i < at.size(); ++i)
        if (at[i] > s && at[i] < e) out.lineTo(contour[i]);
      out.lineTo(pointAt(e));
    }
  }
  return out;
}

bool CroquisPainter::visible(const Annotation& a) const {
  return a.diagType == kCroquisBaseLayer || a.diagType == diag;
}

QList<CroquisPainter::BaseRoom> CroquisPainter::baseRooms() const {
  // paint() and drawWhole() fill rooms_ for the time of one drawing, so that the wall tests do not
  // scan the elements for each edge.
  if (roomsReady_) return rooms_;
  QList<BaseRoom> rooms;
  for (const Annotation& a : annotations)
    if (a.typeElement == "RECTANGLE" && a.diagType == kCroquisBaseLayer) {
      const Box b = rectBox(a);
      rooms << BaseRoom{a.id, b.l, b.t, b.r, b.b};
    }
  return rooms;
}

// Tells a partition from an outer wall: a two-point path with an end in at least two base rooms,
// each grown by 8. With rooms 0-100 and 100-200 across, a line at x = 100 lies in both and keeps
// its thin width.
bool CroquisPainter::_isInterior(const QList<QPointF>& points) const {
  if (points.size() != 2) return false;
  const QList<BaseRoom> rooms = baseRooms();
  if (rooms.size() < 2) return false;
  auto inside = [](const BaseRoom& b, QPointF p) {
    return b.l - kNear <= p.x() && p.x() < b.r + kNear && b.t - kNear <= p.y() && p.y() < b.b + kNear;
  };
  int count = 0;
  for (const BaseRoom& b : rooms)
    if (inside(b, points.first()) || inside(b, points.last())) ++count;
  return count >= 2;
}

bool CroquisPainter::_edgeShared(QPointF p1, QPointF p2, const QString& ownId) const {
  // The midpoint stands for the whole edge. A right side with midpoint (100,50) is shared with a
  // room starting at x 103 if 50 lies within that room's height, as 3 is under 8.
  const QPointF m = (p1 + p2) / 2;
  for (const BaseRoom& o : baseRooms()) {
    // The room itself would match each of its own edges.
    if (o.id == ownId) continue;
    const double ox = o.l, oy = o.t, ow = o.r - o.l, oh = o.b - o.t;
    const bool vertical = (std::fabs(m.x() - ox) < kNear || std::fabs(m.x() - (ox + ow)) < kNear) &&
                          oy - kNear < m.y() && m.y() < oy + oh + kNear;
    const bool horizontal = (std::fabs(m.y() - oy) < kNear || std::fabs(m.y() - (oy + oh)) < kNear) &&
                            ox - kNear < m.x() && m.x() < ox + ow + kNear;
    if (vertical || horizontal) return true;
  }
  return false;
}

void CroquisPainter::paint(QPainter& p) const {
  // Read once for the frame and released at the end, because the elements may change before the
  // next one.
  rooms_ = baseRooms();
  roomsReady_ = true;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A refusal by the cached way means that it drew nothing, so the elements are drawn straight
  // onto p.
  if (!cache || !paintCachedLayer(p)) paintSettled(p);

  if (!selectedId.isEmpty())
    for (const Annotation& a : annotations)
      if (a.id == selectedId && visible(a))
        if (const auto b = annotationBounds(a)) {
          QPainterPath frame;
          frame.addRect(b->adjusted(-8, -8, 8, 8));
          dashedLine(p, frame, 6, 4, QColor(0x1E, 0x4D, 0x8C), 1.5);
        }
  // Drawn live and not part of annotations, so dragging it does not make the kept picture
  // outdated.
  if (preview) drawAnnotation(p, *preview);

  if (!chain.isEmpty()) {
    const QColor blue(0x25, 0x63, 0xEB);
    strokeWith(p, polyline(chain), blue, 3);
    for (const QPointF& pt : chain) disc(p, pt, 5, blue);
    circle(p, chain.first(), 9, QColor(0xF5, 0x9E, 0x0B), 2);
  }
  if (snapHint) circle(p, *snapHint, 10, QColor(0xF5, 0x9E, 0x0B), 2.5);
  p.restore();
  roomsReady_ = false;
}

void CroquisPainter::paintPage(QPainter& p) const {
  blankPage(p);
  if (grid) {
    QPainterPath lines;
    for (double x = 0; x <= kCroquisPageWidth; x += kGridStep) {
      lines.moveTo(x, 0);
      lines.lineTo(x, kCroquisPageHeight);
    }
    for (double y = 0; y <= kCroquisPageHeight; y += kGridStep) {
      lines.moveTo(0, y);
      lines.lineTo(kCroquisPageWidth, y);
    }
    strokeWith(p, lines, QColor(0xC0, 0xC8, 0xD4), 0.8);
  }
}

void CroquisPainter::paintSettled(QPainter& p) const {
  // List order is stacking order: later elements cover earlier ones, which the shortcuts for added
  // and changed elements must respect.
  paintPage(p);
  for (const Annotation& a : annotations)
    if (visible(a)) drawAnnotation(p, a);
}

bool CroquisPainter::paintCachedLayer(QPainter& p) const {
  // Only a view that scales alike on both axes and moves (the editor's zoom and pan);
  // a picture of at most this many pixels (64 MB).
  constexpr qint64 kMostPixels = 16 * 1024 * 1024;
  const QTransform view = p.deviceTransform();
  const double scale = view.m11();
  // The picture is a plain scaled image, so a rotation, a shear or unequal axes cannot be served
  // by it.
  if (view.type() > QTransform::TxScale || scale <= 0 || !qFuzzyCompare(scale, view.m22())) return false;
  const QRectF page(0, 0, kCroquisPageWidth, kCroquisPageHeight);
  CroquisPaintCache& c = *cache;
  CroquisPaintCache::Background* bg = c.background_.background.get();
  const auto pixels = [](QSize s) { return qint64(s.width()) * s.height(); };
  // What the picture shows: the whole page; where that is too many pixels (drawn in the
  // background only), what the view shows of the page and half as much on each side.
  QSize size(int(std::ceil(kCroquisPageWidth * scale)) + 1, int(std::ceil(kCroquisPageHeight * scale)) + 1);
  QPointF origin;
  QRectF shown = page;
  const bool part = pixels(size) > kMostPixels;
  if (part) {
    // A part of the page needs the worker and a device whose size tells what is in view.
    if (!bg || !p.device()) return false;
    const double ratio = p.device()->devicePixelRatioF();
    // The device's corners in physical pixels, taken back to page units.
    shown = view.inverted().mapRect(QRectF(0, 0, p.device()->width() * ratio, p.device()->height() * ratio));
    shown = shown.intersected(page);
    // The page is out of view: handled, with nothing to draw.
    if (shown.isEmpty()) return true;
    // The page's edge is drawn half outside it.
    const QRectF sheet = page.adjusted(-2, -2, 2, 2);
    const auto aligned = [scale](const QRectF& r) {
      return QRectF(r.topLeft() * scale, r.bottomRight() * scale).toAlignedRect();
    };
    // The extra half on each side lets small pans stay within the picture. A view of 1000 by 800
    // asks for 2000 by 1600, cut to the sheet.
    QRect area = aligned(shown.adjusted(-shown.width() / 2, -shown.height() / 2, shown.width() / 2, shown.height() / 2)
                             .intersected(sheet));
    // Too many pixels with the margin: only what is in view is taken, and if that is still too
    // many the cache is not used.
    if (pixels(area.size()) > kMostPixels) area = aligned(shown.intersected(sheet));
    if (pixels(area.size()) > kMostPixels) return false;
    // Taken from the area aligned to whole device pixels, not from the wanted one, so that the
    // image's pixels match the page.
    origin = QPointF(area.topLeft()) / scale;
    size = area.size();
  }
  const QFont font = p.font();
  if (bg && bg->done) {
    // The newest picture drawn off the thread: it takes the place of the one shown.
    CroquisPaintCache& done = *bg->done;
    c.layer = done.layer;
    c.origin = done.origin;
    c.shapes = done.shapes;
    c.inks = done.inks;
    c.annotations = done.annotations;
    c.diag = done.diag;
    c.grid = done.grid;
    c.dims = done.dims;
    c.thick = done.thick;
    c.ppm = done.ppm;
    c.scale = done.scale;
    c.font = bg->font;  // the one asked with, whatever the worker's copy compares to
    // Added up, since the worker counted in its own cache from the start.
    c.renders_ += done.renders_;
    c.parses_ += done.parses_;
    ++c.backgroundRenders_;
    // From here on shown can equal asked, and the paths below may reuse or repair the picture.
    bg->shown = bg->doneGeneration;
    bg->done.reset();
  }
  // While a picture is drawn off the thread: the last one in its place, scaled, on the blank
  // page where it does not reach (before the first, the blank page alone).
  const auto showLast = [&] {
    if (c.layer.isNull() || !covers(c.pictured(), shown)) blankPage(p);
    // The image's pixel ratio is the scale it was drawn at, so it fills its own area of the page
    // even when the present zoom differs.
    if (!c.layer.isNull()) p.drawImage(c.origin, c.layer);
  };
  if (bg && bg->shown != bg->asked) {
    // Asks again only if the pending picture would not fit this view; otherwise each frame would
    // restart the work.
    if (!bg->asks(*this, scale, font, shown)) askBackground(size, scale, font, p.renderHints(), origin, part);
    showLast();
    return true;
  }
  // Drawn again in the background: an area over a quarter of the picture costs most of a whole drawing.
  const QRectF pictured = c.layer.isNull() ? page : c.pictured().intersected(page);
  const auto coversMuch = [&pictured](const QRectF& area) {
    const QRectF on = area.intersected(pictured);
    return on.width() * on.height() > pictured.width() * pictured.height() / 4;
  };
  // diag is left out on purpose: a change of layer can still be repaired by changedArea, which
  // compares what was shown before with what is shown now.
  const bool sameView = !c.layer.isNull() && c.scale == scale && covers(c.pictured(), shown) && c.grid == grid &&
                        c.dims == dims && c.thick == thick && c.ppm == ppm && c.font == font;
  const bool sameLayer = sameView && c.diag == diag;
  // The usual case while panning or drawing a preview: the list was not touched since the picture
  // was made.
  if (sameLayer && c.annotations.isSharedWith(annotations)) {
    p.drawImage(c.origin, c.layer);
    return true;
  }
  auto painterOn = [&](QImage& image, const QRect& clip) {
    auto q = std::make_unique<QPainter>(&image);
    if (!clip.isNull()) {
      // Set before the scaling, as the clip is in the image's own pixels.
      q->setClipRect(clip);
      // Wipes the area to transparent first; drawing over the old pixels would thicken soft edges
      // and leave removed elements visible.
      q->setCompositionMode(QPainter::CompositionMode_Source);
      q->fillRect(clip, Qt::transparent);
      q->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    q->setRenderHints(p.renderHints());
    q->setFont(font);
    q->scale(scale, scale);
    q->translate(-c.origin);
    return q;
  };
  // Cheapest repair first: elements only added, then one changed area, then the whole picture.
  // changedArea rewrites the kept inks as it goes, which is harmless if its answer is not used,
  // because a whole drawing replaces them.
  std::optional<QRectF> area;
  if (sameLayer && addedOnly(c.annotations)) {
    // Elements added since are drawn over the picture, last as in a whole drawing.
    c.layer.setDevicePixelRatio(1);
    const auto q = painterOn(c.layer, {});
    for (qsizetype i = c.annotations.size(); i < annotations.size(); ++i)
      if (visible(annotations[i])) {
        drawAnnotation(*q, annotations[i]);
        // Recorded so that a later change to this element knows which area to wipe.
        c.inks.insert(annotations[i].id, ink(annotations[i], font));
      }
    q->end();
    c.layer.setDevicePixelRatio(scale);
  } else if (sameView && (area = changedArea(font)) && !area->contains(page) &&
             !(bg && coversMuch(*area))) {
    // What changed is drawn again in its area, with every element that reaches into it.
    const QRect device = QRectF((area->topLeft() - c.origin) * scale, (area->bottomRight() - c.origin) * scale)
                             .toAlignedRect()
                             .intersected(c.layer.rect());
    // Empty when the change lies outside the picture; the picture then stays good as it is.
    if (!device.isEmpty()) {
      // A painter on an image applies its pixel ratio, which would scale twice here; the ratio is
      // put back after drawing.
      c.layer.setDevicePixelRatio(1);
      const auto q = painterOn(c.layer, device);
      // Passes the area rounded out to whole pixels, not the one computed, so that elements
      // touching the added edge pixels are redrawn as well.
      paintArea(*q, QRectF(QPointF(device.topLeft()) / scale + c.origin, QSizeF(device.size()) / scale));
      q->end();
      c.layer.setDevicePixelRatio(scale);
      ++c.areaRenders_;
    }
  } else if (bg) {
    askBackground(size, scale, font, p.renderHints(), origin, part);
    // Shows the old picture in the meantime and leaves c.annotations alone, since the picture does
    // not match the new elements yet.
    showLast();
    return true;
  } else {
    drawWhole(size, scale, font, p.renderHints(), origin, part);
  }
  // Lets the next frame find the same list and reuse the picture at once.
  c.annotations = annotations;
  c.diag = diag;
  p.drawImage(c.origin, c.layer);
  return true;
}

// Runs on the window thread through paintCachedLayer and on a worker through Background; either
// way it writes only to its own painter's cache and rooms.
void CroquisPainter::drawWhole(QSize size, double scale, const QFont& font, QPainter::RenderHints hints, QPointF origin,
                               bool part) const {
  CroquisPaintCache& c = *cache;
  const bool roomsRead = roomsReady_;
  // A worker arrives here without paint(), so the rooms have not been read yet.
  if (!roomsRead) {
    rooms_ = baseRooms();
    roomsReady_ = true;
  }
  QImage layer(size, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter q(&layer);
  q.setRenderHints(hints);
  q.setFont(font);
  q.scale(scale, scale);
  q.translate(-origin);
  // Long strokes are then handed to Qt only where they reach into the picture.
  if (part) q.setClipRect(QRectF(origin, QSizeF(size) / scale));
  paintSettled(q);
  q.end();
  // Set after painting, because the painter already scales by itself.
  layer.setDevicePixelRatio(scale);
  c.layer = layer;
  c.origin = origin;
  c.annotations = annotations;
  c.diag = diag;
  c.grid = grid;
  c.dims = dims;
  c.thick = thick;
  c.ppm = ppm;
  c.scale = scale;
  c.font = font;
  ++c.renders_;
  // What is kept for the next change: the areas of the elements shown, the paths present.
  c.inks.clear();
  QSet<QString> paths;
  for (const Annotation& a : annotations) {
    if (visible(a)) c.inks.insert(a.id, ink(a, font));
    // Paths of hidden layers count too: switching layers then needs no new parsing. Shapes of
    // removed elements are dropped below.
    if (a.typeElement == "PATH") paths.insert(a.id);
  }
  for (auto it = c.shapes.begin(); it != c.shapes.end();) it = paths.contains(it.key()) ? std::next(it) : c.shapes.erase(it);
  roomsReady_ = roomsRead;
}

void CroquisPainter::askBackground(QSize size, double scale, const QFont& font, QPainter::RenderHints hints,
                                   QPointF origin, bool part) const {
  CroquisPaintCache& c = *cache;
  CroquisPaintCache::Background& b = *c.background_.background;
  // Remembers what was asked, for asks() to compare with the next frames.
  b.annotations = annotations;
  b.diag = diag;
  b.grid = grid;
  b.dims = dims;
  b.thick = thick;
  b.ppm = ppm;
  b.scale = scale;
  b.font = font;
  b.area = QRectF(origin, QSizeF(size) / scale);
  CroquisPaintCache::Background::Job job;
  // Numbers the request; a result bearing an older number is dropped when it arrives.
  job.generation = ++b.asked;
  // Selection, preview, chain and hint are not passed on: they are drawn live over the picture.
  job.painter.annotations = annotations;
  job.painter.diag = diag;
  job.painter.grid = grid;
  job.painter.dims = dims;
  job.painter.thick = thick;
  job.painter.ppm = ppm;
  job.size = size;
  job.scale = scale;
  job.origin = origin;
  job.part = part;
  job.font = font.toString();
  job.hints = hints;
  // The points only: a drawn path's bounds are worked out on demand inside its shared
  // innards, which the window thread may be reading.
  for (auto it = c.shapes.cbegin(); it != c.shapes.cend(); ++it) {
    CroquisPaintCache::Shape& s = job.shapes[it.key()];
    s.d = it->d;
    s.read = it->read;
    s.points = it->points;
    s.bounds = it->bounds;
  }
  if (b.running) b.waiting = std::move(job);
  else b.start(std::move(job));
}

// In thick mode a base room decides which walls of its neighbours are thick, so changing one can
// alter the drawing far outside its own ink.
bool CroquisPainter::thickRoom(const Annotation& a) const {
  return thick && a.typeElement == "RECTANGLE" && a.diagType == kCroquisBaseLayer;
}

// Walks old and new elements side by side and unites the old and new ink of whatever differs.
// Gives nothing when the change cannot be held to an area. It also brings c.inks up to date, so
// the caller must follow with a repair or a whole drawing.
std::optional<QRectF> CroquisPainter::changedArea(const QFont& font) const {
  CroquisPaintCache& c = *cache;
  QHash<QString, qsizetype> before;
  before.reserve(c.annotations.size());
  for (qsizetype i = 0; i < c.annotations.size(); ++i)
    if (before.contains(c.annotations[i].id)) return std::nullopt;
    else before.insert(c.annotations[i].id, i);
  // Judged by the layer the picture was made in, while visible() uses the present one: the
  // difference is what a change of layer shows or hides.
  const auto shownBefore = [&c](const Annotation& a) { return a.diagType == kCroquisBaseLayer || a.diagType == c.diag; };
  QRectF area;
  const auto add = [&area](const QRectF& r) {
    if (!r.isEmpty()) area |= r;
  };
  std::vector<bool> kept(size_t(c.annotations.size()), false);
  QSet<QString> added;
  qsizetype last = -1;
  for (const Annotation& a : annotations) {
    const auto at = before.constFind(a.id);
    if (at == before.cend()) {
      if (thickRoom(a) || added.contains(a.id)) return std::nullopt;
      added.insert(a.id);
      if (visible(a)) {
        c.inks.insert(a.id, ink(a, font));
        add(c.inks.value(a.id));
      }
      continue;
    }
    // Positions must rise. Going from A, B, C to A, C, B, C is found at 2 and then B at 1, which
    // is refused: the stacking changed.
    if (*at <= last) return std::nullopt;  // moved in the order, or there twice
    last = *at;
    kept[size_t(last)] = true;
    const Annotation& was = c.annotations[last];
    const bool changed = was.diagType != a.diagType || was.typeElement != a.typeElement || was.data != a.data;
    if (changed && (thickRoom(was) || thickRoom(a))) return std::nullopt;
    // Same content, and shown or hidden as before: it adds nothing to the area.
    if (!changed && shownBefore(was) == visible(a)) continue;
    // The old ink is read before it is removed below; it is the area where the old drawing must be
    // wiped.
    if (shownBefore(was)) add(keptInk(was, font));
    c.inks.remove(a.id);
    if (visible(a)) {
      c.inks.insert(a.id, ink(a, font));
      add(c.inks.value(a.id));
    }
  }
  for (qsizetype i = 0; i < c.annotations.size(); ++i) {
    if (kept[size_t(i)]) continue;
    // Not met in the new list, so removed: its old place is drawn again without it.
    const Annotation& was = c.annotations[i];
    if (thickRoom(was)) return std::nullopt;
    if (shownBefore(was)) add(keptInk(was, font));
    if (!added.contains(was.id)) c.inks.remove(was.id);
  }
  return area;
}

void CroquisPainter::paintArea(QPainter& q, const QRectF& area) const {
  paintPage(q);
  for (const Annotation& a : annotations)
    if (visible(a) && keptInk(a, q.font()).intersects(area)) drawAnnotation(q, a);
}

QRectF CroquisPainter::keptInk(const Annotation& a, const QFont& font) const {
  const auto it = cache->inks.constFind(a.id);
  return it != cache->inks.cend() ? *it : ink(a, font);
}

// The page area an element can ink. Too large only costs time; too small leaves remains of old
// drawings behind. Change it together with the drawing functions.
QRectF CroquisPainter::ink(const Annotation& a, const QFont& font) const {
  const QString& t = a.typeElement;
  const QRectF everywhere(-1e7, -1e7, 2e7, 2e7);
  const auto grown = [&everywhere](const QRectF& r, double m) {
    const QRectF out = r.normalized().adjusted(-m, -m, m, m);
    // A width or a place that is no number is drawn however Qt draws it: anywhere.
    return std::isfinite(out.left()) && std::isfinite(out.right()) && std::isfinite(out.top()) &&
                   std::isfinite(out.bottom()) && out.width() < 1e7 && out.height() < 1e7
               ? out
               : everywhere;
  };
  // Bearings and accents may reach past the advance and the line height.
  const auto textBox = [&font](const QString& s, QPointF centre, double size, int weight) {
    QFont f = font;
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    const QFontMetricsF fm(f);
    const QSizeF box(fm.horizontalAdvance(s) + 2 * fm.height(), 2 * fm.height());
    return QRectF(centre - QPointF(box.width() / 2, box.height() / 2), box);
  };
  const auto around = [](QPointF c, double r) { return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r); };
  const QPointF p1(a.d("x1"), a.d("y1")), p2(a.d("x2"), a.d("y2"));
  if (t == "PATH") {
    CroquisPaintCache::Shape local;
    const CroquisPaintCache::Shape& s = shape(a, local);
    if (s.points.size() < 2) return {};
    // Takes the full width where half would do. At width 3 this is 8 + 4 = 12, while the widest
    // band, 9 for HATCH and BRICK, reaches 4.5 from the line.
    double m = std::max(std::fabs(a.d("strokeWidth", 3)), 8.0) + 4;
    // Room for the length labels, which stand 14 off the line and extend by their text.
    if (dims && ppm) m += 80;
    return grown(s.bounds, m);
  }
  if (t == "RECTANGLE") {
    const Box b = rectBox(a);
    return grown(QRectF(QPointF(b.l, b.t), QPointF(b.r, b.b)), std::max(std::fabs(a.d("strokeWidth", 3)), 7.0) + 4);
  }
  if (t == "DOOR" || t == "DOUBLE_DOOR") {
    const double len = QLineF(p1, p2).length();
    QRectF r = QRectF(p1, p2).normalized();
    // The leaf and its arc stay within one door length of the hinge at p1; two leaves stay within
    // half a length of either end.
    if (t == "DOOR") r |= around(p1, len);
    else r |= around(p1, len / 2) | around(p2, len / 2);
    return grown(r, std::fabs(a.d("strokeWidth", 5)) + 6);
  }
  // Follows drawWindow's thick width whether or not thick is on.
  if (t == "WINDOW") return grown(QRectF(p1, p2), std::max(std::fabs(a.d("strokeWidth", 8)) + 4, 12.0) + 4);
  if (t == "MARKER") {
    const QPointF c(a.d("cx"), a.d("cy"));
    const double r = std::fabs(a.d("r", 8));
    QRectF box = around(c, r + 3);
    if (const QString label = a.s("label"); !label.isEmpty()) box |= textBox(label, c + QPointF(0, r + 12), 12, 700);
    return grown(box, 2);
  }
  if (t == "TEXT") return grown(textBox(a.s("text"), {a.d("x"), a.d("y")}, 14, 700), 2);
  if (t == "SYMBOL") {
    if (a.s("label") == "AmiantePrelevement")
      return grown(QRectF(p1, p2).normalized() | textBox(a.s("textValue"), p2 - QPointF(0, 8), 11, 700), 6);
    double sx = a.d("scaleX", 1), sy = a.d("scaleY", 1);
    // The same replacement as in drawSymbol, so that both use one transform.
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
    QTransform shapeToPage;
    shapeToPage.translate(a.d("x"), a.d("y"));
    shapeToPage.rotate(a.d("rotation"));
    shapeToPage.scale(sx, sy);
    // The shape's box and its label, turned and scaled together; mapRect returns the upright box
    // around the result. At scale 2 the 60-wide box covers 120.
    const QRectF own = QRectF(-30, -30, 60, 60) | textBox(a.s("label"), {0, 22}, 9, 400);
    return grown(shapeToPage.mapRect(own), 2);
  }
  return {};
}

bool CroquisPainter::addedOnly(const QList<Annotation>& before) const {
  // An equal count is refused as well: the list is then either changed or the same in content,
  // which changedArea tells apart.
  if (annotations.size() <= before.size()) return false;
  for (qsizetype i = 0; i < before.size(); ++i) {
    const Annotation &was = before[i], &is = annotations[i];
    if (was.id != is.id || was.diagType != is.diagType || was.typeElement != is.typeElement || was.data != is.data)
      return false;
  }
  // A room added changes which walls of the others are thickened.
  for (qsizetype i = before.size(); i < annotations.size(); ++i)
    if (thick && annotations[i].typeElement == "RECTANGLE" && annotations[i].diagType == kCroquisBaseLayer) return false;
  return true;
}

void CroquisPainter::drawAnnotation(QPainter& p, const Annotation& a) const {
  const QString& t = a.typeElement;
  if (t == "PATH") drawPath(p, a);
  else if (t == "RECTANGLE") drawRectangle(p, a);
  else if (t == "DOOR") drawDoor(p, a, false);
  else if (t == "DOUBLE_DOOR") drawDoor(p, a, true);
  else if (t == "WINDOW") drawWindow(p, a);
  else if (t == "MARKER") drawMarker(p, a);
  else if (t == "TEXT") text(p, a.s("text"), {a.d("x"), a.d("y")}, colorFromHex(a.s("color", "#111827")), 14, 700);
  else if (t == "SYMBOL") drawSymbol(p, a);
}

CroquisPaintCache::Shape& CroquisPainter::shape(const Annotation& a, CroquisPaintCache::Shape& local) const {
  QString d = a.s("d");
  // Without a cache the caller's local holds the result. With one, the reference points into the
  // hash and must not be kept across a call that may insert another path.
  CroquisPaintCache::Shape& s = cache ? cache->shapes[a.id] : local;
  // read sets a parsed empty text apart from a shape that was not read yet.
  if (s.read && s.d == d) return s;
  // Starts from nothing, so that the drawn path and the dashes made from the old points go too.
  s = CroquisPaintCache::Shape();
  s.points = parsePathD(d);
  s.d = std::move(d);
  s.read = true;
  if (!s.points.isEmpty()) {
    double l = s.points[0].x(), r = l, t = s.points[0].y(), b = t;
    for (const QPointF& pt : s.points) {
      l = std::min(l, pt.x());
      r = std::max(r, pt.x());
      t = std::min(t, pt.y());
      b = std::max(b, pt.y());
    }
    s.bounds = QRectF(QPointF(l, t), QPointF(r, b));
  }
  if (cache) ++cache->parses_;
  return s;
}

void CroquisPainter::drawPath(QPainter& p, const Annotation& a) const {
  CroquisPaintCache::Shape local;
  CroquisPaintCache::Shape& s = shape(a, local);
  const QList<QPointF>& pts = s.points;
  if (pts.size() < 2) return;
  // The drawn path depends on the zoom. A new tolerance simplifies the points again, and the
  // dashes, cut from the old path, are marked as outdated with -1.
  if (const double tolerance = quarterPixel(p); s.tolerance != tolerance) {
    s.path = polyline(simplified(pts, tolerance));
    s.tolerance = tolerance;
    s.dash = s.gap = -1;
  }
  const QPainterPath& path = s.path;
  const QString hatchType = a.s("hatchType");
  if (QLineF(pts.first(), pts.last()).length() < 1 && hatched(hatchType)) {
    // A copy, because closing the cached path would add a closing line to the stroke.
    QPainterPath outline = path;
    outline.closeSubpath();
    // Hatched before stroking, so that the outline covers the ends of the hatch lines.
    fillHatch(p, outline, hatchType, colorFromHex(a.s("hatchColor", "#000000")));
  }
  const QString stroke = a.s("stroke", "#000000");
  // Leaves before the dimensions as well: a transparent path shows its hatch alone.
  if (stroke == "transparent") return;
  const bool base = a.diagType == kCroquisBaseLayer;
  double w = a.d("strokeWidth", 3);
  if (thick && base && !_isInterior(pts)) w = std::max(7.0, w);
  strokePattern(p, path, a.s("pattern", "SOLID"), colorFromHex(stroke), w,
                [&s](double dash, double gap) -> const QPainterPath& {
                  if (s.dash != dash || s.gap != gap) {
                    s.dashed = _dashPath(s.path, dash, gap);
                    s.dash = dash;
                    s.gap = gap;
                  }
                  return s.dashed;
                });
  if (dims && base && ppm && *ppm > 0)
    for (int i = 1; i < pts.size(); ++i) drawDimension(p, pts[i - 1], pts[i]);
}

void CroquisPainter::drawRectangle(QPainter& p, const Annotation& a) const {
  const Box b = rectBox(a);
  const QRectF r(QPointF(b.l, b.t), QPointF(b.r, b.b));
  const QString hatchType = a.s("hatchType");
  if (hatched(hatchType)) {
    QPainterPath outline;
    // Normalised, because w or h may be negative.
    outline.addRect(r.normalized());
    fillHatch(p, outline, hatchType, colorFromHex(a.s("hatchColor", "#000000")));
  }
  // "stroke" wins when the element has it, even if empty; "strokeColor" is read otherwise.
  const QString stroke = a.has("stroke") ? a.s("stroke") : a.s("strokeColor", "#000000");
  if (stroke == "transparent") return;
  const QColor c = colorFromHex(stroke);
  const double w = a.d("strokeWidth", 3);
  QPainterPath outline;
  outline.addRect(r);
  // The one pattern rectangles know; it returns early and is not thickened.
  if (a.s("pattern") == "DOUBLE") {
    strokeWith(p, outline, c, w + 2);
    strokeWith(p, outline, Qt::white, std::max(1.0, w - 2));
    return;
  }
  // The thin outline is drawn in full first, then the outer edges are thickened over it, so edges
  // shared with a neighbour stay at width w.
  strokeWith(p, outline, c, w);
  if (thick && a.diagType == kCroquisBaseLayer) {
    const QPointF tl(b.l, b.t), tr(b.r, b.t), br(b.r, b.b), bl(b.l, b.b);
    const QPointF edges[4][2] = {{tl, tr}, {tr, br}, {br, bl}, {bl, tl}};
    for (const auto& e : edges)
      if (!_edgeShared(e[0], e[1], a.id)) line(p, e[0], e[1], c, std::max(7.0, w));
  }
}

void CroquisPainter::drawDoor(QPainter& p, const Annotation& a, bool twoLeaves) const {
  const QPointF p1(a.d("x1"), a.d("y1")), p2(a.d("x2"), a.d("y2"));
  const double dx = p2.x() - p1.x(), dy = p2.y() - p1.y();
  const double len = std::hypot(dx, dy);
  // Blanks out the wall under the opening; that works only for walls that come earlier in the
  // list.
  line(p, p1, p2, Qt::white, a.d("strokeWidth", 5) + 2);
  if (!twoLeaves) {
    // The open leaf: p2 turned a quarter about the hinge p1. From (0,0) to (40,0) it ends at
    // (0,40), below the wall on the page.
    const QPointF q(p1.x() - dy, p1.y() + dx);
    line(p, p1, q, Qt::black, 2);
    arcDash(p, p1, p2, len, q);
    return;
  }
  const QPointF mid = (p1 + p2) / 2;
  // Each leaf is half as long: for the same door, from (0,0) to (0,20) and from (40,0) to (40,20),
  // with both arcs meeting at (20,0).
  const QPointF q1(p1.x() - dy / 2, p1.y() + dx / 2), q2(p2.x() - dy / 2, p2.y() + dx / 2);
  line(p, p1, q1, Qt::black, 2);
  line(p, p2, q2, Qt::black, 2);
  arcDash(p, p1, mid, len / 2, q1);
  arcDash(p, p2, mid, len / 2, q2);
}

void CroquisPainter::drawWindow(QPainter& p, const Annotation& a) const {
  const QPointF p1(a.d("x1"), a.d("y1")), p2(a.d("x2"), a.d("y2"));
  double w = a.d("strokeWidth", 8);
  if (thick) w = std::max(w + 4, 12.0);
  // Three strokes on one line, each narrower, show a frame. At w 8 they are 10 white, 8 black and
  // about 2.7 white; in thick mode w 8 becomes 12.
  line(p, p1, p2, Qt::white, w + 2);
  line(p, p1, p2, Qt::black, w);
  line(p, p1, p2, Qt::white, std::max(w / 3, 2.0));
}

void CroquisPainter::drawMarker(QPainter& p, const Annotation& a) const {
  const QPointF c(a.d("cx"), a.d("cy"));
  const double r = a.d("r", 8);
  const QColor colour = colorFromHex(a.s("fill", "#EF4444"));
  disc(p, c, r + 1, Qt::white);
  disc(p, c, r, colour);
  // The ring is 2 wide and centred on the edge, so the colour shows up to r - 1.
  circle(p, c, r, Qt::white, 2);
  const QString label = a.s("label");
  if (!label.isEmpty()) text(p, label, c + QPointF(0, r + 12), colour, 12, 700);
}

void CroquisPainter::drawSymbol(QPainter& p, const Annotation& a) const {
  const QString label = a.s("label");
  if (label == "AmiantePrelevement") {
    const QColor c = colorFromHex(a.s("color", "#EF4444"));
    const QPointF p1(a.d("x1"), a.d("y1")), p2(a.d("x2"), a.d("y2"));
    QPainterPath l;
    l.moveTo(p1);
    l.lineTo(p2);
    dashedLine(p, l, 3, 3, c, 1.5);
    disc(p, p1, 3, c);
    text(p, a.s("textValue"), p2 - QPointF(0, 8), c, 11, 700);
    return;
  }
  const QColor c = colorFromHex(a.s("color", "#F59E0B"));
  double sx = a.d("scaleX", 1), sy = a.d("scaleY", 1);
  // A scale of zero would flatten the symbol to nothing.
  if (sx == 0) sx = 1;
  if (sy == 0) sy = 1;
  p.save();
  // Placed, turned and scaled in this order, the same as in ink().
  p.translate(a.d("x"), a.d("y"));
  p.rotate(a.d("rotation"));
  p.scale(sx, sy);
  symbolShape(p, label, c);
  p.restore();
}

void CroquisPainter::drawDimension(QPainter& p, QPointF a, QPointF b) const {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double len = std::hypot(dx, dy);
  // Too short for a label; it also keeps len from being zero in the division below.
  if (len < 10) return;
  // ppm is page pixels per metre: 250 pixels at 50 give 5 metres.
  const QString label = text_format::french(len / *ppm, 2) + " m";
  // Moves the label 14 pixels along the normal. For a line drawn left to right it lands below, for
  // one drawn the other way above.
  const QPointF centre = (a + b) / 2 + QPointF(-dy / len, dx / len) * 14;
  QFont f = p.font();
  f.setPixelSize(10);
  f.setWeight(QFont::DemiBold);
  const QFontMetricsF fm(f);
  const double tw = fm.horizontalAdvance(label), th = fm.height();
  QColor box(Qt::white);
  box.setAlphaF(0.85);
  p.fillRect(QRectF(centre.x() - (tw + 6) / 2, centre.y() - (th + 2) / 2, tw + 6, th + 2), box);
  text(p, label, centre, QColor(0x33, 0x41, 0x55), 10, 600);
}

// The box used for the selection frame and for erasing texts and symbols. Unlike ink(), it takes
// fixed sizes for these and measures no font, so a long text reaches past its box.
std::optional<QRectF> annotationBounds(const Annotation& a) {
  const QString& t = a.typeElement;
  auto span = [&] {
    return QRectF(QPointF(a.d("x1"), a.d("y1")), QPointF(a.d("x2"), a.d("y2"))).normalized();
  };
  auto centred = [&](double cx, double cy, double w, double h) { return QRectF(cx - w / 2, cy - h / 2, w, h); };
  if (t == "PATH") {
    const QList<QPointF> pts = parsePathD(a.s("d"));
    if (pts.isEmpty()) return std::nullopt;
    double l = pts[0].x(), r = l, top = pts[0].y(), b = top;
    for (const QPointF& pt : pts) {
      l = std::min(l, pt.x());
      r = std::max(r, pt.x());
      top = std::min(top, pt.y());
      b = std::max(b, pt.y());
    }
    return QRectF(QPointF(l, top), QPointF(r, b));
  }
  if (t == "RECTANGLE") {
    const double x = a.d("x"), y = a.d("y");
    // Not normalised: a negative w or h gives a rectangle of negative size.
    return QRectF(QPointF(x, y), QPointF(x + a.d("w"), y + a.d("h")));
  }
  if (t == "DOOR" || t == "DOUBLE_DOOR" || t == "WINDOW") return span();
  if (t == "MARKER") {
    // A marker of radius 8 gets a square of side 40.
    const double side = 2 * (a.d("r", 8) + 12);
    return centred(a.d("cx"), a.d("cy"), side, side);
  }
  if (t == "TEXT") return centred(a.d("x"), a.d("y"), 80, 24);
  if (t == "SYMBOL") {
    if (a.s("label") == "AmiantePrelevement") return span();
    return centred(a.d("x"), a.d("y"), 50, 50);
  }
  return std::nullopt;
}
