#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <vector>

#include "features/shared/dossier_page.h"
#include "data/dossier/survey_table.h"
#include "shared/chips.h"
#include "shared/json.h"
#include "shared/keyed_widgets.h"

class NumberField;
class ProgressSpinner;
class QLabel;
class QPushButton;

// The general data of a mission's DPE: kind of DPE and property, year, areas, levels,
// department with its climate zone and altitude, inertia. Every change is stored at once;
// one refused stays shown and is tried again.
// The form is made once; what is stored is shown in place, the field typed in left alone.
class DpeGeneralitesScreen : public DossierPage {
  Q_OBJECT
 public:
  DpeGeneralitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // The postcode helper, as typing it does.
  void postcodeChanged(const QString& text);
  // Looks the building of the address up in the national database and fills what it knows.
  void chercherBatiment();
  bool prefillBusy() const { return prefillBusy_; }

 protected:
  void build() override;
  bool concerns(const TableChanges& changes) const override;

 private:
  void makeForm(QVBoxLayout* col);
  QWidget* makePrefillCard();
  void writeDiag(const Json& columns);
  // Sets the stored values into the form's widgets, silently.
  void showStored(const Json& diag);
  // After a write of this page: shows what is stored and, when it was written, tells the
  // other pages.
  void showStoredNow(bool written);
  void showPostcodeInfo();
  void showPrefill();
  Json departements();

  struct Choice {
    const char* column;
    ChipOptions options;
    QPointer<ChoiceChips> chips;
  };
  struct Number {
    const char* column;
    QPointer<NumberField> field;
  };
  InPlaceContent content_;
  std::vector<Choice> choices_;
  std::vector<Number> numbers_;
  QPointer<QWidget> position_;           // a flat or a building only
  QPointer<QLabel> methode_;             // a published DPE's application method
  QList<QPointer<QWidget>> immeuble_;    // a building only
  QPointer<QWidget> postcodeInfoLine_;
  QPointer<QLabel> departementHelp_;
  QPointer<QPushButton> chercher_;
  QPointer<ProgressSpinner> spinner_;
  QPointer<QWidget> prefillLine_;

  QString postcode_;
  QString postcodeInfo_;
  QString departementQuery_;
  QString address_;
  bool prefillBusy_ = false;
  QString prefillMessage_;
  bool prefillError_ = false;
};
