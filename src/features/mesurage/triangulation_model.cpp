/*
 * Carries a room from hand-drawn sketch to saved surface in three steps: points, one typed length
 * per side and diagonal, then the outline rebuilt from those lengths. validateCroquis builds the
 * segment list, nextMeasure walks it with current_ and rebuilds at its end, and calculation adds
 * the result to the zones set aside. load runs the other way: it redraws a stored outline as a
 * sketch, passes it through validateCroquis and fills in the lengths. Measures refer to vertices
 * by index, so points_ must not change without a new validateCroquis.
 */
#include "features/mesurage/triangulation_model.h"

#include <algorithm>
#include <cmath>

#include "features/mesurage/mesurage_parts.h"
#include "shared/text_format.h"

using namespace triangulation;

namespace {

// The order of the array is the outline itself; load reads back x and y and ignores the labels.
Json pointsJson(const QList<QPointF>& points) {
  Json list = Json::array();
  for (int i = 0; i < points.size(); ++i) {
    Json p = Json::object();
    p["x"] = points[i].x();
    p["y"] = points[i].y();
    p["label"] = json::str(TriangulationModel::label(i));
    list.push_back(p);
  }
  return list;
}

// An absent or non-numeric member counts as 0, so a zone without a surface adds nothing to a
// total.
double numberIn(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

QString TriangulationModel::label(int vertex) { return QString(QChar(char16_t(65 + vertex))); }

void TriangulationModel::addPoint(QPointF canvasPoint) {
  if (closed_ || step_ != Step::Croquis) return;
  points_ << canvasPoint;
}

// On a closed sketch the first undo only reopens the outline; the next one removes a point.
void TriangulationModel::undoPoint() {
  if (closed_) {
    closed_ = false;
    return;
  }
  if (!points_.isEmpty()) points_.removeLast();
}

void TriangulationModel::closeSketch() {
  if (points_.size() >= 3) closed_ = true;
}

// The zones set aside and the room's fields stay, which zoneSupplementaire relies on. The stored
// total goes because it included the zone being cleared.
void TriangulationModel::clearCanvas() {
  points_.clear();
  closed_ = false;
  measures_.clear();
  current_ = 0;
  reconstructed_.reset();
  currentSurface_ = 0;
  loadedTotal_.reset();
  step_ = Step::Croquis;
}

// Lengths already typed are lost. Four points give the sides 0-1, 1-2, 2-3 and 3-0, then one
// diagonal: five measures.
void TriangulationModel::validateCroquis() {
  triangulation_ = triangulatePolygon(points_);
  measures_.clear();
  const int n = int(points_.size());
  for (int i = 0; i < n; ++i) measures_ << TriangulationMeasure{i, (i + 1) % n, false, {}, false};
  for (const Diagonal& d : triangulation_.diagPairs) measures_ << TriangulationMeasure{d[0], d[1], true, {}, false};
  current_ = 0;
  step_ = Step::Mesures;
}

QString TriangulationModel::measureHeader() const {
  if (measures_.isEmpty()) return {};
  const TriangulationMeasure& m = measures_[current_];
  return QStringLiteral("Mesure %1 / %2 — segment ").arg(current_ + 1).arg(measures_.size()) + label(m.a) +
         label(m.b) + (m.diagonal ? QStringLiteral(" (diagonale)") : QString());
}

std::optional<TriangulationModel::Alert> TriangulationModel::nextMeasure(const QString& text) {
  if (measures_.isEmpty()) return std::nullopt;
  const std::optional<double> value = text_format::parseDecimal(text);
  if (!value || *value <= 0)
    return Alert{QStringLiteral("Erreur"), QStringLiteral("Veuillez entrer une mesure valide (ex: 2.50)")};
  measures_[current_].value = text_format::decimal1(*value);
  measures_[current_].done = true;
  // current_ stays on the last measure from here on, so after a refused rebuild or correctMeasures
  // the user is still there.
  if (!onLastMeasure()) {
    ++current_;
    return std::nullopt;
  }
  Lengths lengths;
  // segKey puts the smaller vertex first: the closing side 3-0 is filed under "0-3".
  for (const TriangulationMeasure& m : measures_)
    if (m.done) lengths.insert(segKey(m.a, m.b), m.value.toDouble());
  const auto rebuilt = reconstructPolygon(lengths, points_, triangulation_.triangles);
  if (!rebuilt)
    return Alert{QStringLiteral("Erreur Géométrique"),
                 QStringLiteral("Les mesures saisies rendent le polygone impossible à fermer. Veuillez vérifier vos "
                                "saisies.")};
  reconstructed_ = rebuilt;
  // The signed area is negative for one of the two drawing directions.
  currentSurface_ = std::abs(polygonArea(*rebuilt));
  loadedTotal_.reset();
  step_ = Step::Resultat;
  return std::nullopt;
}

// The measure stepped back to keeps its text and its done mark until nextMeasure overwrites it.
std::optional<QString> TriangulationModel::cancelMeasure() {
  if (current_ <= 0) {
    step_ = Step::Croquis;
    return std::nullopt;
  }
  measures_[current_].value.clear();
  measures_[current_].done = false;
  --current_;
  return measures_[current_].value;
}

void TriangulationModel::zoneSupplementaire() {
  if (!reconstructed_) return;
  Json zone = Json::object();
  zone["points"] = pointsJson(*reconstructed_);
  zone["surface"] = currentSurface_;
  Json diagonals = Json::array();
  for (const Diagonal& d : triangulation_.diagPairs) diagonals.push_back(Json::array({d[0], d[1]}));
  zone["diagPairs"] = diagonals;
  zones_ << zone;
  // Last, because it resets the outline and surface just copied into the zone.
  clearCanvas();
}

void TriangulationModel::removeZone(int index) {
  if (index < 0 || index >= zones_.size()) return;
  zones_.removeAt(index);
  // The stored total still counts the removed zone. With 20 stored and a zone of 5 removed, the
  // sum gives the current zone's 15.
  loadedTotal_.reset();
}

TriangulationModel::Calculation TriangulationModel::calculation() const {
  Calculation c;
  c.r = text_format::parseDecimal(ajustement).value_or(0.0);
  // The stored total is used as it is: subtracting the zones in load and adding them again here
  // could change its last digits.
  if (step_ == Step::Resultat && loadedTotal_) {
    c.totalBrute = *loadedTotal_;
  } else {
    for (const Json& zone : zones_) c.totalBrute += numberIn(zone, "surface");
    if (step_ == Step::Resultat) c.totalBrute += currentSurface_;
  }
  // Never below 0: a negative net surface would reach the totals and the reports.
  c.nette = mode == QLatin1String("retrancher") ? std::max(0.0, c.totalBrute - c.r) : std::max(0.0, c.totalBrute + c.r);
  return c;
}

// The current zone's own surface has no column: surface_brute holds it together with the zones,
// and load finds it by subtraction. An unreadable height is written as null, not 0.
ColumnValues TriangulationModel::columns(const QString& hauteurText) const {
  const Calculation c = calculation();
  Json zones = Json::array();
  for (const Json& zone : zones_) zones.push_back(zone);
  const std::optional<double> hauteur = text_format::parseDecimal(hauteurText);
  ColumnValues values{
      {"description", description.trimmed()},
      {"methode", "triangulation"},
      {"points_triangulation", json::dump(reconstructed_ ? pointsJson(*reconstructed_) : Json::array())},
      {"hauteur_sous_plafond", hauteur ? QVariant(*hauteur) : QVariant()},
      {"surface_brute", c.totalBrute},
      {"mode_calcul", mode},
      {"retranchement", c.r},
      {"surface_nette", c.nette},
  };
  for (size_t i = 0; i < flags.size(); ++i) values << qMakePair(QString(mesurage_parts::kFlags[i]), QVariant(flags[i] ? 1 : 0));
  values << qMakePair(QStringLiteral("parties_json"), QVariant(json::dump(zones)));
  values << qMakePair(QStringLiteral("notes"), QVariant(notes.trimmed()));
  return values;
}

void TriangulationModel::load(const SqlRow& room) {
  auto text = [&](const char* column) {
    const QVariant v = room.value(column);
    return v.isNull() ? QString() : v.toString();
  };
  nom = text("nom");
  description = text("description");
  notes = text("notes");
  bool ok = false;
  const double r = room.value("retranchement").toDouble(&ok);
  // A negative adjustment comes back too, or a save without an edit would change the net surface.
  ajustement = ok && r != 0 ? text_format::decimal1(r) : QString();
  mode = room.value("mode_calcul").isNull() ? QStringLiteral("ajouter") : room.value("mode_calcul").toString();
  for (size_t i = 0; i < flags.size(); ++i) {
    bool isNumber = false;
    // Only a stored 1 sets the flag; null or text clears it, whatever the default was.
    flags[i] = room.value(mesurage_parts::kFlags[i]).toDouble(&isNumber) == 1 && isNumber;
  }

  // The zones set aside, and parts added to the room since, come back as they are stored
  // so that a save keeps them.
  zones_.clear();
  for (const Json& part : MesurageRepository::partiesOf(room))
    if (part.is_object()) zones_ << part;

  const Json stored = json::tryParse(text("points_triangulation"));
  // setSketchFromPlan reads the first point unchecked, so a short list must stop here. The fields
  // and zones are already loaded by then.
  if (stored.is_discarded() || !stored.is_array() || stored.size() < 3) return;
  QList<QPointF> plan;
  for (const Json& p : stored) {
    // Skipping one bad point would shift the later vertices, so the whole outline is dropped.
    if (!p.is_object()) return;
    plan << QPointF(numberIn(p, "x"), numberIn(p, "y"));
  }
  const double brute = room.value("surface_brute").toDouble();
  double set = 0;
  for (const Json& zone : zones_) set += numberIn(zone, "surface");
  // Before step_ is set, since validateCroquis inside it moves to the measures.
  setSketchFromPlan(plan);
  reconstructed_ = plan;
  // With 20 stored and zones of 5 and 3, the current zone gets 12.
  currentSurface_ = brute - set;
  loadedTotal_ = brute;
  step_ = Step::Resultat;
}

void TriangulationModel::setSketchFromPlan(const QList<QPointF>& plan) {
  // Drawn again at a comfortable size; the rebuilt frame keeps the sketch's handedness,
  // so the same drawing comes back.
  double minX = plan[0].x(), maxX = minX, minY = plan[0].y(), maxY = minY;
  for (const QPointF& p : plan) {
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
  }
  // The floor avoids a division by zero when all points coincide.
  const double extent = std::max({maxX - minX, maxY - minY, 1e-9});
  // The longer extent becomes 320 units: a plan of 4 by 2 m is scaled by 80 and drawn from 40 to
  // 360 across and 40 to 200 down.
  const double scale = 320.0 / extent;
  points_.clear();
  for (const QPointF& p : plan) points_ << QPointF(40 + (p.x() - minX) * scale, 40 + (p.y() - minY) * scale);
  closed_ = true;
  validateCroquis();
  // Each length as measured from the stored outline, to the micrometre.
  for (TriangulationMeasure& m : measures_) {
    const QPointF d = plan[m.a] - plan[m.b];
    m.value = text_format::decimal1(std::round(std::hypot(d.x(), d.y()) * 1e6) / 1e6);
    m.done = true;
  }
  // On the last measure, so confirming it after correctMeasures rebuilds the outline at once.
  current_ = int(measures_.size()) - 1;
}
