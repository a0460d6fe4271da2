#pragma once

#include <QDialog>
#include <QString>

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

 Q_SIGNALS:
  // "Enregistrer" was pressed with a label; the dialog then closes.
  void saveRequested(const TarifInput& input);

 private:
  EditSession* edits_ = nullptr;
  QLineEdit* label_;
  NumberField* prix_;
  NumberField* tva_;
  NumberField* prelevement_;
  QWidget* prelevementBox_;
  QCheckBox* active_;
  QButtonGroup* kinds_;
  std::optional<QString> kind_;
};
