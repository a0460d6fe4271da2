/*
 * Turns the rooms of a level into an HTML document with SVG drawings, has it converted to PDF,
 * then saves and shares the file. Rooms are filtered by usablePlanRooms(), set in a common frame
 * by assembledPolygons(), and given wall thicknesses by assembledWallThicknesses(); the assembled
 * drawing and the single room cards then go through the same SVG routine. These steps are linked
 * by index, so the order of rooms and of their corners must not change between them. Geometry
 * stays in metres until each drawing's own mapping turns it into millimetres. The conversion
 * answers through a callback, which does the writing and sharing.
 */
#include "features/metre_laser/level_plan_pdf.h"

#include <QDir>
#include <QFile>
#include <QLineF>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "features/metre_laser/metre_repository.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/clock.h"
#include "shared/text_format.h"
#include "platform/error_text.h"

namespace {

constexpr double kPdfWall = 0.2;         // metres
constexpr double kPdfRoomGap = 1.0;      // metres between rooms laid out by default
constexpr double kPdfDimensionGap = 3;   // millimetres between the wall band and its dimension line
constexpr double kPdfTick = 1.2;         // half length of a dimension's end mark, millimetres

// Each page forces a break after itself except the one marked last, which would otherwise be
// followed by an empty sheet. Cards are half the width less 8 mm, so two of them and the 8 mm gap
// fit on one row.
const char kPdfHead[] =
    "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><style>"
    "@page { size: A3 landscape; margin: 10mm; }"
    "body { font-family: -apple-system, 'Helvetica Neue', Arial, sans-serif; color: #0F172A; margin: 0; }"
    ".page { page-break-after: always; padding: 6mm; }"
    ".page.last { page-break-after: auto; }"
    "h1 { font-size: 20px; margin: 0 0 2mm 0; }"
    "h2 { font-size: 15px; margin: 0 0 3mm 0; }"
    ".meta { font-size: 10px; color: #64748B; margin-bottom: 4mm; }"
    ".planBox { border: 0.5px solid #CBD5E1; }"
    ".pieceList { display: flex; flex-wrap: wrap; gap: 8mm; }"
    ".pieceCard { width: calc(50% - 8mm); border: 0.5px solid #CBD5E1; border-radius: 3px; overflow: hidden; }"
    ".pieceHeader { background: #F8FAFC; padding: 2mm 3mm; }"
    ".pieceName { font-size: 13px; font-weight: bold; }"
    ".pieceMeta { font-size: 10px; color: #475569; }"
    "table { border-collapse: collapse; width: 100%; font-size: 11px; }"
    "th, td { border: 0.5px solid #CBD5E1; padding: 5px; text-align: left; }"
    "thead th { background: #F1F5F9; }"
    "tfoot td { background: #E2E8F0; font-weight: bold; }"
    ".footnote { font-size: 9px; color: #94A3B8; margin-top: 4mm; }"
    "</style></head><body>";

// The ampersand must go first: replaced later, it would also alter the entities just written,
// turning &lt; into &amp;lt;. Quotes are left alone, so the result is for element text and not for
// attribute values.
QString pdfEscape(const QString& text) {
  QString out = text;
  out.replace('&', QLatin1String("&amp;"));
  out.replace('<', QLatin1String("&lt;"));
  out.replace('>', QLatin1String("&gt;"));
  return out;
}

// Writes a decimal point whatever the locale, as SVG coordinates need; a comma would split one
// number into two.
QString pdfNumber(double v) { return QString::number(v, 'f', 2); }

// A missing or null height counts as 2.5 m, while a stored 0 is kept as 0.
double pdfCeiling(const QVariantMap& room) {
  const QVariant h = room.value("hauteur_sous_plafond");
  return h.isNull() ? 2.5 : h.toDouble();
}

// Drops everything but letters and digits so the id can stand inside url(#...). The prefix
// separates the two drawings of one room, since ids are shared by the whole HTML document.
QString pdfPatternId(const QString& prefix, const QString& id) {
  static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9]"));
  return prefix + QString(id).remove(other);
}

MetreVertices pdfVertices(const QVariantMap& room) {
  return MetreRepository::decodeVertices(room.value("vertices_json").toString());
}

// The rooms left out of the drawings and of the table, said so rather than dropped silently.
QString pdfUnreadableNote(const QList<QVariantMap>& rooms) {
  const QStringList lines = unreadableRoomLines(rooms);
  if (lines.isEmpty()) return {};
  // Each line is escaped before joining, so that the <br/> separators themselves survive.
  QStringList escaped;
  for (const QString& line : lines) escaped << pdfEscape(line);
  return QStringLiteral("<div class=\"illisibles\" style=\"font-size: 11px; color: #B91C1C; margin-top: 3mm;\">"
                        "Pièces non comptées dans les surfaces :<br/>%1</div>")
      .arg(escaped.join(QStringLiteral("<br/>")));
}

// Which side is outside: the sign of the orientation sum.
bool pdfTurnsPositive(const MetreVertices& polygon) {
  // For the square (0,0) (1,0) (1,1) (0,1) the terms are 0, 0, -2 and 0, so the result is false.
  // The sum is twice the signed area, and its sign flips when the corners are listed the other way
  // round.
  double sum = 0;
  const qsizetype n = polygon.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF a = polygon[i], b = polygon[(i + 1) % n];
    sum += (b.x() - a.x()) * (b.y() + a.y());
  }
  return sum > 0;
}

QPointF pdfDirection(QPointF a, QPointF b) {
  const double length = QLineF(a, b).length();
  // Two coincident corners get an arbitrary direction, so later steps still have a unit vector to
  // work with.
  return length < 1e-12 ? QPointF(1, 0) : (b - a) / length;
}

// u must be a unit vector and positive must come from pdfTurnsPositive() on the same outline. In
// the square above, the first wall has u = (1,0) and positive false, which gives (0,-1), away from
// the room.
QPointF pdfOutwardNormal(QPointF u, bool positive) { return positive ? QPointF(-u.y(), u.x()) : QPointF(u.y(), -u.x()); }

struct PdfBounds {
  // Starts inside out, so the first point sets all four limits; without any point the box stays
  // infinite. The other initialisers derive from minX, which must therefore stay declared first.
  double minX = std::numeric_limits<double>::infinity(), minZ = minX, maxX = -minX, maxZ = -minX;
  void add(const MetreVertices& points) {
    for (const QPointF& p : points) {
      minX = std::min(minX, p.x());
      maxX = std::max(maxX, p.x());
      minZ = std::min(minZ, p.y());
      maxZ = std::max(maxZ, p.y());
    }
  }
};

QString pdfPoints(const QList<QPointF>& points) {
  QStringList parts;
  for (const QPointF& p : points) parts << pdfNumber(p.x()) + ',' + pdfNumber(p.y());
  return parts.join(' ');
}

// Gives one closed subpath. Anything but the last ends in a space, so that the next can follow in
// the same path data.
QString pdfPathPart(const QList<QPointF>& points, bool last) {
  QString d;
  for (qsizetype i = 0; i < points.size(); ++i)
    d += (i ? QStringLiteral("L ") : QStringLiteral("M ")) + pdfNumber(points[i].x()) + ' ' + pdfNumber(points[i].y()) +
         ' ';
  return d + (last ? QStringLiteral("Z") : QStringLiteral("Z "));
}

// One room as SVG elements: hatched wall band, outlines, wall numbers, dimensions, name.
struct PdfRoomDrawing {
  QString patternId;
  MetreVertices room;  // metres
  // Indexed like the walls of the room; a wall beyond the end of the list takes the default
  // thickness.
  QList<double> thicknesses;
  // May only shift and scale evenly: wall normals are computed in metres and then used as they are
  // in millimetres.
  std::function<QPointF(QPointF)> map;  // metres to millimetres
  // Must be the factor used inside map, because it converts the wall thickness when dimension
  // lines are placed.
  double scale = 1;                     // millimetres per metre
  QString name;
  double area = 0;
  double stroke = 0.4;
  double nameSize = 4;
  double dimensionSize = 2.6;
  double dimensionStroke = 0.15;
};

// Works out corners in metres, maps them, and returns bare SVG elements for the caller to wrap.
// SVG paints in document order, so the order in which the pieces are appended decides what covers
// what.
QString pdfMiteredSvgBody(const PdfRoomDrawing& r) {
  const MiteredWalls walls = computeMiteredOffset(r.room, r.thicknesses);
  QList<QPointF> inner, outer;
  for (const QPointF& p : walls.inner) inner << r.map(p);
  for (const QPointF& p : walls.outer) outer << r.map(p);
  const QString pattern = QStringLiteral("wallHatch_") + r.patternId;
  QString svg;
  svg += QStringLiteral(
             "<defs><pattern id=\"%1\" width=\"1.2\" height=\"1.2\" patternUnits=\"userSpaceOnUse\" "
             "patternTransform=\"rotate(45)\"><rect width=\"1.2\" height=\"1.2\" fill=\"#F1F5F9\"/>"
             "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1.2\" stroke=\"#475569\" stroke-width=\"0.15\"/></pattern></defs>")
             .arg(pattern);
  // Both outlines go in one path: under the even-odd rule the inner one cuts a hole, leaving just
  // the wall band filled. Where a wall has thickness 0 the outlines coincide and no band appears.
  svg += QStringLiteral("<path d=\"%1%2\" fill=\"url(#%3)\" fill-rule=\"evenodd\"/>")
             .arg(pdfPathPart(outer, false), pdfPathPart(inner, true), pattern);
  for (const QList<QPointF>* outline : {&outer, &inner})
    svg += QStringLiteral(
               "<polygon points=\"%1\" fill=\"none\" stroke=\"#0F172A\" stroke-width=\"%2\" "
               "stroke-linejoin=\"miter\" stroke-miterlimit=\"3\"/>")
               .arg(pdfPoints(*outline), pdfNumber(r.stroke));

  const qsizetype n = r.room.size();
  const bool positive = pdfTurnsPositive(r.room);
  QString numbers, dimensions;
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF a = r.room[i], b = r.room[(i + 1) % n];
    const QPointF normal = pdfOutwardNormal(pdfDirection(a, b), positive);
    const QPointF sa = r.map(a), sb = r.map(b), mid = (sa + sb) / 2;
    // The number sits 2.5 mm inside the room. The extra 0.8 mm downwards compensates for y being
    // the text's baseline, not its middle.
    const QPointF number = mid - normal * 2.5 + QPointF(0, 0.8);
    numbers += QStringLiteral(
                   "<text x=\"%1\" y=\"%2\" font-size=\"2.4\" fill=\"#1E40AF\" opacity=\"0.7\" "
                   "text-anchor=\"middle\">M%3</text>")
                   .arg(pdfNumber(number.x()), pdfNumber(number.y()))
                   .arg(i + 1);

    const double thickness = i < r.thicknesses.size() ? r.thicknesses[i] : kPdfWall;
    // The wall part depends on the scale and the gap doesn't: at 20 mm per metre a 0.2 m wall
    // gives 4 + 3 = 7 mm, and a wall of thickness 0 just 3 mm.
    const QPointF shift = normal * (thickness * r.scale + kPdfDimensionGap);
    const QPointF da = sa + shift, db = sb + shift;
    const auto line = [&](QPointF p, QPointF q) {
      return QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"#475569\" stroke-width=\"%5\"/>")
          .arg(pdfNumber(p.x()), pdfNumber(p.y()), pdfNumber(q.x()), pdfNumber(q.y()), pdfNumber(r.dimensionStroke));
    };
    dimensions += line(da, db);
    dimensions += line(da - normal * kPdfTick, da + normal * kPdfTick);
    dimensions += line(db - normal * kPdfTick, db + normal * kPdfTick);
    double angle = std::atan2(sb.y() - sa.y(), sb.x() - sa.x()) * 180 / std::numbers::pi;
    // Brings the angle within -90 to 90 degrees so that no text is upside down: 180 becomes 0 and
    // -135 becomes 45.
    if (angle > 90 || angle < -90) angle += angle > 0 ? -180 : 180;
    // The text stands on the outer side of its line, whichever way it reads.
    const double theta = angle * std::numbers::pi / 180;
    // The direction in which the letters rise once rotated. As y grows downwards, an angle of 0
    // gives (0,-1).
    const QPointF up(std::sin(theta), -std::cos(theta));
    const bool above = normal.x() * up.x() + normal.y() * up.y() > 0;
    // If the letters rise away from the line, a baseline 0.8 mm off is enough. If they rise back
    // towards it, the baseline moves further by most of the letter height: 0.8 + 2.6 * 0.8 = 2.88
    // mm.
    const QPointF at = (da + db) / 2 + normal * (above ? 0.8 : 0.8 + r.dimensionSize * 0.8);
    dimensions += QStringLiteral(
                      "<text x=\"%1\" y=\"%2\" font-size=\"%3\" fill=\"#475569\" text-anchor=\"middle\" "
                      "transform=\"rotate(%4 %1 %2)\">%5 m</text>")
                      .arg(pdfNumber(at.x()), pdfNumber(at.y()), pdfNumber(r.dimensionSize), pdfNumber(angle),
                           pdfNumber(QLineF(a, b).length()));
  }
  // Numbers and dimensions come after the band and outlines, so they stay readable on top.
  svg += numbers + dimensions;

  const QPointF centre = r.map(computeCentroid(r.room));
  // The name is passed together with the other values in one arg() call, which replaces in a
  // single pass; with chained calls a name containing %1 would itself be filled in.
  svg += QStringLiteral(
             "<text x=\"%1\" y=\"%2\" font-size=\"%3\" font-weight=\"700\" fill=\"#0F172A\" "
             "text-anchor=\"middle\">%4</text>")
             .arg(pdfNumber(centre.x()), pdfNumber(centre.y()), pdfNumber(r.nameSize), pdfEscape(r.name));
  svg += QStringLiteral(
             "<text x=\"%1\" y=\"%2\" font-size=\"%3\" fill=\"#475569\" text-anchor=\"middle\">%4 m²</text>")
             .arg(pdfNumber(centre.x()), pdfNumber(centre.y() + r.nameSize * 1.2), pdfNumber(r.nameSize * 0.8),
                  pdfNumber(r.area));
  return svg;
}

// The view box repeats the size in millimetres, so one SVG unit is one millimetre and all
// coordinates can be written directly in that unit.
QString pdfSvg(double width, double height, const QString& body) {
  return QStringLiteral("<svg width=\"%1mm\" height=\"%2mm\" viewBox=\"0 0 %1 %2\" xmlns=\"http://www.w3.org/2000/svg\">")
             .arg(QString::number(width), QString::number(height)) +
         body + QStringLiteral("</svg>");
}

}  // namespace

// Moves each wall's line outwards by its own thickness and intersects neighbouring lines to find
// the outer corners. The outer outline gets one point per corner, in the same order as the inner
// one. Fewer than two corners are returned unchanged.
MiteredWalls computeMiteredOffset(const MetreVertices& polygon, const QList<double>& thicknesses) {
  MiteredWalls walls;
  walls.inner = polygon;
  const qsizetype n = polygon.size();
  if (n < 2) {
    walls.outer = polygon;
    return walls;
  }
  const bool positive = pdfTurnsPositive(polygon);
  QList<QPointF> directions, normals;
  for (qsizetype i = 0; i < n; ++i) {
    directions << pdfDirection(polygon[i], polygon[(i + 1) % n]);
    normals << pdfOutwardNormal(directions.last(), positive);
  }
  const auto thickness = [&](qsizetype wall) { return wall < thicknesses.size() ? thicknesses[wall] : kPdfWall; };
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype prev = (i - 1 + n) % n;
    const QPointF p = polygon[i] + normals[prev] * thickness(prev);  // a point of the previous wall's moved line
    const QPointF q = polygon[i] + normals[i] * thickness(i);        // and of the next one's
    const QPointF d1 = directions[prev], d2 = directions[i];
    const double cross = d1.x() * d2.y() - d1.y() * d2.x();
    // Neighbouring walls in line have no single crossing point, and dividing by this value would
    // throw the corner far away. The next wall's moved point is taken instead.
    if (std::abs(cross) < 1e-6) {
      walls.outer << q;
      continue;
    }
    const QPointF w = q - p;
    // Solves p + d1 * t lying on the line through q along d2. At corner (4,0) of a 4 by 3 room
    // with 0.2 m walls, p = (4,-0.2), q = (4.2,0), cross = 1 and t = 0.2, giving (4.2,-0.2).
    const double t = (w.x() * d2.y() - w.y() * d2.x()) / cross;
    walls.outer << p + d1 * t;
  }
  return walls;
}

bool wallsCollinearAndOverlap(QPointF a1, QPointF a2, QPointF b1, QPointF b2) {
  const double lengthA = QLineF(a1, a2).length(), lengthB = QLineF(b1, b2).length();
  // Walls under 1 cm are refused before the divisions below, as their direction would mean little.
  if (lengthA < 0.01 || lengthB < 0.01) return false;
  const QPointF u = (a2 - a1) / lengthA, v = (b2 - b1) / lengthB;
  // The absolute value accepts walls running in opposite directions, as happens when two rooms on
  // either side of a partition are listed the same way round. 0.98 allows about 11 degrees.
  if (std::abs(u.x() * v.x() + u.y() * v.y()) < 0.98) return false;
  const auto distance = [&](QPointF p) { return std::abs((p - a1).x() * u.y() - (p - a1).y() * u.x()); };
  if (distance(b1) > 0.25 || distance(b2) > 0.25) return false;
  const double t1 = (b1 - a1).x() * u.x() + (b1 - a1).y() * u.y();
  const double t2 = (b2 - a1).x() * u.x() + (b2 - a1).y() * u.y();
  // The second wall is projected on the first and clipped to its length: on a 4 m wall, a
  // projection from 3.5 to 6 leaves 0.5 m. Walls that don't meet give a negative length, hence
  // false.
  const double from = std::max(0.0, std::min(t1, t2)), to = std::min(lengthA, std::max(t1, t2));
  // A hair under 0.1 m from rounding still counts as 0.1 m.
  return to - from >= 0.1 - 1e-9;
}

QList<QVariantMap> usablePlanRooms(const QList<QVariantMap>& rooms) {
  QList<QVariantMap> usable;
  for (const QVariantMap& room : rooms)
    if (room.value("closed").toInt() == 1 && pdfVertices(room).size() >= 3) usable << room;
  return usable;
}

QList<MetreVertices> assembledPolygons(const QList<QVariantMap>& rooms,
                                       const QHash<QString, RoomPlacement>& placements) {
  QList<MetreVertices> polygons;
  // Positions in the result, not copies: unplaced outlines keep their slot and are shifted later,
  // so that polygon i still belongs to room i.
  QList<qsizetype> unplaced;
  bool anyPlaced = false;
  double maxX = -std::numeric_limits<double>::infinity();
  for (const QVariantMap& room : rooms) {
    const MetreVertices vertices = pdfVertices(room);
    const auto p = placements.constFind(room.value("id").toString());
    if (p == placements.cend()) {
      unplaced << polygons.size();
      polygons << vertices;
      continue;
    }
    // The centroid is that of the stored outline, before any move, as on the architectural screen.
    polygons << transformPolygon(vertices, *p, computeCentroid(vertices));
    for (const QPointF& v : polygons.last()) maxX = std::max(maxX, v.x());
    anyPlaced = true;
  }
  // With placed rooms reaching x = 6, an unplaced room 4 m wide takes 7 to 11 and the next starts
  // at 12. Outlines need at least one corner here, or the infinite box would spoil the cursor;
  // usablePlanRooms() sees to that.
  double cursor = anyPlaced ? maxX + kPdfRoomGap : kPdfRoomGap;
  for (qsizetype i : unplaced) {
    PdfBounds box;
    box.add(polygons[i]);
    for (QPointF& v : polygons[i]) v += QPointF(cursor - box.minX, -box.minZ);
    cursor += (box.maxX - box.minX) + kPdfRoomGap;
  }
  return polygons;
}

QList<QList<double>> assembledWallThicknesses(const QList<MetreVertices>& polygons) {
  QList<QList<double>> thicknesses;
  for (const MetreVertices& polygon : polygons) thicknesses << QList<double>(polygon.size(), kPdfWall);
  for (qsizetype r = 0; r < polygons.size(); ++r)
    for (qsizetype o = r + 1; o < polygons.size(); ++o) {
      const MetreVertices &a = polygons[r], &b = polygons[o];
      // Compares each wall of one room with each wall of the other. A match zeroes the whole wall
      // of the later room, however short the overlap, and the earlier room keeps its own.
      for (qsizetype i = 0; i < a.size(); ++i)
        for (qsizetype j = 0; j < b.size(); ++j)
          if (wallsCollinearAndOverlap(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()]))
            thicknesses[o][j] = 0;
    }
  return thicknesses;
}

QString buildSurfaceTable(const QList<QVariantMap>& rooms) {
  QString html = QStringLiteral(
      "<table><thead><tr><th>Pièce</th><th>Surface (m²)</th><th>Périmètre (m)</th><th>HSP (m)</th>"
      "<th>Volume (m³)</th></tr></thead><tbody>");
  double surfaces = 0, volumes = 0;
  for (const QVariantMap& room : usablePlanRooms(rooms)) {
    const double surface = room.value("surface_sol").toDouble(), height = pdfCeiling(room);
    // Totals add the unrounded values, so they can differ from the printed rows: two rooms of
    // 10.004 show 10.00 each but total 20.01.
    surfaces += surface;
    volumes += surface * height;
    html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                .arg(pdfEscape(room.value("nom").toString()), pdfNumber(surface),
                     pdfNumber(room.value("perimetre").toDouble()), pdfNumber(height), pdfNumber(surface * height));
  }
  html += QStringLiteral("</tbody><tfoot><tr><td>Total</td><td>%1</td><td></td><td></td><td>%2</td></tr></tfoot></table>")
              .arg(pdfNumber(surfaces), pdfNumber(volumes));
  return html;
}

QString buildPieceSvg(const QVariantMap& room, double width, double height) {
  PdfRoomDrawing r;
  r.room = pdfVertices(room);
  // Too few corners still yield an SVG of the requested size, so the card keeps its shape.
  if (r.room.size() < 3) return pdfSvg(width, height, {});
  r.patternId = pdfPatternId(QStringLiteral("p"), room.value("id").toString());
  PdfBounds box;
  box.add(r.room);
  // The box includes the outer face of the walls; the 20 mm kept on each side are then free for
  // dimensions.
  box.add(computeMiteredOffset(r.room).outer);
  const double w = std::max(box.maxX - box.minX, 0.5), h = std::max(box.maxZ - box.minZ, 0.5);
  // On 133.5 by 160 mm, a 4 by 3 m room measures 4.4 by 3.4 with its walls. The limits are 93.5 /
  // 4.4 = 21.25 and 120 / 3.4 = 35.3, so the width decides, and the spare height is split evenly.
  r.scale = std::min((width - 40) / w, (height - 40) / h);
  const QPointF origin((width - 40 - w * r.scale) / 2 + 20, (height - 40 - h * r.scale) / 2 + 20);
  const QPointF minimum(box.minX, box.minZ);
  const double s = r.scale;
  r.map = [minimum, s, origin](QPointF p) { return (p - minimum) * s + origin; };
  r.name = room.value("nom").toString();
  r.area = room.value("surface_sol").toDouble();
  return pdfSvg(width, height, pdfMiteredSvgBody(r));
}

QString buildAssembledSvg(const QList<QVariantMap>& rooms, const QHash<QString, RoomPlacement>& placements,
                          double width, double height) {
  const QList<QVariantMap> usable = usablePlanRooms(rooms);
  const QList<MetreVertices> polygons = assembledPolygons(usable, placements);
  if (polygons.isEmpty()) return pdfSvg(width, height, {});
  const QList<QList<double>> thicknesses = assembledWallThicknesses(polygons);
  PdfBounds box;
  for (const MetreVertices& p : polygons) box.add(p);
  // One metre is added on every side of the inner outlines, which leaves space for the walls,
  // since the box doesn't count them.
  const double w = box.maxX - box.minX + 2, h = box.maxZ - box.minZ + 2;
  const double s = std::min((width - 16) / w, (height - 16) / h);
  const QPointF minimum(box.minX - 1, box.minZ - 1);
  const QPointF origin((width - 16 - w * s) / 2 + 8, (height - 16 - h * s) / 2 + 8);
  QString body;
  for (qsizetype i = 0; i < usable.size(); ++i) {
    PdfRoomDrawing r;
    r.patternId = pdfPatternId(QStringLiteral("asm"), usable[i].value("id").toString());
    r.room = polygons[i];
    r.thicknesses = thicknesses[i];
    r.scale = s;
    // All rooms share this mapping, which preserves their relative positions; in buildPieceSvg()
    // each room has a scale of its own.
    r.map = [minimum, s, origin](QPointF p) { return (p - minimum) * s + origin; };
    r.name = usable[i].value("nom").toString();
    r.area = usable[i].value("surface_sol").toDouble();
    r.stroke = 0.3;
    r.nameSize = 3.2;
    r.dimensionSize = 2.2;
    r.dimensionStroke = 0.12;
    body += pdfMiteredSvgBody(r);
  }
  return pdfSvg(width, height, body);
}

QString buildNiveauPlanHtml(const MetrePdfData& data, QDate today) {
  const QString level = pdfEscape(data.niveauNom);
  QStringList meta;
  if (!data.missionReference.isEmpty()) meta << QStringLiteral("Mission ") + pdfEscape(data.missionReference);
  meta << today.toString(QStringLiteral("dd/MM/yyyy"));
  if (data.placements.isEmpty())
    meta << QStringLiteral("<em>Pièces non assemblées — disposition automatique côte à côte</em>");
  // Drawings and table use the filtered rooms, while the note looks at all of them, because it
  // must name those the filter removed.
  const QList<QVariantMap> usable = usablePlanRooms(data.pieces);
  const QString unreadable = pdfUnreadableNote(data.pieces);

  QString html = QString::fromUtf8(kPdfHead);
  html += QStringLiteral("<div class=\"page\"><h1>Plan d'étage assemblé — %1</h1><div class=\"meta\">%2</div>"
                         "<div class=\"planBox\">%3</div>%4</div>")
              .arg(level, meta.join(QStringLiteral(" · ")), buildAssembledSvg(usable, data.placements, 277, 160),
                   unreadable);
  // Two rooms a page: five rooms give pages starting at 0, 2 and 4, the last with a single card.
  for (qsizetype i = 0; i < usable.size(); i += 2) {
    html += QStringLiteral("<div class=\"page\"><div class=\"pieceList\">");
    for (qsizetype j = i; j < std::min(i + 2, usable.size()); ++j) {
      const QVariantMap& room = usable[j];
      html += QStringLiteral(
                  "<div class=\"pieceCard\"><div class=\"pieceHeader\"><div class=\"pieceName\">%1</div>"
                  "<div class=\"pieceMeta\">%2 m² · %3 m · HSP %4 m</div></div>%5</div>")
                  .arg(pdfEscape(room.value("nom").toString()), pdfNumber(room.value("surface_sol").toDouble()),
                       pdfNumber(room.value("perimetre").toDouble()), pdfNumber(pdfCeiling(room)),
                       buildPieceSvg(room, 133.5, 160));
    }
    html += QStringLiteral("</div></div>");
  }
  html += QStringLiteral(
              "<div class=\"page last\"><h2>Tableau des surfaces — %1</h2>%2%3<div class=\"footnote\">Plan généré "
              "par Tarvelinko — Module Métré Laser. Mesures issues de saisie progressive au lasermètre.</div></div>")
              .arg(level, buildSurfaceTable(usable), unreadable);
  return html + QStringLiteral("</body></html>");
}

QString planFileSafeName(const QString& niveauNom) {
  static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9\u00C0-\u00FF_-]"));
  // Replaces character by character, so "Étage 1/2" becomes "Étage_1_2". The copy is needed
  // because replace() changes the string in place.
  return QString(niveauNom).replace(unsafe, QStringLiteral("_"));
}

void exportNiveauPlanPdf(const MetrePdfData& data, QWidget* context, PlanExportDone done, const QString& tmpDir) {
  // Counts every room row, usable or not, and answers through done before any HTML is built. A
  // level exactly at the limit still passes.
  if (data.pieces.size() > kMetreMaxRoomsPerLevel)
    return done({}, MetreRepository::tooManyRoomsText());
  const QString html = buildNiveauPlanHtml(data, Clock::nowDateTime().date());
  const QString folder = tmpDir.isEmpty() ? QDir::tempPath() : tmpDir;
  const QString level = data.niveauNom;
  // Becomes null if the widget is destroyed during the conversion. The folder and level are
  // captured by copy as well, since the caller's data may no longer exist by then.
  QPointer<QWidget> guard(context);
  htmlToPdf(
      html, context,
      [guard, folder, level, done](std::optional<QByteArray> pdf) {
        if (!pdf || pdf->isEmpty()) return done({}, QStringLiteral("Conversion HTML→PDF indisponible."));
        // The time in milliseconds separates successive exports of the same level.
        const QString path = folder + QStringLiteral("/Plan_Metre_") + planFileSafeName(level) + QStringLiteral("_") +
                             QString::number(Clock::nowMillis()) + QStringLiteral(".pdf");
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and puts it under the final name on commit(), so a
        // short or failed write leaves no partial PDF behind. The checks must run in this order.
        if (!file.open(QIODevice::WriteOnly) || file.write(*pdf) != pdf->size() || !file.commit())
          return done({}, QStringLiteral("Écriture du PDF impossible : ") + fileErrorText(file));
        Platform::fileSharer().share(guard, ShareRequest{path, QStringLiteral("application/pdf"),
                                                         QStringLiteral("Plan métré — ") + level});
        done(path, {});
      },
      tmpDir);
}
