#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/number_field.h"
#include "shared/page_scaffold.h"
#include "services/providers.h"
#include "features/biens/bien_form_values.h"

class ClientChoices;
class EditSession;
class QComboBox;
class QLabel;
class QLineEdit;

// Creates or edits a property's address and basic description. It saves on
// "Enregistrer", then shows the property's sheet; leaving by the back arrow or
// closing the window asks before dropping changes that were not saved.
class BienEditScreen : public PageScaffold {
  Q_OBJECT
 public:
  enum class Field { Numero, Rue, CodePostal, Ville, Residence, Niveau, Porte, Lot, Annee, Surface, Pieces };

  BienEditScreen(ProviderScope& scope, std::optional<QString> bienId, std::optional<QString> clientId,
                 QWidget* parent = nullptr);

  QLineEdit* field(Field f) const { return fields_.value(f); }
  QComboBox* ownerCombo() const { return owner_; }
  QComboBox* kindCombo() const { return kind_; }
  QLabel* rueError() const { return rueError_; }
  // The form's texts as they stand.
  BienFormValues values() const;
  // Checks, writes and opens the property's sheet, or, opened to choose a property for a
  // mission, goes back to it with the new property's id; true when written.
  bool save();
  // Checks and writes the form; the property's id, or nothing after saying why.
  std::optional<QString> write();
  // Opened from a mission's property choice: a property made here goes back to it.
  void returnChoice() { returnsChoice_ = true; }

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  QLineEdit* textField(Field f);
  NumberField* numberField(Field f, NumberField::Kind kind);
  // Shows the owner chosen, or "(client introuvable)" when it is no live client.
  void showOwner();
  bool edited() const { return values() != initial_; }

  ProviderScope& scope_;
  std::optional<QString> bienId_;
  // Shared by the forms, it follows the clients written by itself.
  std::shared_ptr<ClientChoices> owners_;
  QString ownerId_;
  BienFormValues initial_;
  QHash<Field, QLineEdit*> fields_;  // number fields by their line edit
  QComboBox* owner_;
  QComboBox* kind_;
  QLabel* rueError_;
  bool returnsChoice_ = false;
  EditSession* session_ = nullptr;
};
