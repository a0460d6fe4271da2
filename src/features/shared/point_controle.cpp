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

Json PointControle::toJson() const {
  Json j = Json::object();
  j["code"] = json::str(code);
  j["domaine"] = json::str(domaine);
  j["statut"] = control_json::optToJson(statut);
  j["pieces"] = control_json::textsToJson(pieces);
  j["photos"] = control_json::textsToJson(photos);
  j["observations"] = json::str(observations);
  if (!grille.isEmpty()) j["grille"] = json::str(grille);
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

// A row's "points_controle" parsed once: each element as stored, and as read (none where
// it does not read as a point); readable when the whole text reads as a list of points.
struct ReadColumn {
  QList<Json> stored;
  QList<std::optional<PointControle>> read;
  bool readable = false;
};

ReadColumn readColumn(const QVariantMap& row) {
  ++columnsRead;
  ReadColumn column;
  Json parsed = json::tryParse(row.value("points_controle").toString());
  if (!parsed.is_array()) return column;
  column.readable = true;
  for (Json& element : parsed) {
    try {
      column.read << PointControle::fromJson(element);
    } catch (const std::exception&) {
      column.read << std::nullopt;
      column.readable = false;
    }
    column.stored << std::move(element);
  }
  return column;
}

// The list listOfRow gives from the column read.
QList<PointControle> listOf(const ReadColumn& column, const QVariantMap& row, PointControle::CodeLu lu) {
  if (!column.readable) return {};
  const QString grille = row.value("grille").toString();
  QList<PointControle> list;
  for (const std::optional<PointControle>& read : column.read) {
    list << *read;
    list.last().code = lu(read->code, read->grille.isEmpty() ? grille : read->grille);
  }
  return list;
}

std::optional<QString> writeUnder(SurveyTable& table, const QString& dossierDir, const QVariantMap& row,
                                  const ReadColumn& column, const QList<PointControle>& points,
                                  const QString& grille, PointControle::CodeLu lu) {
  const QString rowGrille = row.value("grille").toString();
  const QString mark = QString::fromUtf8(PointControle::kMarqueListePrecedente);
  QList<bool> used(column.stored.size(), false);
  Json out = Json::array();
  for (PointControle p : points) {
    if (p.grille.isEmpty() && p.code.endsWith(mark) && lu(p.code.chopped(mark.size()), rowGrille) == p.code)
      p.code.chop(mark.size());
    else if (p.grille.isEmpty() && lu(p.code, rowGrille) != p.code)
      p.grille = grille;
    // An element read and left as it was is written back as it was stored.
    qsizetype kept = -1;
    for (qsizetype i = 0; i < column.stored.size() && kept < 0; ++i)
      if (!used[i] && column.read[i] == p) kept = i;
    if (kept >= 0) {
      used[kept] = true;
      out.push_back(column.stored[kept]);
    } else {
      out.push_back(p.toJson());
    }
  }
  // The stored text was read above: whether it reads is known.
  return JsonColumnRecovery::replace(table, dossierDir, row.value("id").toString(), "points_controle",
                                     row.value("points_controle"), json::dump(out),
                                     [readable = column.readable](const QString&) { return readable; });
}

}  // namespace

int PointControle::storedListsRead() { return columnsRead; }

QList<PointControle> PointControle::listOfRow(const QVariantMap& row, CodeLu lu) {
  return listOf(readColumn(row), row, lu);
}

QList<Json> PointControle::jsonCodesLus(const QList<Json>& stored, const QString& grille, CodeLu lu) {
  QList<Json> out = stored;
  for (Json& point : out) {
    if (!point.is_object()) continue;
    const QString own = json::text(point, "grille");
    point["code"] = json::str(lu(json::text(point, "code"), own.isEmpty() ? grille : own));
  }
  return out;
}

std::optional<QString> PointControle::saveListUnder(SurveyTable& table, const QString& dossierDir,
                                                    const QVariantMap& row, const QList<PointControle>& points,
                                                    const QString& grille, CodeLu lu) {
  return writeUnder(table, dossierDir, row, readColumn(row), points, grille, lu);
}

std::optional<QString> PointControle::editListUnder(SurveyTable& table, const QString& dossierDir,
                                                    const QVariantMap& row, const QString& grille, CodeLu lu,
                                                    const std::function<void(QList<PointControle>&)>& edit) {
  const ReadColumn column = readColumn(row);
  QList<PointControle> points = listOf(column, row, lu);
  edit(points);
  return writeUnder(table, dossierDir, row, column, points, grille, lu);
}
