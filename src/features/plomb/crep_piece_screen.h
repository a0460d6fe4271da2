#pragma once

#include <QHash>
#include <QString>

#include "features/plomb/crep_page.h"

class ComposantForm;

// The diagnostic units of one room of a lead survey: edited in place, created with the
// component form or by dictation.
class CrepPieceScreen : public CrepPage {
  Q_OBJECT
 public:
  CrepPieceScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission, QString pieceNom,
                  QWidget* parent = nullptr);

  const QString& pieceNom() const { return pieceNom_; }
  // Opens the component form; the created units are added when it is validated.
  ComposantForm* showComposantForm();
  void showDictee();

 private:
  void build() override;
  QWidget* udCard(const UniteDiagCrep& unit);
  // Replaces the unit in the live list, its class worked out again.
  void saveUnit(UniteDiagCrep unit);

  const QString pieceNom_;
  // The measure field being typed in and its text as typed: a rebuild keeps it as is.
  QString typingField_;
  QString typingText_;
};
