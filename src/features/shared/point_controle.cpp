#include "features/shared/point_controle.h"

#include <stdexcept>

#include "data/dossier/survey_table.h"
#include "features/shared/json_column_recovery.h"
#include "shared/json_list.h"

namespace control_json {

QString text(const Json& obj, const char* key, const QString& fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw std::runtime_error(std::string("« ") + key + " » n'est pas un texte");
  return json::qstr(it->get<std::string>());
}

std::optional<QString> optText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return text(obj, key);
}

QString anyText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  return json::textForm(*it);
}

QStringList texts(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_array()) throw std::runtime_error(std::string("« ") + key + " » n'est pas une liste");
  QStringList out;
  for (const Json& element : *it) out << json::textForm(element);
  return out;
}

Json textsToJson(const QStringList& list) {
  Json arr = Json::array();
  for (const QString& s : list) arr.push_back(json::str(s));
  return arr;
}

Json optToJson(const std::optional<QString>& value) { return value ? Json(json::str(*value)) : Json(nullptr); }

}  // namespace control_json

bool pointConfirme(const Json& point) {
  const auto it = point.find("confirme");
  return it != point.end() && it->is_boolean() && it->get<bool>();
}

Json PointControle::toJson() const {
  Json j = Json::object();
  j["code"] = json::str(code);
  j["domaine"] = json::str(domaine);
  j["statut"] = control_json::optToJson(statut);
  j["pieces"] = control_json::textsToJson(pieces);
  j["photos"] = control_json::textsToJson(photos);
  j["observations"] = json::str(observations);
  if (!grille.isEmpty()) j["grille"] = json::str(grille);
  if (confirme) j["confirme"] = true;
  return j;
}

PointControle PointControle::fromJson(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("point de contrôle illisible");
  PointControle p;
  p.code = control_json::text(j, "code");
  p.domaine = control_json::text(j, "domaine");
  p.statut = control_json::optText(j, "statut");
  p.pieces = control_json::texts(j, "pieces");
  p.photos = control_json::texts(j, "photos");
  p.observations = control_json::text(j, "observations");
  p.grille = control_json::text(j, "grille");
  p.confirme = pointConfirme(j);
  return p;
}

std::optional<QList<PointControle>> PointControle::tryParseList(const QString& text) {
  return tryParseJsonList<PointControle>(text);
}

QString PointControle::encodeList(const QList<PointControle>& points) { return encodeJsonList(points); }

QList<PointControle> PointControle::listOfColumn(const QVariant& stored) {
  return tryParseList(stored.isNull() ? QStringLiteral("null") : stored.toString()).value_or(QList<PointControle>{});
}

PointControle& PointControle::pointFor(QList<PointControle>& points, const QString& code, const QString& domaine) {
  for (PointControle& p : points)
    if (p.code == code) return p;
  points.append(PointControle{code, domaine, std::nullopt, {}, {}, {}});
  return points.last();
}

bool PointControle::reprendre(QList<PointControle>& points, const QString& ancien, const QString& actuel,
                              const QString& domaine, const std::optional<QString>& statut) {
  qsizetype at = -1;
  for (qsizetype i = 0; i < points.size() && at < 0; ++i)
    if (points[i].code == ancien) at = i;
  if (at < 0) return false;
  const PointControle earlier = points.takeAt(at);
  PointControle& target = pointFor(points, actuel, domaine);
  target.statut = statut;
  target.pieces = earlier.pieces;
  target.photos = earlier.photos;
  target.observations = earlier.observations;
  target.confirme = earlier.confirme;
  return true;
}

std::optional<QString> PointControle::statutReporte(const std::optional<QString>& statut, bool anomalie,
                                                    const QString& sensAnomalieActuel) {
  if (!statut || *statut == QLatin1String("SO") || *statut == QLatin1String("NV")) return statut;
  if (anomalie) return sensAnomalieActuel;
  return sensAnomalieActuel == QLatin1String("O") ? QStringLiteral("N") : QStringLiteral("O");
}

std::optional<QString> PointControle::saveList(SurveyTable& table, const QString& dossierDir, const QVariantMap& row,
                                               const QList<PointControle>& points) {
  return JsonColumnRecovery::replace(table, dossierDir, row.value("id").toString(), "points_controle",
                                     row.value("points_controle"), encodeList(points),
                                     [](const QString& text) { return tryParseList(text).has_value(); });
}

namespace {

int columnsRead = 0;

}  // namespace

// A row's "points_controle" parsed once, and the list listOf gives from it; readable when
// the whole text reads as a list of points.
struct StoredPointList::Held {
  // One element of a row's stored list: as parsed, its compact text (made once it is
  // written back), and as read (none where it does not read as a point).
  struct Element {
    Json json;
    std::string text;
    std::optional<PointControle> read;

    const std::string& textOnce() {
      if (text.empty()) {
        text = json::dumpStd(json);
        json = Json();
      }
      return text;
    }
  };

  QVariant text;
  QString grille;
  std::vector<Element> elements;
  bool readable = false;
  QList<PointControle> list;

  void makeList(PointControle::CodeLu lu) {
    list.clear();
    if (!readable) return;
    for (const Element& element : elements) {
      list << *element.read;
      PointControle& p = list.last();
      p.code = lu(element.read->code, element.read->grille.isEmpty() ? grille : element.read->grille);
      p.domaine = PointControle::domaineLu(element.read->code, p.code, p.domaine);
    }
  }
};

StoredPointList::StoredPointList(PointControle::CodeLu lu, PointControle::CodeLu stocke)
    : lu_(lu), stocke_(stocke) {}

StoredPointList::~StoredPointList() = default;

StoredPointList::Held& StoredPointList::hold(const QVariantMap& row) {
  const QVariant text = row.value("points_controle");
  const QString grille = row.value("grille").toString();
  if (held_ && held_->text.isNull() == text.isNull() && held_->text.toString() == text.toString() &&
      held_->grille == grille)
    return *held_;
  ++columnsRead;
  auto held = std::make_unique<Held>();
  held->text = text;
  held->grille = grille;
  Json parsed = json::tryParse(text.toString());
  if (parsed.is_array()) {
    held->readable = true;
    held->elements.reserve(parsed.size());
    for (Json& element : parsed) {
      Held::Element stored;
      try {
        stored.read = PointControle::fromJson(element);
      } catch (const std::exception&) {
        held->readable = false;
      }
      stored.json = std::move(element);
      held->elements.push_back(std::move(stored));
    }
  }
  held->makeList(lu_);
  held_ = std::move(held);
  return *held_;
}

int PointControle::storedListsRead() { return columnsRead; }

QList<PointControle> StoredPointList::listOf(const QVariantMap& row) { return hold(row).list; }

std::optional<QString> StoredPointList::save(SurveyTable& table, const QString& dossierDir, const QVariantMap& row,
                                             const QList<PointControle>& points, const QString& grille) {
  Held& column = hold(row);
  const QString rowGrille = row.value("grille").toString();
  std::vector<bool> used(column.elements.size(), false);
  auto written = std::make_unique<Held>();
  written->grille = rowGrille;
  written->readable = true;
  written->elements.reserve(points.size());
  std::string text = "[";
  for (PointControle p : points) {
    if (const QString stored = p.grille.isEmpty() ? stocke_(p.code, rowGrille) : p.code; stored != p.code) {
      p.domaine = PointControle::domaineLu(p.code, stored, p.domaine);
      p.code = stored;
    } else if (p.grille.isEmpty() && lu_(p.code, rowGrille) != p.code) {
      p.grille = grille;
    }
    // An element read and left as it was is written back as it was stored.
    qsizetype kept = -1;
    for (size_t i = 0; i < column.elements.size() && kept < 0; ++i)
      if (!used[i] && column.elements[i].read == p) kept = qsizetype(i);
    Held::Element element;
    if (kept >= 0) {
      used[kept] = true;
      element.text = column.elements[kept].textOnce();
      element.read = column.elements[kept].read;
    } else {
      element.text = json::dumpStd(p.toJson());
      // As the text reads back, exactly.
      element.read = PointControle::fromJson(json::tryParse(element.text.data(), qsizetype(element.text.size())));
    }
    if (text.size() > 1) text += ',';
    text += element.text;
    written->elements.push_back(std::move(element));
  }
  text += ']';
  const QString newText = QString::fromStdString(text);
  // The stored text was read above: whether it reads is known.
  const auto kept = JsonColumnRecovery::replace(table, dossierDir, row.value("id").toString(), "points_controle",
                                                row.value("points_controle"), newText,
                                                [readable = column.readable](const QString&) { return readable; });
  // What the row holds now is known without reading it again.
  written->text = newText;
  written->makeList(lu_);
  held_ = std::move(written);
  return kept;
}

std::optional<QString> StoredPointList::edit(SurveyTable& table, const QString& dossierDir, const QVariantMap& row,
                                             const QString& grille,
                                             const std::function<void(QList<PointControle>&)>& edit) {
  QList<PointControle> points = listOf(row);
  edit(points);
  return save(table, dossierDir, row, points, grille);
}

QString PointControle::libelleNeutre(const QString& titre) {
  return QStringLiteral("Anomalie relevée sur le point de contrôle : ") + titre;
}

QList<Json> PointControle::jsonCodesLus(const QList<Json>& stored, const QString& grille, CodeLu lu) {
  QList<Json> out = stored;
  for (Json& point : out) {
    if (!point.is_object()) continue;
    const QString own = json::text(point, "grille");
    const QString code = json::text(point, "code");
    const QString read = lu(code, own.isEmpty() ? grille : own);
    if (read == code) continue;
    point["code"] = json::str(read);
    if (const QString domaine = json::text(point, "domaine"); !domaine.isEmpty())
      point["domaine"] = json::str(domaineLu(code, read, domaine));
  }
  return out;
}

QString PointControle::domaineLu(const QString& stored, const QString& lu, const QString& domaine) {
  if (stored == lu || domaine.isEmpty() || lu.endsWith(QString::fromUtf8(kMarqueListePrecedente)) ||
      !stored.startsWith(domaine + '.'))
    return domaine;
  return lu.section('.', 0, 0);
}
