#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "features/plomb/crep_data.h"
#include "features/plomb/unite_diag_crep.h"

class ChoiceChips;
class EditSession;
class ChipWrap;
class QComboBox;
class NumberField;
class QLabel;
class QLineEdit;
class QPushButton;

// The form of the room screen that creates the units of one component: its marks on
// the plan (one unit per occurrence), description, XRF measures and class. The units are
// made only by its button, through create (which throws on failure: the form stays as
// filled and says "Enregistrement impossible : <cause>"); leaving the form filled in any
// other way asks "Abandonner ce nouvel élément ?".
class ComposantForm : public QWidget {
  Q_OBJECT
 public:
  using Create = std::function<void(const ComposantForm&)>;
  ComposantForm(CrepData data, QString pieceNom, Create create = {}, QWidget* parent = nullptr);

  // What the form holds now.
  std::optional<ComposantCrep> composant() const;
  QStringList reperes() const { return reperes_; }
  std::optional<double> mesure(int i) const;
  int classement() const;
  int count() const;
  bool canCreate() const;
  // The units to create, numbered from first.
  QList<UniteDiagCrep> units(int first) const;
  // A value below the positive threshold for the "<1" buttons: 0.01 to 0.98.
  static QString sousSeuil();
  EditSession* edits() const { return edits_; }

 Q_SIGNALS:
  // The create button was pressed while the form was complete, and the units were made.
  void validated();

 private:
  void refresh();
  void addRepere(const QString& repere);
  void removeRepere(const QString& repere);

  CrepData data_;
  QString pieceNom_;
  QString composantKey_;
  QStringList reperes_;  // occurrences, in the order they were added
  QString substrat_, revetement_, raison_;
  std::optional<QString> nature_;

  QWidget* reperesBox_;
  QLabel* reperesTitle_;
  ChipWrap* reperesChips_;
  NumberField* mesures_[3];
  QWidget* mesure3Box_;
  QWidget* natureField_;  // the drop-down under its name
  QComboBox* nature_box_;
  QWidget* raisonBox_;
  QLineEdit* observations_;
  QLabel* classeChip_;
  QLabel* countLabel_;
  QPushButton* valider_;
  EditSession* edits_;
};
