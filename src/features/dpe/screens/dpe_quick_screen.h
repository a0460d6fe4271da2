#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

#include "features/dpe/dpe_quick_entry.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class QPushButton;
class QVBoxLayout;

// The guided six-step entry of a simple dwelling; its last step writes a first set of components.
// What is typed stays in the page until then: a step is made when it is opened, a choice shows
// or hides the fields it governs in place, and writes elsewhere leave the page as it is. What
// is typed is a new element of the page's session: no way out drops it without asking.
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
  bool concerns(const TableChanges& changes) const override;

 private:
  // The content of the current step, in place of the one shown.
  void showStep();
  // The fields shown or hidden by the choices made.
  void showConditional();
  // The figures computed from the numbers typed, shown again where they are.
  void showFigures();
  QString facadeArea(size_t facade) const;
  QString groupeSurface(size_t groupe) const;
  QString porteSurface() const;
  // Why the façades' footprint is doubted, with the one used instead.
  QString empriseWarning() const;
  void writeComponents();
  void addStepContent(int step, QVBoxLayout* col, const Json& catalogues);

  int step_ = 0;
  DpeQuickEntry entry_;
  bool prefilled_ = false;
  InPlaceContent content_;
  QList<QPointer<QPushButton>> heads_;
  QPointer<QWidget> stepContent_;
  // Widgets of the step shown only while their condition holds.
  std::vector<std::pair<QPointer<QWidget>, std::function<bool()>>> conditional_;
};
