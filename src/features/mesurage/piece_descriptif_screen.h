#pragma once

#include "features/mesurage/descriptif_materiaux.h"
#include "features/shared/dossier_page.h"

class QPushButton;
class QVBoxLayout;

// The materials description of one measured room as a form with suggestions. It edits
// its own copy, read once, and writes it on "Valider le descriptif".
class PieceDescriptifScreen : public DossierPage {
  Q_OBJECT
 public:
  PieceDescriptifScreen(ProviderScope& scope, const QString& missionId, const QString& pieceId,
                        QWidget* parent = nullptr);

  const descriptif::Form& form() const { return form_; }
  QPushButton* validerButton() const { return valider_; }
  void valider();
  // Back: straight away when nothing changed, else asks whether to save first.
  void leave();

 private:
  void build() override;
  void addKind(QVBoxLayout* col, const QString& key, const QString& label);

  const QString pieceId_;
  bool loaded_ = false;
  bool found_ = false;
  QString nom_;
  descriptif::Form form_;
  QString loadedText_;  // the form as read, to tell whether anything changed
  QPushButton* valider_ = nullptr;
};
