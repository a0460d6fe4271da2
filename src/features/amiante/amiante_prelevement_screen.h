#pragma once

#include <QString>

#include "features/amiante/amiante_page.h"

// The form of one sample: the room, the component and material, its list, the
// laboratory result, its state and accessibility, and its photos.
class AmiantePrelevementScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmiantePrelevementScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                           const QString& prelevementId, QWidget* parent = nullptr);

 private:
  void build() override;
  void writePrelevement(const ColumnValues& values, bool bump);

  const QString prelevementId_;
};
