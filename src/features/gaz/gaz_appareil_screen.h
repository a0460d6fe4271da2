#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/dossier_page.h"
#include "shared/chips.h"
#include "shared/keyed_widgets.h"

class ChoiceChips;
class EditSession;
class MicTextField;
class NumberField;
class QPushButton;
class QVBoxLayout;
namespace survey_widgets {
class PhotoStripSlot;
}

// The form of one gas appliance: type, room, make and model, connection, power, CO
// level, description and photos. A new appliance is made only by "Valider", once a type
// is chosen; until then what is set waits in the form, and leaving it asks
// "Abandonner ce nouvel élément ?". A stored appliance stores each edit as it is made.
// The form is made once and follows the dossier in place: choices, fields and photos
// show what is stored, the field being typed in is left as it is.
class GazAppareilScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kChoisirType = "Choisissez d'abord un type d'appareil";

  GazAppareilScreen(ProviderScope& scope, const QString& missionId, std::optional<QString> appareilId,
                    QWidget* parent = nullptr);

  const std::optional<QString>& appareilId() const { return appareilId_; }
  // The form holds input for an appliance not made yet.
  bool holdsNewElement() const;
  QPushButton* validerButton() const { return valider_; }
  // Chooses a type; asks first when checks would be lost.
  void chooseType(const QString& type);

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // The appliance's row read again only when it was written, the rooms only when they were.
  bool patch(const TableChanges& changes) override;
  // What the form shows: the stored row, or what is set for a new appliance.
  QVariantMap shownRow();
  // The row shown again after a step of the form (a failed read said in the snack).
  void showStep();
  void showRooms(const QList<DossierRoom>& rooms);
  void showRow(const QVariantMap& row);
  void makePage(QVBoxLayout* column, const QVariantMap& row);
  // Writes the patch to a stored appliance, or keeps it in the form of a new one.
  void saveStep(ColumnValues patch);
  // Stores columns of the stored appliance as set: one refused waits, shown, to be tried
  // again. False when the dossier cannot be reached.
  bool storeStored(const ColumnValues& values);
  // Makes the new appliance of what the form holds.
  void create();
  void valider();

  std::optional<QString> appareilId_;
  // What is set for a new appliance, not stored yet.
  QVariantMap unsaved_;
  EditSession* newAppareil_;
  QPushButton* valider_;
  InPlaceContent content_;
  ChoiceChips* typeChips_ = nullptr;
  QWidget* noRooms_ = nullptr;
  ChoiceChips* roomChips_ = nullptr;
  ChipOptions rooms_;
  QList<MicTextField*> texts_;
  ChoiceChips* raccordement_ = nullptr;
  NumberField* puissance_ = nullptr;
  QStringList photos_;
  survey_widgets::PhotoStripSlot* photoStrip_ = nullptr;
  QWidget* controler_ = nullptr;
};
