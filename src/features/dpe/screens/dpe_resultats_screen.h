#pragma once

#include "features/shared/dossier_page.h"

// Runs the DPE calculation of a mission and shows the stored results: classes, costs, losses.
class DpeResultatsScreen : public DossierPage {
  Q_OBJECT
 public:
  DpeResultatsScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // Starts a calculation on the engine's thread; the page stays responsive meanwhile.
  void calculer();
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }

 Q_SIGNALS:
  // A calculation ended (stored, or failed with error()).
  void calculationFinished();

 protected:
  void build() override;

 private:
  bool busy_ = false;
  QString error_;
};
