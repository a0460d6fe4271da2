#pragma once

#include <QString>

#include "features/gaz/gaz_control_cards.h"
#include "features/shared/dossier_page.h"

class QPushButton;
struct ControleAppareilGaz;

// The checks of one gas appliance (annex D of NF P 45-500), from its type's definition.
// It follows the dossier in place: a check's card is made again only when it changed.
class GazAppareilControleScreen : public DossierPage {
  Q_OBJECT
 public:
  GazAppareilControleScreen(ProviderScope& scope, const QString& missionId, const QString& appareilId,
                            QWidget* parent = nullptr);

  QPushButton* rasButton() const { return ras_; }
  void askRas();
  // Every check with no answer gets its compliant answer; the page closes.
  void validerRas();
  void makeEveryCard() override { cards_.makeAll(); }

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // Stores one edit of a check through the page's edit session and shows it.
  void change(const QString& code, const QString& key, const std::function<void(ControleAppareilGaz&)>& edit);

  QString appareilId_;
  QPushButton* ras_;
  GazControlCards cards_;
};
