#pragma once

#include <QHash>
#include <QList>

#include "features/mesurage/descriptif_materiaux.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// The materials description of one measured room as a form with suggestions. It edits
// its own copy, read once, and stores each edit through the page's edit session: a write
// that fails is said and tried again on every way out. "Valider le descriptif" stores and
// closes. The form is made once: adding or removing a value or an element adds or
// removes its own line only.
class PieceDescriptifScreen : public DossierPage {
  Q_OBJECT
 public:
  PieceDescriptifScreen(ProviderScope& scope, const QString& missionId, const QString& pieceId,
                        QWidget* parent = nullptr);

  const descriptif::Form& form() const { return form_; }
  QPushButton* validerButton() const { return valider_; }
  void valider();

 private:
  // The lines of one material (a key of the form) or of the extra elements ("extras").
  struct Lines {
    QString label;
    QVBoxLayout* column = nullptr;
    QList<QWidget*> rows;
  };

  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // Stores the form when it differs from what was last stored (always when forced).
  void storeForm(bool force = false);
  void addKind(QVBoxLayout* col, const QString& key, const QString& label);
  void addValueLine(const QString& key, const QString& text);
  void addExtraLine(const descriptif::Form::Extra& extra);
  // Takes the line out of the page; deleted once the tap on its button is over.
  void removeLine(Lines& lines, QWidget* row);
  // Names, hints and delete buttons follow the lines' places.
  void renumber(const QString& key);
  void renumberExtras();

  const QString pieceId_;
  bool loaded_ = false;
  bool found_ = false;
  QString nom_;
  descriptif::Form form_;
  QString storedText_;  // the form as last handed to the store
  QPushButton* valider_ = nullptr;
  QHash<QString, Lines> kinds_;
  Lines extras_;
  QWidget* noExtra_ = nullptr;
  InPlaceContent content_;
};
