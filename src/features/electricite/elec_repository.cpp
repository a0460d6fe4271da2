/*
 * Reads and writes the electricity survey's control points, and derives from them the anomalies,
 * the progress of a domain and the figures of the reports. Edits load the point list from the
 * survey's single row, change it in memory and save it whole through StoredPointList. Anomalies
 * depend on the whole survey, since a measure answered in one place can compensate a point
 * elsewhere, so an ElecCompensations is worked out from the answers before any point is judged.
 * The screens pass typed points, while elecReleve takes the same data as Json.
 */
#include "features/electricite/elec_repository.h"

#include <algorithm>

#include "data/dossier/dossier_db.h"
#include "features/shared/bulk_answer.h"
#include "features/shared/survey_conclusion.h"
#include "features/shared/survey_first_values.h"

// table_ is built from dossier_, not from the parameter, which has been moved from; dossier_ must
// stay declared before table_ in the class.
ElecRepository::ElecRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)), table_(dossier_->db(), kTable), points_(elecCodeLu, elecCodeStocke) {}

// A new survey is answered under today's list.
QVariantMap ElecRepository::diag() { return table_.singleRow(surveyFirstValues(kTable)); }

void ElecRepository::updateDiag(const ColumnValues& values) { table_.update(diag().value("id").toString(), values); }

QList<PointControleElec> ElecRepository::points() { return pointsOf(diag()); }

QList<PointControleElec> ElecRepository::pointsOf(const QVariantMap& row) { return points_.listOf(row); }

// Points without an answer are left out, so they can neither be compensated nor act as a measure
// in place.
ElecCompensations elecCompensations(const ElecGrid& grid, const QList<PointControleElec>& points) {
  QList<std::pair<QString, QString>> answers;
  for (const PointControleElec& p : elecPointsRetenus(grid, points))
    if (p.statut) answers.append({p.code, *p.statut});
  return ElecCompensations::of(grid, answers);
}

QList<PointControleElec> ElecRepository::anomalies(const ElecGrid& grid) {
  const QList<PointControleElec> all = points();
  const ElecCompensations compensations = elecCompensations(grid, all);
  QList<PointControleElec> out;
  for (const PointControleElec& p : all)
    if (compensations.anomalie(p.code, p.domaine, p.statut)) out << p;
  return out;
}

// The reference points into the list: use it before the list is changed again, as another call may
// add a point.
PointControleElec& ElecRepository::pointFor(QList<PointControleElec>& points, const QString& code, const QString& domaine) {
  return PointControle::pointFor(points, code, domaine);
}

// The list goes back as stored: the previous list's codes unmarked, today's answers to them tagged.
std::optional<QString> ElecRepository::savePoints(const QList<PointControleElec>& points) {
  return points_.save(table_, dossier_->dir(), diag(), points, QString::fromUtf8(kGrilleElec));
}

std::optional<QString> ElecRepository::editPoint(const QString& code, const QString& domaine,
                                                 const std::function<void(PointControleElec&)>& edit) {
  return points_.edit(table_, dossier_->dir(), diag(), QString::fromUtf8(kGrilleElec),
                      [&](QList<PointControle>& points) { edit(pointFor(points, code, domaine)); });
}

// Two passes whose order matters: the first answers the blank control points "O", the second
// judges the measures on that result. For a measure compensating A (blank) and B ("SO"), A becomes
// "O" and the measure "SO"; had B been "N" or "NV", the measure would stay blank.
std::optional<QString> ElecRepository::validerRas(const ElecDomaine& domaine) {
  QList<PointControleElec> list = points();
  for (const QString& code : domaine.codesControle())
    if (PointControleElec& p = pointFor(list, code, domaine.id); bulk_answer::sansReponse(p)) p.statut = QStringLiteral("O");
  // Searches the points of the whole survey, not just this domain. A code with no stored point, or
  // a point with no answer, counts as not settled.
  const auto sansAnomalie = [&list](const QString& code) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const PointControleElec& p) { return p.code == code; });
    return it != list.end() && (it->statut == QLatin1String("O") || it->statut == QLatin1String("SO"));
  };
  for (const ElecControleDef& c : domaine.controles) {
    // all_of is true on an empty list, so a measure that names no point has to be ruled out first.
    if (!c.isMesureCompensatoire || c.compense.isEmpty() ||
        !std::all_of(c.compense.begin(), c.compense.end(), sansAnomalie))
      continue;
    if (PointControleElec& p = pointFor(list, c.code, domaine.id); bulk_answer::sansReponse(p))
      p.statut = QStringLiteral("SO");
  }
  return savePoints(list);
}

// Each sentence starts with a space because the text is appended to the bulk answer's question.
QString elecRasLaisse(const ElecDomaine& domaine) {
  QString out;
  if (domaine.hasMesures())
    out += QStringLiteral(" Les mesures compensatoires ne sont pas marquées conformes : « Sans objet » quand les points "
                          "qu'elles compensent sont sans anomalie, sinon elles restent à renseigner.");
  if (domaine.hasInformations())
    out += QStringLiteral(" Les informations complémentaires restent à renseigner une à une.");
  return out;
}

// The total comes from the grid and the other counts from the points: 12 controls with 3 answered
// points give a ratio of 0.25.
ElecDomaineProgress elecDomaineProgress(const ElecGrid& grid, const ElecDomaine& domaine,
                                        const QList<PointControleElec>& points, const ElecCompensations& compensations) {
  ElecDomaineProgress p;
  p.total = domaine.controles.size();
  for (const PointControleElec& point : elecPointsRetenus(grid, points)) {
    if (point.domaine != domaine.id) continue;
    if (point.statut) ++p.evaluated;
    if (compensations.anomalie(point.code, point.domaine, point.statut)) ++p.anomalies;
  }
  return p;
}

namespace {

// An empty "statut" becomes no answer, the form the typed points use.
std::optional<QString> statutOf(const Json& point) {
  const QString statut = json::text(point, "statut");
  return statut.isEmpty() ? std::nullopt : std::optional(statut);
}

}  // namespace

bool ElecReleve::isAnomalie(const Json& point) const {
  return compensations.anomalie(json::text(point, "code"), json::text(point, "domaine"), statutOf(point));
}

// Stops at the first domain that holds today's code. When reprendre refuses, nothing is saved, so
// the stored list stays untouched.
bool elecReprendreSousCodeActuel(ElecRepository& repo, const ElecGrid& grid, const QString& earlierCode) {
  const QString actuel = elecCodeActuel(earlierCode);
  for (const ElecDomaine& d : grid)
    if (!actuel.isEmpty() && d.codes().contains(actuel)) {
      QList<PointControleElec> points = repo.points();
      // Stays empty when the earlier code is not found; if it were stored twice, the last answer
      // would win.
      std::optional<QString> statut;
      for (const PointControleElec& p : points)
        if (p.code == earlierCode) statut = p.statut;
      // Every control of both lists has "N" as its anomaly answer.
      if (!PointControle::reprendre(points, earlierCode, actuel, d.id, statut)) return false;
      repo.savePoints(points);
      return true;
    }
  return false;
}

QString elecCompenseePar(const ElecCompensations& compensations, const QString& code, const QString& domaine,
                         const std::optional<QString>& statut) {
  return isElecAnomalie(code, domaine, statut) ? compensations.compenseePar(code) : QString();
}

QString ElecReleve::compenseePar(const Json& point) const {
  return elecCompenseePar(compensations, json::text(point, "code"), json::text(point, "domaine"), statutOf(point));
}

QString ElecReleve::mesureLibelle(const Json& point) const {
  return compensations.mesureLibelle(json::text(point, "code"), json::text(point, "statut"));
}

// The compensations are set before the final count because isAnomalie reads them from r.
ElecReleve elecReleve(const QList<Json>& points, const Json& grid) {
  ElecReleve r;
  const ElecGrid domaines = elecGridOrEmpty(grid);
  QList<std::pair<QString, QString>> answers;
  QSet<QString> answered;
  for (const Json& p : points)
    if (survey_conclusion::pointRepondu(p)) {
      answers.append({json::text(p, "code"), json::text(p, "statut")});
      answered.insert(json::text(p, "code"));
    }
  r.compensations = ElecCompensations::of(domaines, answers);
  for (const ElecDomaine& d : domaines)
    for (const ElecControleDef& c : d.controles) {
      // answered also serves to list a code once: a blank control present in two domains is
      // reported under the first.
      if (c.code.isEmpty() || isElecInformation(c.code, d.id) || answered.contains(c.code)) continue;
      answered.insert(c.code);
      r.sansReponseListe.append({c.code, c.titre, d.nom});
    }
  r.sansReponse = int(r.sansReponseListe.size());
  QHash<QString, QString> statut;
  for (const auto& [code, s] : answers) statut.insert(code, s);
  for (const auto& [a, b] : elecInformationsExclusives())
    if (statut.value(a) == QLatin1String("O") && statut.value(b) == QLatin1String("O"))
      r.informationsContradictoires.append({a, b});
  // Answers "O", "N", "SO" and "NV" on four ordinary points give 2 checked, 1 conforming, 1
  // anomaly, 1 not applicable and 1 not verified. If a measure compensates the "N", the anomalies
  // fall to 0 but the checked stay at 2.
  for (const Json& p : points) {
    const QString statut = json::text(p, "statut");
    const bool information = isElecInformation(json::text(p, "code"), json::text(p, "domaine"));
    // Checked: found with or without an anomaly; "sans objet" and information are not checks.
    if (!information && (statut == QLatin1String("O") || statut == QLatin1String("N"))) ++r.verifies;
    if (statut == QLatin1String("O") && !information) ++r.conformes;
    if (r.isAnomalie(p)) ++r.anomalies;
    if (statut == QLatin1String("SO")) ++r.sansObjet;
    if (statut == QLatin1String("NV")) ++r.nonVerifies;
  }
  return r;
}
