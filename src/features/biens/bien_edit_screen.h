#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "app/page_scaffold.h"
#include "app/providers.h"
#include "features/biens/bien_form_values.h"

class QComboBox;
class QLabel;
class QLineEdit;

// Creates or edits a property's address and basic description. It saves on
// "Enregistrer", then shows the property's sheet; the back arrow asks before
// dropping changes that were not saved.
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
  // Checks, writes and opens the property's sheet; true when written.
  bool save();
  // Leaves the form, asking first when a change would be lost.
  void leave();

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  QLineEdit* textField(Field f);

  ProviderScope& scope_;
  std::optional<QString> bienId_;
  std::vector<Client> owners_;
  BienFormValues initial_;
  QHash<Field, QLineEdit*> fields_;
  QComboBox* owner_;
  QComboBox* kind_;
  QLabel* rueError_;
};
