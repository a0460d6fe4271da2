#pragma once

#include "features/dpe/dpe_quick_entry.h"
#include "features/shared/dossier_page.h"

class QVBoxLayout;

// The guided six-step entry of a simple dwelling; its last step writes a first set of components.
class DpeQuickScreen : public DossierPage {
  Q_OBJECT
 public:
  DpeQuickScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  int step() const { return step_; }
  void setStep(int step);
  DpeQuickEntry& entry() { return entry_; }
  // "Générer les composants": asks first when components already exist.
  void generer();

 protected:
  void build() override;

 private:
  void redraw() { rebuild(); }
  // The figures computed from the numbers typed, shown again where they are.
  void showFigures();
  QString facadeArea(size_t facade) const;
  QString groupeSurface(size_t groupe) const;
  QString porteSurface() const;
  void writeComponents();
  void addStepContent(int step, QVBoxLayout* col, const Json& catalogues);

  int step_ = 0;
  DpeQuickEntry entry_;
};
