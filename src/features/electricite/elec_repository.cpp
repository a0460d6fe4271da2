#include "features/electricite/elec_repository.h"

#include "data/dossier/dossier_db.h"
#include "features/shared/survey_conclusion.h"

ElecRepository::ElecRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)), table_(dossier_->db(), kTable) {}

QVariantMap ElecRepository::diag() { return table_.singleRow(); }

void ElecRepository::updateDiag(const ColumnValues& values) { table_.update(diag().value("id").toString(), values); }

QList<PointControleElec> ElecRepository::points() { return PointControle::listOfColumn(diag().value("points_controle")); }

QList<PointControleElec> ElecRepository::anomalies() {
  QList<PointControleElec> out;
  for (const PointControleElec& p : points())
    if (isElecAnomalie(p.code, p.domaine, p.statut)) out << p;
  return out;
}

PointControleElec& ElecRepository::pointFor(QList<PointControleElec>& points, const QString& code, const QString& domaine) {
  return PointControle::pointFor(points, code, domaine);
}

std::optional<QString> ElecRepository::savePoints(const QList<PointControleElec>& points) {
  return PointControle::saveList(table_, dossier_->dir(), diag(), points);
}

std::optional<QString> ElecRepository::validerRas(const QString& domaineId, const QStringList& codes) {
  QList<PointControleElec> list = points();
  for (const QString& code : codes) pointFor(list, code, domaineId).statut = QStringLiteral("O");
  return savePoints(list);
}

ElecDomaineProgress elecDomaineProgress(const ElecDomaine& domaine, const QList<PointControleElec>& points) {
  ElecDomaineProgress p;
  p.total = domaine.controles.size();
  for (const PointControleElec& point : points) {
    if (point.domaine != domaine.id) continue;
    if (point.statut) ++p.evaluated;
    if (isElecAnomalie(point.code, point.domaine, point.statut)) ++p.anomalies;
  }
  return p;
}

bool ElecReleve::isAnomalie(const Json& point) {
  const QString statut = json::text(point, "statut");
  return isElecAnomalie(json::text(point, "code"), json::text(point, "domaine"),
                        statut.isEmpty() ? std::nullopt : std::optional(statut));
}

ElecReleve elecReleve(const QList<Json>& points, const Json& grid) {
  ElecReleve r;
  QStringList codes;
  if (grid.is_array())
    for (const Json& d : grid) {
      if (!d.is_object() || !d.contains("controles") || !d.at("controles").is_array()) continue;
      for (const Json& c : d.at("controles")) {
        const QString code = json::text(c, "code");
        if (!isElecInformation(code, json::text(d, "id"))) codes << code;
      }
    }
  r.sansReponse = survey_conclusion::sansReponse(codes, points);
  for (const Json& p : points) {
    const bool answered = p.is_object() && p.contains("statut") && !p.at("statut").is_null();
    const QString statut = json::text(p, "statut");
    if (answered && statut != QLatin1String("NV")) ++r.verifies;
    const bool information = isElecInformation(json::text(p, "code"), json::text(p, "domaine"));
    if (statut == QLatin1String("O") && !information) ++r.conformes;
    if (ElecReleve::isAnomalie(p)) ++r.anomalies;
    if (statut == QLatin1String("SO")) ++r.sansObjet;
    if (statut == QLatin1String("NV")) ++r.nonVerifies;
  }
  return r;
}
