#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <functional>
#include <optional>

#include "data/dossier/survey_table.h"
#include "features/electricite/elec_grid.h"
#include "features/shared/point_controle.h"

class DossierDb;

using PointControleElec = PointControle;

// The electricity survey of a dossier: its single row (diag_electricite) with the meter,
// the contract holder and the answered control points. Synchronous; SQL errors reach the
// caller. Saving points over text that did not read first keeps that text aside and
// returns where (relative to the dossier folder).
class ElecRepository {
 public:
  static constexpr const char* kTable = "diag_electricite";

  explicit ElecRepository(std::shared_ptr<DossierDb> dossier);

  QVariantMap diag();
  void updateDiag(const ColumnValues& values);
  QList<PointControleElec> points();
  // The same, from the row diag() gave.
  QList<PointControleElec> pointsOf(const QVariantMap& row);
  // The anomalies in stored order: points answered "N", information controls (B11),
  // compensatory measures and points a measure in place compensates left out.
  QList<PointControleElec> anomalies(const ElecGrid& grid);
  static PointControleElec& pointFor(QList<PointControleElec>& points, const QString& code, const QString& domaine);
  std::optional<QString> savePoints(const QList<PointControleElec>& points);
  // The point of that code (made with that domaine when missing) changed by edit and the
  // list saved, from one read of the survey's row.
  std::optional<QString> editPoint(const QString& code, const QString& domaine,
                                   const std::function<void(PointControleElec&)>& edit);
  // A bulk "no anomaly found" over the domain, saved once: its control points with no
  // answer answered "O" (points created with the domain's id); a compensatory measure
  // with no answer "SO" once every point it compensates is answered without anomaly
  // ("O" or "SO"); information items (B11) and what was recorded stay.
  std::optional<QString> validerRas(const ElecDomaine& domaine);

  const std::shared_ptr<DossierDb>& dossier() const { return dossier_; }

 private:
  std::shared_ptr<DossierDb> dossier_;
  SurveyTable table_;
  StoredPointList points_;
};

// What the bulk answer's question adds on what it leaves to the operator: the domain's
// compensatory measures and information items; empty without any.
QString elecRasLaisse(const ElecDomaine& domaine);

struct ElecDomaineProgress {
  int total = 0;
  int evaluated = 0;
  int anomalies = 0;
  double ratio() const { return total == 0 ? 0.0 : double(evaluated) / total; }
  bool complete() const { return evaluated >= total; }
};
// Points count on the domaine they were stored with, not on the grid's; answers as counted
// (elecStatutsRetenus).
ElecDomaineProgress elecDomaineProgress(const ElecGrid& grid, const ElecDomaine& domaine,
                                        const QList<PointControleElec>& points, const ElecCompensations& compensations);
// From the answers as counted (elecStatutsRetenus).
ElecCompensations elecCompensations(const ElecGrid& grid, const QList<PointControleElec>& points);
// An earlier answer carried over to today's code of the same meaning (elecCodeActuel),
// in that code's domain, with its rooms, photos and observations; the earlier answer
// leaves the survey. False when there is no such answer or code.
bool elecReprendreSousCodeActuel(ElecRepository& repo, const ElecGrid& grid, const QString& earlierCode);
// The measure in place that compensates this point answered "N", empty otherwise.
QString elecCompenseePar(const ElecCompensations& compensations, const QString& code, const QString& domaine,
                         const std::optional<QString>& statut);

// The electricity survey as every report reads it (PDF, Word data, Liciel export,
// dashboard): an anomaly is a point answered "N" outside the information controls (B11)
// and the compensatory measures, unless a measure in place compensates it; a point
// counts as checked once answered "O" or "N", information items left out.
struct ElecReleve {
  int verifies = 0;
  int conformes = 0;
  int anomalies = 0;
  int sansObjet = 0;
  int nonVerifies = 0;
  // Controls of the grid (information ones left out) with no answer at all; "SO"
  // and "NV" are answers.
  int sansReponse = 0;
  // Those controls in grid order: code, wording, domain nom.
  struct SansReponse {
    QString code;
    QString titre;
    QString domaine;
  };
  QList<SansReponse> sansReponseListe;
  ElecCompensations compensations;
  // Information items that exclude each other and are both answered "Oui".
  QList<std::pair<QString, QString>> informationsContradictoires;
  // Something was answered "O" or "N".
  bool realise() const { return conformes + anomalies > 0; }
  bool isAnomalie(const Json& point) const;
  // The measure in place that compensates a point answered "N", empty otherwise.
  QString compenseePar(const Json& point) const;
  // What a compensatory measure's answer prints (ElecCompensations::mesureLibelle).
  QString mesureLibelle(const Json& point) const;
};
// The conclusion sentences of the report model: the survey is no conformity check.
namespace elec_conclusion {
inline constexpr const char* kAucuneAnomalie = "L'installation ne comporte aucune anomalie.";
inline constexpr const char* kAnomalies =
    "L'installation intérieure d'électricité comporte une ou des anomalies. Il est recommandé au propriétaire de "
    "les supprimer en consultant dans les meilleurs délais un installateur électricien qualifié afin d'éliminer les "
    "dangers qu'elle(s) présente(nt).";
inline constexpr const char* kTypeSansAnomalie = "SANS_ANOMALIE";
}  // namespace elec_conclusion

// grid: the domains as the bundled grid gives them.
ElecReleve elecReleve(const QList<Json>& points, const Json& grid);
