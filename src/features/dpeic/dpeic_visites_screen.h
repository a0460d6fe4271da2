#pragma once

#include "features/shared/dossier_page.h"

// The sampled dwellings of a building survey: still to visit and visited, with the progress.
class DpeicVisitesScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Visites (BETA)";
  DpeicVisitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  void openLogement(const QString& logementId);

 private:
  void build() override;
};
