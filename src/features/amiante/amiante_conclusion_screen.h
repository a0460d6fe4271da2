#pragma once

#include <QString>

#include "features/amiante/amiante_page.h"

// The conclusions of the asbestos survey: laboratory, perimeter, conditions, notes, and
// closing the diagnostic.
class AmianteConclusionScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmianteConclusionScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                          QWidget* parent = nullptr);

 private:
  void build() override;
  void cloturer();
};
