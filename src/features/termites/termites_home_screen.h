#pragma once

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"

// The termite survey of a mission: the infestation banner, the general data of the
// visit, the rooms and outdoor zones with their findings, the parts not visited and the
// other observations.
class TermitesHomeScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Termites — NF P 03-201";
  static constexpr const char* kAucunDescriptif =
      "Aucun descriptif à importer — renseignez le descriptif du bien (module Mesurage).";

  TermitesHomeScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  void importDescriptif();
  // Asks for a part not visited and its justification.
  void addNonVisitee();

 private:
  void build() override;
  void writeDiag(const ColumnValues& values, bool bump);
  // Opens the findings of a room or zone; the page refreshes when they close.
  void open(const QString& subPath);
};
