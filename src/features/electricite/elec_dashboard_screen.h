#pragma once

#include <QString>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"

// The electricity survey of a mission: the meter and contract, the eleven domains with
// their progress, and the anomalies found.
class ElecDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  ElecDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

 private:
  void build() override;
  void writeDiag(const ColumnValues& values, bool bump);
};
