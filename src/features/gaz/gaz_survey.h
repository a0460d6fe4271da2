#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "features/gaz/gaz_grid.h"
#include "features/gaz/gaz_repository.h"

struct TableChanges;

// One anomaly of the installation or of an appliance, for the dashboard and the report.
struct GazAnomalie {
  QString code;
  std::optional<QString> gravite;
  QString source;  // the grid section's nom, or the appliance's type
};

// The installation scopes, in display order.
struct GazScope {
  QString id;
  QString titre;
  QString sousTitre;
  QColor color;
};
const QList<GazScope>& gazScopes();
const GazScope* findGazScope(const QString& id);
// The GPL scope is shown, and answered, for a GPL installation only.
bool isGazGpl(const QString& typeGaz);
bool isScopeShown(const QString& scopeId, bool gpl);

// A live appliance as read: its row and its checks.
struct GazAppareilLu {
  qint64 rowid = 0;
  QVariantMap row;
  QList<ControleAppareilGaz> controles;
};

// What the gas home reads of the survey: its row, its points, and the live appliances in
// stored order (the one edited last at the end). Kept, so that a write is followed by
// reading only the rows it names.
class GazSurveyState {
 public:
  void read(GazRepository& repo);
  // False when the writes do not name all their appliances' rows (read() then).
  bool follow(GazRepository& repo, const TableChanges& changes);
  const QVariantMap& diag() const { return diag_; }
  const QList<PointControleGaz>& points() const { return points_; }
  const QList<GazAppareilLu>& appareils() const { return appareils_; }

 private:
  void readDiag(GazRepository& repo);
  QVariantMap diag_;
  QList<PointControleGaz> points_;
  QList<GazAppareilLu> appareils_;
};

// Grid controls in order whose point is an anomaly, then the anomalies of each live
// appliance with a known definition, in inventory order.
QList<GazAnomalie> gazAnomalies(GazRepository& repo, const GazGrid& grid, const GazAppareilDefs& defs);
QList<GazAnomalie> gazAnomalies(const QList<PointControleGaz>& points, const QList<GazAppareilLu>& appareils,
                                const GazGrid& grid, const GazAppareilDefs& defs);

// An answer given under a code today's lists do not hold (an earlier list's): it keeps
// its meaning and class, and is shown apart so that the operator can answer again
// under today's codes.
struct GazReponseAnterieure {
  QString code;
  QString titre;
  std::optional<QString> gravite;
  QString statut;
  bool anomalie = false;
  QString source;      // the earlier section's nom, or the appliance's type
  QString actuel;      // today's code of the same meaning, empty when none
  QString scope;       // installation: the scope to answer again in
  QString appareilId;  // appliance check: its appliance
};
QList<GazReponseAnterieure> gazReponsesAnterieures(GazRepository& repo, const GazGrid& grid,
                                                   const GazAppareilDefs& defs);
QList<GazReponseAnterieure> gazReponsesAnterieures(const QList<PointControleGaz>& points,
                                                   const QList<GazAppareilLu>& appareils, const GazGrid& grid,
                                                   const GazAppareilDefs& defs);

// An earlier installation answer carried over to today's code of the same meaning: the
// answer turned so that an anomaly stays one, its rooms, photos and observations; the
// earlier answer leaves the survey. False when the answer or today's control is missing.
bool gazReprendreSousCodeActuel(GazRepository& repo, const GazGrid& grid, const GazReponseAnterieure& earlier);

// The quick all-compliant answer: "N" where "O" is the anomaly, else "O".
QString gazStatutConforme(const std::optional<QString>& sensAnomalie);

struct GazAppareilProgress {
  int total = 0;
  int evaluated = 0;
  int anomalies = 0;
  QString status;  // "Non vérifié", "Contrôle partiel", "Vérifié"
};
GazAppareilProgress gazAppareilProgress(const GazAppareilDef* def, const QList<ControleAppareilGaz>& controles);

struct GazScopeProgress {
  int total = 0;
  int evaluated = 0;
  int anomalies = 0;
  int percent() const { return total == 0 ? 0 : evaluated * 100 / total; }
  bool complete() const { return evaluated >= total; }
};
GazScopeProgress gazScopeProgress(const QString& scopeId, const GazGrid& grid, const QList<PointControleGaz>& points,
                                  const QList<GazAnomalie>& anomalies);

// A point of the installation or a check of an appliance, read against its control.
// A code its grid or appliance definition does not know is read against the earlier
// lists (gazControleHorsListe); a control without an anomaly answer is never an anomaly.
struct GazCheck {
  Json point;
  QString code;
  QString titre;    // the control's, else the code
  QString libelleAnomalie;  // the standard's wording of the anomaly, else the title
  QString gravite;  // the control's severity, empty when none
  QString section;  // the grid section's nom (installation points)
  bool anomalie = false;
};

// The gas survey as every report reads it: the same anomalies and counts for the PDF,
// the Word data and the dashboard. An appliance's checks are read against its own
// type's definition (its top-level "controles" and those of its sections).
struct GazReleve {
  QList<GazCheck> points;              // stored order
  QList<QList<GazCheck>> appareils;    // one list per appliance row, stored order
  int installationAnomalies = 0;
  int appareilAnomalies = 0;
  int dgi = 0, c32 = 0, a2 = 0, a1 = 0;  // installation and appliances together
  int pointsRenseignes = 0;             // points checked: answered "O" or "N"
  bool realise = false;                 // at least one point or check answered "O" or "N"
  // Controls shown to be answered with no answer at all ("SO" and "NV" are answers):
  // the grid's in the scopes shown, and those of each appliance's definition sections.
  int sansReponse = 0;
  // Those controls, in grid order then appliance by appliance: code, wording, and the
  // section's nom or the appliance's type.
  struct SansReponse {
    QString code;
    QString titre;
    QString source;
  };
  QList<SansReponse> sansReponseListe;
  int anomalies() const { return installationAnomalies + appareilAnomalies; }
  QList<const GazCheck*> allAnomalies() const;
};
// An appliance's rated power as every output prints it, in kW: a stored number in French
// ("24", "24,5"), a stored text as typed; empty when none.
QString gazPuissance(const Json& appareil);

GazReleve gazReleve(const QList<Json>& points, const QList<Json>& appareils, const Json& grid,
                    const Json& appareilDefinitions, bool gpl);
