#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "features/gaz/gaz_grid.h"
#include "features/gaz/gaz_repository.h"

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

// Grid controls in order whose point is an anomaly, then the anomalies of each live
// appliance with a known definition, in inventory order.
QList<GazAnomalie> gazAnomalies(GazRepository& repo, const GazGrid& grid, const GazAppareilDefs& defs);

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
