#pragma once

#include <QString>

#include <optional>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"

class QPushButton;

// The form of one gas appliance: type, room, make and model, connection, power, CO
// level, description and photos. A new appliance is created by its first stored
// change (a choice, a photo or a typed text), with an empty type until one is chosen.
class GazAppareilScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kChoisirType = "Choisissez d'abord un type d'appareil";

  GazAppareilScreen(ProviderScope& scope, const QString& missionId, std::optional<QString> appareilId,
                    QWidget* parent = nullptr);

  const std::optional<QString>& appareilId() const { return appareilId_; }
  QPushButton* validerButton() const { return valider_; }
  // Chooses a type; asks first when checks would be lost.
  void chooseType(const QString& type);

 private:
  void build() override;
  // Creates the appliance on the first change, then writes the patch.
  void saveStep(ColumnValues patch);
  void valider();

  std::optional<QString> appareilId_;
  QPushButton* valider_;
};
