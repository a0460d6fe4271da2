#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "features/diagnostiqueur/tarif.h"
#include "features/diagnostiqueur/tarif_input.h"
#include "shared/number_field.h"

class EditSession;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

// The dialog that creates or edits one price ("Nouveau tarif", "Modifier le tarif").
class TarifEditorDialog : public QDialog {
  Q_OBJECT
 public:
  // tarif: the row to edit, nothing for a new one.
  explicit TarifEditorDialog(const std::optional<Tarif>& tarif, QWidget* parent = nullptr);

  // What "Enregistrer" keeps: nothing when the label is empty.
  std::optional<TarifInput> input() const;
  std::optional<QString> kind() const { return kind_; }
  void setKind(const std::optional<QString>& kind);
  bool samplePriceShown() const;

  QLineEdit* labelField() const { return label_; }
  QLineEdit* prixField() const { return prix_->lineEdit(); }
  QLineEdit* tvaField() const { return tva_->lineEdit(); }
  QLineEdit* prelevementField() const { return prelevement_->lineEdit(); }
  QCheckBox* activeSwitch() const { return active_; }
  void reject() override;

  // Writes what the dialog keeps; throws when the write failed (the dialog then stays, or
  // the way out that stored it asks, with what was typed).
  using Store = std::function<void(const TarifInput& input)>;
  void setStore(Store store) { store_ = std::move(store); }

 private:
  EditSession* edits_ = nullptr;
  Store store_;
  QLineEdit* label_;
  NumberField* prix_;
  NumberField* tva_;
  NumberField* prelevement_;
  QWidget* prelevementBox_;
  QCheckBox* active_;
  QButtonGroup* kinds_;
  std::optional<QString> kind_;
};
