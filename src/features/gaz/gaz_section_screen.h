#pragma once

#include <QString>

#include "features/gaz/gaz_control_cards.h"
#include "features/shared/dossier_page.h"

class QPushButton;
struct PointControle;

// The controls of one installation scope of the gas survey ("tuyauterie",
// "organes_communs", "gpl_1ere_detente"), section by section, with the quick
// all-compliant answer in the title bar. It follows the dossier in place: a control's
// card is made again only when what it shows changed.
class GazSectionScreen : public DossierPage {
  Q_OBJECT
 public:
  GazSectionScreen(ProviderScope& scope, const QString& missionId, const QString& scopeId, QWidget* parent = nullptr);

  QPushButton* rasButton() const { return ras_; }
  // Asks "Validation Rapide", naming how many controls it fills, then validerRas().
  void askRas();
  // Every control of the scope with no answer gets its compliant answer; the page closes.
  void validerRas();
  void makeEveryCard() override { cards_.makeAll(); }

 private:
  QStringList codesDuScope();
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // Stores one edit of a control through the page's edit session and shows it.
  void change(const QString& code, const QString& domaine, const QString& key,
              const std::function<void(PointControle&)>& edit);

  QString scopeId_;
  QPushButton* ras_;
  GazControlCards cards_;
};
