#pragma once

#include <QString>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"

// The gas survey of a mission: installation kind, meter and contract, the inventory of
// appliances, the installation scopes with their progress, and the anomalies found.
class GazDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  GazDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

 private:
  void build() override;
  void writeDiag(const ColumnValues& values, bool bump);
  // Opens a page of the survey; the dashboard refreshes when it closes if asked.
  void open(const QString& subPath, bool bumpOnClose);
};
