#include "features/croquis/croquis_editor_model.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

#include "data/db/drift_db.h"
#include "features/croquis/croquis_geometry.h"
#include "platform/error_text.h"

namespace {

// Shorter drags are taken for a slip of the pointer, in page pixels.
constexpr double kMinDragLength = 6;
// How near the first point a tap closes the continuous wall, in screen pixels.
constexpr double kChainCloseScreenPixels = 30;
constexpr double kSelectMargin = 15;
constexpr double kMoveGrabMargin = 20;
constexpr double kSymbolScaleMin = 0.3;
constexpr double kSymbolScaleMax = 6.0;

bool isDragTool(EditorMode m) {
  return m == EditorMode::wall || m == EditorMode::rectangle || m == EditorMode::door ||
         m == EditorMode::doubleDoor || m == EditorMode::window;
}

QPointF movedPoint(QPointF v, QPointF centre, double factor) { return centre + (v - centre) * factor; }

}  // namespace

QString croquisSaveError(std::exception_ptr error) {
  return QStringLiteral("Enregistrement impossible : ") + errorText(error);
}

CroquisEditorModel::CroquisEditorModel(DriftDb& db, QString croquisId, QString diag, QObject* parent)
    : QObject(parent), db_(db), repo_(db), croquisId_(std::move(croquisId)), diag_(std::move(diag)) {
  if (diag_.isEmpty()) diag_ = kCroquisBaseLayer;
}

void CroquisEditorModel::load() {
  try {
    row_ = repo_.byId(croquisId_);
    ReadAnnotations read = readAnnotations(repo_.annotations(croquisId_));
    elements_ = std::move(read.elements);
    unreadableIds_ = std::move(read.unreadableIds);
    unreadableCauses_ = std::move(read.causes);
  } catch (...) {
    Q_EMIT message(QStringLiteral("Erreur : ") + errorText(std::current_exception()));
  }
  Q_EMIT changed();
}

QString CroquisEditorModel::title() const {
  const QString titre = row_ ? row_->value("titre").toString() : QString();
  return titre.isEmpty() ? QStringLiteral("Croquis") : titre;
}

QString CroquisEditorModel::subtitle() const {
  return diag_ == QLatin1String(kCroquisBaseLayer) ? QStringLiteral("Plan de base") : QStringLiteral("Calque ") + diag_;
}

std::optional<double> CroquisEditorModel::ppm() const {
  if (!row_) return std::nullopt;
  const QVariant v = row_->value("pixels_per_meter");
  const bool number = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
  if (!number || !(v.toDouble() > 0)) return std::nullopt;
  return v.toDouble();
}

QString CroquisEditorModel::modele3dUri() const {
  if (!row_) return {};
  const QVariant v = row_->value("modele_3d_uri");
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

Annotation* CroquisEditorModel::find(const QString& id) {
  if (id.isEmpty()) return nullptr;
  for (Annotation& a : elements_)
    if (a.id == id) return &a;
  return nullptr;
}

const Annotation* CroquisEditorModel::selected() const {
  return const_cast<CroquisEditorModel*>(this)->find(selectedId_);
}

const Annotation* CroquisEditorModel::selectedSymbol() const {
  const Annotation* a = selected();
  return a && a->typeElement == "SYMBOL" ? a : nullptr;
}

void CroquisEditorModel::setTool(EditorMode tool) {
  tool_ = tool;
  selectedId_.clear();
  if (tool != EditorMode::wallCont) chain_.clear();
  Q_EMIT changed();
}

void CroquisEditorModel::clearSelection() {
  selectedId_.clear();
  Q_EMIT changed();
}

// ---- writing

void CroquisEditorModel::failed(std::exception_ptr error) {
  Q_EMIT message(croquisSaveError(error));
  Q_EMIT changed();
}

bool CroquisEditorModel::addElement(const QString& type, const Json& data, const QString& layer, const QString& refId,
                                    bool clearRedo, bool report) {
  QString id;
  try {
    id = repo_.addAnnotation(croquisId_, layer, data, type, refId);
  } catch (...) {
    if (!report) throw;
    failed(std::current_exception());
    return false;
  }
  elements_.append(Annotation{id, layer, type, data});
  added_.append(id);
  if (clearRedo) redo_.clear();
  Q_EMIT changed();
  return true;
}

bool CroquisEditorModel::add(const QString& type, const Json& data, const QString& diagOverride,
                             const QString& refId) {
  return addElement(type, data, diagOverride.isEmpty() ? diag_ : diagOverride, refId, true);
}

bool CroquisEditorModel::store(Annotation& a, const Json& before) {
  try {
    repo_.updateAnnotation(a.id, a.data);
  } catch (...) {
    a.data = before;
    failed(std::current_exception());
    return false;
  }
  Q_EMIT changed();
  return true;
}

QString CroquisEditorModel::hexPen() const { return hexFromColor(penColor); }

Json CroquisEditorModel::penData() const {
  Json d = Json::object();
  d["stroke"] = hexPen().toStdString();
  d["strokeWidth"] = penWidth;
  d["pattern"] = penPattern.toStdString();
  return d;
}

// ---- gestures

void CroquisEditorModel::tapUp(QPointF p) {
  switch (tool_) {
    case EditorMode::view:
      selectAt(p);
      break;
    case EditorMode::wallCont:
      tapWallChain(p);
      break;
    case EditorMode::marker:
      addMarker(p);
      break;
    case EditorMode::erase:
      erase(p);
      break;
    case EditorMode::symbol:
      addSymbol(p);
      break;
    case EditorMode::text:
      Q_EMIT textRequested(p);
      break;
    case EditorMode::hatch:
      hatch(p);
      break;
    default:  // the drag tools draw by dragging only
      break;
  }
}

void CroquisEditorModel::tapWallChain(QPointF p) {
  const QPointF s = snap(p);
  if (chain_.size() >= 2 && QLineF(s, chain_.first()).length() < kChainCloseScreenPixels / zoom) {
    QList<QPointF> closed = chain_;
    closed.append(chain_.first());
    Json data = penData();
    data["d"] = buildPathD(closed).toStdString();
    if (add("PATH", data)) chain_.clear();  // a failed write keeps the chain to try again
  } else {
    chain_.append(s);
  }
  Q_EMIT changed();
}

void CroquisEditorModel::finishChainOpen() {
  if (chain_.size() >= 2) {
    Json data = penData();
    data["d"] = buildPathD(chain_).toStdString();
    if (!add("PATH", data)) return;
  }
  chain_.clear();
  Q_EMIT changed();
}

void CroquisEditorModel::abandonChain() {
  chain_.clear();
  Q_EMIT changed();
}

void CroquisEditorModel::addMarker(QPointF p) {
  int count = 0;
  for (const Annotation& a : elements_)
    if (a.typeElement == "MARKER" && a.diagType == diag_) ++count;
  const char* fill = diag_ == "AMIANTE" ? "#EF4444" : diag_ == QLatin1String(kCroquisBaseLayer) ? "#111827" : "#1E4D8C";
  Json data = Json::object();
  data["cx"] = p.x();
  data["cy"] = p.y();
  data["r"] = 8;
  data["fill"] = fill;
  data["label"] = QStringLiteral("P%1").arg(count + 1).toStdString();
  add("MARKER", data);
}

void CroquisEditorModel::addSymbol(QPointF p) {
  Json data = Json::object();
  data["x"] = p.x();
  data["y"] = p.y();
  data["label"] = symbol.toStdString();
  data["color"] = symbol.contains(QLatin1String("Escalier")) ? "#000000" : "#F59E0B";
  data["scaleX"] = 1;
  data["scaleY"] = 1;
  data["rotation"] = 0;
  add("SYMBOL", data);
}

void CroquisEditorModel::addText(QPointF p, const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  Json data = Json::object();
  data["x"] = p.x();
  data["y"] = p.y();
  data["text"] = trimmed.toStdString();
  data["color"] = "#111827";
  addElement("TEXT", data, diag_, {}, true, false);
}

std::optional<Annotation> CroquisEditorModel::dragElement(QPointF a, QPointF b) const {
  Json data = Json::object();
  QString type;
  switch (tool_) {
    case EditorMode::wall:
      type = "PATH";
      data = penData();
      data["d"] = buildPathD({a, b}).toStdString();
      break;
    case EditorMode::rectangle: {
      type = "RECTANGLE";
      const QRectF r = QRectF(a, b).normalized();
      data["x"] = r.x();
      data["y"] = r.y();
      data["w"] = r.width();
      data["h"] = r.height();
      data.update(penData());
      data["fill"] = "none";
      data["hatchType"] = "NONE";
      data["hatchColor"] = "#000000";
      break;
    }
    case EditorMode::door:
    case EditorMode::doubleDoor:
    case EditorMode::window:
      type = tool_ == EditorMode::door ? "DOOR" : tool_ == EditorMode::doubleDoor ? "DOUBLE_DOOR" : "WINDOW";
      data["x1"] = a.x();
      data["y1"] = a.y();
      data["x2"] = b.x();
      data["y2"] = b.y();
      data["stroke"] = "#000000";
      data["strokeWidth"] = tool_ == EditorMode::window ? 8 : 5;
      break;
    default:
      return std::nullopt;
  }
  return Annotation{QString(), diag_, type, data};
}

std::optional<Annotation> CroquisEditorModel::previewAnnotation() const {
  if (!dragStart_ || !dragPoint_) return std::nullopt;
  std::optional<Annotation> a = dragElement(*dragStart_, *dragPoint_);
  if (!a) return std::nullopt;
  a->id = QStringLiteral("_preview");
  if (a->typeElement == "RECTANGLE")
    for (const char* key : {"fill", "hatchType", "hatchColor"}) a->data.erase(key);
  return a;
}

void CroquisEditorModel::panStart(QPointF p) {
  if (tool_ == EditorMode::view && !selectedId_.isEmpty()) {
    const Annotation* a = selected();
    if (!a) return;
    const auto bounds = annotationBounds(*a);
    if (bounds && croquis_geometry::rectContains(
                      bounds->adjusted(-kMoveGrabMargin, -kMoveGrabMargin, kMoveGrabMargin, kMoveGrabMargin), p)) {
      lastDragPoint_ = p;
      moveBefore_ = a->data;
    }
    return;
  }
  if (!isDragTool(tool_)) return;
  dragStart_ = dragPoint_ = snap(p);
  Q_EMIT changed();
}

void CroquisEditorModel::panUpdate(QPointF p) {
  if (lastDragPoint_) {
    Annotation* a = find(selectedId_);
    if (!a) return;
    translate(*a, p - *lastDragPoint_);
    lastDragPoint_ = p;
    Q_EMIT changed();
    return;
  }
  if (!dragStart_) return;
  dragPoint_ = snap(p);
  Q_EMIT changed();
}

void CroquisEditorModel::panEnd() {
  if (tool_ == EditorMode::view) {
    if (!lastDragPoint_) return;
    lastDragPoint_.reset();
    if (Annotation* a = find(selectedId_)) store(*a, moveBefore_);
    return;
  }
  const std::optional<QPointF> a = dragStart_, b = dragPoint_;
  dragStart_.reset();
  dragPoint_.reset();
  snapHint_.reset();
  if (!a || !b || QLineF(*a, *b).length() < kMinDragLength) {
    Q_EMIT changed();
    return;
  }
  if (const auto element = dragElement(*a, *b)) add(element->typeElement, element->data);
}

// ---- undo, selection, symbols

void CroquisEditorModel::undo() {
  if (!chain_.isEmpty()) {
    chain_.removeLast();
    Q_EMIT changed();
    return;
  }
  // Only what this editing session added to this layer: elements drawn before it
  // opened, or in other layers, are not the user's last gesture here.
  qsizetype index = elements_.size() - 1;
  while (index >= 0 && (elements_[index].diagType != diag_ || !added_.contains(elements_[index].id))) --index;
  if (index < 0) return;
  const Annotation last = elements_.takeAt(index);
  added_.removeAll(last.id);
  redo_.append(last);
  try {
    repo_.removeAnnotation(last.id);
  } catch (...) {
    redo_.removeLast();
    elements_.insert(index, last);
    added_.append(last.id);
    failed(std::current_exception());
    return;
  }
  Q_EMIT changed();
}

void CroquisEditorModel::redo() {
  if (redo_.isEmpty()) return;
  const Annotation a = redo_.takeLast();
  if (!addElement(a.typeElement, a.data, a.diagType, {}, false)) redo_.append(a);
}

void CroquisEditorModel::selectAt(QPointF p) {
  for (auto it = elements_.crbegin(); it != elements_.crend(); ++it) {
    if (!croquis_geometry::inLayer(*it, diag_)) continue;
    const auto bounds = annotationBounds(*it);
    if (!bounds ||
        !croquis_geometry::rectContains(bounds->adjusted(-kSelectMargin, -kSelectMargin, kSelectMargin, kSelectMargin),
                                        p))
      continue;
    if (selectedId_ == it->id)
      selectedId_.clear();
    else
      selectedId_ = it->id;
    Q_EMIT changed();
    return;
  }
  selectedId_.clear();
  Q_EMIT changed();
}

void CroquisEditorModel::transformSymbol(double rotate, double scale) {
  if (!selectedSymbol()) return;
  Annotation& a = *find(selectedId_);
  const Json before = a.data;
  double rotation = std::fmod(a.d("rotation") + rotate, 360.0);
  if (rotation < 0) rotation += 360;
  a.data["rotation"] = rotation;
  a.data["scaleX"] = std::clamp(a.d("scaleX", 1) * scale, kSymbolScaleMin, kSymbolScaleMax);
  a.data["scaleY"] = std::clamp(a.d("scaleY", 1) * scale, kSymbolScaleMin, kSymbolScaleMax);
  store(a, before);
}

void CroquisEditorModel::translate(Annotation& a, QPointF offset) {
  const QString& t = a.typeElement;
  auto shift = [&](const char* kx, const char* ky) {
    a.data[kx] = a.d(kx) + offset.x();
    a.data[ky] = a.d(ky) + offset.y();
  };
  if (t == "PATH") {
    QList<QPointF> pts = parsePathD(a.s("d"));
    for (QPointF& pt : pts) pt += offset;
    a.data["d"] = buildPathD(pts).toStdString();
  } else if (t == "RECTANGLE" || t == "TEXT" || t == "SYMBOL") {
    shift("x", "y");
  } else if (t == "DOOR" || t == "DOUBLE_DOOR" || t == "WINDOW") {
    shift("x1", "y1");
    shift("x2", "y2");
  } else if (t == "MARKER") {
    shift("cx", "cy");
  }
}

// ---- geometry tools

QPointF CroquisEditorModel::snap(QPointF p) {
  return croquis_geometry::snap(p, elements_, diag_, zoom, gridSnap, &snapHint_);
}

bool CroquisEditorModel::hatchRectangle(QPointF p) {
  for (int i = int(elements_.size()) - 1; i >= 0; --i) {
    Annotation& a = elements_[i];
    if (a.typeElement != "RECTANGLE" ||
        !croquis_geometry::rectContains(QRectF(a.d("x"), a.d("y"), a.d("w"), a.d("h")), p))
      continue;
    if (a.diagType == diag_) {
      const Json before = a.data;
      a.data["hatchType"] = hatchType.toStdString();
      a.data["hatchColor"] = hexFromColor(hatchColor).toStdString();
      store(a, before);
      return true;
    }
    if (a.diagType == QLatin1String(kCroquisBaseLayer)) {
      // The base room stays as drawn: the hatching lives in this layer only.
      Json data = Json::object();
      for (const char* key : {"x", "y", "w", "h"}) data[key] = a.d(key);
      data["strokeColor"] = "transparent";
      data["stroke"] = "transparent";
      data["strokeWidth"] = 0;
      data["hatchType"] = hatchType.toStdString();
      data["hatchColor"] = hexFromColor(hatchColor).toStdString();
      data["fill"] = "none";
      add("RECTANGLE", data, {}, a.id);
      return true;
    }
  }
  return false;
}

bool CroquisEditorModel::hatchOutline(QPointF p) {
  // Only outlines the user sees in this layer; a base outline gets a hatched copy here,
  // so the other diagnostics' plans keep it as it was.
  for (int i = int(elements_.size()) - 1; i >= 0; --i) {
    Annotation& a = elements_[i];
    if (a.typeElement != "PATH" || !croquis_geometry::inLayer(a, diag_)) continue;
    const QList<QPointF> pts = parsePathD(a.s("d"));
    if (!croquis_geometry::isClosedOutline(pts) || !croquis_geometry::pointInPolygon(p, pts)) continue;
    if (a.diagType == diag_) {
      const Json before = a.data;
      a.data["hatchType"] = hatchType.toStdString();
      a.data["hatchColor"] = hexFromColor(hatchColor).toStdString();
      store(a, before);
      return true;
    }
    Json data = Json::object();
    data["d"] = a.s("d").toStdString();
    data["stroke"] = "transparent";
    data["strokeWidth"] = 0;
    data["hatchType"] = hatchType.toStdString();
    data["hatchColor"] = hexFromColor(hatchColor).toStdString();
    add("PATH", data, {}, a.id);
    return true;
  }
  return false;
}

void CroquisEditorModel::hatch(QPointF p) {
  if (hatchRectangle(p) || hatchOutline(p)) return;
  const auto polygon = croquis_geometry::traceRoomPolygon(p, croquis_geometry::wallSegments(elements_));
  if (!polygon || croquis_geometry::polyArea(*polygon) <= croquis_geometry::kMinTracedArea) {
    Q_EMIT message(
        QStringLiteral("La zone n'est pas fermée — dessinez une pièce ou fermez le mur continu avant de hachurer."));
    return;
  }
  QList<QPointF> closed = *polygon;
  closed.append(polygon->first());
  Json data = Json::object();
  data["d"] = buildPathD(closed).toStdString();
  data["stroke"] = "transparent";
  data["strokeWidth"] = 0;
  data["hatchType"] = hatchType.toStdString();
  data["hatchColor"] = hexFromColor(hatchColor).toStdString();
  data["autoHatch"] = true;
  add("PATH", data);
}

void CroquisEditorModel::erase(QPointF p) {
  for (int i = int(elements_.size()) - 1; i >= 0; --i) {
    const Annotation& a = elements_[i];
    if (!croquis_geometry::inLayer(a, diag_) || !croquis_geometry::eraserHits(a, p)) continue;
    if (a.diagType == QLatin1String(kCroquisBaseLayer) && diag_ != QLatin1String(kCroquisBaseLayer)) {
      Q_EMIT message(QStringLiteral(
          "Action impossible — les éléments du plan de base ne peuvent pas être effacés depuis ce calque."));
      return;
    }
    const Annotation removed = elements_.takeAt(i);
    try {
      repo_.removeAnnotation(removed.id);
    } catch (...) {
      elements_.insert(i, removed);
      failed(std::current_exception());
      return;
    }
    if (selectedId_ == removed.id) selectedId_.clear();
    Q_EMIT changed();
    return;
  }
}

namespace {

// The elements resized by f about their centre; only those that change are returned.
QList<Annotation> rescaled(const QList<Annotation>& elements, double f) {
  QPointF sum;
  int count = 0;
  for (const Annotation& a : elements) {
    QList<QPointF> refs;
    const QString& t = a.typeElement;
    if (t == "PATH") refs = parsePathD(a.s("d"));
    else if (t == "RECTANGLE") refs = {{a.d("x"), a.d("y")}, {a.d("x") + a.d("w"), a.d("y") + a.d("h")}};
    else if (t == "DOOR" || t == "DOUBLE_DOOR" || t == "WINDOW") refs = croquis_geometry::snapPoints(a);
    else if (t == "MARKER") refs = {{a.d("cx"), a.d("cy")}};
    else if (t == "TEXT" || t == "SYMBOL") refs = {{a.d("x"), a.d("y")}};
    for (const QPointF& r : refs) sum += r;
    count += int(refs.size());
  }
  if (count == 0) return {};
  const QPointF c = sum / count;

  auto scaleIfNumber = [f](Json& data, const char* key) {
    auto it = data.find(key);
    if (it != data.end() && it->is_number()) *it = it->get<double>() * f;
  };
  auto mapPair = [&](Annotation& a, const char* kx, const char* ky) {
    const QPointF v = movedPoint({a.d(kx), a.d(ky)}, c, f);
    a.data[kx] = v.x();
    a.data[ky] = v.y();
  };
  QList<Annotation> out;
  for (Annotation a : elements) {
    const QString& t = a.typeElement;
    if (t == "PATH") {
      QList<QPointF> pts = parsePathD(a.s("d"));
      if (pts.isEmpty()) continue;
      for (QPointF& pt : pts) pt = movedPoint(pt, c, f);
      a.data["d"] = buildPathD(pts).toStdString();
      scaleIfNumber(a.data, "strokeWidth");
    } else if (t == "RECTANGLE") {
      mapPair(a, "x", "y");
      a.data["w"] = a.d("w") * f;
      a.data["h"] = a.d("h") * f;
      scaleIfNumber(a.data, "strokeWidth");
    } else if (t == "DOOR" || t == "DOUBLE_DOOR" || t == "WINDOW") {
      mapPair(a, "x1", "y1");
      mapPair(a, "x2", "y2");
      scaleIfNumber(a.data, "strokeWidth");
    } else if (t == "MARKER") {
      mapPair(a, "cx", "cy");
      scaleIfNumber(a.data, "r");
    } else if (t == "TEXT") {
      mapPair(a, "x", "y");
      scaleIfNumber(a.data, "fontSize");
    } else if (t == "SYMBOL") {
      mapPair(a, "x", "y");
      a.data["scaleX"] = a.d("scaleX", 1) * f;
      a.data["scaleY"] = a.d("scaleY", 1) * f;
    } else {
      continue;
    }
    out << std::move(a);
  }
  return out;
}

}  // namespace

bool CroquisEditorModel::canRescale(double f) const {
  if (!std::isfinite(f) || f <= 0) return false;
  for (const Annotation& a : rescaled(elements_, f))
    if (!a.boundsError().isEmpty()) return false;
  return true;
}

void CroquisEditorModel::rescaleAnnotations(double f) {
  if (!std::isfinite(f) || f <= 0 || f == 1) return;
  const QList<Annotation> resized = rescaled(elements_, f);
  if (resized.isEmpty()) return;
  // All or nothing: a failure part-way leaves every element as stored.
  try {
    SqliteTransaction tx(db_.db());
    for (const Annotation& a : resized) repo_.updateAnnotation(a.id, a.data);
    tx.commit();
  } catch (...) {
    failed(std::current_exception());
    return;
  }
  for (const Annotation& a : resized)
    if (Annotation* stored = find(a.id)) stored->data = a.data;
  Q_EMIT changed();
}

void CroquisEditorModel::removeUnreadable() {
  if (unreadableIds_.isEmpty()) return;
  try {
    SqliteTransaction tx(db_.db());
    for (const QString& id : unreadableIds_) repo_.removeAnnotation(id);
    tx.commit();
  } catch (...) {
    failed(std::current_exception());
    return;
  }
  load();
}

CroquisPainter CroquisEditorModel::painter() const {
  CroquisPainter p;
  p.annotations = elements_;
  p.diag = diag_;
  p.preview = previewAnnotation();
  p.chain = chain_;
  p.grid = grid;
  p.dims = dims;
  p.thick = thick;
  p.ppm = ppm();
  p.snapHint = snapHint_;
  p.selectedId = selectedId_;
  return p;
}
