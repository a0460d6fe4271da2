#include "features/gaz/gaz_repository.h"

#include "data/dossier/dossier_db.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/shared/json_column_recovery.h"
#include "features/shared/survey_first_values.h"
#include "shared/clock.h"
#include "shared/json_list.h"
#include "shared/random.h"

Json ControleAppareilGaz::toJson() const {
  Json j = Json::object();
  j["code"] = json::str(code);
  j["statut"] = control_json::optToJson(statut);
  j["observations"] = json::str(observations);
  j["pieces"] = control_json::textsToJson(pieces);
  j["photos"] = control_json::textsToJson(photos);
  return j;
}

ControleAppareilGaz ControleAppareilGaz::fromJson(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("contrôle d'appareil illisible");
  ControleAppareilGaz c;
  c.code = control_json::text(j, "code");
  c.statut = control_json::optText(j, "statut");
  c.observations = control_json::text(j, "observations");
  c.pieces = control_json::texts(j, "pieces");
  c.photos = control_json::texts(j, "photos");
  return c;
}

GazRepository::GazRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)),
      diagTable_(dossier_->db(), kDiagTable),
      appareilsTable_(dossier_->db(), kAppareilsTable),
      points_(gazCodeLu, gazCodeStocke) {}

// A new survey is answered under today's list.
QVariantMap GazRepository::diag() { return diagTable_.singleRow(surveyFirstValues(kDiagTable)); }

void GazRepository::updateDiag(const ColumnValues& values) { diagTable_.update(diag().value("id").toString(), values); }

QList<PointControleGaz> GazRepository::points() { return pointsOf(diag()); }

QList<PointControleGaz> GazRepository::pointsOf(const QVariantMap& row) { return points_.listOf(row); }

PointControleGaz& GazRepository::pointFor(QList<PointControleGaz>& points, const QString& code, const QString& domaine) {
  return PointControle::pointFor(points, code, domaine);
}

// The list goes back as stored: the previous list's codes unmarked, today's answers to them tagged.
std::optional<QString> GazRepository::savePoints(const QList<PointControleGaz>& points) {
  return points_.save(diagTable_, dossier_->dir(), diag(), points, QString::fromUtf8(kGrilleGaz));
}

std::optional<QString> GazRepository::editPoint(const QString& code, const QString& domaine,
                                                const std::function<void(PointControleGaz&)>& edit) {
  return points_.edit(diagTable_, dossier_->dir(), diag(), QString::fromUtf8(kGrilleGaz),
                      [&](QList<PointControle>& points) { edit(pointFor(points, code, domaine)); });
}

QList<QVariantMap> GazRepository::appareils() {
  QList<QVariantMap> out;
  for (const SqlRow& row :
       dossier_->db().select("SELECT * FROM gaz_appareils WHERE deleted_at IS NULL ORDER BY updated_at"))
    out << row.toMap();
  return out;
}

QList<std::pair<qint64, QVariantMap>> GazRepository::appareilRows(const QList<qint64>* among) {
  QString sql = QStringLiteral("SELECT rowid, * FROM gaz_appareils WHERE deleted_at IS NULL");
  QVariantList ids;
  if (among) {
    if (among->isEmpty()) return {};
    for (qint64 id : *among) ids << id;
    sql += " AND rowid IN (" + QStringList(ids.size(), QStringLiteral("?")).join(',') + ")";
  }
  QList<std::pair<qint64, QVariantMap>> out;
  for (SqlRow row : dossier_->db().select(sql + " ORDER BY updated_at", ids)) {
    const qint64 rowid = row.values.front().toLongLong();
    row.names.erase(row.names.begin());
    row.values.erase(row.values.begin());
    out.append({rowid, row.toMap()});
  }
  return out;
}

std::optional<QVariantMap> GazRepository::appareil(const QString& id) {
  if (auto row = dossier_->db().selectOne("SELECT * FROM gaz_appareils WHERE id = ?", {id})) return row->toMap();
  return std::nullopt;
}

QString GazRepository::addAppareil(const QString& type) {
  const QString id = newUuid();
  dossier_->db().execute("INSERT INTO gaz_appareils (id, updated_at, type_appareil) VALUES (?, ?, ?)",
                         {id, timestamps::isoUtcNow(), type});
  return id;
}

void GazRepository::updateAppareil(const QString& id, const ColumnValues& values) {
  appareilsTable_.update(id, values);
}

void GazRepository::deleteAppareil(const QString& id) {
  dossier_->db().execute("UPDATE gaz_appareils SET deleted_at = ? WHERE id = ?", {timestamps::isoUtcNow(), id});
}

namespace {
QString controlesText(const std::optional<QVariantMap>& row) {
  if (!row) return QStringLiteral("[]");
  const QVariant v = row->value("controles_json");
  return v.isNull() ? QStringLiteral("[]") : v.toString();
}

QString typeOf(const std::optional<QVariantMap>& row) { return row ? row->value("type_appareil").toString() : QString(); }

// The checks of a row, each code read for the appliance's type.
QList<ControleAppareilGaz> controlesLus(const std::optional<QVariantMap>& row) {
  QList<ControleAppareilGaz> out = parseJsonList<ControleAppareilGaz>(controlesText(row));
  for (ControleAppareilGaz& c : out) c.code = gazCodeAppareilLu(c.code, typeOf(row));
  return out;
}
}  // namespace

QList<ControleAppareilGaz> GazRepository::controlesAppareil(const QString& id) { return controlesLus(appareil(id)); }

QList<ControleAppareilGaz> GazRepository::controlesOf(const QVariantMap& row) { return controlesLus(row); }

std::optional<QString> GazRepository::saveControlesAppareil(const QString& id,
                                                            const QList<ControleAppareilGaz>& controles) {
  return saveControlesOver(id, appareil(id), controles);
}

std::optional<QString> GazRepository::editControlesAppareil(const QString& id,
                                                            const std::function<void(QList<ControleAppareilGaz>&)>& edit) {
  const auto row = appareil(id);
  QList<ControleAppareilGaz> controles = controlesLus(row);
  edit(controles);
  return saveControlesOver(id, row, controles);
}

namespace {

// The checks as they are to be stored: a check left as read (its code read for the
// appliance's type) keeps its stored JSON (its keys, their order, what an earlier version
// wrote); empty when nothing changed.
std::optional<QString> textToStore(const QVariant& stored, const QList<ControleAppareilGaz>& controles,
                                   const QString& type) {
  const Json old = stored.isNull() ? Json() : json::tryParse(stored.toString());
  if (!old.is_array()) return encodeJsonList(controles);
  Json out = Json::array();
  bool changed = qsizetype(old.size()) != controles.size();
  for (qsizetype i = 0; i < controles.size(); ++i) {
    const Json mine = controles[i].toJson();
    if (i < qsizetype(old.size()) && old[size_t(i)].is_object()) {
      try {
        ControleAppareilGaz lu = ControleAppareilGaz::fromJson(old[size_t(i)]);
        lu.code = gazCodeAppareilLu(lu.code, type);
        if (lu.toJson() == mine) {
          out.push_back(old[size_t(i)]);
          continue;
        }
      } catch (const std::exception&) {
        // A stored check of the wrong shape is written anew.
      }
    }
    changed = true;
    out.push_back(mine);
  }
  if (!changed) return std::nullopt;
  return json::dump(out);
}

}  // namespace

std::optional<QString> GazRepository::saveControlesOver(const QString& id, const std::optional<QVariantMap>& row,
                                                        const QList<ControleAppareilGaz>& controles) {
  const QVariant stored = row ? row->value("controles_json") : QVariant();
  const std::optional<QString> text = textToStore(stored, controles, typeOf(row));
  if (!text) return std::nullopt;
  return JsonColumnRecovery::replace(appareilsTable_, dossier_->dir(), id, "controles_json", stored, *text,
                                     [](const QString& t) { return tryParseJsonList<ControleAppareilGaz>(t).has_value(); });
}

bool GazRepository::isAnomalieGaz(const std::optional<QString>& statut, const std::optional<QString>& sensAnomalie) {
  return statut && sensAnomalie && *statut == *sensAnomalie;
}

QString GazRepository::graviteLabel(const std::optional<QString>& gravite) {
  // A 32c defect has a procedure of its own (common parts), not the DGI one.
  return gravite.value_or(QString());
}

QColor GazRepository::graviteColor(const std::optional<QString>& gravite) {
  const QString g = gravite.value_or(QString());
  if (g == QLatin1String("A1")) return QColor("#D97706");
  if (g == QLatin1String("A2")) return QColor("#B45309");
  if (g == QLatin1String("DGI") || g == QLatin1String("32c")) return QColor("#7F1D1D");
  return QColor("#64748B");
}

QList<QColor> GazRepository::graviteColors() {
  QList<QColor> colours;
  for (const char* gravite : {"A1", "A2", "DGI", ""}) colours << graviteColor(QString::fromLatin1(gravite));
  return colours;
}
